/*
 * Runs one attached device's periodic work on a private thread. Attached arms the first read and
 * starts Run, which sleeps until the earliest armed job is due and hands it to RunJob; each job
 * arms itself again through Arm. Settings reads and link changes reach the owner through
 * PostGuarded. A posted job is dropped if the session was detached or destroyed after it was
 * posted, which is checked through the generation counter and the shared alive flag. lock_ guards
 * armed_, due_, stop_ and the frame handler. Detach must come before the channel closes.
 */
#include "devices/device_session.h"

#include <utility>

#include "platform/thread_name.h"
#include "platform/trace.h"

namespace kalven {

CDeviceSession::CDeviceSession(CKestrovaDeviceModel& model, PostToOwner post) : model_(model), post_(std::move(post)) {
  // The model's threads ask for a re-read when the device reported a change: the session runs it.
  model_.SetRefreshRequestSink([this](int /*timerId*/, int delayMs) { RequestRefresh(delayMs); });
}

CDeviceSession::~CDeviceSession() {
  // The sink is cleared first so no model thread can arm a refresh on a session that is being torn
  // down. Setting alive_ to false then turns every job already posted into a no-op, because each
  // one holds its own reference to the flag.
  model_.SetRefreshRequestSink({});
  alive_->store(false);
  Detach();
}

void CDeviceSession::SetLinkStateHandler(LinkStateHandler h) { linkHandler_ = std::move(h); }
void CDeviceSession::SetReadHandler(ReadHandler h) { readHandler_ = std::move(h); }
void CDeviceSession::SetFrameHandler(FrameHandler h) {
  std::lock_guard<std::mutex> g(lock_);
  frameHandler_ = std::move(h);
}

void CDeviceSession::Attached(bool viaReceiver, int delayMs) {
  // Detach ends any earlier thread and moves to a new generation, so a second attach never runs
  // two loops and jobs posted for the old attach are dropped.
  Detach();
  // On the cable the link already counts as up, so the attach read's SetLinkUp(true) posts
  // nothing. Through the receiver it starts down, so the first good answer is announced to the
  // owner.
  linkUp_.store(!viaReceiver);
  stillValid_ = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_ = false;
    ArmLocked(kAttachRead, delayMs);
  }
  running_.store(true);
  // The thread starts only after stop_ is cleared and the attach read is armed, so Run finds that
  // job on its first pass.
  thread_ = std::thread([this] { Run(); });
}

void CDeviceSession::Detach() {
  {
    std::lock_guard<std::mutex> g(lock_);
    // stop_ is set under the lock that Run holds when it tests the flag and waits, so the loop
    // cannot miss it between the test and the wait.
    stop_ = true;
    for (bool& a : armed_) a = false;
  }
  ++generation_;
  wake_.notify_all();
  // The join happens outside the lock, because Run takes lock_ again after every job; holding it
  // here would deadlock.
  if (thread_.joinable()) thread_.join();
  running_.store(false);
  streamInterval_.store(0);
}

void CDeviceSession::RequestRefresh(int delayMs) { Arm(kRefresh, delayMs); }

void CDeviceSession::ArmLocked(Job job, int ms) {
  // Arming a job that is already armed moves its deadline and never queues a second run. For
  // example, RequestRefresh(100) followed by RequestRefresh(500) gives a single refresh 500 ms
  // later.
  due_[job] = Clock::now() + std::chrono::milliseconds(ms);
  armed_[job] = true;
  if (job == kStream) streamInterval_.store(ms);
}

void CDeviceSession::Arm(Job job, int ms) {
  {
    std::lock_guard<std::mutex> g(lock_);
    // After a Detach nothing can be armed, so a late refresh request from a model thread cannot
    // restart work.
    if (stop_) return;
    ArmLocked(job, ms);
  }
  wake_.notify_all();
}

void CDeviceSession::Run() {
  SetThreadName("kv-session");
  std::unique_lock<std::mutex> g(lock_);
  while (!stop_) {
    // The earliest armed job; with none the thread sleeps until one is armed.
    int next = -1;
    for (int j = 0; j < kJobCount; ++j)
      if (armed_[j] && (next < 0 || due_[j] < due_[next])) next = j;
    if (next < 0) {
      wake_.wait(g);
      continue;
    }
    if (Clock::now() < due_[next]) {
      // A notify also wakes this wait, and the continue scans again and re-checks stop_, so a job
      // armed with an earlier deadline runs on time.
      wake_.wait_until(g, due_[next]);
      continue;
    }
    // The job is disarmed before it runs so that it can arm itself again. The lock is released
    // because Arm and the frame handler copy both take it.
    armed_[next] = false;
    g.unlock();
    RunJob(static_cast<Job>(next));
    g.lock();
  }
}

void CDeviceSession::SetLinkUp(bool up) {
  // The exchange reports the earlier value, so the owner is told only about a change.
  if (linkUp_.exchange(up) == up) return;
  PostGuarded([this, up] {
    if (linkHandler_) linkHandler_(up);
    model_.Emit(DeviceEventKind::Link, up ? 1 : 0);
  });
}

void CDeviceSession::PostGuarded(std::function<void()> fn) {
  if (!post_) return;
  const uint64_t generation = generation_.load();
  post_([this, alive = alive_, generation, fn = std::move(fn)] {
    if (!alive->load() || generation != generation_.load()) return;
    fn();
  });
}

// Runs on the owner's thread. An attach read syncs the model and then arms the stream, plus the
// power poll and link watch where they apply, but only if no Detach happened in between. A refresh
// read only re-reads the settings.
void CDeviceSession::ReadOnOwner(bool attachRead) {
  PostGuarded([this, attachRead] {
    CCommandChannel& channel = model_.Channel();
    if (!channel.IsOpen()) return;
    if (attachRead) {
      model_.SyncFromDevice();
      stillValid_ = false;
      {
        std::lock_guard<std::mutex> g(lock_);
        if (!stop_) {
          ArmLocked(kStream, channel.IsReceiverMode() ? kStreamReceiverMs : kStreamCableMs);
          if (model_.PowerFlag()) ArmLocked(kPowerPoll, kFirstPowerPollMs);
          if (channel.IsReceiverMode()) ArmLocked(kLinkWatch, kFirstLinkWatchMs);
        }
      }
      wake_.notify_all();
    } else {
      model_.RefreshFromDevice();
    }
    // The count rises only when the channel was still open when the posted job ran.
    ++readsDone_;
    if (readHandler_) readHandler_();
    model_.Emit(DeviceEventKind::Settings);
  });
}

void CDeviceSession::RunJob(Job job) {
  CCommandChannel& channel = model_.Channel();
  switch (job) {
    case kAttachRead:
      if (!channel.IsOpen()) return;
      if (channel.IsReceiverMode() && !model_.IsReceiverLinkUp()) {
        // The receiver is there but the product is off or out of range: hide it and look again.
        SetLinkUp(false);
        Arm(kAttachRead, kLinkRetryMs);
        return;
      }
      SetLinkUp(true);
      ReadOnOwner(true);
      break;
    case kStream: {
      model_.StreamLeds();
      FrameHandler frame;
      {
        std::lock_guard<std::mutex> g(lock_);
        // The handler is copied under the lock and called outside it, so SetFrameHandler on
        // another thread never swaps it in mid-call.
        frame = frameHandler_;
      }
      if (frame) frame();
      // The stream arms itself again only while the channel is open; once the channel closes,
      // streaming stops until the next attach.
      if (channel.IsOpen()) Arm(kStream, NextStreamInterval());
      break;
    }
    case kRefresh:
      ReadOnOwner(false);
      break;
    case kPowerPoll:
      model_.ReadPowerStatus();
      if (model_.PowerFlag() && channel.IsOpen()) Arm(kPowerPoll, kPowerPollMs);
      break;
    case kLinkWatch: {
      if (!channel.IsOpen() || !channel.IsReceiverMode()) return;
      const bool up = model_.IsReceiverLinkUp();
      const bool was = linkUp_.load();
      SetLinkUp(up);
      // When the link comes back, the power status is read again at once instead of waiting for
      // the next poll.
      if (up && !was) model_.ReadPowerStatus();
      Arm(kLinkWatch, kLinkWatchMs);
      break;
    }
    case kJobCount:
      break;
  }
}

// On the cable, a frame that differs from the last one restarts the still period and gives 16 ms.
// For example, with the frame unchanged since t0, calls before t0+500 ms give 16 and calls after
// that give 50. Through the receiver the interval is always 50.
int CDeviceSession::NextStreamInterval() {
  if (model_.Channel().IsReceiverMode()) return kStreamReceiverMs;
  std::vector<LedState> leds = model_.LedSnapshot();
  const Clock::time_point now = Clock::now();
  if (!stillValid_ || leds != streamedLeds_) {
    streamedLeds_ = std::move(leds);
    stillSince_ = now;
    stillValid_ = true;
    return kStreamCableMs;
  }
  return now - stillSince_ >= std::chrono::milliseconds(kStreamSettleMs) ? kStreamIdleMs : kStreamCableMs;
}

}  // namespace kalven
