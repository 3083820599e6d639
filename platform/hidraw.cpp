#include "platform/hidraw.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

namespace kalven {
namespace fs = std::filesystem;

namespace {

// Node attributes are small regular files. Anything else under the root (a FIFO, a device
// node, a socket) could block the scan thread forever, so it is never read; a file larger
// than the limit is refused rather than cut short.
bool ReadSmallFile(const fs::path& path, std::string& text, size_t limit = 65536) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[4096];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (text.size() + static_cast<size_t>(n) > limit) {
      ok = false;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (!ok) text.clear();
  return ok;
}

bool ReadHexFile(const fs::path& path, uint16_t& value) {
  std::string text;
  if (!ReadSmallFile(path, text, 64)) return false;
  try {
    size_t used = 0;
    unsigned long v = std::stoul(text, &used, 16);
    if (used == 0 || v > 0xFFFF) return false;
    value = static_cast<uint16_t>(v);
    return true;
  } catch (...) {
    return false;
  }
}

std::string UeventValue(const std::string& uevent, const std::string& key) {
  std::istringstream lines(uevent);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
  }
  return {};
}

int NodeNumber(const std::string& name) {
  if (name.compare(0, 6, "hidraw") != 0 || name.size() == 6 || name.size() > 12) return -1;
  int n = 0;
  for (size_t i = 6; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return -1;
    n = n * 10 + (name[i] - '0');
  }
  return n;
}

}  // namespace

std::vector<std::string> ListHidNodes(const fs::path& root) {
  std::vector<std::pair<int, std::string>> found;
  std::error_code ec;
  fs::directory_iterator it(root / "sys" / "class" / "hidraw", ec);
  if (ec) return {};
  for (const fs::directory_entry& entry : it) {
    std::string name = entry.path().filename().string();
    int n = NodeNumber(name);
    if (n >= 0) found.emplace_back(n, name);
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& f : found) names.push_back(std::move(f.second));
  return names;
}

bool ReadHidNode(const fs::path& root, const std::string& node, HidNodeInfo& info) {
  info = HidNodeInfo();
  info.node = node;
  fs::path dir = root / "sys" / "class" / "hidraw" / node;
  std::string uevent;
  if (!ReadSmallFile(dir / "device" / "uevent", uevent)) return false;

  // HID_ID=bbbb:vvvvvvvv:pppppppp
  std::string id = UeventValue(uevent, "HID_ID");
  unsigned bus = 0, vendor = 0, product = 0;
  if (std::sscanf(id.c_str(), "%x:%x:%x", &bus, &vendor, &product) != 3) return false;
  info.bus = static_cast<uint16_t>(bus);
  info.vendorId = static_cast<uint16_t>(vendor);
  info.productId = static_cast<uint16_t>(product);
  info.name = UeventValue(uevent, "HID_NAME");

  std::string descriptor;
  if (!ReadSmallFile(dir / "device" / "report_descriptor", descriptor, 65536)) return false;
  info.descriptor.assign(descriptor.begin(), descriptor.end());

  // The interface number sits on the USB interface above the HID device; a virtual root
  // keeps it beside the node. Failing both, HID_PHYS ends in "inputN".
  uint16_t number = 0;
  if (ReadHexFile(dir / "device" / ".." / "bInterfaceNumber", number) ||
      ReadHexFile(dir / "bInterfaceNumber", number)) {
    info.interfaceNumber = number;
  } else {
    std::string phys = UeventValue(uevent, "HID_PHYS");
    size_t at = phys.rfind("input");
    if (at != std::string::npos) {
      const char* digits = phys.c_str() + at + 5;
      info.interfaceNumber = static_cast<uint16_t>(std::strtoul(digits, nullptr, 10));
    }
  }
  uint16_t version = 0;
  if (ReadHexFile(dir / "device" / ".." / ".." / "bcdDevice", version) || ReadHexFile(dir / "bcdDevice", version))
    info.version = version;
  info.deviceFile = root / "dev" / node;
  return true;
}

bool HidNodePresent(const fs::path& deviceFile) {
  std::error_code ec;
  fs::path root = deviceFile.parent_path().parent_path();
  if (root.empty()) root = "/";
  return fs::exists(deviceFile, ec) && fs::exists(root / "sys" / "class" / "hidraw" / deviceFile.filename(), ec);
}

HidDeviceFile::HidDeviceFile() { abortFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

HidDeviceFile::~HidDeviceFile() {
  Close();
  if (abortFd_ >= 0) ::close(abortFd_);
}

bool HidDeviceFile::Open(const fs::path& file, bool read, bool write) {
  Close();
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  int fd = -1;
  bool isSocket = S_ISSOCK(st.st_mode);
  if (isSocket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& p = file.native();
    if (p.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
    fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      ::close(fd);
      return false;
    }
  } else if (S_ISCHR(st.st_mode)) {
    int mode = read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    fd = ::open(file.c_str(), mode | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
  } else {
    return false;
  }
  std::lock_guard<std::mutex> g(lock_);
  fd_ = fd;
  socket_ = isSocket;
  return true;
}

void HidDeviceFile::Close() {
  std::unique_lock<std::mutex> g(lock_);
  if (inFlight_ > 0) {
    Abort();
    idle_.wait(g, [this] { return inFlight_ == 0; });
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  uint64_t drained = 0;
  while (abortFd_ >= 0 && ::read(abortFd_, &drained, sizeof drained) > 0) {
  }
}

bool HidDeviceFile::IsOpen() const {
  std::lock_guard<std::mutex> g(lock_);
  return fd_ >= 0;
}

bool HidDeviceFile::TransferInFlight() const {
  std::lock_guard<std::mutex> g(lock_);
  return inFlight_ > 0;
}

void HidDeviceFile::SetInputFilter(std::vector<uint8_t> reportIds, bool numbered) {
  std::lock_guard<std::mutex> g(lock_);
  acceptedIds_ = std::move(reportIds);
  numbered_ = numbered;
}

void HidDeviceFile::Abort() {
  uint64_t one = 1;
  if (abortFd_ >= 0) (void)!::write(abortFd_, &one, sizeof one);
}

bool HidDeviceFile::Enter() {
  std::lock_guard<std::mutex> g(lock_);
  if (fd_ < 0) return false;
  ++inFlight_;
  return true;
}

void HidDeviceFile::Leave() {
  std::lock_guard<std::mutex> g(lock_);
  if (--inFlight_ == 0) idle_.notify_all();
}

// Waits until the file is ready for `events`, the abort event fires or the time runs out.
// Returns 1 ready, 0 timed out, -1 failed, -2 aborted.
int HidDeviceFile::WaitReady(short events, int timeoutMs, std::chrono::steady_clock::time_point start) {
  for (;;) {
    int wait = -1;
    if (timeoutMs >= 0) {
      auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      wait = spent >= timeoutMs ? 0 : static_cast<int>(timeoutMs - spent);
    }
    pollfd fds[2] = {{abortFd_, POLLIN, 0}, {fd_, events, 0}};
    int n = ::poll(fds, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[0].revents & POLLIN) return -2;
    if (n == 0) return 0;
    if (fds[1].revents & events) return 1;
    if (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) return -1;
  }
}

bool HidDeviceFile::PauseUnlessAborted(std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    pollfd fd = {abortFd_, POLLIN, 0};
    const int n = ::poll(&fd, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count()));
    if (n < 0 && errno != EINTR) return false;
    if (n > 0 && (fd.revents & POLLIN)) return true;
  }
}

HidDeviceFile::IoResult HidDeviceFile::Read(uint8_t* buffer, size_t capacity, size_t& got, int timeoutMs,
                                            bool endOnOtherReport) {
  got = 0;
  if (!Enter()) return IoResult::Failed;
  const auto start = std::chrono::steady_clock::now();
  IoResult result = IoResult::Failed;
  std::vector<uint8_t> ids;
  bool numbered;
  {
    std::lock_guard<std::mutex> g(lock_);
    ids = acceptedIds_;
    numbered = numbered_;
  }
  // The kernel never hands out more than 16 KiB in one report.
  uint8_t report[16385];
  int passed = 0;
  std::chrono::steady_clock::time_point firstPass;
  bool passedOver = false;  // the pass before dropped a report of another id
  for (bool first = true;; first = false) {
    // A node that is always readable makes every wait below return at once, so the time-out
    // is checked here too. Past it, a read goes on only to drop queued reports of other ids
    // before one the collection takes (so a zero time-out still drains the queue), and no
    // more of them than the kernel queues.
    const bool dropping = passedOver && passed <= kFreePasses;
    if (!first && !dropping && timeoutMs >= 0 &&
        std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(timeoutMs)) {
      result = IoResult::TimedOut;
      break;
    }
    int ready = WaitReady(POLLIN, timeoutMs, start);
    if (ready == 0) { result = IoResult::TimedOut; break; }
    if (ready == -2) { result = IoResult::Aborted; break; }
    if (ready < 0) { result = IoResult::Failed; break; }
    // Unnumbered reports from the kernel arrive without an id: make room for a 0 in front.
    const size_t shift = (!socket_ && !numbered) ? 1 : 0;
    ssize_t n = socket_ ? ::recv(fd_, report, sizeof report - 1, 0) : ::read(fd_, report + shift, sizeof report - 1);
    passedOver = false;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      result = IoResult::Failed;
      break;
    }
    if (n == 0) { result = IoResult::Failed; break; }  // the device went away
    size_t length = static_cast<size_t>(n) + shift;
    if (shift) report[0] = 0;
    if (numbered && std::find(ids.begin(), ids.end(), report[0]) == ids.end()) {
      if (endOnOtherReport) {
        result = IoResult::OtherReport;
        break;
      }
      // Past a full kernel queue's worth, reports passed over are taken at most one a
      // millisecond: a node that sends nothing else as fast as it can (one that is always
      // readable) would otherwise keep this thread spinning for the whole time-out.
      passedOver = true;
      const auto now = std::chrono::steady_clock::now();
      if (passed++ == 0) firstPass = now;
      if (passed > kFreePasses) {
        auto resumeAt = firstPass + std::chrono::milliseconds(passed - kFreePasses);
        if (timeoutMs >= 0) resumeAt = std::min(resumeAt, start + std::chrono::milliseconds(timeoutMs));
        if (resumeAt > now && PauseUnlessAborted(resumeAt)) {
          result = IoResult::Aborted;
          break;
        }
      }
      continue;
    }
    got = std::min(length, capacity);
    std::memcpy(buffer, report, got);
    result = IoResult::Done;
    break;
  }
  Leave();
  return result;
}

HidDeviceFile::IoResult HidDeviceFile::Write(const uint8_t* buffer, size_t length, size_t& written, int timeoutMs) {
  written = 0;
  if (!Enter()) return IoResult::Failed;
  const auto start = std::chrono::steady_clock::now();
  IoResult result = IoResult::Failed;
  for (;;) {
    int ready = WaitReady(POLLOUT, timeoutMs, start);
    if (ready == 0) { result = IoResult::TimedOut; break; }
    if (ready == -2) { result = IoResult::Aborted; break; }
    if (ready < 0) { result = IoResult::Failed; break; }
    ssize_t n = socket_ ? ::send(fd_, buffer, length, MSG_NOSIGNAL) : ::write(fd_, buffer, length);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      result = IoResult::Failed;
      break;
    }
    written = static_cast<size_t>(n);
    result = IoResult::Done;
    break;
  }
  Leave();
  return result;
}

}  // namespace kalven
