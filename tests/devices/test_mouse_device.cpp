// The mouse's protocol against the mouse emulator, by cable and through its receiver.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "devices/device_links.h"
#include "devices/mouse_device.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"

namespace kalven {
namespace {

using sim::DeviceFirmware;
using sim::LinkKind;

class MouseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_ = std::filesystem::temp_directory_path() /
            ("kalven-mouse-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    std::filesystem::create_directories(home_);
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", home_.c_str(), 1);
    ::setenv("KALVEN_APP_DIR", KALVEN_SOURCE_DIR, 1);
    std::vector<DeviceSlot> table;
    std::string error;
    ASSERT_TRUE(LoadDeviceTable(std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData" / "DeviceTable.json", table,
                                &error))
        << error;
    device_ = sim::VirtualDevice::Create(root_, sim::ProductKind::Mouse, table, &error);
    ASSERT_TRUE(device_) << error;
    mouse_ = std::make_unique<CKestrovaMouseModel>();
    mouse_->Profile().SetProfilePath(home_ / "profile.Json");
  }
  void TearDown() override {
    mouse_.reset();
    device_.reset();
    ::unsetenv("KALVEN_HID_ROOT");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KALVEN_APP_DIR");
    std::filesystem::remove_all(home_);
  }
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
  std::vector<uint8_t> Memory(size_t offset, size_t length) {
    return device_->WithFirmware([&](DeviceFirmware& fw) {
      return std::vector<uint8_t>(fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset),
                                  fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset + length));
    });
  }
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

TEST_F(MouseTest, SyncMapsButtonsAndReadsTheCurrentSlot) {
  device_->WithFirmware([](DeviceFirmware& fw) {
    // Button 3's factory bytes are nowhere: it has no slot.
    fw.KeyTable()[9] = 0x10;
    fw.KeyTable()[10] = 0x20;
    fw.ConfigMemory()[0] = 2;
    uint8_t* slot = &fw.ConfigMemory()[256];
    slot[1] = 6;  // ripple's code
    slot[3] = 0;  // fastest
    slot[12] = 3;
  });
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  EXPECT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  const auto& map = mouse_->ButtonMap();
  EXPECT_EQ(map[0], 0);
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
  ASSERT_EQ(mouse_->SetStageX(2, 700), 1);  // above the sensor's 518 positions
  ASSERT_EQ(mouse_->SetStageColour(4, 1, 2, 3), 1);
  const std::vector<uint8_t> block = Memory(0, 71);
  const size_t s2 = 14 + 9 * 2, s4 = 14 + 9 * 4;
  EXPECT_EQ(block[s2 + 2] | (block[s2 + 3] << 8), sim::kMouseDpiSteps);
  EXPECT_EQ((std::vector<uint8_t>{block[s4 + 6], block[s4 + 7], block[s4 + 8]}), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(block[59], 1);
  EXPECT_EQ(block[60] | (block[61] << 8), 1920);
  EXPECT_EQ(block[62] | (block[63] << 8), 1080);
  EXPECT_EQ(block[64], 0);
  EXPECT_EQ(block[65], 0);
  EXPECT_EQ(mouse_->SetPollingRate(9), 1);
  EXPECT_EQ(Memory(11, 1)[0], 0);
}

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
  ASSERT_EQ(WriteMacroLibrary(folder / "macro.config", entries), 0);
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Cable));
  ASSERT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  std::vector<KeyRecord> keys = mouse_->KeyList();
  ASSERT_EQ(keys.size(), 11u);
  keys[1].assignment.code = {0x70, 7, 0};
  keys[2].assignment.code = {0x70, 3, 0};
  keys[4].assignment.code = {0x70, 9, 0};  // no such macro: the button's default goes
  mouse_->SetKeyList(keys);
  EXPECT_EQ(mouse_->GetUsedMacros(), (std::vector<int>{7, 3}));
  EXPECT_EQ(mouse_->WriteMacros(mouse_->GetUsedMacros()), 0);
  ASSERT_EQ(mouse_->WriteAssignments(0), 1);
  device_->WithFirmware([](DeviceFirmware& fw) {
    const auto& t = fw.KeyTable();
    EXPECT_EQ((std::vector<uint8_t>{t[3], t[4], t[6], t[7], t[12], t[13]}),
              (std::vector<uint8_t>{0x70, 0, 0x70, 1, 0x10, 0x08}));
    const auto& image = fw.MacroImage().bytes;
    ASSERT_GE(image.size(), 40u);
    EXPECT_EQ(image[4], 2);
    const size_t first = image[16] | (image[17] << 8);
    EXPECT_EQ(image[first], 9);  // macro 7 has 9 events
  });
}

TEST_F(MouseTest, ReceiverWithTheRadioOffIsNotConnected) {
  ASSERT_NO_FATAL_FAILURE(Open(LinkKind::Receiver));
  device_->SetWirelessLinkUp(false);
  EXPECT_FALSE(mouse_->IsReceiverLinkUp());
  EXPECT_NE(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  EXPECT_EQ(FramesWithCommand(7), 0u);
  EXPECT_EQ(mouse_->DownloadRecoilPatterns(), -1);

  device_->SetWirelessLinkUp(true);
  EXPECT_TRUE(mouse_->IsReceiverLinkUp());
  EXPECT_EQ(mouse_->SyncFromDevice(), kCmdSuccess);
  mouse_->StopThreads();
  EXPECT_EQ(mouse_->ButtonMap()[10], 10);
  device_->ClearFrameLog();
  ASSERT_EQ(mouse_->DownloadRecoilPatterns(), 0);
  device_->WithFirmware([](DeviceFirmware& fw) {
    EXPECT_TRUE(fw.MouseDataImage().complete);
    EXPECT_EQ(fw.MouseDataImage().bytes[4], 4);
  });
  // Through the receiver the settings block goes in chunks of 24 bytes.
  device_->ClearFrameLog();
  ASSERT_EQ(mouse_->SetStageEnabled(4, false), 1);
  EXPECT_EQ(Memory(14 + 9 * 4, 1)[0], 0);
  EXPECT_EQ(FramesWithCommand(6), 3u);
  for (const sim::FrameRecord& r : device_->FrameLog())
    if (r.report.size() > 3 && r.report[3] == 6) {
      EXPECT_LE(r.report[4], 24);
    }
}

}  // namespace
}  // namespace kalven
