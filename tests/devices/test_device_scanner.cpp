/*
 * Drives CDeviceScanner against a virtual HID root that the KALVEN_HID_ROOT variable points it at.
 * Each scan enumerates the interfaces, matches their collections against the rows of a
 * CDeviceSlotList, binds a matching path into a free row and reports arrivals and removals by row
 * index to the listener. KeyboardInterface1 builds the report descriptor the scripted keyboards
 * expose, and KeyboardRows gives the four rows that a cable and its receiver fill. The tests check
 * the order of events, that the root is enumerated again only when its nodes change, that a
 * duplicate device finds no free row, and that Run stops soon after its exit event is set.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "devices/device_scanner.h"
#include "scripted_device.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;

// Interface 1 of a keyboard: keyboard and system-control collections, then consumer
// control (report 3) as collection 3 and the vendor command collection (report 4) as 4.
std::vector<uint8_t> KeyboardInterface1(uint16_t vendorUsage = 0x92) {
  // These first two collections match no row, so the scanner has to pass over them before it
  // reaches collections 3 and 4.
  std::vector<uint8_t> d = {
      0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00,
      0x25, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02, 0xC0,
      0x05, 0x01, 0x09, 0x80, 0xA1, 0x01, 0x85, 0x02, 0x19, 0x81, 0x29, 0x83, 0x15, 0x00, 0x25, 0x01,
      0x75, 0x01, 0x95, 0x03, 0x81, 0x02, 0x95, 0x05, 0x81, 0x01, 0xC0};
  // A copy, so the patch below leaves the shared descriptor untouched for other tests.
  std::vector<uint8_t> tail = test::kConsumerAndVendorDescriptor;
  // The vendor collection's usage byte sits right after its usage page.
  for (size_t i = 0; i + 4 < tail.size(); ++i)
    if (tail[i] == 0x06 && tail[i + 1] == 0x1C && tail[i + 2] == 0xFF && tail[i + 3] == 0x09) tail[i + 4] = static_cast<uint8_t>(vendorUsage);
  // Appended after the first two collections, so the consumer and vendor collections become
  // collections 3 and 4 as the rows expect.
  d.insert(d.end(), tail.begin(), tail.end());
  return d;
}

constexpr uint16_t kVendor = 0x4b56, kCable = 0x4b01, kReceiver = 0x4b02;

// The command and notification rows of the cable come first, then those of the receiver; each
// row's partner field points at the row of the same role on the other product (0 with 2, 1 with
// 3). The events report these indices, so the order matters to every expected event list.
std::vector<DeviceSlot> KeyboardRows() {
  std::vector<DeviceSlot> rows(4);
  rows[0] = {kVendor, kCable, 1, 4, kKindKeyboardCable, kRoleCommand, 0, 0xFF1C, 0x92, 1, 2, ""};
  rows[1] = {kVendor, kCable, 1, 3, kKindKeyboardCable, kRoleNotification, 0, 0x0C, 0x01, 1, 3, ""};
  rows[2] = {kVendor, kReceiver, 1, 4, kKindKeyboardReceiver, kRoleCommand, 0, 0xFF1C, 0x92, 1, 0, ""};
  rows[3] = {kVendor, kReceiver, 1, 3, kKindKeyboardReceiver, kRoleNotification, 0, 0x0C, 0x01, 1, 1, ""};
  return rows;
}

// Keeps each event as '+' or '-' with its row index; the mutex is there because Run calls the
// listener from the worker thread.
struct Recorder : IDeviceScanListener {
  std::mutex lock;
  std::vector<std::pair<char, size_t>> events;
  int announcements = 0;
  void OnInterfaceArrived(size_t slot) override {
    std::lock_guard<std::mutex> g(lock);
    events.emplace_back('+', slot);
  }
  void OnInterfaceRemoved(size_t slot) override {
    std::lock_guard<std::mutex> g(lock);
    events.emplace_back('-', slot);
  }
  void OnFirstScanCompleted() override { ++announcements; }
  // Returns the events so far and clears them, so each check sees only what happened since the
  // previous one.
  std::vector<std::pair<char, size_t>> Take() {
    std::lock_guard<std::mutex> g(lock);
    auto e = events;
    events.clear();
    return e;
  }
};

class ScannerTest : public ::testing::Test {
 protected:
  // The variable has to be set before the first scan so enumeration finds the virtual root;
  // TearDown clears it again.
  void SetUp() override {
    ASSERT_TRUE(root.Valid());
    setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
    slots.Assign(KeyboardRows());
  }
  void TearDown() override { unsetenv("KALVEN_HID_ROOT"); }

  sim::VirtualHidRoot root;
  CDeviceSlotList slots;
  Recorder recorder;
  // Declared after slots and recorder, which it refers to, so they are built before it and
  // destroyed after it.
  CDeviceScanner scanner{slots, recorder};
};

using Events = std::vector<std::pair<char, size_t>>;

TEST_F(ScannerTest, BindsCommandAndNotificationInterfacesAndNoticesRemoval) {
  // An empty root produces no events but still counts as the first completed scan.
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_EQ(recorder.announcements, 1);

  test::ScriptedDevice keyboard(root, KeyboardInterface1(), 1, kVendor, kCable);
  ASSERT_TRUE(scanner.ScanOnce());
  // Collection 3 (notification) is listed before collection 4 (commands).
  EXPECT_EQ(recorder.Take(), (Events{{'+', 1}, {'+', 0}}));
  // Row 0 (commands) gets the path of collection 4 and row 1 (notifications) that of collection 3;
  // the receiver rows stay free.
  EXPECT_EQ(slots.At(0).path, keyboard.InterfacePath(4, 4));
  EXPECT_EQ(slots.At(1).path, keyboard.InterfacePath(3, 4));
  EXPECT_TRUE(slots.At(0).connected);
  EXPECT_TRUE(slots.At(2).IsFree());

  // Nothing changes while it stays; the announcement is made once only.
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_TRUE(recorder.Take().empty());
  EXPECT_EQ(recorder.announcements, 1);

  root.RemoveNode(keyboard.Node());
  ASSERT_TRUE(scanner.ScanOnce());
  // Removals are reported in row order, 0 then 1, while arrivals followed the order of listing.
  EXPECT_EQ(recorder.Take(), (Events{{'-', 0}, {'-', 1}}));
  EXPECT_TRUE(slots.At(0).IsFree());
  EXPECT_TRUE(slots.At(1).IsFree());
}

TEST_F(ScannerTest, ReadsTheRootAgainOnlyWhenItsNodesChange) {
  ASSERT_TRUE(scanner.ScanOnce());
  ASSERT_TRUE(scanner.ScanOnce());
  // The second scan of an unchanged root reuses the first enumeration.
  EXPECT_EQ(scanner.Enumerations(), 1u);
  test::ScriptedDevice keyboard(root, KeyboardInterface1(), 1, kVendor, kCable);
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 2u);
  EXPECT_EQ(recorder.Take(), (Events{{'+', 1}, {'+', 0}}));
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 2u);
  // A removal changes the nodes, and the slots it frees are offered once more.
  root.RemoveNode(keyboard.Node());
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(recorder.Take(), (Events{{'-', 0}, {'-', 1}}));
  ASSERT_TRUE(scanner.ScanOnce());
  // The removal costs one enumeration and the next pass one more to offer the freed rows; after
  // that the count stays at 4.
  EXPECT_EQ(scanner.Enumerations(), 4u);
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(scanner.Enumerations(), 4u);
}

TEST_F(ScannerTest, SecondIdenticalInterfaceFindsNoFreeSlot) {
  test::ScriptedDevice first(root, KeyboardInterface1(), 1, kVendor, kCable);
  test::ScriptedDevice second(root, KeyboardInterface1(), 1, kVendor, kCable);
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(recorder.Take(), (Events{{'+', 1}, {'+', 0}}));
  // Both devices match the same rows; only the first binds, and the second gets no event because
  // no row is free.
  EXPECT_EQ(slots.At(0).path, first.InterfacePath(4, 4));
  // Unplugging the one that is not bound changes nothing.
  root.RemoveNode(second.Node());
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_TRUE(recorder.Take().empty());
  // Once the bound one goes, a third identical one is taken on a later pass.
  test::ScriptedDevice third(root, KeyboardInterface1(), 1, kVendor, kCable);
  ASSERT_TRUE(scanner.ScanOnce());
  // The third device arrives while the first still holds the rows, so nothing is bound yet.
  EXPECT_TRUE(recorder.Take().empty());
  root.RemoveNode(first.Node());
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(recorder.Take(), (Events{{'-', 0}, {'-', 1}}));
  // The freed rows are filled on the pass after the removal, as in the enumeration test.
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(recorder.Take(), (Events{{'+', 1}, {'+', 0}}));
  EXPECT_EQ(slots.At(0).path, third.InterfacePath(4, 4));
}

TEST_F(ScannerTest, CollectionWhoseUsageDiffersIsIgnored) {
  test::ScriptedDevice odd(root, KeyboardInterface1(0x93), 1, kVendor, kCable);
  ASSERT_TRUE(scanner.ScanOnce());
  // Only the consumer collection matches its row; the vendor collection is inspected and left.
  EXPECT_EQ(recorder.Take(), (Events{{'+', 1}}));
  // The command row stays free because its usage 0x92 did not match 0x93.
  EXPECT_TRUE(slots.At(0).IsFree());
}

TEST_F(ScannerTest, ReceiverAndCableBindTheirOwnRows) {
  test::ScriptedDevice receiver(root, KeyboardInterface1(), 1, kVendor, kReceiver);
  ASSERT_TRUE(scanner.ScanOnce());
  // The receiver fills rows 2 and 3, notification first, the same way as the cable fills 0 and 1.
  EXPECT_EQ(recorder.Take(), (Events{{'+', 3}, {'+', 2}}));
  test::ScriptedDevice cable(root, KeyboardInterface1(), 1, kVendor, kCable);
  ASSERT_TRUE(scanner.ScanOnce());
  EXPECT_EQ(recorder.Take(), (Events{{'+', 1}, {'+', 0}}));
  root.RemoveNode(receiver.Node());
  ASSERT_TRUE(scanner.ScanOnce());
  // Removing the receiver frees only its own rows; the cable's stay bound.
  EXPECT_EQ(recorder.Take(), (Events{{'-', 2}, {'-', 3}}));
}

TEST_F(ScannerTest, ThreadFindsArrivalsWithinAPassAndStopsOnItsExitEvent) {
  CEvent exit;
  // The keyboard is plugged only after the first pass, so the thread must find it as an arrival on
  // a later pass.
  std::thread worker([&] { scanner.Run(exit); });
  while (scanner.PassesCompleted() == 0) std::this_thread::sleep_for(1ms);
  test::ScriptedDevice keyboard(root, KeyboardInterface1(), 1, kVendor, kCable);
  auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!slots.At(0).connected && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(slots.At(0).connected);
  auto stopAsked = std::chrono::steady_clock::now();
  exit.Set();
  worker.join();
  // The exit event has to cut short the wait between passes, so the worker has to finish within
  // 500 ms of Set.
  EXPECT_LT(std::chrono::steady_clock::now() - stopAsked, 500ms);
}

}  // namespace
}  // namespace kalven
