/*
 * Emulates one product on a VirtualHidRoot. Plug and Unplug add or remove its HID nodes for the
 * cable or the receiver link. Every output report a host writes to a command node reaches
 * OnOutputReport on that node's serving thread. There, under lock_, the frame is logged, checked
 * against the queued faults and answered by DeviceFirmware or by a faulted reply; the replies go
 * out only after the lock is released. Notices go the other way as small input reports, and an
 * unplug asked for by a fault is handed to the worker thread.
 */
#include "sim/virtual_device.h"

#include <chrono>
#include <cstring>

#include "sim/report_descriptors.h"

namespace kalven::sim {

namespace {

// Indexed by the numeric value of FaultKind, so this order must match the enum's; ParseFaultName
// walks exactly these six entries.
constexpr const char* kFaultNames[] = {"noreply", "stray", "ff", "fe", "aa", "remove"};
// Command code of the live LED stream: a fault with command -1 skips it, and frames carrying it
// are marked as stream in the log.
constexpr uint8_t kLedStreamCode = 18;
// A stray reply answers something else than what was asked; this code answers nothing.
constexpr uint8_t kStrayFallbackCode = 0x7E;

// Builds one link's identity from the table's command-role row for that kind, with the version
// supplied by the caller; no such row gives nullopt.
std::optional<LinkIdentity> IdentityOf(const std::vector<DeviceTableRow>& table, uint16_t kind, uint16_t version) {
  std::optional<DeviceTableRow> row = FindRow(table, kind, kRoleCommand);
  if (!row) return std::nullopt;
  return LinkIdentity{row->vendorId, row->productId, row->interfaceNumber, version};
}

}  // namespace

const char* FaultName(FaultKind kind) { return kFaultNames[static_cast<int>(kind)]; }

// Exact, case-sensitive comparison against the fault names; an unknown name gives nullopt.
std::optional<FaultKind> ParseFaultName(const std::string& name) {
  for (int i = 0; i < 6; ++i)
    if (name == kFaultNames[i]) return static_cast<FaultKind>(i);
  return std::nullopt;
}

// Keyboard and mouse look up both a cable row and a receiver row; mouse pad and headset look up
// only a cable row. Only the cable row is required: a missing receiver row leaves the product
// without a receiver and reports no error.
std::unique_ptr<VirtualDevice> VirtualDevice::Create(VirtualHidRoot& root, ProductKind kind,
                                                     const std::vector<DeviceTableRow>& table, std::string* error) {
  std::optional<LinkIdentity> cable, receiver;
  switch (kind) {
    case ProductKind::Keyboard:
      cable = IdentityOf(table, kKindKeyboardCable, 0x0102);
      receiver = IdentityOf(table, kKindKeyboardReceiver, 0x0201);
      break;
    case ProductKind::Mouse:
      cable = IdentityOf(table, kKindMouseCable, 0x0105);
      receiver = IdentityOf(table, kKindMouseReceiver, 0x0203);
      break;
    case ProductKind::MousePad: cable = IdentityOf(table, kKindMousePad, 0x0101); break;
    case ProductKind::Headset: cable = IdentityOf(table, kKindHeadset, 0x0100); break;
  }
  if (!cable) {
    if (error) *error = std::string("the device table has no command row for the ") + ProductName(kind);
    return nullptr;
  }
  return std::make_unique<VirtualDevice>(root, kind, *cable, receiver);
}

// The worker thread is started in the constructor body, after every member it reads has been
// initialised.
VirtualDevice::VirtualDevice(VirtualHidRoot& root, ProductKind kind, LinkIdentity cable,
                             std::optional<LinkIdentity> receiver)
    : root_(root), kind_(kind), cable_(cable), receiver_(receiver), firmware_(kind) {
  worker_ = std::thread([this] { Work(); });
}

// The worker is stopped and joined before the links are unplugged, so no queued unplug runs
// alongside these calls; requests still queued are dropped.
VirtualDevice::~VirtualDevice() {
  {
    std::lock_guard<std::mutex> g(workLock_);
    stopping_ = true;
  }
  workChanged_.notify_all();
  worker_.join();
  Unplug(LinkKind::Cable);
  Unplug(LinkKind::Receiver);
}

// Runs on worker_ and unplugs the links that OnOutputReport queued. stopping_ is tested before the
// queue, so pending requests are discarded at destruction. workLock_ is released during Unplug so
// serving threads can keep queueing.
void VirtualDevice::Work() {
  std::unique_lock<std::mutex> g(workLock_);
  for (;;) {
    workChanged_.wait(g, [this] { return stopping_ || !unplugRequests_.empty(); });
    if (stopping_) return;
    LinkKind link = unplugRequests_.front();
    unplugRequests_.pop_front();
    g.unlock();
    Unplug(link);
    g.lock();
  }
}

// A product without a receiver reports the cable's identity for the receiver link too.
const LinkIdentity& VirtualDevice::Identity(LinkKind link) const {
  return link == LinkKind::Receiver && receiver_ ? *receiver_ : cable_;
}

// plugLock_ keeps out any concurrent Plug or Unplug of either link. A link that is already plugged
// returns true unchanged.
bool VirtualDevice::Plug(LinkKind link) {
  if (link == LinkKind::Receiver && !receiver_) return false;
  std::lock_guard<std::mutex> plug(plugLock_);
  if (IsPlugged(link)) return true;
  const LinkIdentity& id = Identity(link);
  const std::string name =
      std::string("KALVEN ") + Name() + (link == LinkKind::Receiver ? " receiver" : "") + " (virtual)";
  auto spec = [&](uint16_t interfaceNumber, std::vector<uint8_t> descriptor) {
    VirtualNodeSpec s;
    s.vendorId = id.vendorId;
    s.productId = id.productId;
    s.version = id.version;
    s.interfaceNumber = interfaceNumber;
    s.name = name;
    s.descriptor = std::move(descriptor);
    return s;
  };
  LinkNodes nodes;
  // Keyboard and mouse get a boot node at interface 0 with no output handler, and the command node
  // is added only if that boot node was created.
  if (kind_ == ProductKind::Keyboard) nodes.boot = root_.AddNode(spec(0, BootKeyboardDescriptor()), nullptr);
  if (kind_ == ProductKind::Mouse) nodes.boot = root_.AddNode(spec(0, BootMouseDescriptor()), nullptr);
  const bool bootWanted = kind_ == ProductKind::Keyboard || kind_ == ProductKind::Mouse;
  std::vector<uint8_t> descriptor =
      kind_ == ProductKind::Headset ? HeadsetDescriptor() : CommandInterfaceDescriptor();
  if (!bootWanted || nodes.boot) {
    nodes.command = root_.AddNode(spec(id.commandInterface, std::move(descriptor)),
                                  [this, link](VirtualHidNode& node, const uint8_t* report, size_t length) {
                                    OnOutputReport(link, node, report, length);
                                  });
  }
  // Either both nodes exist or neither does: a boot node left alone by a failed command node is
  // removed again.
  if (!nodes.command) {
    if (nodes.boot) root_.RemoveNode(nodes.boot);
    return false;
  }
  // Nodes are published under lock_ only once they are complete, so IsPlugged and ActiveLink never
  // see a half-plugged link. Only the cable powers the firmware.
  std::lock_guard<std::mutex> g(lock_);
  Nodes(link) = nodes;
  if (link == LinkKind::Cable) firmware_.SetCablePowered(true);
  return true;
}

// Unplugging a link that is not plugged just clears its empty slots and, for the cable, powers the
// firmware down.
void VirtualDevice::Unplug(LinkKind link) {
  std::lock_guard<std::mutex> plug(plugLock_);
  LinkNodes nodes;
  {
    std::lock_guard<std::mutex> g(lock_);
    nodes = Nodes(link);
    Nodes(link) = LinkNodes{};
    if (link == LinkKind::Cable) firmware_.SetCablePowered(false);
  }
  // The nodes' serving threads may be waiting for the device lock: it is not held here.
  if (nodes.command) root_.RemoveNode(nodes.command);
  if (nodes.boot) root_.RemoveNode(nodes.boot);
}

bool VirtualDevice::IsPlugged(LinkKind link) const {
  std::lock_guard<std::mutex> g(lock_);
  return Nodes(link).command != nullptr;
}

void VirtualDevice::SetWirelessLinkUp(bool up) {
  std::lock_guard<std::mutex> g(lock_);
  wirelessUp_ = up;
}

bool VirtualDevice::WirelessLinkUp() const {
  std::lock_guard<std::mutex> g(lock_);
  return wirelessUp_;
}

// Moving to the receiver plugs it before pulling the cable, so ActiveLink goes straight from cable
// to receiver. Moving to the cable leaves the receiver plugged.
bool VirtualDevice::MoveTo(LinkKind link) {
  if (link == LinkKind::Cable) return Plug(LinkKind::Cable);
  if (!receiver_) return false;
  if (!Plug(LinkKind::Receiver)) return false;
  Unplug(LinkKind::Cable);
  return true;
}

// The cable wins when both links are plugged.
std::optional<LinkKind> VirtualDevice::ActiveLink() const {
  std::lock_guard<std::mutex> g(lock_);
  if (cableNodes_.command) return LinkKind::Cable;
  if (receiverNodes_.command) return LinkKind::Receiver;
  return std::nullopt;
}

bool VirtualDevice::SendNotice(uint16_t usage) {
  std::optional<LinkKind> link = ActiveLink();
  return link && SendNotice(usage, *link);
}

// The node is copied under lock_ and used after it, so a concurrent Unplug cannot free it
// mid-send. Example: PressKey(4) sends usage 0x504 as the bytes report id, 0x04, 0x05, with any
// further bytes zero.
bool VirtualDevice::SendNotice(uint16_t usage, LinkKind link) {
  std::shared_ptr<VirtualHidNode> node;
  {
    std::lock_guard<std::mutex> g(lock_);
    node = Nodes(link).command;
    // Out of radio range, nothing reaches the receiver.
    if (link == LinkKind::Receiver && !wirelessUp_) return false;
  }
  if (!node || usage == 0 || usage > kNoticeUsageMax) return false;
  const uint8_t report[kNoticeReportSize] = {kNoticeReportId, static_cast<uint8_t>(usage & 0xFF),
                                             static_cast<uint8_t>(usage >> 8)};
  node->SendInputReport(report, sizeof report);
  return true;
}

// Zero when the link is not plugged.
size_t VirtualDevice::HostCount(LinkKind link) const {
  std::shared_ptr<VirtualHidNode> node;
  {
    std::lock_guard<std::mutex> g(lock_);
    node = Nodes(link).command;
  }
  return node ? node->ConnectionCount() : 0;
}

// Fails at once when the link is not plugged; otherwise waits up to timeoutMs on the node's
// connection count.
bool VirtualDevice::WaitForHosts(LinkKind link, size_t count, int timeoutMs) const {
  std::shared_ptr<VirtualHidNode> node;
  {
    std::lock_guard<std::mutex> g(lock_);
    node = Nodes(link).command;
  }
  return node && node->WaitForConnections(count, timeoutMs);
}

bool VirtualDevice::PressKey(int key) {
  if (key < 0 || key > 0xFF) return false;
  return SendNotice(static_cast<uint16_t>(kNoticeKeyPressed + key));
}

bool VirtualDevice::ReleaseKey(int key) {
  if (key < 0 || key > 0xFF) return false;
  return SendNotice(static_cast<uint16_t>(kNoticeKeyReleased + key));
}

// The firmware's profile is set first, and the notice then depends on the kind. The keyboard sends
// a bare profile-changed notice. The mouse carries the profile in the low bits, so profile 2 gives
// 0x1002. The other kinds ask the host to reread.
bool VirtualDevice::ChangeProfile(int profile) {
  if (profile < 0 || profile >= kProfileCount) return false;
  WithFirmware([&](DeviceFirmware& f) { f.SetCurrentProfile(profile); });
  switch (kind_) {
    case ProductKind::Keyboard: return SendNotice(kNoticeProfileChanged);
    case ProductKind::Mouse: return SendNotice(static_cast<uint16_t>(kNoticeMouseProfile | profile));
    default: return SendNotice(kNoticeReread);
  }
}

// Mouse only, stages 0 to 4. Stage 2 in profile 3 gives 0x1100 | 0x20 | 0x3 = 0x1123; only the
// profile's low four bits fit.
bool VirtualDevice::ChangeDpiStage(int stage) {
  if (kind_ != ProductKind::Mouse || stage < 0 || stage > 4) return false;
  int profile = WithFirmware([&](DeviceFirmware& f) {
    f.SetActiveDpiStage(stage);
    return f.CurrentProfile();
  });
  return SendNotice(static_cast<uint16_t>(kNoticeMouseStage | (stage << 4) | (profile & 0x0F)));
}

// A count of zero or less is ignored. Other faults queue in order, and TakeFault uses the first
// one that matches.
void VirtualDevice::InjectFault(const FaultRequest& fault) {
  if (fault.count <= 0) return;
  std::lock_guard<std::mutex> g(lock_);
  faults_.push_back(fault);
}

void VirtualDevice::ClearFaults() {
  std::lock_guard<std::mutex> g(lock_);
  faults_.clear();
}

size_t VirtualDevice::PendingFaults() const {
  std::lock_guard<std::mutex> g(lock_);
  return faults_.size();
}

// Called with lock_ held. Returns a copy of the first matching fault and uses up one of its count,
// erasing it at zero. A fault with command -1 never hits code 18, the receiver fault only hits the
// receiver link, and the remove fault only hits a continuation chunk.
std::optional<FaultRequest> VirtualDevice::TakeFault(LinkKind link, uint8_t code, bool continuation) {
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    // A program streams LEDs all the time; only a fault that names the stream hits it.
    if (it->command < 0 ? code == kLedStreamCode : it->command != code) continue;
    if (it->kind == FaultKind::ReceiverAA && link != LinkKind::Receiver) continue;
    if (it->kind == FaultKind::RemoveMidTransfer && !continuation) continue;
    FaultRequest taken = *it;
    if (--it->count <= 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

// Runs on the node's serving thread. All shared state is touched under lock_. The replies, the
// observer call and the unplug request come after the lock is released, so the observer may call
// back into the device.
void VirtualDevice::OnOutputReport(LinkKind link, VirtualHidNode& node, const uint8_t* report, size_t length) {
  std::vector<Frame> replies;
  bool unplug = false;
  FrameRecord record;
  std::function<void(const FrameRecord&)> observer;
  {
    std::lock_guard<std::mutex> g(lock_);
    record.sequence = ++frames_;
    record.link = link;
    record.report.assign(report, report + length);
    // Headset LED reports use their own report id and go to the firmware's LED handler rather than
    // the command path, so they never take faults.
    if (length > 0 && report[0] == kHeadsetLedReportId && kind_ == ProductKind::Headset) {
      record.stream = true;
      record.text = firmware_.HandleLedReport(report, length)
                        ? "LED report group " + HexBytes(report + 2, 1) + " copy " + HexBytes(report + 1, 1) +
                              "  [" + HexBytes(report + 4, 7) + "]"
                        : "LED report not understood: " + HexBytes(report, length, 17);
    } else if (length == 0 || report[0] != kVendorReportId) {
      // Empty reports and reports with any other id are only logged.
      record.text = "output report ignored: " + HexBytes(report, length, 16);
    } else {
      // The report is copied into a fixed-size frame, cut if longer and zero-padded if shorter, so
      // the byte reads below stay in range. Byte 3 is the command code, byte 4 the chunk length,
      // and bytes 5 and 6 the little-endian offset.
      Frame frame{};
      std::memcpy(frame.data(), report, std::min(length, frame.size()));
      const uint8_t code = frame[3];
      // Example: code 5 at offset 0 with length 32 leaves lastEnd_ at 32, so a following code 5
      // frame at offset 32 is a continuation. An offset of 0 never is.
      const unsigned offset = frame[5] | (frame[6] << 8);
      // A chunk that starts where the previous one of the same command ended.
      const bool continuation = code == lastCode_ && offset == lastEnd_ && offset != 0;
      record.stream = code == kLedStreamCode;
      // The fault is taken before the wireless check, so a matching fault is used up and named in
      // the record even when the receiver answers alone.
      std::optional<FaultRequest> fault = TakeFault(link, code, continuation);
      if (fault) record.fault = FaultName(fault->kind);
      if (link == LinkKind::Receiver && !wirelessUp_) {
        // The receiver is there but the product is not: the receiver answers for it.
        replies.push_back(DeviceFirmware::MakeReply(frame.data(), kReceiverCode, kReplyOk));
      } else if (!fault) {
        replies.push_back(firmware_.HandleCommand(report, length).frame);
      } else {
        switch (fault->kind) {
          case FaultKind::NoReply: break;
          case FaultKind::StrayReply: {
            // An earlier command's late reply; never 0xAA, which means something else.
            uint8_t stray = lastCode_ != code && lastCode_ != kReceiverCode ? lastCode_ : kStrayFallbackCode;
            replies.push_back(DeviceFirmware::MakeReply(frame.data(), stray, kReplyOk));
            replies.push_back(firmware_.HandleCommand(report, length).frame);
            break;
          }
          case FaultKind::StatusFF:
            replies.push_back(DeviceFirmware::MakeReply(frame.data(), code, kReplyRejected));
            break;
          case FaultKind::StatusFE:
            replies.push_back(DeviceFirmware::MakeReply(frame.data(), code, kReplyRefused));
            break;
          case FaultKind::ReceiverAA:
            replies.push_back(DeviceFirmware::MakeReply(frame.data(), kReceiverCode, kReplyOk));
            break;
          // No reply goes out; the host sees the link vanish instead. The unplug is queued below
          // because removing the node joins this very serving thread.
          case FaultKind::RemoveMidTransfer: unplug = true; break;
        }
      }
      // Updated for every vendor frame, faulted or not, so the next continuation test and stray
      // code follow it.
      lastCode_ = code;
      lastEnd_ = offset + frame[4];
      record.repliesSent = static_cast<int>(replies.size());
      if (!replies.empty()) record.reply.assign(replies.back().begin(), replies.back().end());
      record.text = DescribeFrame(frame.data(), length, replies.empty() ? nullptr : replies.back().data());
      if (!record.fault.empty()) record.text += "  (fault: " + record.fault + ")";
    }
    log_.push_back(record);
    // The log keeps the newest kFrameLogCapacity records, while frames_ keeps counting past that.
    if (log_.size() > kFrameLogCapacity) log_.pop_front();
    // The observer is copied under the lock and called after it, so SetFrameObserver may run
    // concurrently.
    observer = observer_;
  }
  for (const Frame& reply : replies) node.SendInputReport(reply.data(), reply.size());
  framesChanged_.notify_all();
  if (observer) observer(record);
  if (unplug) {
    {
      std::lock_guard<std::mutex> g(workLock_);
      unplugRequests_.push_back(link);
    }
    workChanged_.notify_all();
  }
}

// Returns a copy, so callers read it without holding the lock.
std::vector<FrameRecord> VirtualDevice::FrameLog() const {
  std::lock_guard<std::mutex> g(lock_);
  return {log_.begin(), log_.end()};
}

// frames_ is left as is, so WaitForFrames counts stay totals.
void VirtualDevice::ClearFrameLog() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

uint64_t VirtualDevice::FramesReceived() const {
  std::lock_guard<std::mutex> g(lock_);
  return frames_;
}

// count is a total since construction, not since this call: compare it with FramesReceived read
// before the action. OnOutputReport wakes this after each frame.
bool VirtualDevice::WaitForFrames(uint64_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return framesChanged_.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return frames_ >= count; });
}

void VirtualDevice::SetFrameObserver(std::function<void(const FrameRecord&)> observer) {
  std::lock_guard<std::mutex> g(lock_);
  observer_ = std::move(observer);
}

}  // namespace kalven::sim
