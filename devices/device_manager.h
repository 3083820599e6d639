#pragma once
// Owns the life of the devices below the user interface: the slot list, the scan thread, the
// device models (made by the factory when a product first arrives and kept for as long as the
// manager runs, so a replug finds the product's state), each device's session, attaching and
// detaching command channels, the switch between cable and receiver, and the notification
// channels. The application is told what happened through a small interface of events; it
// never makes a model nor opens a channel itself.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devices/device_model.h"
#include "devices/device_scanner.h"
#include "devices/device_session.h"
#include "devices/device_table.h"
#include "platform/event.h"

namespace kalven {

// What the device manager tells the application. Every call comes on the thread that owns
// the device models (the UI thread), never on the scan thread. The names are those of the
// window messages they stand for.
class IDeviceManagerEvents {
 public:
  virtual ~IDeviceManagerEvents() = default;
  // Message 3090 for `slot`: the first interface of a product arrived and the manager made its
  // model. Later arrivals of the same product (other interfaces, a replug) reuse it.
  virtual void DeviceArrived(CKestrovaDeviceModel& device) = 0;
  // The command channel of `device` is open on the cable or the receiver; its session reads it
  // after the attach delay (on the cable the product counts as answering at once).
  virtual void CommandChannelAttached(CKestrovaDeviceModel& device, bool viaReceiver) = 0;
  // Message 3091: the product's command interface went away; its channel is closed.
  virtual void DeviceRemoved(CKestrovaDeviceModel& device) = 0;
  // The product moved to its receiver (true) or back to its cable (false); the channel is open
  // on the new link.
  virtual void LinkChanged(CKestrovaDeviceModel& device, bool toReceiver) = 0;
  // An interface arrived (true) or went (false): the shown state may have changed.
  virtual void DevicesChanged(bool arrived) = 0;
  // The scan's first pass is over (the activation message); posted, not waited for.
  virtual void FirstScanCompleted() = 0;
};

class CDeviceManager : private IDeviceScanListener {
 public:
  // Hands a job to the thread that owns the models; the manager waits for it to run, unless
  // the manager is stopping first.
  using PostToOwner = std::function<void(std::function<void()>)>;

  static constexpr int kThreadStopWaitMs = 1000;

  CDeviceManager(IDeviceManagerEvents& events, PostToOwner post);
  ~CDeviceManager() override;
  CDeviceManager(const CDeviceManager&) = delete;
  CDeviceManager& operator=(const CDeviceManager&) = delete;

  // Takes the supported-device rows (the table) into the slot list.
  void SetTable(const std::vector<DeviceSlot>& rows);
  CDeviceSlotList& Slots() { return slots_; }
  const CDeviceSlotList& Slots() const { return slots_; }

  // The model of the product with `identity`, made by the factory when there is none yet; null
  // when the table has no page row for it. It stays the manager's until the manager ends.
  CKestrovaDeviceModel* ModelFor(const DeviceSlot& identity);
  CKestrovaDeviceModel* FindDevice(const DeviceSlot& identity) const;
  const std::vector<CKestrovaDeviceModel*>& Devices() const { return devices_; }
  // The session that drives `device`'s timers; null for a model the manager does not own.
  CDeviceSession* SessionOf(const CKestrovaDeviceModel& device) const;
  // The device's channel is open and the product answers over its link.
  bool Answers(const CKestrovaDeviceModel& device) const;
  // Called on the owner's thread after each arrival or removal of an interface has been dealt
  // with, for a watcher of the device list beside the one IDeviceManagerEvents listener (the
  // device API). A product's link coming and going is its model's Link event.
  void SetChangeHook(std::function<void()> hook) { changeHook_ = std::move(hook); }
  // Further watchers of the same changes (the desktop notifier), each removed by its number.
  int AddChangeWatcher(std::function<void()> watcher) {
    watchers_.emplace_back(++lastWatcher_, std::move(watcher));
    return lastWatcher_;
  }
  void RemoveChangeWatcher(int id) {
    for (auto it = watchers_.begin(); it != watchers_.end(); ++it)
      if (it->first == id) {
        watchers_.erase(it);
        return;
      }
  }

  // The scan thread: passes on each change of the HID root until Shutdown. Nothing happens
  // without a table.
  void StartScan();
  bool ScanRunning() const { return scanThread_.joinable() && !scanDone_.IsSet(); }
  size_t ScanPasses() const { return scanner_ ? scanner_->PassesCompleted() : 0; }

  // Arrival and removal at a slot (messages 3090 and 3091), on the owner's thread.
  void HandleArrival(size_t slot);
  void HandleRemoval(size_t slot);

  // Stops the scan thread, then every device's threads, then closes every channel. Safe to
  // call more than once; answers whether every thread ended within its wait.
  bool Shutdown();
  bool Stopping() const { return stopping_; }

 private:
  void OnInterfaceArrived(size_t slot) override;
  void OnInterfaceRemoved(size_t slot) override;
  void OnFirstScanCompleted() override;
  // Runs fn on the owner's thread and waits for it; false when the manager stopped first.
  bool RunOnOwner(std::function<void()> fn);
  void SwitchLinkFor(size_t cableSlot, size_t receiverSlot);

  IDeviceManagerEvents& events_;
  PostToOwner post_;
  CDeviceSlotList slots_;
  struct Owned {
    std::unique_ptr<CKestrovaDeviceModel> model;
    std::unique_ptr<CDeviceSession> session;
  };
  std::vector<Owned> owned_;
  std::vector<CKestrovaDeviceModel*> devices_;
  std::unique_ptr<CDeviceScanner> scanner_;
  std::thread scanThread_;
  CEvent scanStop_{true};
  mutable CEvent scanDone_{true};
  std::atomic<bool> stopping_{false};
  bool shutDown_ = false;
  bool shutdownClean_ = true;
  std::thread::id ownerThread_;
  std::function<void()> changeHook_;
  std::vector<std::pair<int, std::function<void()>>> watchers_;
  int lastWatcher_ = 0;
  // Tells the change hook and every watcher.
  void TellChange();
};

}  // namespace kalven
