#include "devices/device_events.h"

#include <utility>
#include <vector>

namespace kalven {

CDeviceEvents::Subscription& CDeviceEvents::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.state_.reset();
    other.id_ = 0;
  }
  return *this;
}

void CDeviceEvents::Subscription::Reset() {
  if (auto registry = state_.lock()) {
    std::lock_guard<std::mutex> g(registry->lock);
    registry->observers.erase(id_);
  }
  state_.reset();
  id_ = 0;
}

CDeviceEvents::CDeviceEvents()
    : registry_(std::make_shared<DeviceEventRegistry>()), owner_(std::this_thread::get_id()) {}

void CDeviceEvents::SetOwner(PostToOwner post) {
  post_ = std::move(post);
  owner_ = std::this_thread::get_id();
}

CDeviceEvents::Subscription CDeviceEvents::Subscribe(Observer observer) {
  Subscription s;
  std::lock_guard<std::mutex> g(registry_->lock);
  s.id_ = registry_->next++;
  s.state_ = registry_;
  registry_->observers.emplace(s.id_, std::move(observer));
  return s;
}

size_t CDeviceEvents::ObserverCount() const {
  std::lock_guard<std::mutex> g(registry_->lock);
  return registry_->observers.size();
}

namespace {

// Each observer is looked up again just before it is called: one told earlier may have ended
// another's subscription (a page unbound while the event is delivered).
void DeliverTo(DeviceEventRegistry& registry, const DeviceEvent& event) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard<std::mutex> g(registry.lock);
    for (const auto& entry : registry.observers) ids.push_back(entry.first);
  }
  for (uint64_t id : ids) {
    CDeviceEvents::Observer observer;
    {
      std::lock_guard<std::mutex> g(registry.lock);
      auto it = registry.observers.find(id);
      if (it == registry.observers.end()) continue;
      observer = it->second;
    }
    observer(event);
  }
}

}  // namespace

void CDeviceEvents::Emit(const DeviceEvent& event) {
  if (!post_ || std::this_thread::get_id() == owner_) {
    DeliverTo(*registry_, event);
    return;
  }
  // The registry travels with the job: it outlives a model destroyed before the job runs.
  post_([registry = registry_, event] { DeliverTo(*registry, event); });
}

}  // namespace kalven
