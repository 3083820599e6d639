#pragma once
// What arrival, removal and the switch between cable and receiver do to a device's command
// channel. The main window calls these from its handlers and does the page work around them
// (showing option items, arming timers).
#include <cstddef>
#include <vector>

#include "devices/device_model.h"
#include "devices/device_table.h"

namespace kalven {

// Two identities name the same product when their table columns agree; the connected flag
// and the bound path change at run time and are not part of who the product is.
bool SameIdentity(const DeviceSlot& a, const DeviceSlot& b);

// The identity a slot's page is found by: a receiver slot whose partner points back uses the
// partner (cable) row; a notification slot uses its product's command slot first.
DeviceSlot IdentityForSlot(const std::vector<DeviceSlot>& slots, size_t slot);

// Whether the slot's partner is bound: it has one, the partner points back, and the partner
// is connected with a path.
bool PartnerPresent(const std::vector<DeviceSlot>& slots, size_t slot);

// Opens the command channel on the slot's interface (receiver interface for receiver kinds)
// under the I/O lock and gives the device its identity. True when the channel is open after.
bool AttachCommandChannel(CKestrovaDeviceModel& device, const std::vector<DeviceSlot>& slots, size_t slot);

// Clears the open flag and closes both command interfaces.
void DetachCommandChannel(CKestrovaDeviceModel& device);

struct LinkSwitchResult {
  bool opened = false;
  bool toReceiver = false;
  bool receiverAnswered = false;  // the link query answered within its tries (receiver only)
};

// Moves the device from receiver to cable or back. `pollReceiver` runs the link query up to
// 26 times, 50 ms apart, after a move to the receiver (devices with a power page).
LinkSwitchResult SwitchLink(CKestrovaDeviceModel& device, const DeviceSlot& cableSlot, const DeviceSlot& receiverSlot,
                            bool pollReceiver);

}  // namespace kalven
