#pragma once
// The threads that listen on a product's two consumer-control interfaces (cable and
// receiver) for what the product reports by itself. Each link has its interface in the
// device's notification channel pair, guarded by that pair's lock of the link, and a
// thread that reads one report at a time and hands the report's first usage on.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>
#include <functional>
#include <string>
#include <thread>

#include "devices/device_model.h"
#include "platform/event.h"
#include "transport/command_channel.h"

namespace kalven {

// Bounds what a device that floods its interface with reports can cost: the same report
// again within kRepeatWindow is dropped before it is unpacked, and past kMaxReads reads in
// kWindow the reader pauses until the window is over (at most 1000 reads a second). Reports
// that differ are all handed on as long as the device stays under that rate. Reports of ids
// the interface does not take count as reads too, so a flood of those is held off alike.
class CReportFloodGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxReads = 100;
  static constexpr std::chrono::milliseconds kWindow{100};
  static constexpr std::chrono::milliseconds kRepeatWindow{50};

  // Whether a report just read goes on to be unpacked and handled.
  bool Admit(const uint8_t* report, size_t length, Clock::time_point now);
  // A report read and dropped for its id: it spends one of the window's reads.
  void PassOver(Clock::time_point now);
  // While the window's reads are spent: when reading may go on.
  std::optional<Clock::time_point> PauseUntil() const;

 private:
  // Whether the window still has a read left for this one (which it spends).
  bool CountRead(Clock::time_point now);

  std::vector<uint8_t> last_;
  Clock::time_point lastAt_{};
  Clock::time_point windowStart_{};
  int reads_ = 0;
};

// The usage a notification interface reports in `report`: the first usage of the interface's
// first input item, 0 when there is none. Only reports with that item's report id are notices;
// a collection may carry other input reports too (the headset's command replies share its
// notice collection), and those are no notice, whatever the item last held. The caller holds
// the interface's lock.
uint16_t NoticeUsage(CHidDevice& hid, const uint8_t* report, uint32_t length);

// One turn of a notification thread's read loop: waits for the next report on `hid` (never
// longer than `exit` stays unset) and passes it through `gate`. Handle: `report` holds `got`
// bytes to unpack. Again: nothing to handle (a failed read or a flood waited out). Stop: `exit`
// was set meanwhile.
enum class NoticeStep { Handle, Again, Stop };
NoticeStep ReadNoticeReport(CHidDevice& hid, CReportFloodGate& gate, CEvent& exit, uint8_t* report,
                            uint32_t capacity, uint32_t& got);

class CNotificationListener {
 public:
  // Called on the link's thread with the first usage of each report that has one; a flood is
  // thinned out first (CReportFloodGate).
  using UsageHandler = std::function<void(NotifyLink link, uint16_t usage)>;

  CNotificationListener(CCommandChannel& channels, UsageHandler handler);
  ~CNotificationListener();
  CNotificationListener(const CNotificationListener&) = delete;
  CNotificationListener& operator=(const CNotificationListener&) = delete;

  // Stops the link's thread and closes its interface, opens `path` and starts the thread.
  bool Open(NotifyLink link, const std::string& path);
  // Stops the thread first, then closes the interface; answers whether the thread ended
  // within its wait (false also when none ran).
  bool Close(NotifyLink link);
  bool IsOpen(NotifyLink link) const { return Link(link).open; }
  bool Running(NotifyLink link) const { return Link(link).thread.joinable(); }

 private:
  struct LinkThread {
    std::thread thread;
    CEvent exit{true};
    CEvent done{true};
    std::atomic<bool> open{false};
  };
  LinkThread& Link(NotifyLink link) { return link == NotifyLink::Cable ? cable_ : receiver_; }
  const LinkThread& Link(NotifyLink link) const { return link == NotifyLink::Cable ? cable_ : receiver_; }
  CHidDevice& Interface(NotifyLink link);
  std::mutex& Lock(NotifyLink link);
  void MarkOpen(NotifyLink link, bool open);
  void Loop(NotifyLink link);

  CCommandChannel& channels_;
  UsageHandler handler_;
  LinkThread cable_;
  LinkThread receiver_;
};

}  // namespace kalven
