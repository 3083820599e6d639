/*
 * Turns the scan thread's reports into device work on the owner's thread. The listener overrides
 * pass each arrival or removal through RunOnOwner, which runs it inline on the owner thread or
 * posts it and waits. HandleArrival and HandleRemoval then read a snapshot of the slot list,
 * resolve the slot to its product identity, and open, close or switch that product's command or
 * notification channel. ModelFor makes one model per identity, with its session, and keeps it
 * until the manager ends; devices_ mirrors owned_ in arrival order. Shutdown stops the scan thread
 * first, then the sessions, then device threads, then command channels.
 */
#include "devices/device_manager.h"

#include <chrono>
#include <condition_variable>

#include "devices/device_factory.h"
#include "devices/device_links.h"
#include "platform/trace.h"

namespace kalven {
namespace {

bool IsKeyboardKind(uint16_t kind) { return kind == kKindKeyboardCable || kind == kKindKeyboardReceiver; }
bool IsMouseKind(uint16_t kind) { return kind == kKindMouseCable || kind == kKindMouseReceiver; }

// Role only matters on removal: losing a command interface adds a second trace for keyboards and
// mice, while mouse-pad kinds get only the first.
void TraceArrival(uint16_t kind, bool arrived, uint16_t role) {
  if (IsKeyboardKind(kind)) Trace(arrived ? "添加一个键盘设备" : "删除一个键盘设备");
  else if (IsMouseKind(kind)) Trace(arrived ? "添加一个鼠标设备" : "删除一个鼠标设备");
  else Trace(arrived ? "添加一个鼠标垫设备" : "删除一个鼠标垫设备");
  if (!arrived && role == kRoleCommand) {
    if (IsKeyboardKind(kind)) Trace("键盘设备丢失");
    else if (IsMouseKind(kind)) Trace("鼠标设备丢失");
  }
}

// Notification channels are keyed by link: any receiver kind maps to Receiver, every other kind to
// Cable.
NotifyLink LinkOfSlot(const DeviceSlot& slot) {
  return IsReceiverKind(slot.kind) ? NotifyLink::Receiver : NotifyLink::Cable;
}

}  // namespace

// The constructing thread is recorded as the owner; RunOnOwner runs jobs inline only when called
// from it.
CDeviceManager::CDeviceManager(IDeviceManagerEvents& events, PostToOwner post)
    : events_(events), post_(std::move(post)), ownerThread_(std::this_thread::get_id()) {}

CDeviceManager::~CDeviceManager() { Shutdown(); }

void CDeviceManager::SetTable(const std::vector<DeviceSlot>& rows) { slots_.Assign(rows); }

CKestrovaDeviceModel* CDeviceManager::ModelFor(const DeviceSlot& identity) {
  // An existing model wins, so a replug or a second interface of the same product keeps its state.
  if (CKestrovaDeviceModel* d = FindDevice(identity)) return d;
  // A receiver's product is its cable's: the model is set up from the row the identity names.
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  // The row is matched on vendor, product and kind with the command role, whatever role the
  // identity itself carries.
  const int row = FindSlotRow(rows, identity.vendorId, identity.productId, identity.kind, kRoleCommand);
  if (row < 0) return nullptr;
  Owned owned;
  owned.model = MakeDeviceModelForRow(rows, static_cast<size_t>(row), identity);
  if (!owned.model) return nullptr;
  // The events, session and report routing are all wired before the model is published in
  // devices_.
  owned.model->Events().SetOwner(post_);
  owned.session = std::make_unique<CDeviceSession>(*owned.model, post_);
  RouteDeviceReports(*owned.model, post_);
  // devices_ and owned_ grow together; the raw pointer stays valid because the unique_ptr owns the
  // model, even when owned_ reallocates.
  devices_.push_back(owned.model.get());
  owned_.push_back(std::move(owned));
  return devices_.back();
}

// Linear search over owned_; a model not owned here answers false.
bool CDeviceManager::Answers(const CKestrovaDeviceModel& device) const {
  for (const Owned& o : owned_)
    if (o.model.get() == &device) return o.model->Channel().IsOpen() && o.session->LinkUp();
  return false;
}

CDeviceSession* CDeviceManager::SessionOf(const CKestrovaDeviceModel& device) const {
  for (const Owned& o : owned_)
    if (o.model.get() == &device) return o.session.get();
  return nullptr;
}

CKestrovaDeviceModel* CDeviceManager::FindDevice(const DeviceSlot& identity) const {
  for (CKestrovaDeviceModel* d : devices_)
    if (SameIdentity(d->Identity(), identity)) return d;
  return nullptr;
}

void CDeviceManager::StartScan() {
  // A finished scan thread stays joinable until Shutdown joins it, so StartScan cannot start a
  // second scan either.
  if (slots_.Size() == 0 || scanThread_.joinable() || stopping_) return;
  scanner_ = std::make_unique<CDeviceScanner>(slots_, static_cast<IDeviceScanListener&>(*this));
  scanStop_.Reset();
  scanDone_.Reset();
  // scanDone_ is set once Run returns; Shutdown waits on it and ScanRunning reads it.
  scanThread_ = std::thread([this] {
    scanner_->Run(scanStop_);
    scanDone_.Set();
  });
}

// ---- the scan thread's calls -----------------------------------------------------------

bool CDeviceManager::RunOnOwner(std::function<void()> fn) {
  if (std::this_thread::get_id() == ownerThread_) {
    fn();
    return true;
  }
  struct Pending {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
  };
  // Shared ownership lets the posted job still set done after this call has given up and returned.
  auto pending = std::make_shared<Pending>();
  post_([this, pending, fn = std::move(fn)] {
    // The job is skipped once stopping, but done is set either way so a waiter wakes.
    if (!stopping_) fn();
    std::lock_guard<std::mutex> g(pending->lock);
    pending->done = true;
    pending->changed.notify_all();
  });
  // The owner may be shutting down and waiting for this thread: give up then.
  std::unique_lock<std::mutex> g(pending->lock);
  // The 20 ms wait slices let a stop be noticed even if the posted job never runs.
  while (!pending->done) {
    if (stopping_ || scanStop_.IsSet()) return false;
    pending->changed.wait_for(g, std::chrono::milliseconds(20));
  }
  return true;
}

void CDeviceManager::OnInterfaceArrived(size_t slot) {
  // The result is ignored: when the manager stops first, the arrival is simply dropped.
  RunOnOwner([this, slot] { HandleArrival(slot); });
}

void CDeviceManager::OnInterfaceRemoved(size_t slot) {
  RunOnOwner([this, slot] { HandleRemoval(slot); });
}

void CDeviceManager::OnFirstScanCompleted() {
  // Posted, not waited for: the first pass's end brings the window up.
  post_([this] {
    if (!stopping_) events_.FirstScanCompleted();
  });
}

// ---- arrival and removal ---------------------------------------------------------------

void CDeviceManager::HandleArrival(size_t s) {
  // The handler works on this copy; a slot index outside it is ignored.
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  if (s >= rows.size()) return;
  const DeviceSlot& slot = rows[s];
  TraceArrival(slot.kind, true, slot.role);
  // Receiver and notification slots resolve to the product's command identity, so all of one
  // product's interfaces share one model.
  const DeviceSlot identity = IdentityForSlot(rows, s);
  CKestrovaDeviceModel* device = FindDevice(identity);
  if (!device) {
    device = ModelFor(identity);
    // Only a newly made model is announced; later arrivals of the same product reuse it silently.
    if (device) events_.DeviceArrived(*device);
    else TraceF("table row %zu names no product this program knows", s);
  }

  if (slot.role == kRoleCommand) {
    // With the partner already bound, the channel is moved rather than opened, and only a slot
    // passing IsCableKindWithReceiver starts the move, with itself as cable and its partner as
    // receiver.
    if (PartnerPresent(rows, s)) {
      if (IsCableKindWithReceiver(slot.kind)) SwitchLinkFor(s, slot.partner);
    } else if (device) {
      // An already open channel counts as attached, so a repeated arrival does not reopen it.
      bool attached = device->Channel().IsOpen();
      if (!attached) attached = AttachCommandChannel(*device, rows, s);
      if (attached) {
        if (CDeviceSession* session = SessionOf(*device)) session->Attached(IsReceiverKind(slot.kind), kAttachReadDelayMs);
        events_.CommandChannelAttached(*device, IsReceiverKind(slot.kind));
      } else {
        TraceF("command interface of table row %zu did not open", s);
      }
    }
  } else if (slot.role == kRoleNotification && device) {
    if (!device->OpenNotificationChannel(LinkOfSlot(slot), slot.path))
      TraceF("notification interface of table row %zu did not open", s);
  }

  // A newcomer asks every mouse and keyboard for its power block again.
  for (CKestrovaDeviceModel* d : devices_) {
    const uint16_t kind = d->Identity().kind;
    // Mouse-pad kinds keep their power state.
    if (IsKeyboardKind(kind) || IsMouseKind(kind)) d->SetPowerState(0);
  }
  // DevicesChanged is told before the change hook and watchers.
  events_.DevicesChanged(true);
  TellChange();
}

void CDeviceManager::TellChange() {
  if (changeHook_) changeHook_();
  // A copy: a watcher may remove itself while it is told.
  const auto watchers = watchers_;
  for (const auto& [id, watcher] : watchers)
    if (watcher) watcher();
}

void CDeviceManager::HandleRemoval(size_t s) {
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  if (s >= rows.size()) return;
  const DeviceSlot& slot = rows[s];
  TraceArrival(slot.kind, false, slot.role);
  // Removal never makes a model: an unknown product only gets the traces and change calls.
  CKestrovaDeviceModel* device = FindDevice(IdentityForSlot(rows, s));

  if (slot.role == kRoleCommand) {
    if (PartnerPresent(rows, s)) {
      if (IsCableKindWithReceiver(slot.kind)) SwitchLinkFor(s, slot.partner);
    } else if (device) {
      // Nothing may talk to the device while its channel closes.
      if (CDeviceSession* session = SessionOf(*device)) session->Detach();
      DetachCommandChannel(*device);
      // The model stays in devices_ and owned_; only its channel closes, so a replug finds it.
      events_.DeviceRemoved(*device);
    }
  } else if (slot.role == kRoleNotification && device) {
    if (!device->CloseNotificationChannel(LinkOfSlot(slot)))
      TraceF("notification thread of table row %zu was not running or did not stop in time", s);
  }
  events_.DevicesChanged(false);
  TellChange();
}

void CDeviceManager::SwitchLinkFor(size_t cableSlot, size_t receiverSlot) {
  const std::vector<DeviceSlot> rows = slots_.Snapshot();
  if (cableSlot >= rows.size() || receiverSlot >= rows.size()) return;
  // The device is looked up by the cable row first, then by the receiver row.
  CKestrovaDeviceModel* device = FindDevice(rows[cableSlot]);
  if (!device) device = FindDevice(rows[receiverSlot]);
  if (!device) return;
  CDeviceSession* session = SessionOf(*device);
  // The session stops before the move so nothing talks over the channel being switched; when the
  // switch fails it stays detached.
  if (session) session->Detach();
  // Only devices whose PowerFlag is set poll the receiver's link after a move to it.
  const LinkSwitchResult r = SwitchLink(*device, rows[cableSlot], rows[receiverSlot], device->PowerFlag());
  if (!r.opened) {
    WarnF("switching the link of page %s failed", device->PageName().c_str());
    return;
  }
  // The read after a move to the receiver re-reads the settings over the radio.
  if (session) session->Attached(r.toReceiver, r.toReceiver ? kReceiverAttachReadDelayMs : kAttachReadDelayMs);
  events_.LinkChanged(*device, r.toReceiver);
}

// ---- shutdown --------------------------------------------------------------------------

bool CDeviceManager::Shutdown() {
  // A second call returns the first result without repeating any step, so the destructor after an
  // explicit Shutdown does nothing more.
  if (shutDown_) return shutdownClean_;
  shutDown_ = true;
  // stopping_ is set before the scan stop event, so RunOnOwner waiters and posted jobs see it at
  // once.
  stopping_ = true;
  scanStop_.Set();
  bool clean = true;
  if (scanThread_.joinable()) {
    if (!scanDone_.Wait(std::chrono::milliseconds(kThreadStopWaitMs))) {
      // Every wait of the scan ends on its stop event, so this is a fault to report, not to kill.
      TraceF("the scan thread did not stop within %d ms; waiting for it", kThreadStopWaitMs);
      clean = false;
    }
    // The join runs even after the timed wait fails; the missed wait is reported through the false
    // result.
    scanThread_.join();
  }
  // The sessions stop first: they talk to the devices whose threads and channels end next.
  for (Owned& o : owned_) o.session->Detach();
  // Device objects stop their own threads before their channels are released.
  for (CKestrovaDeviceModel* d : devices_)
    if (!d->StopThreads()) clean = false;
  // Channels close only after every device thread has been asked to stop.
  for (CKestrovaDeviceModel* d : devices_) DetachCommandChannel(*d);
  shutdownClean_ = clean;
  return clean;
}

}  // namespace kalven
