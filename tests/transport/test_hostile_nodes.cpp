// Nodes a hostile or broken device (or a planted file) puts under the HID root.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>

#include "tests/support/cpu_time.h"
#include "scripted_device.h"
#include "transport/command_channel.h"
#include "transport/hid_device.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScriptedDevice;

class HostileNodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.Valid());
    setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
  }
  void TearDown() override { unsetenv("KALVEN_HID_ROOT"); }
  fs::path NodeFile(const ScriptedDevice& d, const char* name) const {
    return root.Path() / "sys" / "class" / "hidraw" / d.Node()->Name() / "device" / name;
  }
  sim::VirtualHidRoot root;
};

// A FIFO, or a file too large to be a node attribute, hides only its own node: the scan goes
// on, and it never waits for a writer that will not come.
TEST_F(HostileNodeTest, OnlyRegularSmallFilesAreRead) {
  struct Case {
    const char* what;
    const char* file;
    bool fifo;
  };
  const Case cases[] = {
      {"FIFO as descriptor", "report_descriptor", true},
      {"FIFO as uevent", "uevent", true},
      {"oversized descriptor", "report_descriptor", false},
  };
  for (const Case& c : cases) {
    ScriptedDevice hostile(root, test::kVendorDescriptor, 1, 0x1d57, 0xfa60);
    ScriptedDevice good(root, test::kVendorDescriptor, 1, 0x1d57, 0xfa61);
    const fs::path file = NodeFile(hostile, c.file);
    fs::remove(file);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0) << c.what;
    } else {
      std::ofstream(file, std::ios::binary) << std::string(70000, '\x06');
    }
    auto scan = std::async(std::launch::async, [] {
      CHidDevice hid;
      hid.EnumerateInterfaces();
      std::set<std::string> paths;
      while (auto p = hid.NextInterfacePath()) paths.insert(*p);
      return paths;
    });
    if (scan.wait_for(5s) != std::future_status::ready) {
      // Release the blocked reader so that the failure is reported instead of hanging.
      const int fd = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << c.what << ": the scan blocked";
    }
    const std::set<std::string> paths = scan.get();
    EXPECT_EQ(paths, std::set<std::string>{good.InterfacePath()}) << c.what;
    CHidDevice hid;
    EXPECT_FALSE(hid.Open(hostile.InterfacePath(), true, true, true, false)) << c.what;
    root.RemoveNode(hostile.Node());
    root.RemoveNode(good.Node());
  }
}

// Top-level collections 1..count, collection n of usage n on the vendor page.
std::vector<uint8_t> ManyCollections(int count) {
  std::vector<uint8_t> d;
  for (int n = 1; n <= count; ++n) {
    const uint8_t item[] = {0x06, 0x00, 0xFF, 0x0A, static_cast<uint8_t>(n & 0xFF), static_cast<uint8_t>(n >> 8),
                            0xA1, 0x01, 0xC0};
    d.insert(d.end(), std::begin(item), std::end(item));
  }
  return d;
}

TEST_F(HostileNodeTest, CollectionsPast255AreNumberedWithoutWrapping) {
  ScriptedDevice device(root, ManyCollections(300));
  CHidDevice hid;
  ASSERT_TRUE(hid.EnumerateInterfaces());
  std::vector<std::string> paths;
  while (auto p = hid.NextInterfacePath()) paths.push_back(*p);
  ASSERT_EQ(paths.size(), 300u);
  EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 300u);

  for (int n : {1, 255, 256, 257, 300}) {
    const std::string& path = paths[static_cast<size_t>(n - 1)];
    uint16_t mi = 0, col = 0;
    CHidDevice::ParsePathNumbers(path, mi, col);
    EXPECT_EQ(col, n) << path;
    CHidDevice opened;
    ASSERT_TRUE(opened.Open(path, true, true, true, false)) << path;
    EXPECT_EQ(opened.Usage(), n) << path;
    EXPECT_EQ(opened.CollectionNumber(), n) << path;
  }
  // A path that names collection 0 opens nothing rather than the first collection.
  std::string zero = paths[0];
  zero.replace(zero.find("&col"), 6, "&col00");
  EXPECT_FALSE(hid.Open(zero, true, true, true, false));
}

using testing::ProcessCpuTime;

// A node that is always readable with reports the collection does not take: a link to
// /dev/zero in place of the device file hands out endless reports of id 0, where the vendor
// collection takes report 4 only. Every read ends at its deadline, a command fails as a
// silent device's does, and a read without a deadline ends when the interface closes.
TEST_F(HostileNodeTest, AnAlwaysReadableNodeEndsEveryReadAtItsDeadline) {
  ScriptedDevice device(root, test::kVendorDescriptor);
  const fs::path file = device.Node()->DeviceFile();
  fs::remove(file);
  fs::create_symlink("/dev/zero", file);
  CCommandChannel channel;
  CHidDevice& hid = channel.WiredInterface();
  ASSERT_TRUE(hid.Open(device.InterfacePath(), true, true, true, false));
  channel.SetLinkType(kLinkWired);
  channel.SetOpen(true);

  using Clock = std::chrono::steady_clock;
  // Runs `call` on a thread of its own; what it answered and how long it took. A call still
  // running after `limit` is ended by closing the interface, so the failure is reported
  // instead of hanging the test.
  auto bounded = [&](const char* what, auto call, std::chrono::milliseconds limit) {
    const Clock::time_point start = Clock::now();
    auto running = std::async(std::launch::async, call);
    if (running.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << what << ": still running after " << limit.count() << " ms";
      hid.Close();
    }
    const auto result = running.get();
    return std::make_pair(result, Clock::now() - start);
  };

  uint8_t buffer[64];
  for (uint32_t deadline : {0u, 50u, 300u}) {
    const auto [read, took] =
        bounded("a timed read", [&] { return hid.ReadReport(buffer, sizeof buffer, nullptr, deadline); }, 5s);
    EXPECT_FALSE(read) << deadline;
    EXPECT_GE(took, std::chrono::milliseconds(deadline));
    ASSERT_TRUE(hid.IsOpen());
  }
  // While it waits, the read passes the reports over at a bounded rate instead of spinning.
  const auto cpuBefore = ProcessCpuTime();
  const auto [slow, tookSlow] =
      bounded("a one-second read", [&] { return hid.ReadReport(buffer, sizeof buffer, nullptr, 1000); }, 10s);
  const auto cpu = ProcessCpuTime() - cpuBefore;
  EXPECT_FALSE(slow);
  EXPECT_LT(cpu, tookSlow / 5) << "CPU time " << cpu.count() << " us in "
                               << std::chrono::duration_cast<std::chrono::milliseconds>(tookSlow).count() << " ms";
  ASSERT_TRUE(hid.IsOpen());

  // The reader that counts what the device sends hears of the first report at once.
  const auto [next, tookNext] = bounded(
      "a read that ends on another id",
      [&] { return hid.ReadNextReport(buffer, sizeof buffer, nullptr, CHidDevice::kInfinite); }, 5s);
  EXPECT_EQ(next, CHidDevice::ReadResult::OtherReport);
  ASSERT_TRUE(hid.IsOpen());

  // The wired time-out is one second; two of them (a stray reply skipped) at most.
  const auto [command, tookCommand] = bounded("a command", [&] { return channel.BeginExchange(); }, 10s);
  EXPECT_EQ(command, kCmdNotOpenOrNoReply);
  EXPECT_LE(tookCommand, 3s);
  ASSERT_TRUE(hid.IsOpen());

  // No deadline: the read runs until the interface is closed, and then ends at once.
  auto endless = std::async(std::launch::async,
                            [&] { return hid.ReadReport(buffer, sizeof buffer, nullptr, CHidDevice::kInfinite); });
  EXPECT_EQ(endless.wait_for(300ms), std::future_status::timeout);
  const Clock::time_point closing = Clock::now();
  hid.Close();
  ASSERT_EQ(endless.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(endless.get());
  EXPECT_LE(Clock::now() - closing, 1s);
}

}  // namespace
}  // namespace kalven
