// A device whose answers are the fuzzer's bytes: every command operation of the channel, by
// cable and through the receiver, must end with one of its return codes and keep within its
// buffers. The device always answers (once with the right command code, or twice with any),
// so no exchange waits for a time-out. The virtual root is made once, before the loop.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "sim/virtual_hid_root.h"
#include "transport/command_channel.h"
#include "transport/hid_device.h"

using namespace kalven;

namespace {

// The vendor collection: report 4, 63 bytes in and out.
const std::vector<uint8_t> kDescriptor = {0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x15, 0x00,
                                          0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02,
                                          0x09, 0x01, 0x91, 0x02, 0xC0};

struct Answers {
  std::mutex lock;
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t at = 0;
  uint8_t Next() {
    if (at >= size) return 0;
    return data[at++];
  }
};

struct Rig {
  sim::VirtualHidRoot root;
  std::shared_ptr<sim::VirtualHidNode> node;
  Answers answers;
  CCommandChannel channel;

  Rig() {
    sim::VirtualNodeSpec spec;
    spec.vendorId = 0x1d57;
    spec.productId = 0xfa60;
    spec.interfaceNumber = 1;
    spec.name = "fuzzed";
    spec.descriptor = kDescriptor;
    node = root.AddNode(spec, [this](sim::VirtualHidNode& n, const uint8_t* frame, size_t length) {
      std::lock_guard<std::mutex> g(answers.lock);
      const uint8_t control = answers.Next();
      const int count = (control & 1) ? 2 : 1;
      for (int i = 0; i < count; ++i) {
        uint8_t reply[64] = {};
        for (uint8_t& b : reply) b = answers.Next();
        reply[0] = 0x04;
        if (count == 1 && length > 3) reply[3] = frame[3];
        n.SendInputReport(reply, sizeof reply);
      }
    });
    const std::string path = CHidDevice::MakeInterfacePath(0x1d57, 0xfa60, 1, 1, 1, node->DeviceFile().string());
    if (!channel.WiredInterface().Open(path, true, true, true, false)) std::abort();
    if (!channel.ReceiverInterface().Open(path, true, true, true, false)) std::abort();
    node->WaitForConnections(2, 2000);
    channel.SetOpen(true);
  }

  // Replies left over from the last input must not reach the next one.
  void Drain() {
    uint8_t buffer[64];
    for (CHidDevice* d : {&channel.WiredInterface(), &channel.ReceiverInterface()})
      while (d->ReadReport(buffer, sizeof buffer, nullptr, 0)) {
      }
  }
};

bool IsReturnCode(int r) {
  switch (r) {
    case kCmdSuccess:
    case kCmdNotOpenOrNoReply:
    case kCmdWriteFailed:
    case kCmdReceiverAnsweredAA:
    case kCmdStatusFF:
    case kCmdStatusFE:
    case kCmdBadBank:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Rig* rig = new Rig();
  if (size < 2) return 0;
  const uint8_t ops = data[0];
  {
    std::lock_guard<std::mutex> g(rig->answers.lock);
    rig->answers.data = data + 1;
    rig->answers.size = size - 1;
    rig->answers.at = 0;
  }
  rig->channel.SetLinkType((ops & 0x80) ? kLinkReceiver : kLinkWired);
  std::vector<uint8_t> buffer(CCommandChannel::kMaxRegionLength + 64, 0);
  int results[8];
  results[0] = rig->channel.BeginExchange();
  results[1] = rig->channel.ReadDeviceInfo(buffer.data());
  results[2] = rig->channel.ReadMemory(static_cast<uint16_t>(ops * 3), buffer.data(), 1 + (ops & 0x7F));
  results[3] = rig->channel.ReadStatus(static_cast<uint16_t>(ops), buffer.data(), static_cast<uint8_t>(ops));
  results[4] = (ops & 2) ? rig->channel.ReadKeyTable(buffer.data()) : rig->channel.ReadLedTable(buffer.data());
  results[5] = rig->channel.IsReceiverLinkUp() ? kCmdSuccess : kCmdNotOpenOrNoReply;
  results[6] = rig->channel.WriteMemory(0, buffer.data(), 60);
  // Ending an exchange waits a fixed 10 ms before it sends and then reads its reply exactly as
  // beginning one does: on every input that wait alone would cap the run near 100 inputs/s.
  results[7] = (ops & 0x3F) == 0x3F ? rig->channel.EndExchange() : kCmdSuccess;
  for (int r : results)
    if (!IsReturnCode(r)) std::abort();
  rig->Drain();
  {
    std::lock_guard<std::mutex> g(rig->answers.lock);
    rig->answers.data = nullptr;
    rig->answers.size = 0;
  }
  return 0;
}
