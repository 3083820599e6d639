#pragma once
// A waitable event for the stop and exit signals of worker threads: a worker
// waits on one with a bound, so that stopping it never needs a kill.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kalven {

class CEvent {
 public:
  explicit CEvent(bool manualReset = true) : manualReset_(manualReset) {}

  void Set() {
    {
      std::lock_guard<std::mutex> g(lock_);
      signalled_ = true;
    }
    if (manualReset_) changed_.notify_all(); else changed_.notify_one();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(lock_);
    signalled_ = false;
  }
  bool IsSet() {
    std::lock_guard<std::mutex> g(lock_);
    return signalled_;
  }
  // True when the event was signalled within the wait; consumes it when auto-reset.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(lock_);
    if (!changed_.wait_for(g, timeout, [this] { return signalled_; })) return false;
    if (!manualReset_) signalled_ = false;
    return true;
  }
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> g(lock_);
    if (!changed_.wait_until(g, deadline, [this] { return signalled_; })) return false;
    if (!manualReset_) signalled_ = false;
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
  bool manualReset_;
};

}  // namespace kalven
