#pragma once
// The device-scan thread: every 100 ms it looks for supported interfaces that are not bound
// yet, binds each to a free slot, and notices bound interfaces that went away. Arrivals and
// removals are reported to a listener synchronously, so each is handled before the scan
// goes on.
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>
#include <string_view>

#include "devices/device_table.h"
#include "platform/event.h"
#include "transport/hid_device.h"

namespace kalven {

class IDeviceScanListener {
 public:
  virtual ~IDeviceScanListener() = default;
  virtual void OnInterfaceArrived(size_t slot) = 0;   // message 3090
  virtual void OnInterfaceRemoved(size_t slot) = 0;   // message 3091
  virtual void OnFirstScanCompleted() = 0;            // the activation message, posted once
};

// Vendor and product identifiers of an interface path: hexadecimal after "vid_" and "pid_",
// found whatever their letter case; 0 when missing.
void ParsePathIdentifiers(std::string_view path, uint16_t& vendorId, uint16_t& productId);

class CDeviceScanner {
 public:
  static constexpr int kPassIntervalMs = 100;

  CDeviceScanner(CDeviceSlotList& slots, IDeviceScanListener& listener) : slots_(slots), listener_(listener) {}

  // The thread body: passes until the exit event is set or an enumeration fails.
  void Run(CEvent& exit);
  // One pass (steps 2 and 3 of the loop); false when the enumeration failed.
  bool ScanOnce();
  size_t PassesCompleted() const { return passes_; }
  // Passes that read every interface of the HID root (the others found nothing new to read).
  size_t Enumerations() const { return enumerations_; }

 private:
  void BindArrivals();
  void CheckRemovals();

  CDeviceSlotList& slots_;
  IDeviceScanListener& listener_;
  CHidDevice hid_;
  std::atomic<size_t> passes_{0};
  std::atomic<size_t> enumerations_{0};
  bool announced_ = false;
  // The root's node names at the last enumeration, and whether an interface could not be
  // inspected then or a slot was freed since; with none of these, reading every node again
  // would find nothing new.
  std::vector<std::string> lastNodes_;
  bool retryPending_ = true;
};

}  // namespace kalven
