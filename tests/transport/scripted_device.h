#pragma once
// A small scripted device on a virtual HID root: it records every output report and
// answers according to a script the test sets, so transport behaviour can be pinned down
// frame by frame.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/virtual_hid_root.h"
#include "transport/hid_device.h"

namespace kalven::test {

// Vendor command collection: usage page 0xFF1C, usage 0x92, report 4 of 64 bytes each way.
inline const std::vector<uint8_t> kVendorDescriptor = {
    0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

// Consumer control (report 3, one 16-bit usage selector) followed by the vendor collection.
inline const std::vector<uint8_t> kConsumerAndVendorDescriptor = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x1F, 0x19, 0x00,
    0x2A, 0xFF, 0x1F, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00, 0xC0,
    0x06, 0x1C, 0xFF, 0x09, 0x92, 0xA1, 0x01, 0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

// One consumer-control collection carrying both the notice report 3 and the vendor report 4,
// as a product whose notices share the command collection has it.
inline const std::vector<uint8_t> kNoticesWithCommandsDescriptor = {
    0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x03, 0x15, 0x00, 0x26, 0xFF, 0x1F, 0x19, 0x00,
    0x2A, 0xFF, 0x1F, 0x75, 0x10, 0x95, 0x01, 0x81, 0x00,
    0x06, 0x1C, 0xFF, 0x85, 0x04, 0x15, 0x00, 0x26, 0xFF, 0x00,
    0x75, 0x08, 0x95, 0x3F, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02, 0xC0};

using Frame = std::vector<uint8_t>;
// Given a received frame, the replies to send (none for silence).
using Script = std::function<std::vector<Frame>(const Frame& received)>;

// The usual answer: the command code echoed in byte 3, status 0 and `data` from byte 8.
inline Frame Reply(const Frame& to, uint8_t status = 0, const std::vector<uint8_t>& data = {}) {
  Frame r(64, 0);
  r[0] = 0x04;
  r[3] = to.size() > 3 ? to[3] : 0;
  r[4] = to.size() > 4 ? to[4] : 0;
  r[7] = status;
  for (size_t i = 0; i < data.size() && 8 + i < 64; ++i) r[8 + i] = data[i];
  return r;
}

class ScriptedDevice {
 public:
  ScriptedDevice(sim::VirtualHidRoot& root, const std::vector<uint8_t>& descriptor, uint16_t interfaceNumber = 1,
                 uint16_t vendorId = 0x1d57, uint16_t productId = 0xfa60) {
    sim::VirtualNodeSpec spec;
    spec.vendorId = vendorId;
    spec.productId = productId;
    spec.interfaceNumber = interfaceNumber;
    spec.name = "scripted";
    spec.descriptor = descriptor;
    node_ = root.AddNode(spec, [this](sim::VirtualHidNode& node, const uint8_t* data, size_t length) {
      Frame frame(data, data + length);
      Script script;
      {
        std::lock_guard<std::mutex> g(lock_);
        received_.push_back(frame);
        script = script_;
      }
      changed_.notify_all();
      std::vector<Frame> replies = script ? script(frame) : std::vector<Frame>{Reply(frame)};
      for (const Frame& r : replies) node.SendInputReport(r);
    });
  }

  void SetScript(Script script) {
    std::lock_guard<std::mutex> g(lock_);
    script_ = std::move(script);
  }
  std::vector<Frame> Received() {
    std::lock_guard<std::mutex> g(lock_);
    return received_;
  }
  void ClearReceived() {
    std::lock_guard<std::mutex> g(lock_);
    received_.clear();
  }
  const std::shared_ptr<sim::VirtualHidNode>& Node() const { return node_; }
  // The interface path of the given collection (1-based) when the node has `collections`.
  std::string InterfacePath(int collection = 1, int collections = 1) const {
    const auto& spec = node_->Spec();
    return CHidDevice::MakeInterfacePath(spec.vendorId, spec.productId, spec.interfaceNumber, collection, collections,
                                         node_->DeviceFile().string());
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Frame> received_;
  Script script_;
  std::shared_ptr<sim::VirtualHidNode> node_;
};

}  // namespace kalven::test
