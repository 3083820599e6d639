// A device that floods its notification interface costs a bounded amount of work, and the
// notices that differ from the flood still arrive.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/cpu_time.h"
#include "devices/notification_listener.h"
#include "scripted_device.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
using Gate = CReportFloodGate;

TEST(ReportFloodGate, RepeatsAreThinnedAndReadsBoundedPerWindow) {
  Gate gate;
  const Gate::Clock::time_point t0 = Gate::Clock::now();
  const uint8_t a[] = {3, 0x01, 0x04};
  const uint8_t b[] = {3, 0x02, 0x04};
  EXPECT_TRUE(gate.Admit(a, 3, t0));
  EXPECT_FALSE(gate.Admit(a, 3, t0 + 10ms)) << "the same report again at once";
  EXPECT_TRUE(gate.Admit(b, 3, t0 + 11ms)) << "another report";
  EXPECT_TRUE(gate.Admit(a, 3, t0 + 12ms)) << "a report that is not the last one";
  EXPECT_TRUE(gate.Admit(a, 2, t0 + 13ms)) << "a shorter report is another report";
  EXPECT_TRUE(gate.Admit(a, 3, t0 + 14ms));
  EXPECT_TRUE(gate.Admit(a, 3, t0 + 14ms + Gate::kRepeatWindow)) << "the same report after the window";
  EXPECT_FALSE(gate.PauseUntil().has_value());

  // Past the window's reads nothing goes on, and the reader is told when to read again.
  Gate flood;
  int admitted = 0;
  for (int i = 0; i < Gate::kMaxReads + 50; ++i) {
    const uint8_t r[] = {3, static_cast<uint8_t>(i), static_cast<uint8_t>(i >> 8)};
    admitted += flood.Admit(r, 3, t0 + std::chrono::microseconds(i)) ? 1 : 0;
  }
  EXPECT_EQ(admitted, Gate::kMaxReads);
  ASSERT_TRUE(flood.PauseUntil().has_value());
  EXPECT_EQ(*flood.PauseUntil(), t0 + Gate::kWindow);
  EXPECT_TRUE(flood.Admit(b, 3, t0 + Gate::kWindow));
  EXPECT_FALSE(flood.PauseUntil().has_value());

  // Reports dropped for their id spend the window's reads as well.
  Gate others;
  for (int i = 0; i < Gate::kMaxReads; ++i) others.PassOver(t0 + std::chrono::microseconds(i));
  EXPECT_FALSE(others.PauseUntil().has_value());
  others.PassOver(t0 + 1ms);
  ASSERT_TRUE(others.PauseUntil().has_value());
  EXPECT_EQ(*others.PauseUntil(), t0 + Gate::kWindow);
  EXPECT_FALSE(others.Admit(a, 3, t0 + 2ms)) << "a notice in a window spent on other reports";
  EXPECT_TRUE(others.Admit(a, 3, t0 + Gate::kWindow));
}

using testing::ProcessCpuTime;

// A notification node that is always readable with reports of an id the interface does not
// take (a link to /dev/zero: endless reports of id 0, where the consumer collection takes
// report 3) is held off like a flood of notices: the listener reads at the gate's rate instead
// of spinning, hands nothing on, and stops at once when asked.
TEST(ReportFlood, ANodeFloodingReportsOfAnotherIdIsHeldOffAndStopsAtOnce) {
  sim::VirtualHidRoot root;
  ASSERT_TRUE(root.Valid());
  test::ScriptedDevice device(root, test::kConsumerAndVendorDescriptor);
  const std::filesystem::path file = device.Node()->DeviceFile();
  std::filesystem::remove(file);
  std::filesystem::create_symlink("/dev/zero", file);
  CCommandChannel pair;
  std::atomic<int> handed{0};
  CNotificationListener listener(pair, [&](NotifyLink, uint16_t) { ++handed; });
  ASSERT_TRUE(listener.Open(NotifyLink::Cable, device.InterfacePath(1, 2)));

  std::this_thread::sleep_for(200ms);  // the listener is under way
  const auto cpuBefore = ProcessCpuTime();
  const auto wallBefore = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  const auto cpu = ProcessCpuTime() - cpuBefore;
  const auto wall = std::chrono::steady_clock::now() - wallBefore;
  // At the gate's rate the reads cost a few milliseconds a second; a reader that spins on the
  // node takes a whole core, or most of one on a busy machine.
  EXPECT_LT(cpu, wall / 5) << "CPU time " << cpu.count() << " us in "
                           << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() << " ms";
  EXPECT_EQ(handed.load(), 0);

  const auto closing = std::chrono::steady_clock::now();
  EXPECT_TRUE(listener.Close(NotifyLink::Cable)) << "the thread ended within its wait";
  EXPECT_LE(std::chrono::steady_clock::now() - closing, 1s);
  EXPECT_FALSE(listener.Running(NotifyLink::Cable));
}

// The consumer-control interface of a scripted node: report 3 carries one 16-bit usage.
TEST(ReportFlood, AFloodOfOneNoticeIsThinnedAndTheNextNoticeArrives) {
  sim::VirtualHidRoot root;
  ASSERT_TRUE(root.Valid());
  test::ScriptedDevice device(root, test::kConsumerAndVendorDescriptor);
  CCommandChannel pair;
  std::mutex lock;
  std::vector<uint16_t> seen;
  CNotificationListener listener(pair, [&](NotifyLink, uint16_t usage) {
    std::lock_guard<std::mutex> g(lock);
    seen.push_back(usage);
  });
  ASSERT_TRUE(listener.Open(NotifyLink::Cable, device.InterfacePath(1, 2)));
  ASSERT_TRUE(device.Node()->WaitForConnections(1, 2000));

  const std::vector<uint8_t> reread = {3, 0x01, 0x04}, changed = {3, 0x02, 0x04}, none = {3, 0, 0};
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20000; ++i) device.Node()->SendInputReport(reread);
  std::this_thread::sleep_for(300ms);
  device.Node()->SendInputReport(none);
  device.Node()->SendInputReport(changed);
  for (int i = 0; i < 300; ++i) {
    {
      std::lock_guard<std::mutex> g(lock);
      if (!seen.empty() && seen.back() == 0x402) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  listener.Close(NotifyLink::Cable);

  std::lock_guard<std::mutex> g(lock);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 0x402) << "the notice after the flood";
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0) << "a report without a usage is not handed on";
  // The same notice over and over reaches the handler at most once per repeat window.
  const auto rereads = std::count(seen.begin(), seen.end(), 0x401);
  EXPECT_GE(rereads, 1);
  EXPECT_LE(rereads, took / Gate::kRepeatWindow + 2) << "of " << seen.size();
}

}  // namespace
}  // namespace kalven
