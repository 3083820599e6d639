/*
 * Listens, one thread per link (cable and receiver), for what a device reports by itself and hands
 * each report's usage to a handler. Open joins any earlier thread, opens the interface under the
 * link's lock and starts Loop. Loop blocks in ReadNoticeReport, which runs every report through
 * the thread's own CReportFloodGate, then unpacks it under that same lock with NoticeUsage and
 * calls the handler outside the lock. Close sets the exit event and closes the interface under the
 * lock, which aborts the blocking read, then waits for done and joins.
 */
#include "devices/notification_listener.h"

#include <array>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/thread_name.h"
#include "platform/trace.h"

namespace kalven {
namespace {

using namespace std::chrono_literals;
constexpr auto kStopWait = 500ms;
constexpr auto kClosedPoll = 100ms;
constexpr auto kFailedReadPause = 250ms;

}  // namespace

bool CReportFloodGate::CountRead(Clock::time_point now) {
  // windowStart_ starts at the clock's epoch, so the first call always opens a fresh window.
  if (now - windowStart_ >= kWindow) {
    windowStart_ = now;
    reads_ = 0;
  }
  // The count keeps rising past kMaxReads, so the 101st read in a window returns false and leaves
  // reads_ at 101, which PauseUntil then sees.
  return ++reads_ <= kMaxReads;
}

void CReportFloodGate::PassOver(Clock::time_point now) { CountRead(now); }

bool CReportFloodGate::Admit(const uint8_t* report, size_t length, Clock::time_point now) {
  if (!CountRead(now)) return false;
  // Only admitted reports refresh last_ and lastAt_. A report repeated every 10 ms is admitted at
  // 0 ms, dropped at 10 to 40 ms, and admitted again at 50 ms, because 50 is not below
  // kRepeatWindow.
  if (length == last_.size() && std::memcmp(report, last_.data(), length) == 0 && now - lastAt_ < kRepeatWindow)
    return false;
  last_.assign(report, report + length);
  lastAt_ = now;
  return true;
}

std::optional<CReportFloodGate::Clock::time_point> CReportFloodGate::PauseUntil() const {
  // Gives a time only after a read beyond the limit, never merely because the limit was reached.
  if (reads_ <= kMaxReads) return std::nullopt;
  return windowStart_ + kWindow;
}

uint16_t NoticeUsage(CHidDevice& hid, const uint8_t* report, uint32_t length) {
  const std::vector<HidDataItem>& items = hid.InputDataItems();
  // The report id is checked before unpacking, so another report of the collection never
  // overwrites the notice item.
  if (items.empty() || length == 0 || report[0] != items.front().reportId) return 0;
  if (!hid.UnpackInputReport(report, length)) return 0;
  const HidDataItem& first = items.front();
  if (first.isButton) return first.usages.empty() ? 0 : first.usages.front();
  // A value item counts only while its raw value is nonzero, so a release report with 0 yields no
  // usage.
  return first.rawValue != 0 ? first.usage : 0;
}

NoticeStep ReadNoticeReport(CHidDevice& hid, CReportFloodGate& gate, CEvent& exit, uint8_t* report,
                            uint32_t capacity, uint32_t& got) {
  got = 0;
  // No time-out: closing the interface ends the wait. Each report the device sends comes back
  // here, whatever its id, so that the gate sees all of them.
  switch (hid.ReadNextReport(report, capacity, &got, CHidDevice::kInfinite)) {
    case CHidDevice::ReadResult::Report:
      if (gate.Admit(report, got, CReportFloodGate::Clock::now())) return NoticeStep::Handle;
      break;
    // A report of an id the interface does not take is not handed on, but it still spends a read
    // of the window.
    case CHidDevice::ReadResult::OtherReport:
      gate.PassOver(CReportFloodGate::Clock::now());
      break;
    case CHidDevice::ReadResult::TimedOut:
    case CHidDevice::ReadResult::Failed:
      // The 250 ms pause keeps a broken interface from spinning the thread, and it ends at once
      // when exit is set.
      return exit.Wait(kFailedReadPause) ? NoticeStep::Stop : NoticeStep::Again;
  }
  // After a read that spent the window, the thread sleeps until the window ends, unless exit is
  // set first.
  if (auto until = gate.PauseUntil(); until && exit.WaitUntil(*until)) return NoticeStep::Stop;
  return NoticeStep::Again;
}

CNotificationListener::CNotificationListener(CCommandChannel& channels, UsageHandler handler)
    : channels_(channels), handler_(std::move(handler)) {}

CNotificationListener::~CNotificationListener() {
  // Both links are closed so that no thread still uses channels_ or handler_ once the object is
  // gone.
  Close(NotifyLink::Cable);
  Close(NotifyLink::Receiver);
}

CHidDevice& CNotificationListener::Interface(NotifyLink link) {
  return link == NotifyLink::Cable ? channels_.WiredInterface() : channels_.ReceiverInterface();
}

std::mutex& CNotificationListener::Lock(NotifyLink link) {
  return link == NotifyLink::Cable ? channels_.IoLock() : channels_.SecondLock();
}

// The pair's open flag tells the cable interface is open, its receiver-mode flag the
// receiver interface (caller holds the link's lock).
void CNotificationListener::MarkOpen(NotifyLink link, bool open) {
  Link(link).open = open;
  // The open state is mirrored into the channel pair: the cable sets the pair's open flag, and the
  // receiver switches the link type between receiver and wired.
  if (link == NotifyLink::Cable) channels_.SetOpen(open);
  else channels_.SetLinkType(open ? kLinkReceiver : kLinkWired);
}

bool CNotificationListener::Open(NotifyLink link, const std::string& path) {
  // Any earlier thread is joined first, since assigning a new thread to a std::thread that is
  // still joinable would terminate the program.
  Close(link);
  bool opened = false;
  {
    std::lock_guard<std::mutex> g(Lock(link));
    opened = Interface(link).Open(path, true, true, true, false);
    MarkOpen(link, opened);
  }
  if (!opened) {
    TraceF("通知接口打开失败: %s", path.c_str());
    return false;
  }
  LinkThread& t = Link(link);
  // Close left exit set, so both events must be cleared before the new thread starts waiting on
  // them.
  t.exit.Reset();
  t.done.Reset();
  t.thread = std::thread(&CNotificationListener::Loop, this, link);
  return true;
}

bool CNotificationListener::Close(NotifyLink link) {
  LinkThread& t = Link(link);
  t.exit.Set();
  {
    // Closing aborts the reader's blocking read; the reader unpacks under this lock, so the
    // report tables are never released under its feet.
    std::lock_guard<std::mutex> g(Lock(link));
    Interface(link).Close();
    MarkOpen(link, false);
  }
  // No thread ever ran, or it was already joined, so there is nothing to wait for.
  if (!t.thread.joinable()) return false;
  const bool stopped = t.done.Wait(kStopWait);
  Trace(stopped ? "线程退出：：对象处于激发状态\n" : "线程退出：：对象处于非激发状态，超时\n");
  // Every wait of the loop ends on the exit event or the closed interface, so this join
  // does not hang.
  t.thread.join();
  return stopped;
}

void CNotificationListener::Loop(NotifyLink link) {
  SetThreadName("kv-notify");
  LinkThread& t = Link(link);
  CHidDevice& hid = Interface(link);
  std::array<uint8_t, 256> report{};
  CReportFloodGate gate;
  while (!t.exit.IsSet()) {
    // Close clears open before the thread sees exit, so the thread idles in 100 ms steps until the
    // exit event stops it.
    if (!t.open) {
      if (t.exit.Wait(kClosedPoll)) break;
      continue;
    }
    uint32_t got = 0;
    const NoticeStep step = ReadNoticeReport(hid, gate, t.exit, report.data(), static_cast<uint32_t>(report.size()), got);
    if (step == NoticeStep::Stop) break;
    if (step == NoticeStep::Again) continue;
    uint16_t usage = 0;
    {
      std::lock_guard<std::mutex> g(Lock(link));
      // Close may have closed the interface between the read and this lock, and then the report
      // tables must not be touched.
      if (t.exit.IsSet() || !hid.IsOpen()) break;
      usage = NoticeUsage(hid, report.data(), got);
    }
    // The handler runs without the link's lock held, so it cannot hold up Close or other users of
    // the channel.
    if (usage != 0 && handler_) handler_(link, usage);
  }
  Trace("MS 设备同步线程设定退出");
  // done is set last, so Close's wait reports success only once the loop has fully left.
  t.done.Set();
}

}  // namespace kalven
