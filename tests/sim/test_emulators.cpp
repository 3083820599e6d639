// The emulators against the program's own command channel, over a virtual HID root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <functional>
#include <numeric>
#include <thread>

#include "sim/device_table.h"
#include "sim/report_descriptors.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "transport/command_channel.h"
#include "transport/hid_device.h"

using namespace kalven;
using namespace kalven::sim;

namespace {

// Each test gets a fresh virtual HID root. KALVEN_HID_ROOT points the program's HID code at that
// root, and the device table gives the emulators their identities.
class Emulators : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp ends the test before its body runs, so no test ever enumerates an invalid
    // root.
    ASSERT_TRUE(root_.Valid());
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    std::string error;
    // The table is read from the source tree's DefaultData folder, and the loader's error text is
    // streamed into the failure message.
    ASSERT_TRUE(LoadDeviceTable(std::filesystem::path(KALVEN_TEST_SOURCE_DIR) / "DefaultData" / "DeviceTable.json",
                                table_, &error))
        << error;
  }
  // The variable names this fixture's root, which lives only as long as the fixture.
  void TearDown() override { ::unsetenv("KALVEN_HID_ROOT"); }

  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // failed creation is recorded and the empty pointer is still returned.
  std::unique_ptr<VirtualDevice> Make(ProductKind kind) {
    auto d = VirtualDevice::Create(root_, kind, table_);
    EXPECT_TRUE(d);
    return d;
  }

  static std::vector<std::string> Paths() {
    // A new scanner on every call, so the list shows what is plugged in at that moment.
    CHidDevice scanner;
    EXPECT_TRUE(scanner.EnumerateInterfaces());
    std::vector<std::string> paths;
    while (auto p = scanner.NextInterfacePath()) paths.push_back(*p);
    return paths;
  }

  // The enumerated path of one interface (and collection) of a product; empty when absent.
  static std::string PathOf(const LinkIdentity& id, int interfaceNumber, int collection) {
    // The longest prefix, "hid#vid_xxxx&pid_xxxx&mi_xx&colxx#", is 34 characters, well inside 64.
    char prefix[64];
    // Collection 0 stands for an interface with no &col part. For example, vendor 0x1234, product
    // 0x5678, interface 1, collection 4 gives "hid#vid_1234&pid_5678&mi_01&col04#", with
    // lower-case hex from %x.
    if (collection)
      std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x&col%02x#", id.vendorId, id.productId,
                    interfaceNumber, collection);
    else
      std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x#", id.vendorId, id.productId,
                    interfaceNumber);
    // rfind(prefix, 0) == 0 is a starts-with test, and the first path that matches is returned.
    for (const std::string& p : Paths())
      if (p.rfind(prefix, 0) == 0) return p;
    return {};
  }

  // Opens the product's command collection on the channel for a link, as discovery does.
  void OpenChannel(CCommandChannel& channel, VirtualDevice& d, LinkKind link) {
    const LinkIdentity& id = d.Identity(link);
    const bool headset = d.Kind() == ProductKind::Headset;
    // The headset's command interface has no collection number, while the other products use
    // collection 4 of their command interface.
    std::string path = PathOf(id, id.commandInterface, headset ? 0 : 4);
    ASSERT_FALSE(path.empty());
    // The channel holds one CHidDevice per link. The one for this link is opened, then the link
    // type and the open flag are set so the channel's commands go through it.
    CHidDevice& hid = link == LinkKind::Receiver ? channel.ReceiverInterface() : channel.WiredInterface();
    ASSERT_TRUE(hid.Open(path, true, true, true, false));
    channel.SetLinkType(link == LinkKind::Receiver ? kLinkReceiver : kLinkWired);
    channel.SetOpen(true);
  }

  // Byte 3 of a logged frame is the command code and byte 4 its payload length, laid out as
  // MakeFrame does in the firmware tests. Frames shorter than the 8-byte header are skipped.
  std::vector<size_t> ChunkLengths(VirtualDevice& d, uint8_t code) {
    std::vector<size_t> lengths;
    for (const FrameRecord& r : d.FrameLog())
      if (r.report.size() >= 8 && r.report[3] == code) lengths.push_back(r.report[4]);
    return lengths;
  }

  // Every product in a test plugs into this one root.
  VirtualHidRoot root_;
  // Rows loaded in SetUp; Make passes them to each emulator.
  std::vector<DeviceTableRow> table_;
};

}  // namespace

TEST_F(Emulators, PluggingAppearsInAndUnpluggingVanishesFromEnumeration) {
  auto keyboard = Make(ProductKind::Keyboard);
  auto mouse = Make(ProductKind::Mouse);
  // Creating a product does not plug it in, so enumeration stays empty until Plug.
  EXPECT_TRUE(Paths().empty());
  ASSERT_TRUE(keyboard->Plug(LinkKind::Cable));
  const LinkIdentity& kb = keyboard->Identity(LinkKind::Cable);
  // Boot keyboard on interface 0, four collections on interface 1.
  EXPECT_EQ(Paths().size(), 5u);
  // The boot keyboard interface is a single collection, so its path has no &col part.
  EXPECT_FALSE(PathOf(kb, 0, 0).empty());
  for (int col = 1; col <= 4; ++col) EXPECT_FALSE(PathOf(kb, 1, col).empty()) << col;

  // Through the receiver the mouse enumerates under the receiver's product id, and its cable
  // identity leaves enumeration.
  ASSERT_TRUE(mouse->MoveTo(LinkKind::Receiver));
  const LinkIdentity& receiver = mouse->Identity(LinkKind::Receiver);
  EXPECT_NE(receiver.productId, mouse->Identity(LinkKind::Cable).productId);
  EXPECT_FALSE(PathOf(receiver, 1, 4).empty());
  EXPECT_TRUE(PathOf(mouse->Identity(LinkKind::Cable), 1, 4).empty());
  ASSERT_TRUE(mouse->MoveTo(LinkKind::Cable));
  EXPECT_FALSE(PathOf(mouse->Identity(LinkKind::Cable), 1, 4).empty());
  EXPECT_FALSE(PathOf(receiver, 1, 4).empty());  // the receiver stays plugged in

  // Unplugging removes both of the keyboard's interfaces.
  keyboard->Unplug(LinkKind::Cable);
  EXPECT_TRUE(PathOf(kb, 1, 4).empty());
  EXPECT_TRUE(PathOf(kb, 0, 0).empty());
  // Destroying the emulator takes away the receiver it still had plugged in, leaving nothing
  // enumerated.
  mouse.reset();
  EXPECT_TRUE(Paths().empty());
}

TEST_F(Emulators, OpenedInterfacesShowTheTableIdentity) {
  auto headset = Make(ProductKind::Headset);
  auto pad = Make(ProductKind::MousePad);
  ASSERT_TRUE(headset->Plug(LinkKind::Cable));
  ASSERT_TRUE(pad->Plug(LinkKind::Cable));
  // Rows 8 to 10 of the loaded table must be interfaces of the two products plugged in here, since
  // each one's path has to be found.
  for (const DeviceTableRow& row : {table_[8], table_[9], table_[10]}) {
    SCOPED_TRACE(row.kind);
    // PathOf reads only the vendor and product ids of the identity, so the last field can stay 0.
    LinkIdentity id{row.vendorId, row.productId, row.interfaceNumber, 0};
    std::string path = PathOf(id, row.interfaceNumber, row.collection);
    ASSERT_FALSE(path.empty());
    CHidDevice hid;
    ASSERT_TRUE(hid.Open(path, true, false, true, false));
    EXPECT_EQ(hid.VendorId(), row.vendorId);
    EXPECT_EQ(hid.ProductId(), row.productId);
    EXPECT_EQ(hid.UsagePage(), row.usagePage);
    EXPECT_EQ(hid.Usage(), row.usage);
    EXPECT_EQ(hid.InterfaceNumber(), row.interfaceNumber);
    EXPECT_EQ(hid.CollectionNumber(), row.collection);
    // Only a non-zero version is required, not a particular one.
    EXPECT_NE(hid.VersionNumber(), 0);
  }
}

TEST_F(Emulators, KeyboardAnswersEveryCommandByCable) {
  auto keyboard = Make(ProductKind::Keyboard);
  ASSERT_TRUE(keyboard->Plug(LinkKind::Cable));
  CCommandChannel channel;
  ASSERT_NO_FATAL_FAILURE(OpenChannel(channel, *keyboard, LinkKind::Cable));

  EXPECT_EQ(channel.BeginExchange(), kCmdSuccess);
  // WithFirmware runs the lambda on the emulator's firmware and returns its result, so the
  // exchange state can be read from the device side.
  EXPECT_TRUE(keyboard->WithFirmware([](DeviceFirmware& f) { return f.InExchange(); }));
  uint8_t info[kDeviceInfoLength] = {};
  ASSERT_EQ(channel.ReadDeviceInfo(info), kCmdSuccess);
  EXPECT_EQ(info[5], 126);
  EXPECT_EQ(info[6], 32);
  // Three bytes per key: 3 * 126 = 378, the number of key-table bytes compared below.
  ASSERT_TRUE(channel.SetRegionLength(3 * info[5]));

  uint8_t keys[512] = {};
  ASSERT_EQ(channel.ReadKeyTable(keys), kCmdSuccess);
  keyboard->WithFirmware([&](DeviceFirmware& f) { EXPECT_EQ(std::memcmp(keys, f.KeyTable().data(), 378), 0); });
  // Key k takes bytes 3k to 3k+2, so byte 17 (3 * 5 + 2) is the third byte of key 5, which
  // KeyTable()[17] checks below.
  keys[3 * 5 + 2] = 0x2C;  // key 5 becomes Space
  ASSERT_EQ(channel.WriteKeyTable(keys, 0), kCmdSuccess);
  EXPECT_EQ(keyboard->WithFirmware([](DeviceFirmware& f) { return f.KeyTable()[17]; }), 0x2C);
  uint8_t leds[512] = {};
  ASSERT_EQ(channel.ReadLedTable(leds), kCmdSuccess);
  EXPECT_EQ(leds[0], 0);
  EXPECT_EQ(leds[125], 125);

  uint8_t profile = 0xEE;
  // The 0xEE sentinel shows the byte really was filled in by the read.
  ASSERT_EQ(channel.ReadMemory(0, &profile, 1), kCmdSuccess);
  EXPECT_EQ(profile, 0);
  uint8_t record[30];
  // 30 bytes holding 100 to 129 are written at offset 60 and read back unchanged.
  std::iota(record, record + 30, 100);
  ASSERT_EQ(channel.WriteMemory(30 * 2, record, sizeof record), kCmdSuccess);
  uint8_t back[30] = {};
  ASSERT_EQ(channel.ReadMemory(30 * 2, back, sizeof back), kCmdSuccess);
  EXPECT_EQ(std::memcmp(back, record, 30), 0);

  uint8_t masks[210];
  // 210 bytes holding 0 to 209 must round-trip through the key masks.
  std::iota(masks, masks + 210, 0);
  ASSERT_EQ(channel.WriteKeyMasks(masks, sizeof masks), kCmdSuccess);
  uint8_t masksBack[210] = {};
  ASSERT_EQ(channel.ReadKeyMasks(masksBack, sizeof masksBack), kCmdSuccess);
  EXPECT_EQ(std::memcmp(masks, masksBack, 210), 0);

  // A minimal macro image: magic AA 55, a little-endian total of 94 (byte 3 stays 0) and an entry
  // count of 3 in byte 4, as ImageHeader builds in the firmware tests.
  std::vector<uint8_t> block(94, 0);
  block[0] = 0xAA;
  block[1] = 0x55;
  block[2] = 94;
  block[4] = 3;
  ASSERT_EQ(channel.WriteMacroBlock(block.data(), static_cast<uint32_t>(block.size())), kCmdSuccess);
  EXPECT_TRUE(keyboard->WithFirmware([](DeviceFirmware& f) { return f.MacroImage().complete; }));
  // 128 * 32 + 2 = 4098 bytes, two more than the macro capacity the firmware test asserts. 4098 is
  // 0x1002, so byte 2 holds 0x02 and byte 3 holds 0x10. The firmware's refusal reaches the channel
  // as kCmdStatusFE.
  std::vector<uint8_t> oversized(128 * 32 + 2, 0);
  oversized[0] = 0xAA;
  oversized[1] = 0x55;
  oversized[2] = static_cast<uint8_t>(oversized.size() & 0xFF);
  oversized[3] = static_cast<uint8_t>(oversized.size() >> 8);
  EXPECT_EQ(channel.WriteMacroBlock(oversized.data(), static_cast<uint32_t>(oversized.size())), kCmdStatusFE);

  std::vector<uint8_t> colours(170 * 3);
  // 510 bytes for 170 LEDs of three colours. They start at 7 and wrap past 255, because the
  // elements are uint8_t.
  std::iota(colours.begin(), colours.end(), 7);
  ASSERT_EQ(channel.WriteLedStream(colours.data(), static_cast<uint32_t>(colours.size())), kCmdSuccess);
  // The firmware keeps a frame only once its last chunk has arrived, so the whole stream must
  // match.
  EXPECT_EQ(keyboard->WithFirmware([](DeviceFirmware& f) { return f.LastLedFrame(); }), colours);

  uint8_t power[6] = {};
  ASSERT_EQ(channel.ReadStatus(0, power, 6), kCmdSuccess);
  EXPECT_EQ(power[0], 85);
  EXPECT_EQ(power[1], 1);  // charging on the cable
  EXPECT_EQ(channel.EnableSoftwareLighting(), kCmdSuccess);
  // A single enable call must count as a single request.
  EXPECT_EQ(keyboard->WithFirmware([](DeviceFirmware& f) { return f.SoftwareLightingRequests(); }), 1);
  EXPECT_EQ(channel.EndExchange(), kCmdSuccess);
  EXPECT_FALSE(keyboard->WithFirmware([](DeviceFirmware& f) { return f.InExchange(); }));

  // By cable a 100-byte write goes as chunks of 56 and 44, and every frame was answered.
  EXPECT_EQ(ChunkLengths(*keyboard, 6), (std::vector<size_t>{30}));
  // The 210 mask bytes go as three full 56-byte chunks and 210 - 168 = 42 left over; the 30-byte
  // memory write fits in one chunk.
  EXPECT_EQ(ChunkLengths(*keyboard, 11), (std::vector<size_t>{56, 56, 56, 42}));
  // Each logged frame must have been answered and have text, which serves as the failure message.
  for (const FrameRecord& r : keyboard->FrameLog()) {
    EXPECT_FALSE(r.reply.empty()) << r.text;
    EXPECT_FALSE(r.text.empty());
  }
}

TEST_F(Emulators, MouseAnswersThroughItsReceiver) {
  auto mouse = Make(ProductKind::Mouse);
  // The mouse is moved to the receiver only, so no cable interface of it exists during this test.
  ASSERT_TRUE(mouse->MoveTo(LinkKind::Receiver));
  CCommandChannel channel;
  ASSERT_NO_FATAL_FAILURE(OpenChannel(channel, *mouse, LinkKind::Receiver));
  // The channel sees the receiver's link as up before any command is sent.
  EXPECT_TRUE(channel.IsReceiverLinkUp());

  uint8_t info[kDeviceInfoLength] = {};
  ASSERT_EQ(channel.ReadDeviceInfo(info), kCmdSuccess);
  EXPECT_EQ(info[5], 11);
  EXPECT_EQ(info[11], 50);
  uint8_t block[71] = {};
  // The settings block at offset 128. Bytes 12 and 59 are the defaults the firmware test checks at
  // 128 + 12 and 128 + 59.
  ASSERT_EQ(channel.ReadMemory(128, block, sizeof block), kCmdSuccess);
  EXPECT_EQ(block[12], 1);
  EXPECT_EQ(block[59], 1);
  // The first 66 bytes, with byte 2 changed to 3, are written at offset 0. The change then shows
  // in config memory byte 2.
  std::vector<uint8_t> settings(block, block + 66);
  settings[2] = 3;
  ASSERT_EQ(channel.WriteMemory(0, settings.data(), 66), kCmdSuccess);
  EXPECT_EQ(mouse->WithFirmware([](DeviceFirmware& f) { return f.ConfigMemory()[2]; }), 3);
  // The recoil image goes in 56-byte chunks even through the receiver.
  std::vector<uint8_t> recoil(16 + 6 * 4 + 4 * 20, 0);
  // 16 + 24 + 80 = 120 bytes, so the length fits byte 2 and byte 3 stays 0. Byte 4 holds the entry
  // count of 4.
  recoil[0] = 0xAA;
  recoil[1] = 0x55;
  recoil[2] = static_cast<uint8_t>(recoil.size());
  recoil[4] = 4;
  ASSERT_EQ(channel.WriteMouseData(recoil.data(), static_cast<uint32_t>(recoil.size())), kCmdSuccess);
  EXPECT_TRUE(mouse->WithFirmware([](DeviceFirmware& f) { return f.MouseDataImage().complete; }));
  uint8_t power[6] = {};
  ASSERT_EQ(channel.ReadStatus(0, power, 6), kCmdSuccess);
  EXPECT_EQ(power[1], 2);  // on battery without the cable

  // Other commands go in 24-byte chunks through the receiver: device info 34 = 24 + 10, the
  // 71-byte read 24 + 24 + 23, the 66-byte write 24 + 24 + 18. The recoil image's 120 bytes go as
  // 56 + 56 + 8.
  EXPECT_EQ(ChunkLengths(*mouse, 3), (std::vector<size_t>{24, 10}));
  EXPECT_EQ(ChunkLengths(*mouse, 5), (std::vector<size_t>{24, 24, 23}));
  EXPECT_EQ(ChunkLengths(*mouse, 6), (std::vector<size_t>{24, 24, 18}));
  EXPECT_EQ(ChunkLengths(*mouse, 23), (std::vector<size_t>{56, 56, 8}));
  // Each frame this test caused came in by the receiver, none by cable.
  for (const FrameRecord& r : mouse->FrameLog()) EXPECT_EQ(r.link, LinkKind::Receiver);

  // Out of range, the receiver answers for the mouse with code 0xAA.
  mouse->SetWirelessLinkUp(false);
  // The channel sees the lost radio link right away, and sees it again when the link comes back.
  EXPECT_FALSE(channel.IsReceiverLinkUp());
  EXPECT_EQ(channel.ReadDeviceInfo(info), kCmdReceiverAnsweredAA);
  mouse->SetWirelessLinkUp(true);
  EXPECT_TRUE(channel.IsReceiverLinkUp());
}

TEST_F(Emulators, InjectedFaultsYieldTheirReturnCodes) {
  auto mouse = Make(ProductKind::Mouse);
  ASSERT_TRUE(mouse->Plug(LinkKind::Cable));
  // The mouse is plugged in by both links at once, and each link gets its own channel.
  ASSERT_TRUE(mouse->Plug(LinkKind::Receiver));
  CCommandChannel wired, receiver;
  ASSERT_NO_FATAL_FAILURE(OpenChannel(wired, *mouse, LinkKind::Cable));
  ASSERT_NO_FATAL_FAILURE(OpenChannel(receiver, *mouse, LinkKind::Receiver));

  struct Case {
    FaultKind fault;
    CCommandChannel* channel;
    int expected;
  };
  const Case cases[] = {
      {FaultKind::StatusFF, &wired, kCmdStatusFF},
      {FaultKind::StatusFE, &wired, kCmdStatusFE},
      {FaultKind::StatusFF, &receiver, kCmdStatusFF},
      {FaultKind::ReceiverAA, &receiver, kCmdReceiverAnsweredAA},
      {FaultKind::StrayReply, &wired, kCmdSuccess},
      {FaultKind::StrayReply, &receiver, kCmdSuccess},
      {FaultKind::NoReply, &wired, kCmdNotOpenOrNoReply},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(FaultName(c.fault)) + (c.channel == &receiver ? " receiver" : " cable"));
    // Command code 5 is the code the chunk log shows for a memory read. The 8-byte read below fits
    // one chunk, so the fault meets exactly one frame.
    mouse->InjectFault({c.fault, 5, 1});
    uint8_t data[8] = {};
    EXPECT_EQ(c.channel->ReadMemory(0, data, sizeof data), c.expected);
    // The fault is used up by that one frame.
    EXPECT_EQ(mouse->PendingFaults(), 0u);
    // The channel holds back after a time-out; what is checked here is the emulator's side.
    c.channel->ClearSilence();
    // The fault hit one frame only: the next command is answered normally.
    EXPECT_EQ(c.channel->ReadMemory(0, data, sizeof data), kCmdSuccess);
  }
  // A fault waits for its command and leaves others alone; 0xAA never fires by cable.
  mouse->InjectFault({FaultKind::StatusFE, 26, 1});
  // StatusFE waits for code 26, which is ReadStatus, and BeginExchange does not trigger it. The
  // ReceiverAA fault is the one still pending after the cable exchange.
  mouse->InjectFault({FaultKind::ReceiverAA, -1, 1});
  EXPECT_EQ(wired.BeginExchange(), kCmdSuccess);
  uint8_t power[6];
  EXPECT_EQ(wired.ReadStatus(0, power, 6), kCmdStatusFE);
  EXPECT_EQ(mouse->PendingFaults(), 1u);
  // Clearing drops the ReceiverAA fault so it is not left pending.
  mouse->ClearFaults();
  // The stray reply was skipped once: the log shows the stray code went out first.
  bool strayLogged = false;
  // Two stray cases ran, wired then receiver, so the last stray frame in the log decides. It must
  // show two replies sent, with the logged reply carrying the command's own code.
  for (const FrameRecord& r : mouse->FrameLog())
    if (r.fault == "stray") strayLogged = r.repliesSent == 2 && r.reply[3] == r.report[3];
  EXPECT_TRUE(strayLogged);
}

TEST_F(Emulators, RemovalInTheMiddleOfATransfer) {
  auto pad = Make(ProductKind::MousePad);
  ASSERT_TRUE(pad->Plug(LinkKind::Cable));
  CCommandChannel channel;
  ASSERT_NO_FATAL_FAILURE(OpenChannel(channel, *pad, LinkKind::Cable));
  // The removal waits for code 6, the memory-write command.
  pad->InjectFault({FaultKind::RemoveMidTransfer, 6, 1});
  uint8_t block[100] = {};
  // The first chunk is written and answered; the device goes away on the second.
  EXPECT_EQ(channel.WriteMemory(64, block, sizeof block), kCmdNotOpenOrNoReply);
  // 100 bytes by cable are 56 + 44. Both chunks are logged even though the device goes away on the
  // second.
  EXPECT_EQ(ChunkLengths(*pad, 6), (std::vector<size_t>{56, 44}));
  // Removal is seen asynchronously, so the test polls for up to 100 × 10 ms, one second.
  for (int i = 0; i < 100 && pad->IsPlugged(LinkKind::Cable); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(pad->IsPlugged(LinkKind::Cable));
  // The cable path has left enumeration as well.
  EXPECT_TRUE(PathOf(pad->Identity(LinkKind::Cable), 1, 4).empty());
  // Plugged in again, it answers as before.
  ASSERT_TRUE(pad->Plug(LinkKind::Cable));
  // A new channel is opened on the path the replugged pad enumerates under.
  CCommandChannel again;
  ASSERT_NO_FATAL_FAILURE(OpenChannel(again, *pad, LinkKind::Cable));
  uint8_t p = 0xEE;
  EXPECT_EQ(again.ReadMemory(0, &p, 1), kCmdSuccess);
  EXPECT_EQ(p, 0);
}

TEST_F(Emulators, NotificationsArriveOnTheConsumerCollectionOnly) {
  auto keyboard = Make(ProductKind::Keyboard);
  auto mouse = Make(ProductKind::Mouse);
  ASSERT_TRUE(keyboard->Plug(LinkKind::Cable));
  ASSERT_TRUE(mouse->MoveTo(LinkKind::Receiver));
  auto openNotices = [&](CHidDevice& hid, VirtualDevice& d, LinkKind link) {
    const LinkIdentity& id = d.Identity(link);
    // The consumer collection comes third in the command interface's descriptor (index 2 in the
    // descriptor test), so it enumerates as col03.
    ASSERT_TRUE(hid.Open(PathOf(id, 1, 3), true, true, true, false));
  };
  CHidDevice keyboardNotices, mouseNotices;
  ASSERT_NO_FATAL_FAILURE(openNotices(keyboardNotices, *keyboard, LinkKind::Cable));
  ASSERT_NO_FATAL_FAILURE(openNotices(mouseNotices, *mouse, LinkKind::Receiver));
  // A command channel on the same node must not see the notices.
  CCommandChannel channel;
  ASSERT_NO_FATAL_FAILURE(OpenChannel(channel, *keyboard, LinkKind::Cable));
  // A notice reaches only the connections the product has accepted.
  ASSERT_TRUE(keyboard->WaitForHosts(LinkKind::Cable, 2, 2000));
  ASSERT_TRUE(mouse->WaitForHosts(LinkKind::Receiver, 1, 2000));

  // Reads one input report within 2 s and returns the first usage of the first data item. It
  // returns -1 on a time-out, -2 when unpacking fails or gives no items, and -3 when the item has
  // no usages, so a failure shows which step went wrong.
  auto firstUsage = [](CHidDevice& hid) -> int {
    uint8_t report[64] = {};
    uint32_t got = 0;
    if (!hid.ReadReport(report, sizeof report, &got, 2000)) return -1;
    if (!hid.UnpackInputReport(report, got) || hid.InputDataItems().empty()) return -2;
    return hid.InputDataItems()[0].usages.empty() ? -3 : hid.InputDataItems()[0].usages[0];
  };
  struct Case {
    const char* name;
    VirtualDevice* device;
    CHidDevice* hid;
    std::function<bool()> act;
    int usage;
  };
  const Case cases[] = {
      {"key 3 down", keyboard.get(), &keyboardNotices, [&] { return keyboard->PressKey(3); }, 0x503},
      {"key 3 up", keyboard.get(), &keyboardNotices, [&] { return keyboard->ReleaseKey(3); }, 0x603},
      {"keyboard profile", keyboard.get(), &keyboardNotices, [&] { return keyboard->ChangeProfile(2); }, 0x402},
      {"re-read", keyboard.get(), &keyboardNotices, [&] { return keyboard->SendNotice(kNoticeReread); }, 0x401},
      {"mouse profile 3", mouse.get(), &mouseNotices, [&] { return mouse->ChangeProfile(3); }, 0x1003},
      {"mouse stage 2", mouse.get(), &mouseNotices, [&] { return mouse->ChangeDpiStage(2); }, 0x1123},
      {"mouse click", mouse.get(), &mouseNotices, [&] { return mouse->SendNotice(kNoticeClick); }, 0x403},
  };
  // The cases run in order. Each reads away its own report, so the next read gets the next notice.
  for (const Case& c : cases) {
    ASSERT_TRUE(c.act()) << c.name;
    EXPECT_EQ(firstUsage(*c.hid), c.usage) << c.name;
  }
  // The same actions also changed firmware state: keyboard profile 2 and mouse DPI stage 2.
  EXPECT_EQ(keyboard->WithFirmware([](DeviceFirmware& f) { return f.CurrentProfile(); }), 2);
  EXPECT_EQ(mouse->WithFirmware([](DeviceFirmware& f) { return f.ActiveDpiStage(); }), 2);
  uint8_t profile = 0;
  // The command channel reads back the profile that the notice announced.
  ASSERT_EQ(channel.ReadMemory(0, &profile, 1), kCmdSuccess);
  EXPECT_EQ(profile, 2);
  // Out of radio range the mouse's notices do not arrive.
  mouse->SetWirelessLinkUp(false);
  // SendNotice reports failure while the radio link is down.
  EXPECT_FALSE(mouse->SendNotice(kNoticeReread));
}

TEST_F(Emulators, HeadsetTakesCommandsAndLedReports) {
  auto headset = Make(ProductKind::Headset);
  ASSERT_TRUE(headset->Plug(LinkKind::Cable));
  CCommandChannel channel;
  ASSERT_NO_FATAL_FAILURE(OpenChannel(channel, *headset, LinkKind::Cable));
  uint8_t block[30] = {};
  ASSERT_EQ(channel.ReadMemory(0, block, 30), kCmdSuccess);
  EXPECT_EQ(block[1], 1);
  EXPECT_EQ(block[2], 4);
  // 21 bytes with only the first nine given and the rest zero, so config byte 7 should become 20.
  uint8_t lighting[21] = {0, 3, 2, 1, 0, 0, 10, 20, 30};
  ASSERT_EQ(channel.WriteMemory(0, lighting, sizeof lighting), kCmdSuccess);
  EXPECT_EQ(headset->WithFirmware([](DeviceFirmware& f) { return f.ConfigMemory()[7]; }), 20);

  // LED reports are written straight to the command channel's wired interface, not sent as channel
  // commands.
  CHidDevice& hid = channel.WiredInterface();
  // Each group pair is sent twice, first with copy byte 0x22 and then with 0x44, since (i / 2) % 2
  // switches every two reports. The value 200 + i / 4 gives 200 to AA/AD, 201 to AB/AE and 202 to
  // AC/AF.
  const uint8_t groups[] = {0xAA, 0xAD, 0xAA, 0xAD, 0xAB, 0xAE, 0xAB, 0xAE, 0xAC, 0xAF, 0xAC, 0xAF};
  for (int i = 0; i < 12; ++i) {
    uint8_t report[kHeadsetLedReportSize] = {0xFF, static_cast<uint8_t>((i / 2) % 2 ? 0x44 : 0x22), groups[i]};
    // Bytes 4 to 10 hold seven values, so the two groups of a pair cover the 13 LEDs.
    std::fill(report + 4, report + 11, static_cast<uint8_t>(200 + i / 4));
    ASSERT_TRUE(hid.WriteReport(report, sizeof report, nullptr, 1000));
  }
  std::vector<uint8_t> frame;
  // The frame is put together on the device side asynchronously, so the test polls for up to 200 ×
  // 5 ms.
  for (int i = 0; i < 200 && frame.empty(); ++i) {
    frame = headset->WithFirmware([](DeviceFirmware& f) { return f.LastLedFrame(); });
    if (frame.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // 13 LEDs × 3 = 39 bytes, with red, green and blue taken from the three group pairs in turn.
  ASSERT_EQ(frame.size(), 39u);
  for (int led = 0; led < 13; ++led) {
    EXPECT_EQ(frame[3 * led], 200);
    EXPECT_EQ(frame[3 * led + 1], 201);
    EXPECT_EQ(frame[3 * led + 2], 202);
  }
}
