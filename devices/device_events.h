#pragma once
// The one channel through which a device model tells who shows it (its page, the device API)
// what changed: typed events, delivered on the thread that owns the models. An event raised
// on another thread (a notification listener, the device session) is posted there; with no
// owner set (a model used on its own, as in tests) it is delivered at once.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "devices/device_regions.h"
#include "devices/write_outcome.h"

namespace kalven {

enum class DeviceEventKind : uint8_t {
  Settings,     // the settings were read from the device again (attach, re-read)
  Lighting,     // the lighting record changed
  Dpi,          // DPI stages or the active stage changed
  Profile,      // another profile was applied, or the profile list changed
  Power,        // a new power block was read
  Link,         // the product answers over its link, or no longer
  KeyTable,     // key assignments changed
  WriteFailed,  // a write the device did not take: `region` and `code` say which and why
};

struct DeviceEvent {
  DeviceEventKind kind = DeviceEventKind::Settings;
  DeviceRegion region = DeviceRegion::ProfileRecord;
  // Link: 1 up, 0 down; Power: the battery level or -1.
  int code = 0;
  // WriteFailed: what became of the write (never Done).
  WriteOutcome outcome;
};

struct DeviceEventRegistry;

class CDeviceEvents {
 public:
  using Observer = std::function<void(const DeviceEvent&)>;
  using PostToOwner = std::function<void(std::function<void()>)>;

  // Ends its observer's subscription when it goes (or on Reset).
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { Reset(); }
    void Reset();
    bool Active() const { return !state_.expired(); }

   private:
    friend class CDeviceEvents;
    std::weak_ptr<DeviceEventRegistry> state_;
    uint64_t id_ = 0;
  };

  CDeviceEvents();
  // The owner's thread is the caller's; events raised elsewhere go through `post`.
  void SetOwner(PostToOwner post);
  Subscription Subscribe(Observer observer);
  // Tells every observer, on the owner's thread.
  void Emit(const DeviceEvent& event);
  size_t ObserverCount() const;

 private:
  std::shared_ptr<DeviceEventRegistry> registry_;
  PostToOwner post_;
  std::thread::id owner_;
};

struct DeviceEventRegistry {
  std::mutex lock;
  uint64_t next = 1;
  std::map<uint64_t, CDeviceEvents::Observer> observers;
};

}  // namespace kalven
