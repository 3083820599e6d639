#include "platform/hid_watch.h"

#include <libudev.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/event.h"
#include "platform/trace.h"

namespace kalven {
namespace {

constexpr uint32_t kNodeEvents = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB;
constexpr uint32_t kFolderEvents = kNodeEvents | IN_DELETE_SELF | IN_MOVE_SELF;

// The wait of a caller whose events cannot be polled for.
constexpr std::chrono::milliseconds kUnwatchedWait{100};

bool IsHidrawName(const char* name) { return std::strncmp(name, "hidraw", 6) == 0; }

}  // namespace

CHidWatch::CHidWatch(std::filesystem::path root) : root_(std::move(root)) {
  inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotifyFd_ < 0) TraceF("inotify is not available (%s): the HID root is looked at on a timer", std::strerror(errno));
  else ArmFolderWatches();

  // Only the kernel's own root has udev events; a virtual root is followed through inotify.
  std::error_code ec;
  if (std::filesystem::equivalent(root_, "/", ec)) {
    udev_ = ::udev_new();
    if (udev_) monitor_ = ::udev_monitor_new_from_netlink(udev_, "udev");
    if (monitor_ && ::udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) >= 0 &&
        ::udev_monitor_enable_receiving(monitor_) >= 0) {
      monitorFd_ = ::udev_monitor_get_fd(monitor_);
    } else {
      Trace("the udev monitor for hidraw nodes did not start");
    }
  }
}

CHidWatch::~CHidWatch() {
  if (monitor_) ::udev_monitor_unref(monitor_);
  if (udev_) ::udev_unref(udev_);
  if (inotifyFd_ >= 0) ::close(inotifyFd_);
}

bool CHidWatch::Watching() const { return monitorFd_ >= 0 || folderWatch_ >= 0 || parentWatch_ >= 0; }

void CHidWatch::ArmFolderWatches() {
  if (inotifyFd_ < 0) return;
  const std::filesystem::path folder = root_ / "sys" / "class" / "hidraw";
  if (folderWatch_ < 0) folderWatch_ = ::inotify_add_watch(inotifyFd_, folder.c_str(), kFolderEvents);
  if (devWatch_ < 0) devWatch_ = ::inotify_add_watch(inotifyFd_, (root_ / "dev").c_str(), kNodeEvents);
  if (parentWatch_ >= 0) {
    ::inotify_rm_watch(inotifyFd_, parentWatch_);
    parentWatch_ = -1;
  }
  if (folderWatch_ >= 0 && devWatch_ >= 0) return;
  // Until both folders exist, the deepest folder of the way there tells when the next is made.
  std::filesystem::path way = folderWatch_ < 0 ? folder.parent_path() : root_;
  for (;;) {
    parentWatch_ = ::inotify_add_watch(inotifyFd_, way.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    if (parentWatch_ >= 0 || way == root_ || !way.has_parent_path() || way == way.parent_path()) break;
    way = way.parent_path();
  }
}

CHidWatch::WaitResult CHidWatch::Wait(CEvent& stop, std::chrono::milliseconds timeout, std::set<std::string>& nodes,
                                      bool& everything) {
  nodes.clear();
  everything = false;
  pollfd fds[3];
  nfds_t count = 0;
  fds[count++] = {stop.PollFd(), POLLIN, 0};
  const nfds_t inotifyAt = count;
  if (inotifyFd_ >= 0) fds[count++] = {inotifyFd_, POLLIN, 0};
  const nfds_t udevAt = count;
  if (monitorFd_ >= 0) fds[count++] = {monitorFd_, POLLIN, 0};
  // Without poll the sources cannot be heard: the caller's next pass has to look by itself, so
  // the wait is the stop event's own and never endless.
  const auto unheard = timeout == kNoTimeout ? kUnwatchedWait : timeout;
  if (fds[0].fd < 0) return stop.Wait(unheard) ? WaitResult::Stopped : WaitResult::TimedOut;

  const int ms = timeout == kNoTimeout ? -1
                 : static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
  int ready = ::poll(fds, count, ms);
  if (ready < 0 && errno != EINTR) return stop.Wait(unheard) ? WaitResult::Stopped : WaitResult::TimedOut;
  if (stop.IsSet()) return WaitResult::Stopped;
  if (ready <= 0) return WaitResult::TimedOut;
  if (inotifyAt < count && inotifyAt != udevAt && (fds[inotifyAt].revents & POLLIN)) DrainInotify(nodes, everything);
  if (udevAt < count && (fds[udevAt].revents & POLLIN)) DrainUdev(nodes, everything);
  if (nodes.empty() && !everything) return WaitResult::TimedOut;
  return WaitResult::Changed;
}

void CHidWatch::DrainInotify(std::set<std::string>& nodes, bool& everything) {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->mask & IN_Q_OVERFLOW) {
        everything = true;
      } else if (e->wd == parentWatch_) {
        // A folder on the way to the node folders was made: watch deeper.
        everything = true;
      } else if (e->mask & IN_IGNORED) {
        // The end of a watch this class removed or lost: only a watched folder's own matters.
        if (e->wd == folderWatch_ || e->wd == devWatch_) {
          if (e->wd == folderWatch_) folderWatch_ = -1;
          if (e->wd == devWatch_) devWatch_ = -1;
          everything = true;
        }
      } else if (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The watched folder went: watch for it to come back.
        if (e->wd == folderWatch_) folderWatch_ = -1;
        if (e->wd == devWatch_) devWatch_ = -1;
        everything = true;
      } else if (e->len > 0 && IsHidrawName(e->name)) {
        nodes.insert(e->name);
      }
    }
  }
  if (everything) ArmFolderWatches();
}

void CHidWatch::DrainUdev(std::set<std::string>& nodes, bool& everything) {
  while (udev_device* d = ::udev_monitor_receive_device(monitor_)) {
    const char* name = ::udev_device_get_sysname(d);
    if (name && IsHidrawName(name)) nodes.insert(name);
    else everything = true;
    ::udev_device_unref(d);
  }
}

}  // namespace kalven
