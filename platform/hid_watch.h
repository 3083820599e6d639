#pragma once
// Tells a waiting thread that the HID root may have changed, instead of it looking every
// few milliseconds: the kernel's udev events for hidraw nodes on the real root, and inotify
// on the node folders (R/sys/class/hidraw, R/dev) of any root.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

struct udev;
struct udev_monitor;

namespace kalven {

class CEvent;

class CHidWatch {
 public:
  enum class WaitResult { Changed, TimedOut, Stopped };
  // A time-out that never ends the wait: only a change or the stop do.
  static constexpr std::chrono::milliseconds kNoTimeout = std::chrono::milliseconds::max();

  explicit CHidWatch(std::filesystem::path root);
  ~CHidWatch();
  CHidWatch(const CHidWatch&) = delete;
  CHidWatch& operator=(const CHidWatch&) = delete;

  // Whether some source of events is armed; without one the caller has to look by itself.
  bool Watching() const;
  // Whether the node folder itself is watched (it may not exist yet on a virtual root).
  bool FolderWatched() const { return folderWatch_ >= 0; }

  // Waits for a change, the stop event or the time-out (kNoTimeout: none). On Changed, `nodes` holds the names
  // ("hidraw3") of the nodes the events named, and `everything` is set when the events may
  // have been lost or named no node (a queue overflow, a folder made or removed).
  WaitResult Wait(CEvent& stop, std::chrono::milliseconds timeout, std::set<std::string>& nodes, bool& everything);

 private:
  void ArmFolderWatches();
  void DrainInotify(std::set<std::string>& nodes, bool& everything);
  void DrainUdev(std::set<std::string>& nodes, bool& everything);

  std::filesystem::path root_;
  int inotifyFd_ = -1;
  int folderWatch_ = -1;
  int devWatch_ = -1;
  int parentWatch_ = -1;
  ::udev* udev_ = nullptr;
  ::udev_monitor* monitor_ = nullptr;
  int monitorFd_ = -1;
};

}  // namespace kalven
