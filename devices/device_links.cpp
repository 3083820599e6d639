/*
 * Manages which HID interface a device model's command channel uses: attaching it to a slot,
 * detaching it, switching between the cable and the receiver, and working out the identity a slot
 * stands for. Slots sit in one vector, and a cable slot and its receiver slot point to each other
 * through their partner index. Opening, closing and link changes happen under the channel's I/O
 * lock. Each of these forgets the regions already read, so settings are read from the product
 * again.
 */
#include "devices/device_links.h"

#include <chrono>
#include <thread>

#include "platform/trace.h"

namespace kalven {

namespace {

// With 26 tries and a 50 ms pause, the receiver is polled for about 1.3 seconds plus the time the
// queries take.
constexpr int kReceiverQueryTries = 26;
constexpr auto kReceiverQueryPause = std::chrono::milliseconds(50);

// The link must point both ways, for example slot 3 with partner 5 and slot 5 with partner 3. The
// index is bounds-checked before it is used.
bool PartnerPointsBack(const std::vector<DeviceSlot>& slots, size_t s) {
  const DeviceSlot& slot = slots[s];
  return slot.hasPartner && slot.partner < slots.size() && slots[slot.partner].partner == s;
}

}  // namespace

// Every identifying field is compared, but not the path or the connected state.
bool SameIdentity(const DeviceSlot& a, const DeviceSlot& b) {
  return a.vendorId == b.vendorId && a.productId == b.productId && a.interfaceNumber == b.interfaceNumber &&
         a.collection == b.collection && a.kind == b.kind && a.role == b.role && a.usagePage == b.usagePage &&
         a.usage == b.usage && a.hasPartner == b.hasPartner && a.partner == b.partner;
}

// A notification slot stands for the first command slot with the same vendor, product and kind. A
// receiver slot with a partner that points back stands for that partner. So a receiver's
// notification slot gives the cable's identity. An index out of range gives an empty DeviceSlot.
DeviceSlot IdentityForSlot(const std::vector<DeviceSlot>& slots, size_t slot) {
  if (slot >= slots.size()) return {};
  size_t s = slot;
  if (slots[s].role == kRoleNotification) {
    for (size_t i = 0; i < slots.size(); ++i) {
      const DeviceSlot& c = slots[i];
      if (c.role == kRoleCommand && c.vendorId == slots[s].vendorId && c.productId == slots[s].productId &&
          c.kind == slots[s].kind) {
        s = i;
        break;
      }
    }
  }
  if (IsReceiverKind(slots[s].kind) && PartnerPointsBack(slots, s)) s = slots[s].partner;
  return slots[s];
}

bool PartnerPresent(const std::vector<DeviceSlot>& slots, size_t slot) {
  if (slot >= slots.size() || !PartnerPointsBack(slots, slot)) return false;
  const DeviceSlot& p = slots[slots[slot].partner];
  return p.connected && !p.path.empty();
}

bool AttachCommandChannel(CKestrovaDeviceModel& device, const std::vector<DeviceSlot>& slots, size_t slot) {
  if (slot >= slots.size()) return false;
  CCommandChannel& channel = device.Channel();
  // An open channel is left alone, so its link type and identity stay as they were.
  if (channel.IsOpen()) return true;
  const DeviceSlot& s = slots[slot];
  const bool receiver = IsReceiverKind(s.kind);
  std::lock_guard<std::mutex> io(channel.IoLock());
  CHidDevice& hid = receiver ? channel.ReceiverInterface() : channel.WiredInterface();
  // If opening fails, the channel stays closed and the regions read and the identity are kept.
  if (!hid.Open(s.path, true, true, true, false)) return false;
  device.RegionsRead().ForgetAll();
  channel.SetOpen(true);
  channel.SetLinkType(receiver ? kLinkReceiver : kLinkWired);
  device.SetIdentity(IdentityForSlot(slots, slot));
  return true;
}

void DetachCommandChannel(CKestrovaDeviceModel& device) {
  CCommandChannel& channel = device.Channel();
  // The channel is marked closed before either interface is closed. Both interfaces are closed
  // whichever link was in use.
  channel.SetOpen(false);
  device.RegionsRead().ForgetAll();
  channel.WiredInterface().Close();
  channel.ReceiverInterface().Close();
}

LinkSwitchResult SwitchLink(CKestrovaDeviceModel& device, const DeviceSlot& cableSlot, const DeviceSlot& receiverSlot,
                            bool pollReceiver) {
  LinkSwitchResult result;
  CCommandChannel& channel = device.Channel();
  // The direction comes from the current mode: a channel in receiver mode goes to the cable, and
  // anything else goes to the receiver.
  result.toReceiver = !channel.IsReceiverMode();
  const std::string& path = result.toReceiver ? receiverSlot.path : cableSlot.path;
  {
    std::lock_guard<std::mutex> io(channel.IoLock());
    channel.SetOpen(false);
    // The product may have changed while it was reached by the other link.
    device.RegionsRead().ForgetAll();
    CHidDevice& hid = result.toReceiver ? channel.ReceiverInterface() : channel.WiredInterface();
    hid.Close();
    // The previous interface is closed before the other is opened. If the open fails, the channel
    // stays closed.
    result.opened = hid.Open(path, true, true, true, false);
    if (result.opened) {
      channel.SetOpen(true);
      channel.SetLinkType(result.toReceiver ? kLinkReceiver : kLinkWired);
    }
  }
  // The receiver is polled only after a successful switch to it, and only when the caller asks.
  // receiverAnswered stays false if no try sees the link up.
  if (result.opened && result.toReceiver && pollReceiver) {
    for (int i = 0; i < kReceiverQueryTries; ++i) {
      if (channel.IsReceiverLinkUp()) {
        result.receiverAnswered = true;
        break;
      }
      Trace("获取2.4G模式失败");
      std::this_thread::sleep_for(kReceiverQueryPause);
    }
    Trace("获取2");
  }
  return result;
}

}  // namespace kalven
