#pragma once
// One emulated product on a virtual HID root: its HID nodes by cable and, for the keyboard
// and the mouse, through a wireless receiver; its firmware; its notifications; faults on
// request; and a log of every frame it received, decoded.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/device_firmware.h"
#include "sim/device_table.h"
#include "sim/virtual_hid_root.h"

namespace kalven::sim {

enum class FaultKind {
  NoReply,            // the frame is swallowed: the host times out
  StrayReply,         // a reply with another code goes out before the real one
  StatusFF,           // the reply carries status 0xFF
  StatusFE,           // the reply carries status 0xFE
  ReceiverAA,         // the receiver answers code 0xAA (receiver link only)
  RemoveMidTransfer,  // the link is unplugged on a chunk after the first of a transfer
};

const char* FaultName(FaultKind kind);  // "noreply", "stray", "ff", "fe", "aa", "remove"
std::optional<FaultKind> ParseFaultName(const std::string& name);

struct FaultRequest {
  FaultKind kind = FaultKind::NoReply;
  int command = -1;  // the command code it waits for; -1 any command but the LED stream
  int count = 1;     // how many frames it hits
};

// Notification usages on the consumer-control collection.
inline constexpr uint16_t kNoticeReread = 0x401;
inline constexpr uint16_t kNoticeProfileChanged = 0x402;
inline constexpr uint16_t kNoticeClick = 0x403;
inline constexpr uint16_t kNoticeKeyPressed = 0x500;   // + key
inline constexpr uint16_t kNoticeKeyReleased = 0x600;  // + key
inline constexpr uint16_t kNoticeMouseProfile = 0x1000;  // | profile
inline constexpr uint16_t kNoticeMouseStage = 0x1100;    // | stage << 4 | profile

struct FrameRecord {
  uint64_t sequence = 0;
  LinkKind link = LinkKind::Cable;
  std::vector<uint8_t> report;  // as the host wrote it
  std::vector<uint8_t> reply;   // the last reply sent; empty when none
  int repliesSent = 0;          // 2 when a stray reply went out first
  std::string fault;            // the fault applied to it, if any
  std::string text;             // decoded
  bool stream = false;          // live LED data (command 18 or a headset LED report)
};

// The identifiers one link of a product shows.
struct LinkIdentity {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t commandInterface = 1;
  uint16_t version = 0x0100;  // bcdDevice
};

class VirtualDevice {
 public:
  // Takes the identifiers from the device table's command rows of the product.
  static std::unique_ptr<VirtualDevice> Create(VirtualHidRoot& root, ProductKind kind,
                                               const std::vector<DeviceTableRow>& table, std::string* error = nullptr);
  VirtualDevice(VirtualHidRoot& root, ProductKind kind, LinkIdentity cable, std::optional<LinkIdentity> receiver);
  ~VirtualDevice();
  VirtualDevice(const VirtualDevice&) = delete;
  VirtualDevice& operator=(const VirtualDevice&) = delete;

  ProductKind Kind() const { return kind_; }
  const char* Name() const { return ProductName(kind_); }
  bool HasReceiver() const { return receiver_.has_value(); }
  const LinkIdentity& Identity(LinkKind link) const;

  // Plugging puts the link's HID nodes on the root; unplugging removes them.
  bool Plug(LinkKind link);
  void Unplug(LinkKind link);
  bool IsPlugged(LinkKind link) const;
  // Whether the product answers through its receiver (its radio is on and in range).
  void SetWirelessLinkUp(bool up);
  bool WirelessLinkUp() const;
  // Cable: plug the cable in (the receiver stays). Receiver: plug the receiver in when
  // needed, then pull the cable.
  bool MoveTo(LinkKind link);
  // The link the product talks on: the cable when plugged, else the receiver.
  std::optional<LinkKind> ActiveLink() const;

  // Hosts connected to the link's command and notification interface. Opening a device file
  // returns before the product has taken the connection, and a notice reaches only the hosts
  // it has taken: wait for them before sending.
  size_t HostCount(LinkKind link) const;
  bool WaitForHosts(LinkKind link, size_t count, int timeoutMs) const;

  // Notifications on the consumer-control collection of the active link (or a given one).
  bool SendNotice(uint16_t usage);
  bool SendNotice(uint16_t usage, LinkKind link);
  bool PressKey(int key);
  bool ReleaseKey(int key);
  // The device changed its current profile (and the mouse its DPI stage) by itself.
  bool ChangeProfile(int profile);
  bool ChangeDpiStage(int stage);

  void InjectFault(const FaultRequest& fault);
  void ClearFaults();
  size_t PendingFaults() const;

  // Runs f on the firmware under the device's lock (inspection and preparation).
  template <class F>
  auto WithFirmware(F&& f) {
    std::lock_guard<std::mutex> g(lock_);
    return f(firmware_);
  }

  std::vector<FrameRecord> FrameLog() const;
  void ClearFrameLog();
  uint64_t FramesReceived() const;
  bool WaitForFrames(uint64_t count, int timeoutMs) const;
  // Called on a node's serving thread after each frame is answered.
  void SetFrameObserver(std::function<void(const FrameRecord&)> observer);

  static constexpr size_t kFrameLogCapacity = 4096;

 private:
  struct LinkNodes {
    std::shared_ptr<VirtualHidNode> boot;     // interface 0, when the product has one
    std::shared_ptr<VirtualHidNode> command;  // the command and notification interface
  };
  void OnOutputReport(LinkKind link, VirtualHidNode& node, const uint8_t* report, size_t length);
  std::optional<FaultRequest> TakeFault(LinkKind link, uint8_t code, bool continuation);
  LinkNodes& Nodes(LinkKind link) { return link == LinkKind::Cable ? cableNodes_ : receiverNodes_; }
  const LinkNodes& Nodes(LinkKind link) const { return link == LinkKind::Cable ? cableNodes_ : receiverNodes_; }
  void Work();

  VirtualHidRoot& root_;
  const ProductKind kind_;
  const LinkIdentity cable_;
  const std::optional<LinkIdentity> receiver_;

  // Serialises plugging and unplugging; never held by a node's serving thread.
  std::mutex plugLock_;
  mutable std::mutex lock_;
  mutable std::condition_variable framesChanged_;
  DeviceFirmware firmware_;
  LinkNodes cableNodes_;
  LinkNodes receiverNodes_;
  bool wirelessUp_ = true;
  std::deque<FaultRequest> faults_;
  std::deque<FrameRecord> log_;
  uint64_t frames_ = 0;
  uint8_t lastCode_ = 0;
  unsigned lastEnd_ = 0;  // offset + length of the last frame, to tell a transfer's later chunks
  std::function<void(const FrameRecord&)> observer_;

  // Unplugging on a fault cannot run on the node's own serving thread: a worker does it.
  std::mutex workLock_;
  std::condition_variable workChanged_;
  std::deque<LinkKind> unplugRequests_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace kalven::sim
