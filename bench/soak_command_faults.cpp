// Fault soak: 10,000 command transactions against the virtual mouse (by cable, then through
// its receiver) with 5 % of them hit by an injected fault. Prints hangs, crashes and, for each
// fault kind, the return codes the channel gave against the ones it must give.
// Not a test: it runs for a few minutes, mostly waiting out the no-reply time-outs.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/soak_main.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "transport/command_channel.h"
#include "transport/hid_device.h"

using namespace kalven;
using namespace std::chrono;

namespace {

constexpr int kTransactions = 10000;
constexpr int kReceiverTransactions = 2000;  // the last ones, through the receiver
constexpr double kFaultShare = 0.05;
// Longer than any transaction may take: the receiver's time-out, twice (a stray reply first).
constexpr auto kHangLimit = seconds(12);

const sim::LinkIdentity kCable{0x1d57, 0xfa62, 1, 0x0100};
const sim::LinkIdentity kReceiver{0x1d57, 0xfa72, 1, 0x0100};

std::string CommandPath(const sim::LinkIdentity& id) {
  CHidDevice scan;
  if (!scan.EnumerateInterfaces()) return {};
  while (auto p = scan.NextInterfacePath()) {
    uint16_t mi = 0, col = 0;
    CHidDevice::ParsePathNumbers(*p, mi, col);
    char head[40];
    std::snprintf(head, sizeof head, "hid#vid_%04x&pid_%04x", id.vendorId, id.productId);
    if (p->rfind(head, 0) != 0 || mi != id.commandInterface) continue;
    CHidDevice probe;
    if (probe.Open(*p, true, true, true, false) && probe.UsagePage() == 0xFF1C && probe.Usage() == 0x92) return *p;
  }
  return {};
}

bool Attach(CCommandChannel& channel, sim::VirtualDevice& device, sim::LinkKind link) {
  const bool viaReceiver = link == sim::LinkKind::Receiver;
  const std::string path = CommandPath(viaReceiver ? kReceiver : kCable);
  CHidDevice& hid = viaReceiver ? channel.ReceiverInterface() : channel.WiredInterface();
  if (path.empty() || !hid.Open(path, true, true, true, false)) return false;
  device.WaitForHosts(link, 1, 2000);
  channel.SetLinkType(viaReceiver ? kLinkReceiver : kLinkWired);
  channel.SetOpen(true);
  return true;
}

const char* CodeName(int r) {
  switch (r) {
    case kCmdSuccess: return "success";
    case kCmdNotOpenOrNoReply: return "no reply";
    case kCmdWriteFailed: return "write failed";
    case kCmdReceiverAnsweredAA: return "receiver 0xAA";
    case kCmdStatusFF: return "status 0xFF";
    case kCmdStatusFE: return "status 0xFE";
    default: return "OTHER";
  }
}

int RunSoak() {
  sim::VirtualHidRoot root;
  if (!root.Valid()) return 4;
  setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
  sim::VirtualDevice mouse(root, sim::ProductKind::Mouse, kCable, kReceiver);
  if (!mouse.Plug(sim::LinkKind::Cable)) return 4;
  CCommandChannel channel;
  if (!Attach(channel, mouse, sim::LinkKind::Cable)) return 4;

  std::atomic<int64_t> heartbeat{steady_clock::now().time_since_epoch().count()};
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    while (!done) {
      std::this_thread::sleep_for(milliseconds(200));
      if (steady_clock::now() - steady_clock::time_point(steady_clock::duration(heartbeat.load())) > kHangLimit) {
        std::printf("hangs: 1 (a transaction took longer than %lld s)\n",
                    static_cast<long long>(duration_cast<seconds>(kHangLimit).count()));
        std::fflush(stdout);
        std::_Exit(3);
      }
    }
  });

  using sim::FaultKind;
  const std::vector<FaultKind> cableKinds = {FaultKind::NoReply, FaultKind::StrayReply, FaultKind::StatusFF,
                                             FaultKind::StatusFE, FaultKind::RemoveMidTransfer};
  // What the channel must answer for each fault (removal: the transfer fails, either way).
  const std::map<std::string, std::set<int>> expected = {
      {"none", {kCmdSuccess}},
      {"noreply", {kCmdNotOpenOrNoReply}},
      {"stray", {kCmdSuccess}},
      {"ff", {kCmdStatusFF}},
      {"fe", {kCmdStatusFE}},
      {"aa", {kCmdReceiverAnsweredAA}},
      {"remove", {kCmdNotOpenOrNoReply, kCmdWriteFailed}},
  };
  std::map<std::string, std::map<int, int>> got;
  std::mt19937 random(19);
  std::uniform_real_distribution<double> share(0.0, 1.0);
  std::vector<uint8_t> buffer(256);
  const auto start = steady_clock::now();
  int faultIndex = 0;
  int faults = 0;
  for (int i = 0; i < kTransactions; ++i) {
    if (i == kTransactions - kReceiverTransactions) {
      mouse.Unplug(sim::LinkKind::Cable);
      if (!mouse.Plug(sim::LinkKind::Receiver) || !Attach(channel, mouse, sim::LinkKind::Receiver)) return 4;
    }
    const bool viaReceiver = channel.IsReceiverMode();
    std::string kind = "none";
    if (share(random) < kFaultShare) {
      const FaultKind k = viaReceiver ? FaultKind::ReceiverAA : cableKinds[faultIndex++ % cableKinds.size()];
      kind = sim::FaultName(k);
      ++faults;
      // Chunks after the first: removal mid-transfer needs a transfer of several frames.
      mouse.InjectFault({k, static_cast<int>(CommandCode::ReadMemory), 1});
    }
    const int r = channel.ReadMemory(static_cast<uint16_t>((i % 8) * 16), buffer.data(), 120);
    heartbeat = steady_clock::now().time_since_epoch().count();
    ++got[kind][r];
    mouse.ClearFaults();
    // Each transaction stands alone: the next starts without the last one's silence.
    channel.ClearSilence();
    if (kind == "remove") {
      const sim::LinkKind link = viaReceiver ? sim::LinkKind::Receiver : sim::LinkKind::Cable;
      mouse.Unplug(link);
      if (!mouse.Plug(link) || !Attach(channel, mouse, link)) return 4;
    }
    // Replies a fault left queued must not answer the next transaction.
    uint8_t drain[64];
    while (channel.CurrentInterface().ReadReport(drain, sizeof drain, nullptr, 0)) {
    }
  }
  done = true;
  watchdog.join();

  const double took = duration<double>(steady_clock::now() - start).count();
  std::printf("transactions: %d in %.1f s (%d by cable, %d through the receiver), faults injected: %d\n",
              kTransactions, took, kTransactions - kReceiverTransactions, kReceiverTransactions, faults);
  std::printf("hangs: 0\n");
  int wrong = 0;
  std::printf("%-8s %7s  %-44s %s\n", "fault", "count", "return codes", "must be");
  for (const auto& [kind, codes] : got) {
    int total = 0;
    std::string line;
    for (const auto& [code, count] : codes) {
      total += count;
      line += std::string(CodeName(code)) + " " + std::to_string(count) + "  ";
      if (!expected.at(kind).count(code)) wrong += count;
    }
    std::string must;
    for (int code : expected.at(kind)) must += std::string(must.empty() ? "" : " or ") + CodeName(code);
    std::printf("%-8s %7d  %-44s %s\n", kind.c_str(), total, line.c_str(), must.c_str());
  }
  std::printf("transactions with a wrong return code: %d\n", wrong);
  return wrong == 0 ? 0 : 1;
}

}  // namespace

int main() { return kalven::bench::RunSoakInChild(RunSoak); }
