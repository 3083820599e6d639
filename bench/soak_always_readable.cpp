// Always-readable node soak: a product's command node and notification node replaced by links
// to /dev/zero, which hand out endless reports of id 0 where the collections take reports 3
// and 4 only. Prints what timed reads and commands take against their time-outs, what the
// notification thread costs while it listens, and how long its stop takes. A step that does
// not end within kHangLimit counts as a hang. Not a test: it runs for about half a minute.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "bench/soak_main.h"
#include "devices/notification_listener.h"
#include "sim/virtual_hid_root.h"
#include "transport/command_channel.h"
#include "transport/hid_device.h"

using namespace kalven;
using namespace std::chrono;

namespace {

constexpr auto kHangLimit = seconds(15);
constexpr int kTimedReads = 200;
constexpr uint32_t kReadTimeoutMs = 20;
constexpr int kCommands = 10;
constexpr auto kListenTime = seconds(10);

// Vendor command collection (report 4, 64 bytes each way).
const std::vector<uint8_t> kVendor = {0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00,
                                      0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};
// Consumer control (report 3, one 16-bit usage).
const std::vector<uint8_t> kConsumer = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x1F,
                                        0x19, 0x00, 0x2A, 0xFF, 0x1F, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0};

duration<double> CpuTime() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A node of the given collection whose device file is a link to /dev/zero.
std::string ZeroNode(sim::VirtualHidRoot& root, const std::vector<uint8_t>& descriptor, uint16_t interfaceNumber) {
  sim::VirtualNodeSpec spec;
  spec.vendorId = 0x1d57;
  spec.productId = 0xfa60;
  spec.interfaceNumber = interfaceNumber;
  spec.name = "always readable";
  spec.descriptor = descriptor;
  auto node = root.AddNode(spec, nullptr);
  if (!node) return {};
  std::filesystem::remove(node->DeviceFile());
  std::filesystem::create_symlink("/dev/zero", node->DeviceFile());
  return CHidDevice::MakeInterfacePath(spec.vendorId, spec.productId, interfaceNumber, 1, 1, node->DeviceFile().string());
}

std::atomic<int64_t> g_stepStart{0};

void StartStep() { g_stepStart = steady_clock::now().time_since_epoch().count(); }

int RunSoak() {
  sim::VirtualHidRoot root;
  if (!root.Valid()) return 4;
  setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
  const std::string commandPath = ZeroNode(root, kVendor, 1);
  const std::string noticePath = ZeroNode(root, kConsumer, 2);
  if (commandPath.empty() || noticePath.empty()) return 4;

  StartStep();
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    while (!done) {
      std::this_thread::sleep_for(milliseconds(200));
      if (steady_clock::now() - steady_clock::time_point(steady_clock::duration(g_stepStart.load())) > kHangLimit) {
        std::printf("hangs: 1 (a step took longer than %lld s)\n", static_cast<long long>(kHangLimit.count()));
        std::fflush(stdout);
        std::_Exit(3);
      }
    }
  });

  // Timed reads on the command node.
  CCommandChannel channel;
  if (!channel.WiredInterface().Open(commandPath, true, true, true, false)) return 4;
  channel.SetLinkType(kLinkWired);
  channel.SetOpen(true);
  uint8_t buffer[64];
  duration<double> longestRead{0};
  int readsAnswered = 0;
  auto cpu0 = CpuTime();
  auto wall0 = steady_clock::now();
  for (int i = 0; i < kTimedReads; ++i) {
    StartStep();
    const auto t = steady_clock::now();
    readsAnswered += channel.WiredInterface().ReadReport(buffer, sizeof buffer, nullptr, kReadTimeoutMs) ? 1 : 0;
    longestRead = std::max<duration<double>>(longestRead, steady_clock::now() - t);
  }
  const double readCpu = (CpuTime() - cpu0).count() / duration<double>(steady_clock::now() - wall0).count();
  std::printf("timed reads: %d of %u ms, %d answered, longest %.1f ms, CPU while reading %.0f %%\n", kTimedReads,
              kReadTimeoutMs, readsAnswered, longestRead.count() * 1000, readCpu * 100);

  // Commands: each a write and a reply that never comes (the wired time-out is 1 s).
  duration<double> longestCommand{0};
  int noReply = 0;
  cpu0 = CpuTime();
  wall0 = steady_clock::now();
  for (int i = 0; i < kCommands; ++i) {
    StartStep();
    channel.ClearSilence();
    const auto t = steady_clock::now();
    noReply += channel.BeginExchange() == kCmdNotOpenOrNoReply ? 1 : 0;
    longestCommand = std::max<duration<double>>(longestCommand, steady_clock::now() - t);
  }
  const double commandCpu = (CpuTime() - cpu0).count() / duration<double>(steady_clock::now() - wall0).count();
  std::printf("commands: %d, %d answered 'no reply', longest %.2f s, CPU while waiting %.0f %%\n", kCommands, noReply,
              longestCommand.count(), commandCpu * 100);
  channel.WiredInterface().Close();

  // The notification thread on the always-readable node.
  CCommandChannel pair;
  std::atomic<int> handed{0};
  CNotificationListener listener(pair, [&](NotifyLink, uint16_t) { ++handed; });
  StartStep();
  if (!listener.Open(NotifyLink::Cable, noticePath)) return 4;
  std::this_thread::sleep_for(milliseconds(200));
  cpu0 = CpuTime();
  wall0 = steady_clock::now();
  for (auto until = wall0 + kListenTime; steady_clock::now() < until;) {
    StartStep();
    std::this_thread::sleep_for(milliseconds(500));
  }
  const double listenCpu = (CpuTime() - cpu0).count() / duration<double>(steady_clock::now() - wall0).count();
  StartStep();
  const auto t = steady_clock::now();
  const bool stopped = listener.Close(NotifyLink::Cable);
  const double stopMs = duration<double, std::milli>(steady_clock::now() - t).count();
  std::printf("notification thread: %lld s listening, CPU %.1f %%, notices handed on %d, stop %.1f ms (%s)\n",
              static_cast<long long>(kListenTime.count()), listenCpu * 100, handed.load(), stopMs,
              stopped ? "within its wait" : "NOT within its wait");
  done = true;
  watchdog.join();
  std::printf("hangs: 0\n");
  const bool ok = longestRead < milliseconds(kReadTimeoutMs + 200) && noReply == kCommands &&
                  longestCommand < seconds(3) && stopped && stopMs < 1000 && handed == 0;
  return ok ? 0 : 1;
}

}  // namespace

int main() { return kalven::bench::RunSoakInChild(RunSoak); }
