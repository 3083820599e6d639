#pragma once
// The life of one attached device below the user interface: the read after attach, the LED
// stream, the power poll, the receiver's link supervision and the re-reads the device asks
// for, each on its period, on a thread of the session's own. Exchanges that only send or read
// the device (stream, power block, link query) run on that thread; the reads that fill the
// model's settings run on the owner's thread, which the model's readers live on, and the
// owner is told what changed through posted jobs. Nothing here waits on the owner.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/device_model.h"

namespace kalven {

inline constexpr int kAttachReadDelayMs = 500;
// After a move to the receiver the product needs longer before it answers over the radio.
inline constexpr int kReceiverAttachReadDelayMs = 2000;
// The stream runs once per system tick on the cable, slower through the receiver.
inline constexpr int kStreamCableMs = 16;
inline constexpr int kStreamReceiverMs = 50;
// A frame that held still this long (a steady effect, a reactive one between key presses)
// slows the cable stream to kStreamIdleMs: it still runs, so a change is sent within that
// time and the device model can repeat the held frame, but it no longer wakes every tick.
inline constexpr int kStreamSettleMs = 500;
inline constexpr int kStreamIdleMs = 50;
inline constexpr int kFirstPowerPollMs = 50;
inline constexpr int kPowerPollMs = 5000;
inline constexpr int kFirstLinkWatchMs = 2000;
inline constexpr int kLinkWatchMs = 3000;
inline constexpr int kLinkRetryMs = 3000;

class CDeviceSession {
 public:
  // Hands a job to the owner's thread; never waited for.
  using PostToOwner = std::function<void(std::function<void()>)>;
  // On the owner's thread: the product answers over its link (true) or no longer (false).
  using LinkStateHandler = std::function<void(bool linkUp)>;
  // On the owner's thread, after the settings were read from the device (attach or re-read).
  using ReadHandler = std::function<void()>;
  // On the session's thread, after each LED frame went to the device: keep it short.
  using FrameHandler = std::function<void()>;

  CDeviceSession(CKestrovaDeviceModel& model, PostToOwner post);
  ~CDeviceSession();
  CDeviceSession(const CDeviceSession&) = delete;
  CDeviceSession& operator=(const CDeviceSession&) = delete;

  void SetLinkStateHandler(LinkStateHandler h);
  void SetReadHandler(ReadHandler h);
  void SetFrameHandler(FrameHandler h);

  // The command channel is open: the read after attach comes after `delayMs`. On the cable the
  // product counts as answering at once; through the receiver once it answers the link query.
  void Attached(bool viaReceiver, int delayMs);
  // The channel is about to close or move: every timer ends and the thread stops before this
  // returns, so nothing talks to the device any more.
  void Detach();
  // A re-read of the device's settings after `delayMs` (any thread).
  void RequestRefresh(int delayMs);

  bool Active() const { return running_.load(); }
  // The product answers over its link, as the owner was last told.
  bool LinkUp() const { return linkUp_.load(); }
  // Reads after attach and re-reads done since the session was made.
  int ReadsDone() const { return readsDone_.load(); }
  // The period the stream was last armed with (ms), 0 while it is not armed.
  int StreamInterval() const { return streamInterval_.load(); }

 private:
  using Clock = std::chrono::steady_clock;
  enum Job : int { kAttachRead, kStream, kRefresh, kPowerPoll, kLinkWatch, kJobCount };

  void Run();
  void RunJob(Job job);
  // Arms `job` `ms` from now; the lock is held by the caller.
  void ArmLocked(Job job, int ms);
  void Arm(Job job, int ms);
  void SetLinkUp(bool up);
  // Runs fn on the owner's thread unless the session was detached or destroyed meanwhile.
  void PostGuarded(std::function<void()> fn);
  void ReadOnOwner(bool attachRead);
  int NextStreamInterval();

  CKestrovaDeviceModel& model_;
  PostToOwner post_;
  LinkStateHandler linkHandler_;
  ReadHandler readHandler_;
  FrameHandler frameHandler_;

  std::mutex lock_;
  std::condition_variable wake_;
  Clock::time_point due_[kJobCount];
  bool armed_[kJobCount] = {};
  bool stop_ = false;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> linkUp_{false};
  std::atomic<int> readsDone_{0};
  std::atomic<int> streamInterval_{0};
  // Posted jobs carry the generation they were posted in; a detach starts a new one.
  std::atomic<uint64_t> generation_{0};
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  // The LEDs as the stream last saw them, and since when they have not changed.
  std::vector<LedState> streamedLeds_;
  Clock::time_point stillSince_{};
  std::atomic<bool> stillValid_{false};
};

}  // namespace kalven
