// One command transaction against the raw round trip of the same two 64-byte messages on
// the same virtual device, and a 512-byte chunked read.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>

#include "sim/virtual_hid_root.h"
#include "transport/command_channel.h"

namespace {

using namespace kalven;

// The report descriptor that every EchoDevice's node presents.
const std::vector<uint8_t> kVendorDescriptor = {
    0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

// An echoing device: each frame is answered at once with its code, status 0 and the data.
struct EchoDevice {
  // root is declared before node, so node is destroyed first and never outlives the virtual tree
  // it belongs to.
  sim::VirtualHidRoot root;
  std::shared_ptr<sim::VirtualHidNode> node;
  EchoDevice() {
    sim::VirtualNodeSpec spec;
    spec.vendorId = 0x1d57;
    spec.productId = 0xfa60;
    spec.interfaceNumber = 1;
    spec.descriptor = kVendorDescriptor;
    // The handler copies at most 64 bytes of the written frame, clears byte 7 and sends back a
    // full 64-byte report. For example, the frame 04 01 00 01 comes back as the same bytes with
    // byte 7 zero.
    node = root.AddNode(spec, [](sim::VirtualHidNode& n, const uint8_t* data, size_t length) {
      uint8_t reply[64] = {};
      std::memcpy(reply, data, std::min<size_t>(length, 64));
      reply[7] = 0;
      n.SendInputReport(reply, 64);
    });
  }
  std::string Path() const {
    return CHidDevice::MakeInterfacePath(0x1d57, 0xfa60, 1, 1, 1, node->DeviceFile().string());
  }
};

void BM_RawRoundTrip(benchmark::State& state) {
  EchoDevice device;
  // This is the baseline with no channel: a seqpacket socket straight to the node's device file,
  // so each iteration is exactly one 64-byte send and one 64-byte receive.
  int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The copy length leaves the last byte of the zero-filled address alone, so the path stays
  // terminated.
  std::strncpy(address.sun_path, device.node->DeviceFile().c_str(), sizeof address.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    state.SkipWithError("connect failed");
    return;
  }
  uint8_t frame[64] = {0x04, 0x01, 0x00, 0x01};
  uint8_t reply[64];
  for (auto _ : state) {
    // MSG_NOSIGNAL turns a closed peer into a failed send instead of a SIGPIPE that would end the
    // run.
    if (::send(fd, frame, 64, MSG_NOSIGNAL) != 64 || ::recv(fd, reply, 64, 0) != 64) {
      state.SkipWithError("round trip failed");
      break;
    }
  }
  ::close(fd);
}
// Real time is measured because most of each iteration is spent waiting on the echo, which the
// calling thread's CPU time would not count.
BENCHMARK(BM_RawRoundTrip)->UseRealTime();

// The same echo as BM_RawRoundTrip but through CCommandChannel on the wired link; the gap between
// the two is what the channel adds to each transaction.
void BM_CommandTransaction(benchmark::State& state) {
  EchoDevice device;
  CCommandChannel channel;
  channel.WiredInterface().Open(device.Path(), true, true, true, false);
  channel.SetLinkType(kLinkWired);
  channel.SetOpen(true);
  for (auto _ : state) {
    if (channel.BeginExchange() != kCmdSuccess) {
      state.SkipWithError("transaction failed");
      break;
    }
  }
}
BENCHMARK(BM_CommandTransaction)->UseRealTime();

void BM_ChunkedRead512(benchmark::State& state) {
  EchoDevice device;
  CCommandChannel channel;
  channel.WiredInterface().Open(device.Path(), true, true, true, false);
  channel.SetLinkType(kLinkWired);
  channel.SetOpen(true);
  uint8_t memory[512];
  for (auto _ : state) {
    // Each iteration reads 512 bytes from address 0 and stops the run on the first failing return
    // code.
    if (channel.ReadMemory(0, memory, sizeof memory) != kCmdSuccess) {
      state.SkipWithError("read failed");
      break;
    }
  }
  // Throughput is counted as 512 bytes for each iteration that was run.
  state.SetBytesProcessed(int64_t(state.iterations()) * 512);
}
BENCHMARK(BM_ChunkedRead512)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
