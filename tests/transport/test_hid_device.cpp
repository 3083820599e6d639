/*
 * Drives CHidDevice against virtual hidraw nodes made by ScriptedDevice under a temporary HID
 * root. The tests cover path parsing and building, enumeration of every top-level collection,
 * opening one collection, and reads filtered by report id. They also cover time-outs, closing from
 * another thread, reopening after a failed open, and removal of a device during a read. Most tests
 * open the device, wait until the node sees the connection, and only then send reports.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "scripted_device.h"
#include "transport/hid_device.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
using test::Frame;
using test::ScriptedDevice;

// Each test gets a fresh virtual root, named in KALVEN_HID_ROOT while the test runs and removed
// again in TearDown.
class HidDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.Valid());
    setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
  }
  void TearDown() override { unsetenv("KALVEN_HID_ROOT"); }
  sim::VirtualHidRoot root;
};

TEST(HidPath, InterfaceAndCollectionNumbers) {
  struct Case {
    const char* path;
    uint16_t mi, col;
  };
  const Case cases[] = {
      {"hid#vid_1d57&pid_fa60#/dev/hidraw0", 0, 0},
      {"hid#vid_1d57&pid_fa60&mi_01#/dev/hidraw0", 1, 0},
      {"HID#VID_1D57&PID_FA60&MI_01&COL03#/dev/hidraw1", 1, 3},
      {"hid#vid_1d57&pid_fa60&Mi_0a&cOl04#/dev/hidraw1", 10, 4},
      {"/dev/hidraw2", 0, 0},
  };
  for (const Case& c : cases) {
    // Starting at 99 shows that a path without mi or col fields resets both numbers to 0.
    uint16_t mi = 99, col = 99;
    CHidDevice::ParsePathNumbers(c.path, mi, col);
    EXPECT_EQ(mi, c.mi) << c.path;
    EXPECT_EQ(col, c.col) << c.path;
  }
  // Numbers are written as lowercase two-digit hex. The second call shows that the col part is
  // dropped when the fifth argument is 1.
  EXPECT_EQ(CHidDevice::MakeInterfacePath(0x1D57, 0xFA60, 1, 3, 4, "/dev/hidraw7"),
            "hid#vid_1d57&pid_fa60&mi_01&col03#/dev/hidraw7");
  EXPECT_EQ(CHidDevice::MakeInterfacePath(0x1D57, 0xFA60, 3, 1, 1, "/dev/hidraw7"),
            "hid#vid_1d57&pid_fa60&mi_03#/dev/hidraw7");
}

TEST_F(HidDeviceTest, EnumerationListsEveryCollectionOfEveryNodeOnce) {
  // 20 nodes of two collections each: 40 interfaces, past the 8, 16 and 32 marks.
  std::vector<std::unique_ptr<ScriptedDevice>> devices;
  for (int i = 0; i < 20; ++i)
    devices.push_back(std::make_unique<ScriptedDevice>(root, test::kConsumerAndVendorDescriptor, 1, 0x1d57,
                                                       static_cast<uint16_t>(0x100 + i)));
  CHidDevice hid;
  ASSERT_TRUE(hid.EnumerateInterfaces());
  std::set<std::string> seen;
  while (auto path = hid.NextInterfacePath()) EXPECT_TRUE(seen.insert(*path).second) << *path;
  EXPECT_EQ(seen.size(), 40u);
  for (auto& d : devices) {
    EXPECT_TRUE(seen.count(d->InterfacePath(1, 2)));
    EXPECT_TRUE(seen.count(d->InterfacePath(2, 2)));
  }
  // Once the list is used up, further calls keep returning nothing.
  EXPECT_FALSE(hid.NextInterfacePath().has_value());

  // Unplugged nodes vanish from the next enumeration.
  root.RemoveNode(devices[3]->Node());
  ASSERT_TRUE(hid.EnumerateInterfaces());
  // Enumerating again rebuilds the list: one removed node takes its two collections with it, 40 -
  // 2 = 38.
  EXPECT_EQ(hid.InterfaceCount(), 38u);
}

TEST_F(HidDeviceTest, OpenReadsIdentityAndCapabilitiesOfItsCollection) {
  ScriptedDevice device(root, test::kConsumerAndVendorDescriptor, 1, 0x1d57, 0xfa61);
  CHidDevice hid;
  // Collection 2 of 2 is the vendor collection, so the page, usage and 64-byte lengths below are
  // that collection's and not the consumer's.
  ASSERT_TRUE(hid.Open(device.InterfacePath(2, 2), true, true, true, false));
  EXPECT_EQ(hid.VendorId(), 0x1d57);
  EXPECT_EQ(hid.ProductId(), 0xfa61);
  EXPECT_EQ(hid.VersionNumber(), 0x0100);
  EXPECT_EQ(hid.UsagePage(), 0xFF1C);
  EXPECT_EQ(hid.Usage(), 0x92);
  EXPECT_EQ(hid.InputReportByteLength(), 64);
  EXPECT_EQ(hid.OutputReportByteLength(), 64);
  EXPECT_EQ(hid.InterfaceNumber(), 1);
  EXPECT_EQ(hid.CollectionNumber(), 2);
  // The input buffer is sized to the input report length of the opened collection.
  EXPECT_EQ(hid.InputReportBuffer().size(), 64u);
}

TEST_F(HidDeviceTest, ReadsReturnOnlyReportsOfTheOpenedCollection) {
  ScriptedDevice device(root, test::kConsumerAndVendorDescriptor);
  CHidDevice consumer, vendor;
  ASSERT_TRUE(consumer.Open(device.InterfacePath(1, 2), true, true, true, false));
  ASSERT_TRUE(vendor.Open(device.InterfacePath(2, 2), true, true, true, false));
  // Both handles must be connected before reports are sent, so each can receive them.
  ASSERT_TRUE(device.Node()->WaitForConnections(2, 2000));

  Frame vendorReport(64, 0);
  vendorReport[0] = 4;
  vendorReport[3] = 0x42;
  device.Node()->SendInputReport(vendorReport);
  device.Node()->SendInputReport(Frame{3, 0x01, 0x04});

  uint8_t buffer[64] = {};
  uint32_t got = 0;
  // The vendor report was sent first, yet the consumer handle skips it and returns its own id-3
  // report.
  ASSERT_TRUE(consumer.ReadReport(buffer, sizeof buffer, &got, 2000));
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(buffer[0], 3);
  ASSERT_TRUE(consumer.UnpackInputReport(buffer, got));
  ASSERT_FALSE(consumer.InputDataItems().empty());
  const HidDataItem& item = consumer.InputDataItems()[0];
  EXPECT_TRUE(item.isButton);
  EXPECT_TRUE(item.isDataSet);
  ASSERT_GE(item.usages.size(), 1u);
  // The bytes 0x01, 0x04 after the id read as the little-endian usage 0x401.
  EXPECT_EQ(item.usages[0], 0x401);

  ASSERT_TRUE(vendor.ReadReport(buffer, sizeof buffer, &got, 2000));
  EXPECT_EQ(got, 64u);
  EXPECT_EQ(buffer[3], 0x42);
  // Nothing else is queued for the vendor collection.
  EXPECT_FALSE(vendor.ReadReport(buffer, sizeof buffer, &got, 50));
}

// A zero time-out takes a report already queued, past the reports of other ids queued before
// it (as a drain of stale replies relies on); with only those queued, it ends at once.
TEST_F(HidDeviceTest, AZeroTimeOutReadsPastQueuedReportsOfOtherIds) {
  // The vendor report sits between 20 id-3 reports on each side.
  ScriptedDevice device(root, test::kConsumerAndVendorDescriptor);
  CHidDevice vendor;
  ASSERT_TRUE(vendor.Open(device.InterfacePath(2, 2), true, true, true, false));
  ASSERT_TRUE(device.Node()->WaitForConnections(1, 2000));
  for (uint8_t i = 0; i < 20; ++i) device.Node()->SendInputReport(Frame{3, i, 0x04});
  Frame vendorReport(64, 0);
  vendorReport[0] = 4;
  vendorReport[3] = 0x42;
  device.Node()->SendInputReport(vendorReport);
  for (uint8_t i = 0; i < 20; ++i) device.Node()->SendInputReport(Frame{3, i, 0x04});

  uint8_t buffer[64] = {};
  uint32_t got = 0;
  ASSERT_TRUE(vendor.ReadReport(buffer, sizeof buffer, &got, 0));
  EXPECT_EQ(buffer[3], 0x42);
  // With only id-3 reports left, the zero time-out read fails at once instead of waiting.
  EXPECT_FALSE(vendor.ReadReport(buffer, sizeof buffer, &got, 0));
}

TEST_F(HidDeviceTest, CloseFromAnotherThreadEndsAnEndlessRead) {
  ScriptedDevice device(root, test::kVendorDescriptor);
  CHidDevice hid;
  ASSERT_TRUE(hid.Open(device.InterfacePath(), true, true, true, false));
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[64];
    return hid.ReadReport(buffer, sizeof buffer, nullptr, CHidDevice::kInfinite);
  });
  // Still running after 100 ms shows that the read really blocks before Close is called.
  EXPECT_EQ(reader.wait_for(100ms), std::future_status::timeout);
  hid.Close();
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  EXPECT_FALSE(hid.IsOpen());
}

TEST_F(HidDeviceTest, TimeOutThenAWorkingTransfer) {
  ScriptedDevice device(root, test::kVendorDescriptor);
  // A script that returns no frames makes the device answer nothing.
  device.SetScript([](const Frame&) { return std::vector<Frame>{}; });
  CHidDevice hid;
  ASSERT_TRUE(hid.Open(device.InterfacePath(), true, true, true, false));
  uint8_t buffer[64] = {};
  // Seeding got with 7 shows that a timed-out read sets the byte count to 0.
  uint32_t got = 7;
  EXPECT_FALSE(hid.ReadReport(buffer, sizeof buffer, &got, 30));
  EXPECT_EQ(got, 0u);

  // This script answers each frame with a reply, so the read below sees byte 3 of the frame
  // written.
  device.SetScript([](const Frame& f) { return std::vector<Frame>{test::Reply(f)}; });
  Frame frame(64, 0);
  frame[0] = 4;
  frame[3] = 9;
  uint32_t written = 0;
  ASSERT_TRUE(hid.WriteReport(frame.data(), 64, &written, 1000));
  EXPECT_EQ(written, 64u);
  ASSERT_TRUE(hid.ReadReport(buffer, sizeof buffer, &got, 1000));
  EXPECT_EQ(buffer[3], 9);
}

TEST_F(HidDeviceTest, FailedOpenLeavesItClosedAndReopenWorksLater) {
  ScriptedDevice device(root, test::kVendorDescriptor);
  const std::string path = device.InterfacePath();
  // The node is removed before the open, so the path points at nothing.
  root.RemoveNode(device.Node());

  CHidDevice hid;
  EXPECT_FALSE(hid.Open(path, true, true, true, false));
  EXPECT_FALSE(hid.IsOpen());
  // A failed open leaves the report lengths at 0.
  EXPECT_EQ(hid.InputReportByteLength(), 0);

  // The same node name comes back when it is plugged in again.
  ScriptedDevice again(root, test::kVendorDescriptor);
  ASSERT_EQ(again.InterfacePath(), path);
  // Reopen uses the path given to the failed Open and succeeds once the node is back.
  EXPECT_TRUE(hid.Reopen());
  EXPECT_TRUE(hid.IsOpen());
  EXPECT_EQ(hid.InputReportByteLength(), 64);
}

TEST_F(HidDeviceTest, UnreadableLayoutOrOverlongPathIsNotOpened) {
  ScriptedDevice broken(root, {0x05, 0x01, 0xA1, 0x01});  // collection never closed
  CHidDevice hid;
  EXPECT_FALSE(hid.Open(broken.InterfacePath(), true, true, true, false));
  EXPECT_FALSE(hid.IsOpen());
  // No connection reached the node, so an unreadable descriptor refuses the open before the device
  // file is opened.
  EXPECT_EQ(broken.Node()->ConnectionCount(), 0u);

  ScriptedDevice good(root, test::kVendorDescriptor);
  std::string longPath = good.InterfacePath();
  // Inserting kPathBufferUnits characters after the first '#' makes the path longer than the path
  // buffer.
  longPath.insert(longPath.find('#') + 1, std::string(CHidDevice::kPathBufferUnits, 'x'));
  EXPECT_FALSE(hid.Open(longPath, true, true, true, false));
  EXPECT_FALSE(hid.IsOpen());
}

TEST_F(HidDeviceTest, DeviceRemovedDuringAReadFailsPromptly) {
  ScriptedDevice device(root, test::kVendorDescriptor);
  CHidDevice hid;
  ASSERT_TRUE(hid.Open(device.InterfacePath(), true, true, true, false));
  ASSERT_TRUE(device.Node()->WaitForConnections(1, 2000));
  auto reader = std::async(std::launch::async, [&] {
    uint8_t buffer[64];
    return hid.ReadReport(buffer, sizeof buffer, nullptr, CHidDevice::kInfinite);
  });
  // The pause gives the reader time to start waiting before the node disappears.
  std::this_thread::sleep_for(50ms);
  root.RemoveNode(device.Node());
  ASSERT_EQ(reader.wait_for(2s), std::future_status::ready);
  EXPECT_FALSE(reader.get());
  // Writing to the vanished device fails too, without a signal killing the process.
  uint8_t frame[64] = {4};
  EXPECT_FALSE(hid.WriteReport(frame, 64, nullptr, 100));
}

}  // namespace
}  // namespace kalven
