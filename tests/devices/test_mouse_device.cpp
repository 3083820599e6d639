// The mouse's protocol against the mouse emulator, by cable and through its receiver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "devices/device_links.h"
#include "devices/mouse_device.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "profiles/json_file.h"
#include "profiles/shared_config.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"

namespace kalven {
namespace {

using sim::DeviceFirmware;
using sim::LinkKind;

// Fixture for every test: each test gets a valid virtual HID root, its own temporary data home, a
// virtual mouse built from the source tree's device table, and a fresh model whose profile file
// lives in that home.
class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    // The directory name carries the process id and the test name, so concurrent runs and
    // different tests never share a home; it is wiped before creation so files left by an earlier
    // run cannot leak in.
    home_ = std::filesystem::temp_directory_path() /
            ("kalven-mouse-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("KALVEN_APP_DIR", KALVEN_SOURCE_DIR, 1);
    // The environment is set before the device and the model are made, so anything that reads
    // these variables while they are constructed already sees the test's root, home and
    // application directory.
    std::vector<DeviceSlot> table;
    std::string error;
    ASSERT_TRUE(LoadDeviceTable(std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData" / "DeviceTable.json", table,
                                &error))
        << error;
    // The device table read above is what lets the virtual device present the mouse's identities;
    // on failure the error text is printed with the assertion.
    device_ = sim::VirtualDevice::Create(root_, sim::ProductKind::Mouse, table, &error);
    ASSERT_TRUE(device_) << error;
    mouse_ = std::make_unique<CKestrovaMouseModel>();
    // Profile writes from the model land in the test's home and are removed in TearDown.
    mouse_->Profile().SetProfilePath(home_ / "profile.Json");
  }
  // The model, which owns the opened interfaces, is destroyed before the virtual device it talks
  // to; the directory goes last.
  void TearDown() override {
    mouse_.reset();
    device_.reset();
    ::unsetenv("KALVEN_HID_ROOT");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KALVEN_APP_DIR");
    std::filesystem::remove_all(home_);
  }
  // Builds the interface prefix from the link's identity: vendor 0x1234, product 0x5678, interface
  // 2 and collection 4 give "hid#vid_1234&pid_5678&mi_02&col04#". The first enumerated path that
  // starts with it (rfind at 0) is returned; a failed enumeration or no match gives an empty
  // string.
  std::string PathOf(LinkKind link, int collection) {
    const sim::LinkIdentity& id = device_->Identity(link);
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x&col%02x#", id.vendorId, id.productId,
                  id.commandInterface, collection);
    CHidDevice scanner;
    if (!scanner.EnumerateInterfaces()) return {};
    while (auto p = scanner.NextInterfacePath())
      if (p->rfind(prefix, 0) == 0) return *p;
    return {};
  }
  // A cable link is plugged, a receiver link is reached by moving the device there. Collection 4
  // is opened on the model's matching interface, then the link type is set and the channel marked
  // open. Callers wrap this in ASSERT_NO_FATAL_FAILURE because a fatal assertion here only returns
  // from the helper.
  void Open(LinkKind link) {
    ASSERT_TRUE(link == LinkKind::Cable ? device_->Plug(LinkKind::Cable) : device_->MoveTo(LinkKind::Receiver));
    CCommandChannel& channel = mouse_->Channel();
    const std::string path = PathOf(link, 4);
    ASSERT_FALSE(path.empty());
    CHidDevice& hid = link == LinkKind::Receiver ? channel.ReceiverInterface() : channel.WiredInterface();
    ASSERT_TRUE(hid.Open(path, true, true, true, false));
    channel.SetLinkType(link == LinkKind::Receiver ? kLinkReceiver : kLinkWired);
    channel.SetOpen(true);
  }
  // Copies config bytes [offset, offset + length) out inside the firmware callback, so the test
  // compares plain vectors afterwards.
  std::vector<uint8_t> Memory(size_t offset, size_t length) {
    return device_->WithFirmware([&](DeviceFirmware& fw) {
      return std::vector<uint8_t>(fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset),
                                  fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset + length));
    });
  }
  // Byte 3 of a logged report is taken as the command code; reports of three bytes or fewer are
  // never counted.
  size_t FramesWithCommand(uint8_t code) {
    size_t n = 0;
    for (const sim::FrameRecord& r : device_->FrameLog())
      if (r.report.size() > 3 && r.report[3] == code) ++n;
    return n;
  }

  sim::VirtualHidRoot root_;
  std::filesystem::path home_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::unique_ptr<CKestrovaMouseModel> mouse_;
};

// The firmware is primed before the link is opened, so the first sync reads these values.
TEST_F(MouseTest, SyncMapsButtonsAndReadsTheCurrentSlot) {
  device_->WithFirmware([](DeviceFirmware& fw) {
    // Button 3's factory bytes are nowhere: it has no slot.
    fw.KeyTable()[9] = 0x10;
    fw.KeyTable()[10] = 0x20;
    // Byte 0 of config memory is read as the current slot: 2 here, matching CurrentProfileSlot
    // below; the bytes at offset 256 then supply mode, speed and active stage.
    fw.ConfigMemory()[0] = 2;
    uint8_t* slot = &fw.ConfigMemory()[256];
    slot[1] = 6;  // ripple's code
    // A raw speed of 0 comes back from the model as speed 4.
    slot[3] = 0;  // fastest
    slot[12] = 3;
  });
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  EXPECT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  // The model's threads are stopped before its state is read.
  mouse_->StopThreads();
  const auto& map = mouse_->ButtonMap();
  EXPECT_EQ(map[0], 0);
  // Button 3 gets kNoButtonSlot, since its factory bytes are found nowhere in the altered key
  // table; buttons 0 and 10 keep their own indexes.
  EXPECT_EQ(map[3], kNoButtonSlot);
  EXPECT_EQ(map[10], 10);
  EXPECT_EQ(mouse_->CurrentProfileSlot(), 2);
  EXPECT_EQ(mouse_->CurrentLighting().mode, kMouseModeRipple);
  EXPECT_EQ(mouse_->CurrentLighting().speed, 4);
  EXPECT_EQ(mouse_->ActiveStage(), 3);
  EXPECT_EQ(mouse_->Scale().step, sim::kMouseDpiStep);
  EXPECT_EQ(mouse_->Scale().steps, sim::kMouseDpiSteps);
}

TEST_F(MouseTest, AStageChangeWritesTheBlockOfTheCurrentSlot) {
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  ASSERT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  mouse_->SetScreenSize(1920, 1080);
  ASSERT_TRUE(mouse_->SetStageX(2, 700).Done());  // above the sensor's 518 positions
  ASSERT_TRUE(mouse_->SetStageColour(4, 1, 2, 3).Done());
  // Offset 0 is read, so with the default firmware the current slot's block starts there.
  const std::vector<uint8_t> block = Memory(0, 71);
  // Stage records are 9 bytes from offset 14: stage 2 at 32, stage 4 at 50; X is little-endian at
  // +2, colour at +6..+8.
  const size_t s2 = 14 + 9 * 2, s4 = 14 + 9 * 4;
  // The requested 700 is stored as kMouseDpiSteps, the sensor's top position.
  EXPECT_EQ(block[s2 + 2] | (block[s2 + 3] << 8), sim::kMouseDpiSteps);
  EXPECT_EQ((std::vector<uint8_t>{block[s4 + 6], block[s4 + 7], block[s4 + 8]}), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(block[59], 1);
  // Bytes 60–63 hold the screen size given above as two little-endian words: 1920 = 0x80, 0x07.
  EXPECT_EQ(block[60] | (block[61] << 8), 1920);
  EXPECT_EQ(block[62] | (block[63] << 8), 1080);
  EXPECT_EQ(block[64], 0);
  EXPECT_EQ(block[65], 0);
  EXPECT_TRUE(mouse_->SetPollingRate(9).Done());
  // A polling rate of 9 is stored as 0 in byte 11 of the block.
  EXPECT_EQ(Memory(11, 1)[0], 0);
}

// A change the mouse does not take leaves the mouse, the model and the profile document as the
// mouse holds them, and says why; the same change goes through once the mouse takes writes.
TEST_F(MouseTest, AChangeTheMouseDoesNotTakeChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  ASSERT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  ASSERT_GE(mouse_->Stages().size(), 3u);
  const int slot = mouse_->CurrentProfileSlot();
  // Only the bytes a block write covers are compared, starting at the current slot's offset.
  auto blockOnMouse = [&] { return Memory(kMouseSlotSize * static_cast<size_t>(slot), kMouseBlockWriteSize); };
  auto document = [&] { return ReadJsonDocument(mouse_->Profile().GetProfilePath()); };
  struct Case {
    const char* what;
    std::function<WriteOutcome()> change;
  };
  // Each change differs from what the mouse holds at the time it is made.
  auto inactive = [&] { return mouse_->ActiveStage() == 1 ? 2 : 1; };
  auto stage = [&](int n) { return mouse_->Stages()[static_cast<size_t>(n)]; };
  const std::vector<Case> cases = {
      {"stage position", [&] { return mouse_->SetStageX(inactive(), stage(inactive()).X() == 3 ? 4 : 3); }},
      {"stage enabled", [&] { return mouse_->SetStageEnabled(inactive(), stage(inactive()).enable == 0); }},
      {"stage colour", [&] { return mouse_->SetStageColour(inactive(), stage(inactive()).red == 9 ? 10 : 9, 8, 7); }},
      {"active stage", [&] { return mouse_->SelectStage(inactive(), {3, 4, 5, 6, 7}); }},
      {"polling rate", [&] { return mouse_->SetPollingRate(mouse_->PointerSettings().pollingRate == 3 ? 2 : 3); }},
      {"lighting",
       [&] {
         LightInfo lighting = mouse_->CurrentLighting();
         lighting.red = static_cast<uint8_t>(lighting.red ^ 0x5A);
         return mouse_->WriteLighting(lighting);
       }},
  };
  struct Fault {
    sim::FaultKind kind;
    WriteOutcome expected;
  };
  // A status of 0xFF must give Refused carrying 0xFF; a silent device must give NoReply.
  for (const Fault& fault : {Fault{sim::FaultKind::StatusFF, {WriteResult::Refused, 0xFF}},
                             Fault{sim::FaultKind::NoReply, WriteOutcome::Of(WriteResult::NoReply)}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " / " + sim::FaultName(fault.kind));
      // Everything the change could touch is captured before the fault, so the checks below prove
      // nothing moved.
      const std::vector<uint8_t> heldBlock = blockOnMouse();
      const Json::Value heldDocument = document();
      const std::vector<DpiStage> heldStages = mouse_->Stages();
      const int heldActive = mouse_->ActiveStage();
      const MousePointerSettings heldPointer = mouse_->PointerSettings();
      const LightInfo heldLighting = mouse_->CurrentLighting();
      DpiStagesView heldView;
      ASSERT_TRUE(mouse_->GetDpiStages(heldView));

      // The fault targets command 6, the code counted as settings block frames in the receiver
      // test.
      device_->InjectFault({fault.kind, 6, 1});
      const WriteOutcome outcome = c.change();
      // Faults are cleared right after the call, so the second run of the same change is not
      // affected.
      device_->ClearFaults();
      // A device that missed a reply counts as silent for a while; this one answers again.
      mouse_->Channel().ClearSilence();
      EXPECT_EQ(outcome, fault.expected) << WriteOutcomeText(outcome);
      EXPECT_EQ(mouse_->LastWriteOutcome(), fault.expected);
      EXPECT_EQ(blockOnMouse(), heldBlock);
      EXPECT_EQ(document(), heldDocument);
      EXPECT_EQ(mouse_->Stages(), heldStages);
      EXPECT_EQ(mouse_->ActiveStage(), heldActive);
      EXPECT_EQ(mouse_->PointerSettings(), heldPointer);
      EXPECT_EQ(mouse_->CurrentLighting(), heldLighting);
      DpiStagesView view;
      ASSERT_TRUE(mouse_->GetDpiStages(view));
      EXPECT_EQ(view.positions, heldView.positions);
      EXPECT_EQ(view.enabled, heldView.enabled);
      EXPECT_EQ(view.active, heldView.active);

      // Taken, the same change reaches the mouse, the model and the document.
      EXPECT_TRUE(c.change().Done());
      EXPECT_NE(blockOnMouse(), heldBlock);
      EXPECT_NE(document(), heldDocument);
    }
  }
}

// Eight macros m0..m7 are written, macro i holding 2 + i events, so macro 7 has 9 and macro 3 has
// 5.
TEST_F(MouseTest, MacrosGoByTheirPlaceInTheImage) {
  const std::filesystem::path folder = mouse_->UserDataFolder();
  std::vector<MacroEntry> entries;
  for (int i = 0; i < 8; ++i) {
    Json::Value events(Json::arrayValue);
    for (int e = 0; e < 2 + i; ++e) events.append(MakeMacroEvent(e % 2 == 0, 4 + i, kMacroKey, 10));
    const std::string guid = "m" + std::to_string(i);
    ASSERT_EQ(WriteMacroFile(folder, guid, guid, events), 0);
    entries.push_back({guid, guid});
  }
  // The library file is in place before sync, so the model knows the macros when keys are read.
  ASSERT_EQ(WriteMacroLibrary(folder / "macro.config", entries), 0);
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  ASSERT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  std::vector<KeyRecord> keys = mouse_->KeyList();
  ASSERT_EQ(keys.size(), 11u);
  // Code 0x70 with an index assigns a macro: key 1 gets macro 7, key 2 macro 3.
  keys[1].assignment.code = {0x70, 7, 0};
  keys[2].assignment.code = {0x70, 3, 0};
  keys[4].assignment.code = {0x70, 9, 0};  // no such macro: the button's default goes
  mouse_->SetKeyList(keys);
  // Used macros come in key order, 7 then 3; macro 9 does not exist and is left out.
  EXPECT_EQ(mouse_->GetUsedMacros(), (std::vector<int>{7, 3}));
  EXPECT_EQ(mouse_->WriteMacros(mouse_->GetUsedMacros()), 0);
  ASSERT_EQ(mouse_->WriteAssignments(0), 1);
  device_->WithFirmware([](DeviceFirmware& fw) {
    const auto& t = fw.KeyTable();
    // Keys sit 3 bytes apart (key k at 3k). Macros are renumbered by their place in the image: 7
    // becomes 0 and 3 becomes 1, while key 4 receives its default bytes 0x10, 0x08.
    EXPECT_EQ((std::vector<uint8_t>{t[3], t[4], t[6], t[7], t[12], t[13]}),
              (std::vector<uint8_t>{0x70, 0, 0x70, 1, 0x10, 0x08}));
    const auto& image = fw.MacroImage().bytes;
    ASSERT_GE(image.size(), 40u);
    // Byte 4 of the image is the macro count, 2 here.
    EXPECT_EQ(image[4], 2);
    // Bytes 16–17 give the little-endian offset of the first macro, whose first byte is its event
    // count.
    const size_t first = image[16] | (image[17] << 8);
    EXPECT_EQ(image[first], 9);  // macro 7 has 9 events
  });
}

TEST_F(MouseTest, ReceiverWithTheRadioOffIsNotConnected) {
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Receiver));
  // The radio goes down after the receiver path is open, so the receiver is present but the mouse
  // is not reachable.
  device_->SetWirelessLinkUp(false);
  EXPECT_FALSE(mouse_->IsReceiverLinkUp());
  EXPECT_NE(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  // No command-7 frame is sent, so nothing is read from the key table while the link is down.
  EXPECT_EQ(FramesWithCommand(7), 0u);
  EXPECT_EQ(mouse_->DownloadRecoilPatterns(), -1);

  device_->SetWirelessLinkUp(true);
  EXPECT_TRUE(mouse_->IsReceiverLinkUp());
  // With the radio back up, the same opened receiver path syncs without reopening.
  EXPECT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  EXPECT_EQ(mouse_->ButtonMap()[10], 10);
  // The log is cleared so later frame counts cover only the calls that follow.
  device_->ClearFrameLog();
  ASSERT_EQ(mouse_->DownloadRecoilPatterns(), 0);
  device_->WithFirmware([](DeviceFirmware& fw) {
    EXPECT_TRUE(fw.MouseDataImage().complete);
    EXPECT_EQ(fw.MouseDataImage().bytes[4], 4);
  });
  // Through the receiver the settings block goes in chunks of 24 bytes.
  device_->ClearFrameLog();
  ASSERT_TRUE(mouse_->SetStageEnabled(4, false).Done());
  EXPECT_EQ(Memory(14 + 9 * 4, 1)[0], 0);
  // Three frames of at most 24 bytes each carry a block of 49 to 72 bytes; report byte 4 holds
  // each chunk's length.
  EXPECT_EQ(FramesWithCommand(6), 3u);
  for (const sim::FrameRecord& r : device_->FrameLog())
    if (r.report.size() > 3 && r.report[3] == 6) {
      EXPECT_LE(r.report[4], 24);
    }
}

// Profiles whose stage list the mouse cannot use as it stands still give it a whole block.
TEST_F(MouseTest, ProfileStageListsOutsideOneToFiveGiveAUsableBlock) {
  // The shipped profile supplies the five default stages that the empty case must fall back to.
  const Json::Value factory = ReadJsonDocument(std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData" / "mouse.Json");
  ASSERT_TRUE(factory["Device"][0]["DPIStages"]["StageDPIs"].isArray());
  const Json::Value factoryStages = factory["Device"][0]["DPIStages"]["StageDPIs"];
  ASSERT_EQ(factoryStages.size(), 5u);
  // Each built stage has equal X and Y and colour 7, so only the enable flag and X tell cases
  // apart.
  auto stage = [](int x, bool on) {
    Json::Value s;
    s["StageActive"] = on ? 1 : 0;
    s["StageXY"] = 0;
    s["StageDPIX"] = x;
    s["StageDPIY"] = x;
    s["StageColorR"] = s["StageColorG"] = s["StageColorB"] = 7;
    return s;
  };
  struct Case {
    const char* what;
    Json::Value stages;
    int active;
    // Enable flag and X value of the five stages in the block.
    std::vector<std::pair<int, int>> want;
  };
  Json::Value none(Json::arrayValue), seven(Json::arrayValue), off(Json::arrayValue);
  for (int i = 0; i < 7; ++i) seven.append(stage(10 + i, true));
  for (int i = 0; i < 3; ++i) off.append(stage(20 + i, false));
  std::vector<std::pair<int, int>> defaults;
  for (const Json::Value& s : factoryStages) defaults.push_back({s["StageActive"].asInt(), s["StageDPIX"].asInt()});
  // With every stage off, the active stage (2) is switched on and stages 3 and 4 come out zeroed.
  const Case cases[] = {
      {"no stage: the defaults", none, 0, defaults},
      {"seven stages: the first five", seven, 2, {{1, 10}, {1, 11}, {1, 12}, {1, 13}, {1, 14}}},
      {"every stage off: the active one on", off, 2, {{0, 20}, {0, 21}, {1, 22}, {0, 0}, {0, 0}}},
  };
  // The mouse itself says stage 2 is current, as the profiles with stages do.
  device_->WithFirmware([](DeviceFirmware& fw) { fw.SetActiveDpiStage(2); });
  // The first open uses the fixture's model; each case then replaces the model and opens again.
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  for (const Case& c : cases) {
    Json::Value doc = factory;
    doc["Device"][0]["DPIStages"]["StageDPIs"] = c.stages;
    doc["Device"][0]["DPIStages"]["StageActive"] = c.active;
    // A new model is needed per case so each one loads its own profile document.
    mouse_ = std::make_unique<CKestrovaMouseModel>();
    const std::filesystem::path path = home_ / "bad-stages.Json";
    ASSERT_EQ(WriteJsonDocument(path, doc), 0);
    mouse_->Profile().SetProfilePath(path);
    ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
    ASSERT_EQ(mouse_->SyncFromDevice(), kCmdSuccess) << c.what;
    mouse_->StopThreads();
    // Writing the settings of the current slot produces the block compared below.
    ASSERT_EQ(mouse_->WriteProfileSettings(mouse_->CurrentProfileSlot(), 0), 1) << c.what;
    const std::vector<uint8_t> block = Memory(kMouseSlotSize * static_cast<size_t>(mouse_->CurrentProfileSlot()), 66);
    for (size_t n = 0; n < 5; ++n) {
      const size_t at = 14 + 9 * n;
      EXPECT_EQ(block[at], c.want[n].first) << c.what << ", stage " << n;
      EXPECT_EQ(block[at + 2] | (block[at + 3] << 8), c.want[n].second) << c.what << ", stage " << n;
    }
    EXPECT_EQ(block[59], 1) << c.what;
  }
}

// A key table the host cannot hold is not read, and then no key assignment reaches the mouse.
TEST_F(MouseTest, AnOversizedKeyTableIsNeitherReadNorWritten) {
  // Info block byte 5 is set so the key table is larger than the host can hold.
  device_->WithFirmware([](DeviceFirmware& fw) { fw.InfoBlock()[5] = 171; });
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  const std::vector<uint8_t> table = device_->WithFirmware([](DeviceFirmware& fw) {
    return std::vector<uint8_t>(fw.KeyTable().begin(), fw.KeyTable().end());
  });
  // Sync's result is not checked; only the absent command-7 frames and the empty button map are.
  mouse_->SyncFromDevice();
  mouse_->StopThreads();
  EXPECT_EQ(FramesWithCommand(7), 0u);
  for (int j = 0; j < kMouseButtonCount; ++j) EXPECT_EQ(mouse_->ButtonMap()[static_cast<size_t>(j)], kNoButtonSlot) << j;
  device_->ClearFrameLog();
  // The write fails without any command-8 frame, and the firmware's key table stays byte for byte
  // as it was.
  EXPECT_NE(mouse_->WriteAssignments(0), 1);
  EXPECT_EQ(FramesWithCommand(8), 0u);
  device_->WithFirmware([&](DeviceFirmware& fw) {
    EXPECT_EQ(std::vector<uint8_t>(fw.KeyTable().begin(), fw.KeyTable().end()), table);
  });
}

// The user's own effects (modes past the built-in ten) step through their colours every pass.
TEST_F(MouseTest, AModePastTheBuiltInOnesRunsTheUsersOwnSteps) {
  const std::filesystem::path folder = mouse_->UserDataFolder();
  Json::Value steps(Json::arrayValue);
  for (int i = 0; i < 2; ++i) {
    Json::Value s;
    s["LEDBrightness"] = 4;
    s["red"] = i == 0 ? 200 : 0;
    s["green"] = 0;
    s["blue"] = i == 0 ? 0 : 150;
    s["Time"] = 30;
    steps.append(s);
  }
  Json::Value effect;
  effect["LEDEffectList"] = steps;
  ASSERT_EQ(WriteJsonDocument(folder / "own.light", effect), 0);
  Json::Value library;
  // The library registers "own" as the first user effect of the mouse page, pointing at own.light.
  library["LightInfo"][kMousePageIndex][0]["LightName"] = "own";
  library["LightInfo"][kMousePageIndex][0]["Guid"] = "own";
  ASSERT_EQ(WriteJsonDocument(folder / "imbra_light.config", library), 0);
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  ASSERT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  const size_t builtIn = mouse_->ModeList().modes.size();
  ASSERT_GE(builtIn, 10u);
  LightInfo own = mouse_->CurrentLighting();
  // The first mode number past the built-in list selects the user's first effect.
  own.mode = static_cast<uint8_t>(builtIn);
  own.brightness = 4;
  uint8_t bytes[16] = {};
  std::memcpy(bytes, &own, sizeof own);
  uint32_t words[4] = {};
  // The 16 LightInfo bytes are packed little-endian into four words: byte 4w + i goes to bits 8i
  // of word w, so bytes 01 02 03 04 make 0x04030201.
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) words[w] |= static_cast<uint32_t>(bytes[4 * w + i]) << (8 * i);
  mouse_->SetEffectColour(words[0], words[1], words[2], words[3]);
  // Step 0 shows the effect file was found and loaded.
  ASSERT_EQ(mouse_->CurrentCustomStep(), 0) << "the effect file was not found";
  // A single frame already shows step 0's colour, red 200, on the LEDs.
  mouse_->RunLightingFrame();
  std::vector<LedState> leds = mouse_->LedSnapshot();
  ASSERT_EQ(leds.size(), static_cast<size_t>(kMouseLightCount));
  EXPECT_EQ(leds[7].red, 200);
  EXPECT_EQ(leds[7].blue, 0);
  EXPECT_GT(leds[7].level, 0);
  // Every pass runs the step; the next colour comes once the step's time is over.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // Frames run every 5 ms for up to two seconds, until the step's time has passed and the effect
  // reaches step 1.
  while (mouse_->CurrentCustomStep() == 0 && std::chrono::steady_clock::now() < until) {
    mouse_->RunLightingFrame();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(mouse_->CurrentCustomStep(), 1);
  leds = mouse_->LedSnapshot();
  EXPECT_EQ(leds[0].red, 0);
  EXPECT_EQ(leds[0].blue, 150);
  // The block sends such a mode as mode 0.
  ASSERT_EQ(mouse_->WriteProfileSettings(mouse_->CurrentProfileSlot(), 0), 1);
  // Byte 1 of the slot block holds the mode; the user's effect is written as the first built-in
  // mode's device code.
  EXPECT_EQ(Memory(kMouseSlotSize * static_cast<size_t>(mouse_->CurrentProfileSlot()) + 1, 1)[0],
            mouse_->ModeList().modes[0].deviceCode);
}

}  // namespace
}  // namespace kalven
