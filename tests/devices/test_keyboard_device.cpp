// The keyboard's protocol and threads against the keyboard emulator on a virtual HID root.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "devices/device_links.h"
#include "devices/keyboard_device.h"
#include "keys/key_catalogue.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "profiles/json_file.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
using sim::DeviceFirmware;
using sim::LinkKind;
using sim::VirtualDevice;

// Records the key reports the notification threads hand over, then lets the keyboard act.
class RecordingKeyboard : public CKestrovaKeyboardModel {
 public:
  // The readers call back into this class: they stop before its members go.
  ~RecordingKeyboard() override {
    // Closing both links here, in the derived destructor, stops the reader threads while lock,
    // changed and notices still exist. The base destructor runs only after these members are
    // destroyed, which is too late for a reader still inside OnDeviceNotice.
    CloseNotificationChannel(NotifyLink::Cable);
    CloseNotificationChannel(NotifyLink::Receiver);
  }
  // This runs on a reader thread. The notice is stored under the lock, and waiters are woken after
  // the lock is released. The base class then handles the notice, so the effect engine still sees
  // the key.
  void OnDeviceNotice(int value, int state) override {
    {
      std::lock_guard<std::mutex> g(lock);
      notices.emplace_back(value, state);
    }
    changed.notify_all();
    CKestrovaKeyboardModel::OnDeviceNotice(value, state);
  }
  // The virtual node takes a new reader on its own thread and drops reports sent before: a
  // marker report (key 254) is repeated until the reader hears it, then forgotten.
  bool WaitUntilListening(const std::function<bool()>& sendMarker) {
    // The loop runs up to 25 rounds of 200 ms, about five seconds in all. Each round sends the
    // marker again, because a report sent before the reader is ready is lost.
    for (int attempt = 0; attempt < 25; ++attempt) {
      // If the device cannot send the marker, the wait ends at once with false.
      if (!sendMarker()) return false;
      std::unique_lock<std::mutex> g(lock);
      if (changed.wait_for(g, 200ms, [&] { return !notices.empty(); })) {
        g.unlock();
        // Copies of the marker from earlier rounds may still be in flight. The 20 ms pause lets
        // them arrive before the list is cleared, so they are not counted as later key reports.
        std::this_thread::sleep_for(20ms);
        g.lock();
        // After the clear, notices is empty, so counts passed to WaitForNotices start from the
        // first real report.
        notices.clear();
        return true;
      }
    }
    return false;
  }
  // count is a running total since the last clear, not a number of new notices. Callers pass 1, 2,
  // 3 as reports arrive.
  bool WaitForNotices(size_t count) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, 3s, [&] { return notices.size() >= count; });
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> notices;
};

// Waits for a condition that another thread makes true.
template <class F>
bool Eventually(F&& condition) {
  // Polls every 5 ms for at most three seconds.
  const auto end = std::chrono::steady_clock::now() + 3s;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last check after the deadline, so a condition that turned true during the final sleep
  // still counts.
  return condition();
}

// Each test gets a virtual HID root, a keyboard emulator plugged in by cable, and a fresh model.
// Nothing is opened or synced until the test asks for it.
class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every later step needs the virtual root, so an invalid root stops the test here.
    ASSERT_TRUE(root_.Valid());
    // The folder name joins the process id and the test name, so concurrent runs and separate
    // tests do not share profile or macro files.
    home_ = std::filesystem::temp_directory_path() /
            ("kalven-kbd-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Leftovers from an earlier run under the same name are removed before the folder is created
    // again.
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("KALVEN_APP_DIR", KALVEN_SOURCE_DIR, 1);
    // The emulator is built from the device table in the source tree. Its identities and layout
    // therefore match what the library scans for.
    std::vector<DeviceSlot> table;
    std::string error;
    ASSERT_TRUE(LoadDeviceTable(std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData" / "DeviceTable.json",
                                table, &error))
        << error;
    device_ = VirtualDevice::Create(root_, sim::ProductKind::Keyboard, table, &error);
    ASSERT_TRUE(device_) << error;
    // Only the cable link is plugged here. Tests that need the receiver plug it themselves.
    ASSERT_TRUE(device_->Plug(LinkKind::Cable));
    keyboard_ = std::make_unique<RecordingKeyboard>();
  }
  void TearDown() override {
    // The model is destroyed first. Its threads may still talk to the device, so the device must
    // outlive them.
    keyboard_.reset();
    device_.reset();
    ::unsetenv("KALVEN_HID_ROOT");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KALVEN_APP_DIR");
    // The per-test folder goes last, after both the model and the device that might still write
    // into it are gone.
    std::filesystem::remove_all(home_);
  }

  // The enumerated path of a collection of interface 1 of a link; empty when absent.
  std::string PathOf(LinkKind link, int collection) {
    // The vendor id, product id and command interface number come from the emulator's identity for
    // the given link.
    const sim::LinkIdentity& id = device_->Identity(link);
    char prefix[64];
    // The ids are printed as four lowercase hex digits, and interface and collection as two. For
    // example, interface 1 and collection 4 give a prefix ending in "&mi_01&col04#".
    std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x&col%02x#", id.vendorId, id.productId,
                  id.commandInterface, collection);
    CHidDevice scanner;
    // An enumeration failure and a missing match both yield an empty string, which callers assert
    // against.
    if (!scanner.EnumerateInterfaces()) return {};
    // rfind with position 0 is a starts-with test, so the first enumerated path with this prefix
    // is returned.
    while (auto p = scanner.NextInterfacePath())
      if (p->rfind(prefix, 0) == 0) return *p;
    return {};
  }
  void OpenCommandChannel(LinkKind link) {
    CCommandChannel& channel = keyboard_->Channel();
    // Collection 4 is used for commands. The notification channels in later tests open collection
    // 3 instead.
    const std::string path = PathOf(link, 4);
    ASSERT_FALSE(path.empty());
    // The link decides which of the channel's two interfaces is opened: the receiver one or the
    // wired one.
    CHidDevice& hid = link == LinkKind::Receiver ? channel.ReceiverInterface() : channel.WiredInterface();
    ASSERT_TRUE(hid.Open(path, true, true, true, false));
    // Setting the link type and the open flag directly brings the channel up without going through
    // AttachCommandChannel, as Attach does.
    channel.SetLinkType(link == LinkKind::Receiver ? kLinkReceiver : kLinkWired);
    channel.SetOpen(true);
  }
  template <class F>
  auto Firmware(F&& f) {
    // Every read or change of emulator state goes through WithFirmware. It hands the firmware
    // object to the callback and returns whatever the callback returns.
    return device_->WithFirmware(std::forward<F>(f));
  }
  std::vector<uint8_t> Memory(size_t offset, size_t length) {
    // Copies length bytes starting at offset while holding firmware access. For example,
    // Memory(60, 30) is profile 2's record, because each profile record is 30 bytes.
    return Firmware([&](DeviceFirmware& fw) {
      return std::vector<uint8_t>(fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset),
                                  fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset + length));
    });
  }
  // Attaches as the scan does: the command channel on the cable's vendor collection.
  bool Attach() {
    // A single connected slot for the cable's command role, at index 0, as a device scan would
    // produce.
    DeviceSlot slot;
    slot.kind = kKindKeyboardCable;
    slot.role = kRoleCommand;
    slot.connected = 1;
    slot.path = PathOf(LinkKind::Cable, 4);
    return AttachCommandChannel(*keyboard_, {slot}, 0);
  }
  // The keyboard keeps its profile in a file of the test's own folder.
  std::filesystem::path UseProfileFile() {
    // The file lives in the per-test folder, so SetUp and TearDown clear it between tests.
    const std::filesystem::path path = home_ / "profile.Json";
    keyboard_->Profile().SetProfilePath(path);
    return path;
  }
  bool LogHasCommand(uint8_t code) {
    // Byte 3 of each logged report is taken as the command code. Reports of three bytes or fewer
    // cannot carry one and are skipped.
    for (const sim::FrameRecord& r : device_->FrameLog())
      if (r.report.size() > 3 && r.report[3] == code) return true;
    return false;
  }
  // A macro library of `eventCounts.size()` macros "m<i>" with that many key events each.
  void WriteMacros(const std::vector<int>& eventCounts) {
    // Macro files go into the model's user data folder, which is where the model reads macros
    // from.
    const std::filesystem::path folder = keyboard_->UserDataFolder();
    std::vector<MacroEntry> entries;
    for (size_t i = 0; i < eventCounts.size(); ++i) {
      Json::Value events(Json::arrayValue);
      for (int e = 0; e < eventCounts[i]; ++e)
        events.append(MakeMacroEvent(e % 2 == 0, 4 + static_cast<int>(i), kMacroKey, 10u * (i + 1) + e));
      const std::string guid = "m" + std::to_string(i);
      // Each file uses its name, "m0", "m1" and so on, as both guid and title. macro.config lists
      // the files in the same order, and a macro number in a key code picks from that order.
      ASSERT_EQ(WriteMacroFile(folder, guid, guid, events), 0);
      entries.push_back({guid, guid});
    }
    ASSERT_EQ(WriteMacroLibrary(folder / "macro.config", entries), 0);
  }
  static std::vector<KeyRecord> DefaultKeyList() {
    // Builds the untouched layout: each position carries its own index and its catalogue default
    // code in both records, or KeyCode{} where the catalogue has none.
    std::vector<KeyRecord> keys(kKeyPositionCount);
    for (int j = 0; j < kKeyPositionCount; ++j) {
      const KeyCode code = DefaultCodeOfPosition(j).value_or(KeyCode{});
      keys[static_cast<size_t>(j)] = {{static_cast<uint16_t>(j), code}, {static_cast<uint16_t>(j), code}};
    }
    return keys;
  }
  // The first key position that maps to physical key k.
  int PositionOfKey(int k) {
    // A linear scan, so when several positions share a physical key the lowest position is
    // returned. Returns -1 when no position maps to k.
    const auto& map = keyboard_->KeyPositionMap();
    for (int j = 0; j < kKeyPositionCount; ++j)
      if (map[static_cast<size_t>(j)] == k) return j;
    return -1;
  }
  static std::array<uint32_t, 4> Words(const LightInfo& info) {
    // The struct's bytes are packed little-endian into four words: byte i lands in word i / 4 at
    // bit 8 * (i % 4). For example, byte 5 becomes bits 8 to 15 of w[1].
    uint8_t bytes[16] = {};
    std::memcpy(bytes, &info, sizeof info);
    std::array<uint32_t, 4> w{};
    for (int i = 0; i < 16; ++i) w[static_cast<size_t>(i / 4)] |= uint32_t{bytes[i]} << (8 * (i % 4));
    return w;
  }
  void GiveLighting(const LightInfo& info) {
    const auto w = Words(info);
    // The lighting reaches the model as four 32-bit words through SetEffectColour, not as a
    // struct.
    keyboard_->SetEffectColour(w[0], w[1], w[2], w[3]);
  }

  // The root is declared first, so it is destroyed last, after the device and the model built on
  // it. TearDown already resets the other two in that order.
  sim::VirtualHidRoot root_;
  std::filesystem::path home_;
  std::unique_ptr<VirtualDevice> device_;
  std::unique_ptr<RecordingKeyboard> keyboard_;
};

// One sync builds the key and LED maps from the key table and reads the current profile's record
// into lighting and system options. It then starts the lighting thread and asks the page to
// refresh.
TEST_F(KeyboardTest, SyncBuildsTheMapsAndReadsTheCurrentProfile) {
  // Physical key 5 carries a code no key position has: its position stays unmapped.
  const KeyCode disabled{0xA0, 0x00, 0x00};
  Firmware([&](DeviceFirmware& fw) {
    // Physical key k's code sits at bytes 3k to 3k + 2 of the key table, so bytes 15 to 17 belong
    // to key 5.
    fw.KeyTable()[15] = disabled.type;
    fw.KeyTable()[16] = disabled.a;
    fw.KeyTable()[17] = disabled.b;
    // Byte 0 of config memory selects the current profile. With 30-byte records, profile 2's
    // record starts at byte 60.
    fw.ConfigMemory()[0] = 2;
    uint8_t* record = &fw.ConfigMemory()[60];
    record[1] = 8;   // ripple
    record[2] = 3;
    record[3] = 1;   // speed level 3
    record[4] = 0;
    record[5] = 0;   // one colour, not the seven-colour cycle
    record[6] = 0xff;
    record[7] = 0x17;
    record[8] = 0x44;
    // Bytes 18 to 21 are read back below as zzcc, wFlag, sixKey and winLock, and byte 25 as the
    // custom layer.
    record[18] = 2;
    record[19] = 1;
    record[20] = 0;
    record[21] = 1;
    record[25] = 4;
  });
  int refreshes = 0;
  keyboard_->SetPageRefreshSink([&] { ++refreshes; });
  std::vector<std::pair<LightInfo, bool>> shown;
  keyboard_->SetLightingReadSink([&](const LightInfo& info, bool changed) { shown.emplace_back(info, changed); });
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  // The command region is three bytes for each physical key.
  EXPECT_EQ(keyboard_->Channel().RegionLength(), 3 * sim::kKeyboardKeyCount);

  const auto& map = keyboard_->KeyPositionMap();
  EXPECT_EQ(map[5], kNoPhysicalKey);
  EXPECT_EQ(keyboard_->LedMap()[5], kNoPhysicalKey);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(keyboard_->LedMap()[0], 0);
  EXPECT_EQ(map[40], 40);
  EXPECT_EQ(keyboard_->LedMap()[40], 40);
  // Positions that share one default code all take the first physical key with it.
  ASSERT_EQ(DefaultCodeOfPosition(19), DefaultCodeOfPosition(104));
  // Positions 19 and 104 share a default code, so both resolve to physical key 18, the first key
  // that holds that code.
  EXPECT_EQ(map[104], map[19]);
  EXPECT_EQ(map[19], 18);
  // Positions from 126 up have no physical key on this keyboard.
  for (int j = 126; j < kKeyPositionCount; ++j) EXPECT_EQ(map[static_cast<size_t>(j)], kNoPhysicalKey) << j;

  EXPECT_EQ(keyboard_->CurrentProfileNumber(), 2);
  const LightInfo info = keyboard_->CurrentLighting();
  EXPECT_EQ(info.mode, 8);
  EXPECT_EQ(info.brightness, 3);
  // The stored byte was 1, yet the level reads 3. The byte and the level run opposite ways, as the
  // byte-exact test confirms by writing level 1 as 3.
  EXPECT_EQ(info.speed, 3);
  EXPECT_EQ(info.direction, 0);
  EXPECT_EQ(info.zzcc, 2);
  EXPECT_EQ(info.customLayer, 4);
  // The colour is the one the keyboard holds, not white.
  EXPECT_EQ(info.colourful, 0);
  EXPECT_EQ((std::array<int, 3>{info.red, info.green, info.blue}), (std::array<int, 3>{0xff, 0x17, 0x44}));
  EXPECT_EQ(keyboard_->SystemOptions().wFlag, 1);
  EXPECT_EQ(keyboard_->SystemOptions().sixKey, 0);
  EXPECT_EQ(keyboard_->SystemOptions().winLock, 1);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().first.mode, 8);
  // The flag tells the sink that this read changed what is shown.
  EXPECT_TRUE(shown.back().second);
  EXPECT_TRUE(keyboard_->LightingThreadRunning());
  // One sync asks the page to refresh exactly once.
  EXPECT_EQ(refreshes, 1);
  // The sync must close its exchange with the firmware. An exchange left open would show here.
  EXPECT_FALSE(Firmware([](DeviceFirmware& fw) { return fw.InExchange(); }));
}

TEST_F(KeyboardTest, AKeyTableLongerThan512BytesIsNotRead) {
  // 171 keys at three bytes each make a 513-byte key table, one byte past the 512-byte limit.
  Firmware([](DeviceFirmware& fw) { fw.InfoBlock()[5] = 171; });
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  device_->ClearFrameLog();
  EXPECT_NE(keyboard_->SyncFromDevice(), kCmdSuccess);
  // The command-3 exchange goes out, but the sync stops before commands 7, 27 or 2 are sent.
  EXPECT_TRUE(LogHasCommand(3));
  EXPECT_FALSE(LogHasCommand(7));
  EXPECT_FALSE(LogHasCommand(27));
  EXPECT_FALSE(LogHasCommand(2));
  // Nothing partial is kept: the map and the info block stay empty, and no lighting thread starts.
  EXPECT_EQ(keyboard_->KeyPositionMap()[0], kNoPhysicalKey);
  EXPECT_EQ(keyboard_->InfoBlock()[5], 0);
  EXPECT_FALSE(keyboard_->LightingThreadRunning());
}

// A lighting or option change the keyboard refuses or does not answer leaves the keyboard's
// record, the model and the profile document as they were, and says why.
TEST_F(KeyboardTest, AChangeTheKeyboardDoesNotTakeChangesNothing) {
  const std::filesystem::path profile = UseProfileFile();
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  keyboard_->StopThreads();
  // Saving first puts a profile document on disk to compare against.
  keyboard_->SaveProfile();
  // Byte offset of the current profile's record: record size times profile number.
  const size_t at = kKeyboardProfileRecordSize * static_cast<size_t>(keyboard_->CurrentProfileNumber());
  struct Case {
    const char* what;
    std::function<WriteOutcome()> change;
  };
  const std::vector<Case> cases = {
      {"lighting",
       [&] {
         LightInfo info = keyboard_->CurrentLighting();
         // XOR with 0x33 flips red on each call. Every success therefore differs from the value
         // held before it, including on later rounds of the loop.
         info.red = static_cast<uint8_t>(info.red ^ 0x33);
         // The custom layer toggles between 4 and 5, for the same reason as red.
         info.customLayer = info.customLayer == 4 ? 5 : 4;
         return keyboard_->WriteLighting(info);
       }},
      {"polling rate",
       [&] {
         KeyboardSystemOptions options = keyboard_->SystemOptions();
         // The polling rate toggles between 2 and 1, so each attempt is a real change.
         options.pollingRate = options.pollingRate == 2 ? 1 : 2;
         return keyboard_->SetSystemOptions(options);
       }},
  };
  struct Fault {
    sim::FaultKind kind;
    WriteOutcome expected;
  };
  // Each fault is tried against both changes. The two refusals carry the device's status byte; the
  // third fault is a missing reply.
  for (const Fault& fault : {Fault{sim::FaultKind::StatusFF, {WriteResult::Refused, 0xFF}},
                             Fault{sim::FaultKind::StatusFE, {WriteResult::Refused, 0xFE}},
                             Fault{sim::FaultKind::NoReply, WriteOutcome::Of(WriteResult::NoReply)}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " / " + sim::FaultName(fault.kind));
      const std::vector<uint8_t> heldRecord = Memory(at, kKeyboardProfileRecordSize);
      const Json::Value heldDocument = ReadJsonDocument(profile);
      const LightInfo heldLighting = keyboard_->CurrentLighting();
      const LightInfo heldProfileLighting = keyboard_->Profile().GetLightInfo();
      const KeyboardSystemOptions heldOptions = keyboard_->SystemOptions();

      // The fault is armed for command 6 and cleared right after the change returns.
      device_->InjectFault({fault.kind, 6, 1});
      const WriteOutcome outcome = c.change();
      device_->ClearFaults();
      // A device that missed a reply counts as silent for a while; this one answers again.
      keyboard_->Channel().ClearSilence();
      EXPECT_EQ(outcome, fault.expected) << WriteOutcomeText(outcome);
      // The record, the document, the model's lighting, the profile's lighting and the options are
      // each compared with the copies taken before the change.
      EXPECT_EQ(Memory(at, kKeyboardProfileRecordSize), heldRecord);
      EXPECT_EQ(ReadJsonDocument(profile), heldDocument);
      EXPECT_EQ(keyboard_->CurrentLighting(), heldLighting);
      EXPECT_EQ(keyboard_->Profile().GetLightInfo(), heldProfileLighting);
      EXPECT_EQ(keyboard_->SystemOptions(), heldOptions);

      // The same change then succeeds without a fault and reaches both the record and the
      // document. This shows that the fault, not the change itself, blocked the first attempt.
      EXPECT_TRUE(c.change().Done());
      EXPECT_NE(Memory(at, kKeyboardProfileRecordSize), heldRecord);
      EXPECT_NE(ReadJsonDocument(profile), heldDocument);
    }
  }
}

TEST_F(KeyboardTest, ModeCodesTranslateThroughTheModeList) {
  LightModeList list;
  // Position p of the list carries code 0x40 + p. The device's 0x48 is therefore shown as mode 8,
  // and mode 3 is written as 0x43.
  for (int position = 0; position < 12; ++position) list.modes.push_back({"m", true, 0x40 + position});
  keyboard_->SetModeList(list);
  Firmware([](DeviceFirmware& fw) { fw.ConfigMemory()[1] = 0x48; });
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  EXPECT_EQ(keyboard_->CurrentLighting().mode, 8);
  LightInfo info = keyboard_->CurrentLighting();
  info.mode = 3;
  GiveLighting(info);
  // Profile 0's record starts at byte 0, so byte 1 holds the written mode code.
  ASSERT_EQ(keyboard_->WriteProfileSettings(0, 0), kCmdSuccess);
  EXPECT_EQ(Memory(0, 2)[1], 0x43);
  // A code the list does not hold is taken as it stands.
  Firmware([](DeviceFirmware& fw) { fw.ConfigMemory()[1] = 0x07; });
  // ReadCurrentProfile rereads only the record, which is enough to see the new byte.
  ASSERT_EQ(keyboard_->ReadCurrentProfile(), kCmdSuccess);
  EXPECT_EQ(keyboard_->CurrentLighting().mode, 7);
}

// The user's lighting comes back when the program starts again (a new model over the same
// profile document and keyboard): its colour, and an effect the program draws itself, which the
// keyboard holds only as "host controlled".
TEST_F(KeyboardTest, TheLightingComesBackAfterARestart) {
  const std::filesystem::path profile = UseProfileFile();
  struct Case {
    const char* what;
    uint8_t mode;
  };
  // The keyboard stores mode 5 as it is. Mode 37 lies past 30 and is recorded as the first mode,
  // so only the profile document can bring it back.
  for (const Case& c : {Case{"steady", 5}, Case{"music", 37}}) {
    SCOPED_TRACE(c.what);
    // A new model over the same profile path stands for a fresh start; the emulator keeps its
    // memory between models.
    keyboard_ = std::make_unique<RecordingKeyboard>();
    keyboard_->Profile().SetProfilePath(profile);
    ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
    ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
    LightInfo chosen = keyboard_->CurrentLighting();
    chosen.mode = c.mode;
    chosen.colourful = 0;
    chosen.red = 0xff;
    chosen.green = 0x17;
    chosen.blue = 0x44;
    ASSERT_TRUE(keyboard_->WriteLighting(chosen).Done());

    // Replacing the model destroys the first one, which stops its threads before the second one
    // syncs.
    keyboard_ = std::make_unique<RecordingKeyboard>();
    keyboard_->Profile().SetProfilePath(profile);
    ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
    ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
    const LightInfo back = keyboard_->CurrentLighting();
    EXPECT_EQ(back.mode, c.mode);
    EXPECT_EQ((std::array<int, 4>{back.colourful, back.red, back.green, back.blue}),
              (std::array<int, 4>{0, 0xff, 0x17, 0x44}));
  }
  // A mode the keyboard runs by itself is still taken from the keyboard over the profile.
  Firmware([](DeviceFirmware& fw) { fw.ConfigMemory()[30 * fw.ConfigMemory()[0] + 1] = 6; });
  ASSERT_EQ(keyboard_->ReadCurrentProfile(), kCmdSuccess);
  EXPECT_EQ(keyboard_->CurrentLighting().mode, 6);
}

TEST_F(KeyboardTest, AFailedReadKeepsWhatTheLastReadGave) {
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  const auto map = keyboard_->KeyPositionMap();
  const auto leds = keyboard_->LedTable();
  // The firmware tables are changed after the good sync, so any read that got through would alter
  // the maps.
  Firmware([](DeviceFirmware& fw) {
    fw.KeyTable().fill(0);
    fw.LedTable().fill(9);
  });
  for (sim::FaultKind fault : {sim::FaultKind::StatusFF, sim::FaultKind::NoReply}) {
    // The fault is armed for command 27, and the whole sync must then report failure.
    device_->InjectFault({fault, 27, 1});
    EXPECT_NE(keyboard_->SyncFromDevice(), kCmdSuccess);
    EXPECT_EQ(keyboard_->KeyPositionMap(), map);
    EXPECT_EQ(keyboard_->LedTable(), leds);
  }
}

TEST_F(KeyboardTest, ProfileSettingsReachTheRecordOfTheProfileByteExactly) {
  Firmware([](DeviceFirmware& fw) {
    fw.ConfigMemory()[60 + 10] = 0x5A;  // firmware-owned bytes are carried unchanged
    // Byte 16 is set too, but it is checked below as written to 0, unlike bytes 10 and 29.
    fw.ConfigMemory()[60 + 16] = 0x77;
    fw.ConfigMemory()[60 + 29] = 0x33;
    fw.ConfigMemory()[0] = 2;
  });
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);

  LightInfo info;
  info.mode = 8;
  info.brightness = 2;
  info.speed = 1;
  info.direction = 1;
  info.colourful = 1;
  info.red = 10;
  info.green = 20;
  info.blue = 30;
  info.zzcc = 3;
  info.customLayer = 5;
  GiveLighting(info);
  keyboard_->Profile().SetKeySettings({3, 1, 1, 2, 1, 1});
  // Writes profile 2's record at byte 60. The second argument, 7, comes back as the record's byte
  // 0.
  ASSERT_EQ(keyboard_->WriteProfileSettings(2, 7), kCmdSuccess);

  std::vector<uint8_t> expected = Memory(60, 30);
  // Pairs of record offset and expected value. For example, speed 1 appears as 3 at byte 3,
  // colourful at byte 5, the colour at bytes 6 to 8, zzcc 3 at byte 18, and custom layer 5 at byte
  // 25.
  const std::vector<std::pair<size_t, uint8_t>> bytes = {
      {0, 7},  {1, 8},   {2, 2},  {3, 3},  {4, 1},  {5, 1},  {6, 10}, {7, 20},
      {8, 30}, {16, 0},  {18, 3}, {19, 1}, {20, 1}, {21, 1}, {22, 2}, {25, 5}};
  for (const auto& [at, value] : bytes) EXPECT_EQ(expected[at], value) << "byte " << at;
  EXPECT_EQ(expected[10], 0x5A);
  EXPECT_EQ(expected[29], 0x33);
  // The model's own copy of the record holds the same mode.
  EXPECT_EQ(keyboard_->CurrentProfileRecord()[1], 8);

  // Software-driven modes past 30 are recorded as the first mode.
  info.mode = 37;
  GiveLighting(info);
  ASSERT_EQ(keyboard_->WriteProfileSettings(2, 2), kCmdSuccess);
  // Mode 37 reaches byte 1 as 0.
  EXPECT_EQ(Memory(60, 30)[1], 0);
  EXPECT_FALSE(Firmware([](DeviceFirmware& fw) { return fw.InExchange(); }));
}

TEST_F(KeyboardTest, MacroNumbersFollowTheDownloadOrderAndMissingMacrosFallBack) {
  // Eight macros, m0 to m7. Each has one event except m7, which has three.
  ASSERT_NO_FATAL_FAILURE(WriteMacros({1, 1, 1, 1, 1, 1, 1, 3}));
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);

  std::vector<KeyRecord> keys = DefaultKeyList();
  const int macroPosition = 30, missingPosition = 31, unmapped = 140;
  // Type 0x70 with 7 points at macro 7. Type 0x71 with 12 points at a macro the library does not
  // hold.
  keys[macroPosition].assignment.code = {0x70, 7, 0};
  keys[missingPosition].assignment.code = {0x71, 12, 0};
  keys[unmapped].assignment.code = {0x70, 2, 0};  // no physical key: neither listed nor written
  keyboard_->SetKeyList(keys);
  // Position 140 has no physical key, so macro 7 is the one macro counted as used.
  EXPECT_EQ(keyboard_->GetUsedMacros(), std::vector<int>{7});

  ASSERT_EQ(keyboard_->WriteAssignments(0), kCmdSuccess);
  const int k = keyboard_->KeyPositionMap()[macroPosition];
  const int m = keyboard_->KeyPositionMap()[missingPosition];
  const auto table = Firmware([](DeviceFirmware& fw) { return fw.KeyTable(); });
  // On the keyboard, macro 7 is written as number 0: its index in the list that is downloaded, not
  // in the library.
  EXPECT_EQ((std::array<int, 3>{table[3 * k], table[3 * k + 1], table[3 * k + 2]}),
            (std::array<int, 3>{0x70, 0, 0}));
  // The assignment to the missing macro is replaced by the position's default code.
  const KeyCode fallback = *DefaultCodeOfPosition(missingPosition);
  EXPECT_EQ((std::array<int, 3>{table[3 * m], table[3 * m + 1], table[3 * m + 2]}),
            (std::array<int, 3>{fallback.type, fallback.a, fallback.b}));
  // WriteKeyAssignments refuses bank 1 with kCmdBadBank.
  EXPECT_EQ(keyboard_->WriteKeyAssignments(1, keys), kCmdBadBank);

  ASSERT_EQ(keyboard_->WriteMacros(keyboard_->GetUsedMacros()), 0);
  const sim::MemoryImage image = Firmware([](DeviceFirmware& fw) { return fw.MacroImage(); });
  // complete means the emulator received the whole declared image.
  ASSERT_TRUE(image.complete);
  // One macro of three events: 16 + 6 + 12 bytes, macro 7's events at offset 22.
  ASSERT_EQ(image.declaredLength, 34);
  ASSERT_GE(image.bytes.size(), 34u);
  // Byte 4 counts the macros. The entry at 16 gives the macro's offset, 18, and the byte there
  // counts its events, 3.
  EXPECT_EQ(image.bytes[4], 1);
  EXPECT_EQ(image.bytes[16], 18);
  EXPECT_EQ(image.bytes[18], 3);
  const Json::Value file = ReadMacroFile(keyboard_->UserDataFolder(), "m7");
  const std::vector<uint8_t> events = EncodeMacroEvents(file["Events"]);
  // Bytes 22 to 33 are exactly the encoding of m7's stored events, four bytes for each event.
  EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin() + 22, image.bytes.begin() + 34), events);
  // An empty macro list also returns 0.
  EXPECT_EQ(keyboard_->WriteMacros({}), 0);
}

TEST_F(KeyboardTest, AssignmentsToRemovedMacrosGetTheirDefaultBack) {
  ASSERT_NO_FATAL_FAILURE(WriteMacros({2, 2}));
  std::vector<KeyRecord> keys = DefaultKeyList();
  // With only m0 and m1 present, macro number 1 resolves and macro number 2 does not.
  keys[10].assignment.code = {0x70, 1, 0};
  keys[11].assignment.code = {0x70, 2, 0};
  keyboard_->SetKeyList(keys);
  int refreshes = 0;
  keyboard_->SetPageRefreshSink([&] { ++refreshes; });
  keyboard_->CheckMacroAssignments();
  EXPECT_EQ(keyboard_->KeyList()[10].assignment.code, (KeyCode{0x70, 1, 0}));
  EXPECT_EQ(keyboard_->KeyList()[11].assignment.code, *DefaultCodeOfPosition(11));
  // The page is refreshed once, because one assignment changed.
  EXPECT_EQ(refreshes, 1);
  // The profile keeps the corrected list.
  EXPECT_EQ(keyboard_->Profile().GetKeyList()[11].assignment.code, *DefaultCodeOfPosition(11));
  // A second check finds nothing to change and asks for no refresh.
  keyboard_->CheckMacroAssignments();
  EXPECT_EQ(refreshes, 1);
}

TEST_F(KeyboardTest, NoRegionIsWrittenBeforeItWasReadSinceAttach) {
  ASSERT_NO_FATAL_FAILURE(WriteMacros({2}));
  Firmware([](DeviceFirmware& fw) {
    fw.ConfigMemory()[1] = 22;  // the custom mode, so that the masks are written too
    fw.ConfigMemory()[25] = 1;
  });
  UseProfileFile();
  keyboard_->SetKeyList(DefaultKeyList());
  LightInfo custom;
  custom.mode = 22;
  custom.customLayer = 1;
  GiveLighting(custom);
  struct Write {
    const char* name;
    std::function<int()> run;
    int refused;
    int written;
  };
  // Each write with the result expected when its region has not been read since attach, and the
  // result after a full sync.
  const Write writes[] = {
      {"profile record", [&] { return keyboard_->WriteProfileSettings(0, 0); }, kCmdNotOpenOrNoReply, kCmdSuccess},
      {"key table", [&] { return keyboard_->WriteAssignments(0); }, kCmdNotOpenOrNoReply, kCmdSuccess},
      {"macros", [&] { return keyboard_->WriteMacros({0}); }, kWriteRegionNotRead, 0},
      {"custom masks", [&] { return keyboard_->WriteCustomMasks(); }, kCmdNotOpenOrNoReply, kCmdSuccess},
  };
  // Runs every write on a cleared frame log, so one stray frame from any of them fails the check.
  auto allRefused = [&](const char* when) {
    device_->ClearFrameLog();
    for (const Write& w : writes) EXPECT_EQ(w.run(), w.refused) << w.name << " " << when;
    // Nothing at all reaches the keyboard, not even the exchange around a write.
    EXPECT_TRUE(device_->FrameLog().empty()) << when;
  };
  const auto memoryBefore = Firmware([](DeviceFirmware& fw) { return fw.ConfigMemory(); });
  const auto tableBefore = Firmware([](DeviceFirmware& fw) { return fw.KeyTable(); });

  // Attaching through the scan path starts with no region marked as read.
  ASSERT_TRUE(Attach());
  allRefused("before the first read");
  EXPECT_EQ(Firmware([](DeviceFirmware& fw) { return fw.ConfigMemory(); }), memoryBefore);
  EXPECT_EQ(Firmware([](DeviceFirmware& fw) { return fw.KeyTable(); }), tableBefore);

  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  // After a full sync, each of the four writes goes through.
  for (const Write& w : writes) EXPECT_EQ(w.run(), w.written) << w.name << " after the read";
  EXPECT_TRUE(Firmware([](DeviceFirmware& fw) { return fw.MacroImage().complete; }));

  // A new attach forgets what the last one read.
  DetachCommandChannel(*keyboard_);
  ASSERT_TRUE(Attach());
  allRefused("after a new attach");
  // Each region opens on its own read: the change report's re-read covers the record only.
  keyboard_->RefreshFromDevice();
  // The record was reread, so the profile write goes through, while the key table stays refused.
  EXPECT_EQ(keyboard_->WriteProfileSettings(0, 0), kCmdSuccess);
  EXPECT_EQ(keyboard_->WriteAssignments(0), kCmdNotOpenOrNoReply);
}

TEST_F(KeyboardTest, AnotherProfileKeepsItsOwnFirmwareBytes) {
  Firmware([](DeviceFirmware& fw) {
    // Profile 0 is current, so its record is the one the sync reads.
    fw.ConfigMemory()[0] = 0;
    fw.ConfigMemory()[12] = 0x11;       // profile 0, the one read
    fw.ConfigMemory()[30 + 12] = 0x5A;  // profile 1
  });
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  // Writing profile 1 keeps profile 1's own byte 12 instead of copying byte 12 of the record that
  // was read.
  ASSERT_EQ(keyboard_->WriteProfileSettings(1, 0), kCmdSuccess);
  EXPECT_EQ(Memory(30, 30)[12], 0x5A);
  EXPECT_EQ(Memory(0, 30)[12], 0x11);
}

TEST_F(KeyboardTest, SystemOptionsReachTheRecordAndStayInTheProfile) {
  Firmware([](DeviceFirmware& fw) { fw.ConfigMemory()[0] = 1; });
  const std::filesystem::path path = UseProfileFile();
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  struct Case {
    const char* key;
    uint16_t KeyboardSystemOptions::*field;
    uint16_t value;
    size_t byte;
  };
  // Each case names the JSON key, the options field, the value and the record byte it lands in.
  // The last two cases set polling rate and win lock back to 0.
  const Case cases[] = {
      {"PollingRate", &KeyboardSystemOptions::pollingRate, 1, 22}, {"WinFlag", &KeyboardSystemOptions::winLock, 1, 21},
      {"WFlag", &KeyboardSystemOptions::wFlag, 1, 19},             {"Key6Flag", &KeyboardSystemOptions::sixKey, 1, 20},
      {"PollingRate", &KeyboardSystemOptions::pollingRate, 0, 22}, {"WinFlag", &KeyboardSystemOptions::winLock, 0, 21},
  };
  for (const Case& c : cases) {
    KeyboardSystemOptions options = keyboard_->SystemOptions();
    options.*c.field = c.value;
    ASSERT_TRUE(keyboard_->SetSystemOptions(options).Done()) << c.key;
    // The current profile's record (profile 1) carries it.
    EXPECT_EQ(Memory(30 + c.byte, 1)[0], c.value) << c.key;
    // The profile document keeps the same value under Device[0].SystemStages.
    EXPECT_EQ(ReadJsonDocument(path)["Device"][0]["SystemStages"][c.key].asInt(), c.value) << c.key;
  }
  EXPECT_EQ(Memory(0, 30)[22], 3);  // profile 0 untouched

  // Repeat rate and delay are not in the record: the profile keeps them, the keyboard hears nothing.
  KeyboardSystemOptions options = keyboard_->SystemOptions();
  options.repeatRate = 20;
  options.repeatDelay = 3;
  device_->ClearFrameLog();
  ASSERT_TRUE(keyboard_->SetSystemOptions(options).Done());
  // Not one frame reaches the emulator.
  EXPECT_TRUE(device_->FrameLog().empty());
  EXPECT_EQ(ReadJsonDocument(path)["Device"][0]["SystemStages"]["Repeat"].asInt(), 20);
  EXPECT_EQ(ReadJsonDocument(path)["Device"][0]["SystemStages"]["RepeatDelay"].asInt(), 3);
  // The reset takes the factory profile's repeat values and leaves the flags as they are.
  options.wFlag = 1;
  ASSERT_TRUE(keyboard_->SetSystemOptions(options).Done());
  // The factory profile gives repeat rate 3 and delay 1; these values match what LoadProfile's
  // test sees.
  ASSERT_TRUE(keyboard_->ResetRepeat().Done());
  EXPECT_EQ(keyboard_->SystemOptions().repeatRate, 3);
  EXPECT_EQ(keyboard_->SystemOptions().repeatDelay, 1);
  EXPECT_EQ(keyboard_->SystemOptions().wFlag, 1);
  EXPECT_EQ(ReadJsonDocument(path)["Device"][0]["SystemStages"]["Repeat"].asInt(), 3);
}

// The layout is a 16-byte header, a 2-byte offset for each macro, then each macro as 4 bytes
// followed by its events: 16 + 6 + (4 + 40) + (4 + 0) + (4 + 20) = 94.
TEST(MacroBlock, LayoutOfThreeMacros) {
  std::vector<MacroBlockEntry> macros(3);
  macros[0].events.assign(40, 0x11);
  macros[2].events.assign(20, 0x22);
  const std::vector<uint8_t> block = BuildMacroBlock(macros);
  ASSERT_EQ(block.size(), 94u);
  // MacroBlockSize takes event counts at four bytes each, so 10, 0 and 5 events give the same 94.
  EXPECT_EQ(MacroBlockSize({10, 0, 5}), 94u);
  // Bytes 2 and 3 hold the total length, byte 4 the macro count, and bytes 16 to 21 the offsets
  // 22, 66 and 70.
  const std::vector<uint8_t> header = {0xAA, 0x55, 94, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       22, 0, 66, 0, 70, 0};
  EXPECT_EQ(std::vector<uint8_t>(block.begin(), block.begin() + 22), header);
  // Each macro starts with its event count: 10 for the first, 0 for the empty one at 66, and 5 at
  // 70.
  EXPECT_EQ(block[22], 10);
  EXPECT_EQ(block[26], 0x11);
  EXPECT_EQ(block[66], 0);
  EXPECT_EQ(block[70], 5);
  EXPECT_EQ(block[74], 0x22);
  EXPECT_EQ(block[93], 0x22);
}

TEST_F(KeyboardTest, MacroSetsLargerThanTheMemoryAreRefusedInUnits) {
  // Info byte 6 set to 1 shrinks the macro memory. The cases below show that 126 bytes fit and 130
  // do not.
  Firmware([](DeviceFirmware& fw) { fw.InfoBlock()[6] = 1; });
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  struct Case {
    std::vector<int> events;
    int result;
  };
  // 16 + 12 + 112 = 140 bytes: 12 too many; 16 + 6 + 108 = 130: 2 too many still refused.
  for (const Case& c : {Case{{14, 14}, 3}, Case{{27}, 1}}) {
    ASSERT_NO_FATAL_FAILURE(WriteMacros(c.events));
    std::vector<int> all;
    for (size_t i = 0; i < c.events.size(); ++i) all.push_back(static_cast<int>(i));
    device_->ClearFrameLog();
    EXPECT_EQ(keyboard_->WriteMacros(all), c.result);
    // A refused set sends neither command 21 nor command 1.
    EXPECT_FALSE(LogHasCommand(21));
    EXPECT_FALSE(LogHasCommand(1));
  }
  // 16 + 6 + 104 = 126 bytes fit.
  ASSERT_NO_FATAL_FAILURE(WriteMacros({26}));
  // A single macro of 26 events fits.
  EXPECT_EQ(keyboard_->WriteMacros({0}), 0);
  EXPECT_TRUE(Firmware([](DeviceFirmware& fw) { return fw.MacroImage().complete; }));
}

TEST_F(KeyboardTest, AFailedMacroDownloadIsNotReportedAsWritten) {
  ASSERT_NO_FATAL_FAILURE(WriteMacros({3}));
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  // A refusal on command 21 and a missing reply there both end in a negative result.
  device_->InjectFault({sim::FaultKind::StatusFE, 21, 1});
  EXPECT_LT(keyboard_->WriteMacros({0}), 0);
  device_->InjectFault({sim::FaultKind::NoReply, 21, 1});
  EXPECT_LT(keyboard_->WriteMacros({0}), 0);
}

TEST_F(KeyboardTest, CustomMasksRoundTripThroughTheCurrentLayer) {
  // Mode 22, layer 2, brightness 4: LEDs 5 and 30 lit (positions 5 and 30: F5 and 9).
  Firmware([](DeviceFirmware& fw) {
    // Profile 0 is current, so its record starts at byte 0.
    uint8_t* record = &fw.ConfigMemory()[0];
    record[1] = 22;
    record[2] = 4;
    record[25] = 2;
    // Each layer holds 21 mask bytes, so layer 2's bytes start at 42.
    fw.KeyMasks()[21 * 2 + 5] = 0x01;
    fw.KeyMasks()[21 * 2 + 9] = 0x02;
    fw.KeyMasks()[21 * 0 + 5] = 0x01;  // another layer
  });
  UseProfileFile();
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  const std::vector<CustomColour> colours = keyboard_->Profile().GetCustomColours(2, kKeyPositionCount);
  // Positions 5 and 30 come back fully opaque in layer 2's colours, and every other position comes
  // back transparent.
  for (int j = 0; j < 126; ++j) {
    const bool lit = j == 5 || j == 30;
    EXPECT_EQ(colours[static_cast<size_t>(j)].alpha, lit ? 255 : 0) << j;
  }
  // The lighting thread sets the LED levels, so the test polls.
  EXPECT_TRUE(Eventually([&] { return keyboard_->GetLedState(5).level == 255 && keyboard_->GetLedState(30).level == 255; }));
  EXPECT_EQ(keyboard_->GetLedState(6).level, 0);

  // Layer 2 is rebuilt from the layout; the other layers stay as the keyboard had them.
  Firmware([](DeviceFirmware& fw) { fw.KeyMasks()[21 * 2 + 7] = 0xEE; });
  // Turning key 5 off rebuilds layer 2. The 0xEE written directly into the firmware at byte 7 is
  // gone, and key 30's bit stays.
  ASSERT_EQ(keyboard_->SetCustomKeys({5}, false), kCmdSuccess);
  const auto masks = Firmware([](DeviceFirmware& fw) { return fw.KeyMasks(); });
  std::array<uint8_t, kCustomMaskSize> expected{};
  expected[21 * 2 + 9] = 0x02;
  expected[21 * 0 + 5] = 0x01;
  EXPECT_EQ(masks, expected);
  EXPECT_FALSE(keyboard_->CustomKeyLit(5));
  EXPECT_TRUE(keyboard_->CustomKeyLit(30));
  EXPECT_TRUE(Eventually([&] { return keyboard_->GetLedState(5).level == 0; }));
}

TEST_F(KeyboardTest, PowerBlockCarriesTheLink) {
  std::vector<std::pair<std::array<uint8_t, kPowerBlockSize>, int>> got;
  keyboard_->SetPowerStatusSink([&](const auto& block, int wParam) { got.emplace_back(block, wParam); });
  // Byte 3 is set to 9, so the check below shows that the model replaced it.
  Firmware([](DeviceFirmware& fw) { fw.StatusArea()[3] = 9; });
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  keyboard_->ReadPowerStatus();
  ASSERT_EQ(got.size(), 1u);
  std::array<uint8_t, 6> expected{};
  Firmware([&](DeviceFirmware& fw) { std::copy_n(fw.StatusArea().begin(), 6, expected.begin()); });
  // The sink gets the first six status bytes with byte 3 replaced by the link: 0 on the cable, 1
  // on the receiver.
  expected[3] = 0;
  EXPECT_EQ(got[0].first, expected);
  EXPECT_EQ(got[0].first[0], 85);
  EXPECT_EQ(got[0].second, 1);

  ASSERT_TRUE(device_->Plug(LinkKind::Receiver));
  // The cable side is closed before the receiver side opens, so the next read goes over the
  // receiver.
  keyboard_->Channel().SetOpen(false);
  keyboard_->Channel().WiredInterface().Close();
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Receiver));
  keyboard_->ReadPowerStatus();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].first[3], 1);
  // Out of radio range the link query fails and nothing is read.
  device_->SetWirelessLinkUp(false);
  EXPECT_FALSE(keyboard_->IsReceiverLinkUp());
  keyboard_->ReadPowerStatus();
  EXPECT_EQ(got.size(), 2u);
  // A power state already known stops the polling.
  device_->SetWirelessLinkUp(true);
  // With the flag set and a power state known, the read is skipped.
  keyboard_->SetPowerFlag(true);
  keyboard_->SetPowerState(1);
  keyboard_->ReadPowerStatus();
  EXPECT_EQ(got.size(), 2u);
}

TEST_F(KeyboardTest, KeyReportsOnEitherLinkReachTheEffectEngine) {
  ASSERT_TRUE(device_->Plug(LinkKind::Receiver));
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  LightInfo info = keyboard_->CurrentLighting();
  info.mode = effects::kModeLightWhilePressed;
  GiveLighting(info);
  // Collection 3 of each link carries the key reports.
  ASSERT_TRUE(keyboard_->OpenNotificationChannel(NotifyLink::Cable, PathOf(LinkKind::Cable, 3)));
  ASSERT_TRUE(keyboard_->OpenNotificationChannel(NotifyLink::Receiver, PathOf(LinkKind::Receiver, 3)));
  EXPECT_TRUE(keyboard_->NotificationChannels().IsOpen());
  EXPECT_TRUE(keyboard_->NotificationChannels().IsReceiverMode());
  for (LinkKind link : {LinkKind::Cable, LinkKind::Receiver})
    ASSERT_TRUE(keyboard_->WaitUntilListening([&] { return device_->SendNotice(0x5FE, link); }));
  const int position = PositionOfKey(3);
  ASSERT_GE(position, 0);
  // S holds the effect engine's press state for each key position, read through WithEffects.
  auto pressState = [&] { return keyboard_->WithEffects([&](auto& e) { return e.State().S[position]; }); };

  struct Step {
    LinkKind link;
    uint16_t usage;
    int state;
  };
  // On both links, usage 0x503 reports key 3 with state 1, and 0x603 reports key 3 with state 2,
  // as the expected pairs below show.
  const Step steps[] = {{LinkKind::Cable, 0x503, 1}, {LinkKind::Cable, 0x603, 2},
                        {LinkKind::Receiver, 0x503, 1}, {LinkKind::Receiver, 0x603, 2}};
  size_t count = 0;
  for (const Step& s : steps) {
    ASSERT_TRUE(device_->SendNotice(s.usage, s.link));
    // count grows by one at each step, because WaitForNotices compares against the running total.
    ASSERT_TRUE(keyboard_->WaitForNotices(++count));
    {
      std::lock_guard<std::mutex> g(keyboard_->lock);
      EXPECT_EQ(keyboard_->notices.back(), (std::pair<int, int>{3, s.state}));
    }
    // The effect engine takes the state on its own thread, so the check polls.
    EXPECT_TRUE(Eventually([&] { return pressState() == s.state; })) << s.usage;
  }
}

TEST_F(KeyboardTest, ChangeReportsAskTheUiThreadForARead) {
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  std::mutex lock;
  std::vector<std::pair<int, int>> requests;
  // The sink runs on the reader thread, hence its own lock.
  keyboard_->SetRefreshRequestSink([&](int timer, int delay) {
    std::lock_guard<std::mutex> g(lock);
    requests.emplace_back(timer, delay);
  });
  auto requestCount = [&] {
    std::lock_guard<std::mutex> g(lock);
    return requests.size();
  };
  ASSERT_TRUE(keyboard_->OpenNotificationChannel(NotifyLink::Cable, PathOf(LinkKind::Cable, 3)));
  ASSERT_TRUE(keyboard_->WaitUntilListening([&] { return device_->PressKey(254); }));
  // A reread notice asks for a refresh in 50 ms without marking the profile changed.
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
  ASSERT_TRUE(Eventually([&] { return requestCount() == 1; }));
  EXPECT_FALSE(keyboard_->ProfileChangedFlag());
  // A click asks for a refresh in 100 ms.
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeClick));
  ASSERT_TRUE(Eventually([&] { return requestCount() == 2; }));
  // A profile switch on the keyboard asks for a refresh in 50 ms and sets the changed flag.
  ASSERT_TRUE(device_->ChangeProfile(3));
  ASSERT_TRUE(Eventually([&] { return requestCount() == 3; }));
  EXPECT_TRUE(keyboard_->ProfileChangedFlag());
  {
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(requests, (std::vector<std::pair<int, int>>{{kTimerRefresh, 50}, {kTimerRefresh, 100},
                                                          {kTimerRefresh, 50}}));
  }
  // What the page's timer then runs, on the UI thread.
  keyboard_->RefreshFromDevice();
  EXPECT_FALSE(keyboard_->ProfileChangedFlag());
  // The read clears the flag and picks up profile 3.
  EXPECT_EQ(keyboard_->CurrentProfileNumber(), 3);
}

TEST_F(KeyboardTest, ThreadsStopWithinTheirWaits) {
  ASSERT_TRUE(device_->Plug(LinkKind::Receiver));
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  ASSERT_TRUE(keyboard_->OpenNotificationChannel(NotifyLink::Cable, PathOf(LinkKind::Cable, 3)));
  ASSERT_TRUE(keyboard_->OpenNotificationChannel(NotifyLink::Receiver, PathOf(LinkKind::Receiver, 3)));
  ASSERT_TRUE(keyboard_->LightingThreadRunning());
  EXPECT_TRUE(keyboard_->NotificationThreadRunning(NotifyLink::Cable));

  // A blocked read ends when the interface is closed.
  EXPECT_TRUE(keyboard_->CloseNotificationChannel(NotifyLink::Cable));
  // The close returns only after the reader has ended.
  EXPECT_FALSE(keyboard_->NotificationThreadRunning(NotifyLink::Cable));
  EXPECT_FALSE(keyboard_->NotificationChannels().IsOpen());
  // A reader whose device went away neither spins nor holds up the stop.
  device_->Unplug(LinkKind::Receiver);
  // Gives the receiver's reader time to see the unplug before it is stopped.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(keyboard_->CloseNotificationChannel(NotifyLink::Receiver));
  EXPECT_TRUE(keyboard_->StopLightingThread());
  EXPECT_FALSE(keyboard_->LightingThreadRunning());

  // A path that does not open leaves the link closed and starts no reader.
  EXPECT_FALSE(keyboard_->OpenNotificationChannel(NotifyLink::Receiver, PathOf(LinkKind::Cable, 3) + "-gone"));
  EXPECT_FALSE(keyboard_->NotificationThreadRunning(NotifyLink::Receiver));
  EXPECT_FALSE(keyboard_->NotificationChannelOpen(NotifyLink::Receiver));

  // Reopening after a close starts a fresh reader that still hears the keyboard.
  ASSERT_TRUE(keyboard_->OpenNotificationChannel(NotifyLink::Cable, PathOf(LinkKind::Cable, 3)));
  ASSERT_TRUE(keyboard_->WaitUntilListening([&] { return device_->PressKey(254); }));
  ASSERT_TRUE(device_->PressKey(7));
  // PressKey(7) arrives as key 7 with state 1.
  EXPECT_TRUE(keyboard_->WaitForNotices(1));
  {
    std::lock_guard<std::mutex> g(keyboard_->lock);
    EXPECT_EQ(keyboard_->notices.front(), (std::pair<int, int>{7, 1}));
  }
  // A running lighting thread is left for the destructor to stop.
  keyboard_->StartLightingThread();
  // Destruction stops everything that still runs.
  keyboard_.reset();
}

TEST_F(KeyboardTest, LightingThreadRendersTheModeIntoTheLedState) {
  ASSERT_NO_FATAL_FAILURE(OpenCommandChannel(LinkKind::Cable));
  ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
  LightInfo info = keyboard_->CurrentLighting();
  info.mode = effects::kModeSteady;
  info.brightness = 2;
  info.red = 1;
  info.green = 2;
  info.blue = 3;
  GiveLighting(info);
  EXPECT_TRUE(Eventually([&] {
    // LED 100 at brightness 2 shows level 135 with the raw colour 1, 2, 3.
    const LedState led = keyboard_->GetLedState(100);
    return led.red == 1 && led.green == 2 && led.blue == 3 && led.level == 135;
  }));
  // The stream sends what the thread computed.
  ASSERT_EQ(keyboard_->StreamLeds(), kCmdSuccess);
  const auto frame = Firmware([](DeviceFirmware& fw) { return fw.LastLedFrame(); });
  ASSERT_GE(frame.size(), 303u);
  // LED 100's colour starts at frame byte 3 * 100, scaled as colour * level >> 8. Red 1 * 135
  // gives 0, and blue 3 * 135 = 405 gives 1.
  EXPECT_EQ(frame[300], (1 * 135) >> 8);
  EXPECT_EQ(frame[302], (3 * 135) >> 8);
  info.mode = effects::kModeOff;
  GiveLighting(info);
  // Mode off drives the level to 0.
  EXPECT_TRUE(Eventually([&] { return keyboard_->GetLedState(100).level == 0; }));
}

TEST_F(KeyboardTest, LoudAudioTriggersAReactionEveryThirdFeed) {
  LightInfo info;
  info.mode = effects::kModeAudio;
  info.brightness = 4;
  GiveLighting(info);
  keyboard_->SetAudioStyle(2);
  // Twenty-five levels of 2000 each count as loud.
  std::array<int32_t, 25> loud{};
  loud.fill(2000);
  auto rippleRows = [&] {
    return keyboard_->WithEffects([](effects::CKeyboardEffects& e) {
      // RunFrame advances the engine one frame. The ripple rows U1 to U4 are then ORed over all
      // columns, so any set bit counts.
      e.RunFrame();
      int bits = 0;
      for (size_t i = 0; i < effects::kColumnCount; ++i)
        bits |= e.State().U1[i] | e.State().U2[i] | e.State().U3[i] | e.State().U4[i];
      return bits;
    });
  };
  keyboard_->FeedAudioLevels(loud.data(), 25);
  keyboard_->FeedAudioLevels(loud.data(), 25);
  // Two loud feeds leave the rows empty; the third one triggers a reaction.
  EXPECT_EQ(rippleRows(), 0);
  keyboard_->FeedAudioLevels(loud.data(), 25);
  EXPECT_NE(rippleRows(), 0);
  // Silence adds nothing.
  keyboard_->WithEffects([](effects::CKeyboardEffects& e) { e.ResetEffects(); return 0; });
  std::array<int32_t, 25> quiet{};
  // Five quiet feeds, more than one cycle of three, still add nothing.
  for (int i = 0; i < 5; ++i) keyboard_->FeedAudioLevels(quiet.data(), 25);
  EXPECT_EQ(rippleRows(), 0);
}

TEST_F(KeyboardTest, LoadProfileTakesTheFactoryProfileWhenNoneIsStored) {
  // With no profile file, the factory profile loads and 1 is returned.
  ASSERT_EQ(keyboard_->LoadProfile(), 1);
  EXPECT_EQ(keyboard_->KeyList().size(), static_cast<size_t>(kKeyPositionCount));
  EXPECT_EQ(keyboard_->CurrentLighting().mode, 1);
  EXPECT_EQ(keyboard_->SystemOptions().pollingRate, 3);
  EXPECT_EQ(keyboard_->SystemOptions().repeatRate, 3);

  // A stored profile is read as it is; the factory defaults replace it on request.
  const std::filesystem::path path = keyboard_->UserDataFolder() / "p1.Json";
  Json::Value doc;
  doc["profilename"] = "mine";
  doc["Device"][0]["LightInfo"]["SelectItem"] = 8;
  doc["Device"][0]["SystemStages"]["PollingRate"] = 1;
  // A stored profile with lighting and polling rate but no key list.
  ASSERT_EQ(WriteJsonDocument(path, doc), 0);
  keyboard_->Profile().SetProfilePath(path);
  ASSERT_EQ(keyboard_->LoadProfile(), 1);
  EXPECT_EQ(keyboard_->CurrentLighting().mode, 8);
  EXPECT_EQ(keyboard_->SystemOptions().pollingRate, 1);
  // The profile is read as stored, so the missing key list stays empty.
  EXPECT_TRUE(keyboard_->KeyList().empty());
  // The defaults replace the lighting, polling rate and key list, and are written back to the same
  // file under the same name.
  keyboard_->AfterDefaultsLoaded();
  EXPECT_EQ(keyboard_->CurrentLighting().mode, 1);
  EXPECT_EQ(keyboard_->KeyList().size(), static_cast<size_t>(kKeyPositionCount));
  const Json::Value stored = ReadJsonDocument(path);
  EXPECT_EQ(stored["profilename"].asString(), "mine");
  EXPECT_EQ(stored["Device"][0]["LightInfo"]["SelectItem"].asInt(), 1);
  EXPECT_EQ(stored["Device"][0]["SystemStages"]["PollingRate"].asInt(), 3);
}

}  // namespace
}  // namespace kalven
