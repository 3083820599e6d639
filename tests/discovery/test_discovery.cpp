// Discovery driven by changes of the HID root: the scan thread sleeps while nothing changes,
// wakes for a plug or an unplug, stops on its exit event, and a node that keeps failing is
// tried again only after a growing pause or once it changes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "devices/device_scanner.h"
#include "platform/hid_watch.h"
#include "scripted_device.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kVendor = 0x4b56, kProduct = 0x4b01;

// One vendor collection (usage page 0xFF1C, usage 0x92) with 64-byte reports 4.
const std::vector<uint8_t> kVendorDescriptor = {0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x15,
                                                0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01,
                                                0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
// The same identity with a descriptor that does not parse (a collection left open).
const std::vector<uint8_t> kBrokenDescriptor = {0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04};

struct Recorder : IDeviceScanListener {
  std::mutex lock;
  int arrived = 0, removed = 0;
  void OnInterfaceArrived(size_t) override {
    std::lock_guard<std::mutex> g(lock);
    ++arrived;
  }
  void OnInterfaceRemoved(size_t) override {
    std::lock_guard<std::mutex> g(lock);
    ++removed;
  }
  void OnFirstScanCompleted() override {}
};

template <typename F>
bool WaitUntil(F done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.Valid());
    setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
    // A single-collection interface: its path carries no collection number.
    slots.Assign({DeviceSlot{kVendor, kProduct, 1, 0, kKindKeyboardCable, kRoleCommand, 0, 0xFF1C, 0x92, 1, 0, ""}});
  }
  void TearDown() override { unsetenv("KALVEN_HID_ROOT"); }

  sim::VirtualHidRoot root;
  CDeviceSlotList slots;
  Recorder recorder;
  CDeviceScanner scanner{slots, recorder};
};

// Watched, the thread makes no pass on a timer at all: past the time a safety pass would
// have come, it has still not passed again, and a plug still wakes it.
TEST_F(DiscoveryTest, AtRestNoPassComesOnATimer) {
  CEvent exit;
  std::thread worker([&] { scanner.Run(exit); });
  ASSERT_TRUE(WaitUntil([&] { return scanner.PassesCompleted() >= 1; }, 5s));
  // The root's own set-up may still stir its folders: at rest is once passes have stopped.
  size_t atRest = scanner.PassesCompleted();
  for (int quiet = 0; quiet < 5; ++quiet) {
    std::this_thread::sleep_for(100ms);
    if (scanner.PassesCompleted() != atRest) {
      atRest = scanner.PassesCompleted();
      quiet = -1;
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(CDeviceScanner::kSafetyPassMs + 700));
  EXPECT_EQ(scanner.PassesCompleted(), atRest);
  auto device = std::make_unique<test::ScriptedDevice>(root, kVendorDescriptor, 1, kVendor, kProduct);
  EXPECT_TRUE(WaitUntil([&] { return slots.At(0).connected != 0; }, 2s));
  exit.Set();
  worker.join();
}

TEST_F(DiscoveryTest, ThreadSleepsAtRestAndWakesForPlugAndUnplug) {
  CEvent exit;
  std::thread worker([&] { scanner.Run(exit); });
  ASSERT_TRUE(WaitUntil([&] { return scanner.PassesCompleted() >= 1; }, 5s));

  // Well below the safety pass: a thread that looked on a timer would pass several times.
  const size_t atRest = scanner.PassesCompleted();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(scanner.PassesCompleted(), atRest);

  // Arrival and removal come from the root's events, long before any safety pass.
  auto device = std::make_unique<test::ScriptedDevice>(root, kVendorDescriptor, 1, kVendor, kProduct);
  const auto plugged = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return slots.At(0).connected != 0; }, 2s));
  const auto arrivalMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - plugged).count();
  root.RemoveNode(device->Node());
  const auto unplugged = Clock::now();
  ASSERT_TRUE(WaitUntil([&] { return slots.At(0).connected == 0; }, 2s));
  const auto removalMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - unplugged).count();
  EXPECT_LT(arrivalMs, CDeviceScanner::kSafetyPassMs / 2);
  EXPECT_LT(removalMs, CDeviceScanner::kSafetyPassMs / 2);
  RecordProperty("arrival_ms", static_cast<int>(arrivalMs));
  RecordProperty("removal_ms", static_cast<int>(removalMs));
  EXPECT_EQ(recorder.arrived, 1);
  EXPECT_EQ(recorder.removed, 1);

  // The exit event ends the wait at once, whatever the time left to the next pass.
  const auto stopAsked = Clock::now();
  exit.Set();
  worker.join();
  EXPECT_LT(Clock::now() - stopAsked, 500ms);
}

TEST_F(DiscoveryTest, NodeThatCannotBeOpenedBacksOffUntilItChanges) {
  test::ScriptedDevice broken(root, kBrokenDescriptor, 1, kVendor, kProduct);
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 1u);
  EXPECT_EQ(scanner.NodesBackingOff(), 1u);
  // Passes in quick succession do not read the failing node again.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 1u);
  // Its turn comes after the first pause, and the next pause is longer.
  std::this_thread::sleep_for(std::chrono::milliseconds(CDeviceScanner::kRetryFirstMs + 20));
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 2u);
  std::this_thread::sleep_for(std::chrono::milliseconds(CDeviceScanner::kRetryFirstMs + 20));
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 2u);
  EXPECT_EQ(recorder.arrived, 0);

  // An event naming the node ends the pause.
  scanner.NodeChanged(broken.Node()->Name());
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 3u);

  // Once it goes it is forgotten, and a good device on the same identity binds at once.
  root.RemoveNode(broken.Node());
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.NodesBackingOff(), 0u);
  test::ScriptedDevice good(root, kVendorDescriptor, 1, kVendor, kProduct);
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(recorder.arrived, 1);
  EXPECT_TRUE(slots.At(0).connected);
  EXPECT_EQ(scanner.NodesBackingOff(), 0u);
}

TEST(HidWatchTest, NamesTheNodesOfAVirtualRootAndEndsOnItsStopEvent) {
  sim::VirtualHidRoot root;
  ASSERT_TRUE(root.Valid());
  CHidWatch watch(root.Path());
  ASSERT_TRUE(watch.Watching());
  CEvent stop;
  std::set<std::string> nodes;
  bool everything = true;
  EXPECT_EQ(watch.Wait(stop, 50ms, nodes, everything), CHidWatch::WaitResult::TimedOut);

  test::ScriptedDevice device(root, kVendorDescriptor, 1, kVendor, kProduct);
  std::set<std::string> seen;
  const auto end = Clock::now() + 2s;
  while (!seen.count(device.Node()->Name()) && Clock::now() < end)
    if (watch.Wait(stop, 200ms, nodes, everything) == CHidWatch::WaitResult::Changed) seen.insert(nodes.begin(), nodes.end());
  EXPECT_TRUE(seen.count(device.Node()->Name()));

  stop.Set();
  EXPECT_EQ(watch.Wait(stop, 10s, nodes, everything), CHidWatch::WaitResult::Stopped);
}

TEST(HidWatchTest, ARootWhoseNodeFolderIsMadeLaterIsFollowedAllTheWay) {
  char folder[] = "/tmp/kvwatch.XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::filesystem::path root = folder;
  {
    CHidWatch watch(root);
    EXPECT_TRUE(watch.Watching());
    EXPECT_FALSE(watch.FolderWatched());
    CEvent stop;
    std::set<std::string> nodes;
    bool everything = false;
    // Each folder on the way wakes the waiter, until the node folder itself is watched.
    for (const char* step : {"sys", "sys/class", "sys/class/hidraw"}) {
      std::filesystem::create_directory(root / step);
      EXPECT_EQ(watch.Wait(stop, 2s, nodes, everything), CHidWatch::WaitResult::Changed) << step;
    }
    EXPECT_TRUE(watch.FolderWatched());
    std::filesystem::create_directory(root / "sys/class/hidraw/hidraw7");
    ASSERT_EQ(watch.Wait(stop, 2s, nodes, everything), CHidWatch::WaitResult::Changed);
    EXPECT_EQ(nodes, std::set<std::string>{"hidraw7"});
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kalven
