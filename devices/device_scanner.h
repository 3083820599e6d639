#pragma once
// The device-scan thread: whenever the HID root changes it looks for supported interfaces
// that are not bound yet, binds each to a free slot, and notices bound interfaces that went
// away. Arrivals and removals are reported to a listener synchronously, so each is handled
// before the scan goes on.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <set>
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
  // Between passes when no change can be watched for.
  static constexpr int kPassIntervalMs = 100;
  // While changes are watched for there is no pass on a timer: a node readable only later
  // changes its attributes (an event), lost events come as an overflow (a pass over
  // everything) and a node that failed has its own retry time. A pass on a timer would be
  // this far apart, the bound a watched change has to beat by far.
  static constexpr int kSafetyPassMs = 5000;
  // A node that cannot be read or opened is tried again after this, doubling up to the
  // most, until it changes.
  static constexpr int kRetryFirstMs = 100;
  static constexpr int kRetryMostMs = 30000;

  CDeviceScanner(CDeviceSlotList& slots, IDeviceScanListener& listener) : slots_(slots), listener_(listener) {}

  // The thread body: passes on each change of the HID root until the exit event is set or
  // an enumeration fails.
  void Run(CEvent& exit);
  // One pass (steps 2 and 3 of the loop); false when the enumeration failed.
  bool ScanOnce();
  // An event named `node`: a node that kept failing is tried again at once.
  void NodeChanged(const std::string& node);
  // Nodes that could not be read or opened and wait for their next try.
  size_t NodesBackingOff() const { return failing_.size(); }
  size_t PassesCompleted() const { return passes_; }
  // Passes that read every interface of the HID root (the others found nothing new to read).
  size_t Enumerations() const { return enumerations_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Retry {
    int delayMs = 0;
    Clock::time_point due;
  };

  void BindArrivals(Clock::time_point now, std::set<std::string>& readNodes);
  void CheckRemovals();
  void NodeFailed(const std::string& node, Clock::time_point now);
  bool MayTry(const std::string& node, Clock::time_point now) const;
  // How long the thread may wait before a failing node is due, at most `longest`.
  std::chrono::milliseconds NextWait(std::chrono::milliseconds longest) const;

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
  // Nodes that failed, by name ("hidraw3"); forgotten when the node goes or an event names it.
  std::map<std::string, Retry> failing_;
};

}  // namespace kalven
