// What a device model remembers of the regions it read, and when it forgets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "devices/device_links.h"
#include "devices/device_regions.h"
#include "platform/trace.h"
#include "scripted_device.h"

namespace kalven {
namespace {

// Every region a model tracks; the loops below check only the regions listed here, so a read or
// forget touching some other region would go unnoticed.
constexpr DeviceRegion kAllRegions[] = {DeviceRegion::ProfileRecord, DeviceRegion::KeyTable,
                                        DeviceRegion::CustomMasks,   DeviceRegion::SettingsBlock,
                                        DeviceRegion::LightingBlock, DeviceRegion::DpiStages};

// Reads the whole file into a string; if the file is missing the read yields an empty string, so
// the find checks below fail instead of crashing.
std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The trace file name carries the process id so separate test processes don't share a log, and it
// is removed first so only this run's lines are searched; it is read only after SetTraceTarget("")
// ends the tracing.
TEST(DeviceRegions, EachReadOpensOnlyItsOwnRegionAndARefusalNamesIt) {
  const std::filesystem::path trace =
      std::filesystem::temp_directory_path() / ("kalven-regions-" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(trace);
  SetTraceTarget(trace.string());
  DeviceRegionsRead read;
  for (DeviceRegion r : kAllRegions) EXPECT_FALSE(read.WasRead(r)) << RegionName(r);
  read.MarkRead(DeviceRegion::KeyTable);
  for (DeviceRegion r : kAllRegions) EXPECT_EQ(read.WasRead(r), r == DeviceRegion::KeyTable) << RegionName(r);
  // MayWrite allows a region that was marked read and refuses any other, and each refusal is
  // expected to leave a trace line naming the tag "pad" and the region.
  EXPECT_TRUE(read.MayWrite(DeviceRegion::KeyTable, "pad"));
  EXPECT_FALSE(read.MayWrite(DeviceRegion::LightingBlock, "pad"));
  // After ForgetAll even the key table is refused, which gives the second trace line checked
  // below.
  read.ForgetAll();
  EXPECT_FALSE(read.MayWrite(DeviceRegion::KeyTable, "pad"));
  SetTraceTarget("");
  const std::string lines = ReadText(trace);
  std::filesystem::remove(trace);
  EXPECT_NE(lines.find("pad: write of the lighting block refused"), std::string::npos) << lines;
  EXPECT_NE(lines.find("pad: write of the key table refused"), std::string::npos) << lines;
}

// The two links of one keyboard share the vendor id and differ only in product id.
constexpr uint16_t kVendor = 0x4b56, kCable = 0x4b01, kReceiver = 0x4b02;

// A keyboard by cable and through its receiver, both answering every command.
class RegionLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto answer = [](const test::Frame& f) {
      // Every command gets a reply whose one data byte is 0xFF when byte 3 of the request is 0xAA
      // and 0 otherwise.
      return std::vector<test::Frame>{test::Reply(f, 0, {static_cast<uint8_t>(f[3] == 0xAA ? 0xFF : 0)})};
    };
    cable.SetScript(answer);
    receiver.SetScript(answer);
    slots.resize(2);
    // Both rows are command rows on the same usage page and usage; the partner fields (1 and 0)
    // point at each other, and the paths come from the scripted devices so the channel can really
    // open them.
    slots[0] = {kVendor, kCable, 1, 1, kKindKeyboardCable, kRoleCommand, 1, 0xFF1C, 0x92, 1, 1, cable.InterfacePath()};
    slots[1] = {kVendor, kReceiver, 1, 1, kKindKeyboardReceiver, kRoleCommand, 1, 0xFF1C, 0x92, 1, 0,
                receiver.InterfacePath()};
  }
  // Marks every region read without going through the device, so each following check shows only
  // whether the step under test forgot them.
  void ReadEverything() {
    for (DeviceRegion r : kAllRegions) keyboard.RegionsRead().MarkRead(r);
  }
  bool NothingRead() const {
    for (DeviceRegion r : kAllRegions)
      if (keyboard.RegionsRead().WasRead(r)) return false;
    return true;
  }
  sim::VirtualHidRoot root;
  test::ScriptedDevice cable{root, test::kVendorDescriptor, 1, kVendor, kCable};
  test::ScriptedDevice receiver{root, test::kVendorDescriptor, 1, kVendor, kReceiver};
  std::vector<DeviceSlot> slots;
  CKestrovaDeviceModel keyboard{kTypeKeyboard};
};

TEST_F(RegionLinkTest, AttachLinkSwitchAndDetachForgetTheReads) {
  ReadEverything();
  // The first attach opens the cable channel and must drop reads made before it.
  ASSERT_TRUE(AttachCommandChannel(keyboard, slots, 0));
  EXPECT_TRUE(NothingRead()) << "attach";
  // Attaching an open channel again changes nothing and forgets nothing.
  ReadEverything();
  ASSERT_TRUE(AttachCommandChannel(keyboard, slots, 0));
  EXPECT_FALSE(NothingRead());

  // The same call made again below is expected to bring the link back to the cable, and each
  // switch forgets the reads.
  ASSERT_TRUE(SwitchLink(keyboard, slots[0], slots[1], false).opened);
  EXPECT_TRUE(NothingRead()) << "to the receiver";
  ReadEverything();
  ASSERT_TRUE(SwitchLink(keyboard, slots[0], slots[1], false).opened);
  EXPECT_TRUE(NothingRead()) << "back to the cable";

  ReadEverything();
  // Detaching the channel also forgets every read.
  DetachCommandChannel(keyboard);
  EXPECT_TRUE(NothingRead()) << "detach";
}

}  // namespace
}  // namespace kalven
