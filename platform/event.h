#pragma once
// A waitable event for the stop and exit signals of worker threads: a worker
// waits on one with a bound, so that stopping it never needs a kill.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include <sys/eventfd.h>
#include <unistd.h>

namespace kalven {

class CEvent {
 public:
  explicit CEvent(bool manualReset = true) : manualReset_(manualReset) {}
  ~CEvent() {
    if (fd_ >= 0) ::close(fd_);
  }
  CEvent(const CEvent&) = delete;
  CEvent& operator=(const CEvent&) = delete;

  void Set() {
    {
      std::lock_guard<std::mutex> g(lock_);
      signalled_ = true;
      Poke();
    }
    if (manualReset_) changed_.notify_all(); else changed_.notify_one();
  }
  void Reset() {
    std::lock_guard<std::mutex> g(lock_);
    signalled_ = false;
    Drain();
  }
  bool IsSet() {
    std::lock_guard<std::mutex> g(lock_);
    return signalled_;
  }
  // True when the event was signalled within the wait; consumes it when auto-reset.
  bool Wait(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> g(lock_);
    if (!changed_.wait_for(g, timeout, [this] { return signalled_; })) return false;
    if (!manualReset_) {
      signalled_ = false;
      Drain();
    }
    return true;
  }
  bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> g(lock_);
    if (!changed_.wait_until(g, deadline, [this] { return signalled_; })) return false;
    if (!manualReset_) {
      signalled_ = false;
      Drain();
    }
    return true;
  }

  // A descriptor that is readable while the event is set, so a thread that waits in poll()
  // on other descriptors can end on this event too. Made on first use; -1 when it cannot be.
  int PollFd() {
    std::lock_guard<std::mutex> g(lock_);
    if (fd_ < 0) {
      fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (signalled_) Poke();
    }
    return fd_;
  }

 private:
  void Poke() {
    if (fd_ < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
  }
  void Drain() {
    if (fd_ < 0) return;
    uint64_t count = 0;
    [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
  }

  std::mutex lock_;
  std::condition_variable changed_;
  bool signalled_ = false;
  bool manualReset_;
  int fd_ = -1;
};

}  // namespace kalven
