/*
 * Emulates hidraw devices inside a directory tree. Each node is a listening Unix sequenced-packet
 * socket at dev/hidrawN, plus a folder at sys/class/hidraw/hidrawN holding its uevent, report
 * descriptor, interface number and bcdDevice. A node's serving thread accepts host connections and
 * hands every received message to its handler as an output report, while SendInputReport
 * broadcasts to every connection. The root picks the lowest free number, publishes each folder by
 * rename, and on destruction removes its nodes and any temporary root.
 */
#include "sim/virtual_hid_root.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace kalven::sim {
namespace fs = std::filesystem;

namespace {

// Truncates any existing file; the result is the stream state after the write, so a failed open or
// write gives false.
bool WriteFile(const fs::path& path, const void* data, size_t length) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
  return static_cast<bool>(out);
}

bool WriteText(const fs::path& path, const std::string& text) { return WriteFile(path, text.data(), text.size()); }

// Lowercase hex zero-padded to the given width, e.g. Hex(0x12, 4) is "0012".
std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*x", digits, value);
  return buffer;
}

}  // namespace

VirtualHidNode::VirtualHidNode(std::string name, fs::path deviceFile, fs::path sysDir, VirtualNodeSpec spec,
                               OutputReportHandler handler)
    : name_(std::move(name)), deviceFile_(std::move(deviceFile)), sysDir_(std::move(sysDir)),
      spec_(std::move(spec)), handler_(std::move(handler)) {}

VirtualHidNode::~VirtualHidNode() { Stop(); }

// Fails when the path and its terminating NUL do not fit in sun_path. A stale file at the path is
// unlinked first, since bind fails on an existing one. The sequenced-packet type keeps message
// boundaries, so each recv in Serve is one report.
bool VirtualHidNode::Start() {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& p = deviceFile_.native();
  if (p.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, p.c_str(), p.size() + 1);
  listenFd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) return false;
  ::unlink(p.c_str());
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  // Stop writes to this eventfd to wake the poll in Serve; the serving thread starts only once the
  // socket listens.
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  server_ = std::thread([this] { Serve(); });
  return true;
}

// removed_ makes repeat calls do nothing. The thread is joined before any descriptor is closed, so
// Serve never polls a closed one; this must not run on the serving thread, which it joins.
void VirtualHidNode::Stop() {
  if (removed_.exchange(true)) return;
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    (void)!::write(wakeFd_, &one, sizeof one);
  }
  if (server_.joinable()) server_.join();
  {
    std::lock_guard<std::mutex> g(lock_);
    for (int fd : connections_) ::close(fd);
    connections_.clear();
  }
  if (listenFd_ >= 0) ::close(listenFd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  listenFd_ = wakeFd_ = -1;
  ::unlink(deviceFile_.c_str());
}

// The poll set is rebuilt each round from connections_, since accepting and closing change it:
// index 0 is the wake fd, index 1 the listener, the rest are hosts.
void VirtualHidNode::Serve() {
  std::vector<uint8_t> message(16384);
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({wakeFd_, POLLIN, 0});
    fds.push_back({listenFd_, POLLIN, 0});
    {
      std::lock_guard<std::mutex> g(lock_);
      for (int fd : connections_) fds.push_back({fd, POLLIN, 0});
    }
    int n = ::poll(fds.data(), fds.size(), -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Any event on the wake fd ends the thread, even with reports still pending.
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        // A 1 MiB send buffer lets input reports pile up for a slow host, since sends never block.
        int buffer = 1 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        std::lock_guard<std::mutex> g(lock_);
        connections_.push_back(fd);
        connectionsChanged_.notify_all();
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      if (!fds[i].revents) continue;
      // On this socket type recv cuts a message longer than the 16384-byte buffer.
      ssize_t got = ::recv(fds[i].fd, message.data(), message.size(), 0);
      if (got > 0) {
        // The handler runs without lock_ held, so it can call SendInputReport on this node.
        if (handler_) handler_(*this, message.data(), static_cast<size_t>(got));
        continue;
      }
      // Zero bytes, or any other error, means the host is gone: its descriptor is closed and
      // dropped.
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // The host closed its end.
      std::lock_guard<std::mutex> g(lock_);
      auto it = std::find(connections_.begin(), connections_.end(), fds[i].fd);
      if (it != connections_.end()) {
        ::close(*it);
        connections_.erase(it);
      }
    }
  }
}

// Non-blocking, with failures ignored: a full or closed host connection loses the report instead
// of stalling the caller, and MSG_NOSIGNAL avoids SIGPIPE.
void VirtualHidNode::SendInputReport(const uint8_t* report, size_t length) {
  std::lock_guard<std::mutex> g(lock_);
  for (int fd : connections_) (void)::send(fd, report, length, MSG_DONTWAIT | MSG_NOSIGNAL);
}

size_t VirtualHidNode::ConnectionCount() const {
  std::lock_guard<std::mutex> g(lock_);
  return connections_.size();
}

// Woken on each accept; false when fewer than count hosts are connected once timeoutMs has passed.
bool VirtualHidNode::WaitForConnections(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> g(lock_);
  return connectionsChanged_.wait_for(g, std::chrono::milliseconds(timeoutMs),
                                      [&] { return connections_.size() >= count; });
}

// An empty path creates a fresh directory under /tmp that the destructor deletes. valid_ stays
// false unless both trees exist, and AddNode then refuses every node.
VirtualHidRoot::VirtualHidRoot(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  if (root_.empty()) {
    char pattern[] = "/tmp/kvhid-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    root_ = pattern;
    temporary_ = true;
  }
  fs::create_directories(root_ / "sys" / "class" / "hidraw", ec);
  if (ec) return;
  fs::create_directories(root_ / "dev", ec);
  valid_ = !ec;
}

VirtualHidRoot::~VirtualHidRoot() {
  // Works on a snapshot from Nodes, since RemoveNode edits nodes_.
  for (auto& node : Nodes()) RemoveNode(node);
  if (temporary_) {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

// Example: with used_ {true, false, true} the new node is hidraw1, and with none free the number
// is used_.size(). The socket is started before the folder exists, so a scanner that finds the
// folder can connect at once.
std::shared_ptr<VirtualHidNode> VirtualHidRoot::AddNode(const VirtualNodeSpec& spec, OutputReportHandler handler) {
  if (!valid_) return nullptr;
  std::lock_guard<std::mutex> g(lock_);
  size_t number = 0;
  while (number < used_.size() && used_[number]) ++number;
  std::string name = "hidraw" + std::to_string(number);
  fs::path classDir = root_ / "sys" / "class" / "hidraw";
  fs::path sysDir = classDir / name;
  std::shared_ptr<VirtualHidNode> node(
      new VirtualHidNode(name, root_ / "dev" / name, sysDir, spec, std::move(handler)));
  if (!node->Start()) return nullptr;

  // Build the node's folder aside, then rename it into place so a scanner never sees half of it.
  std::error_code ec;
  // The staging name starts with a dot, and only the rename makes the node visible.
  fs::path staging = classDir / ("." + name + ".new");
  fs::remove_all(staging, ec);
  fs::create_directories(staging / "device", ec);
  std::string uevent = "HID_ID=" + Hex(spec.bus, 4) + ":" + Hex(spec.vendorId, 8) + ":" + Hex(spec.productId, 8) +
                       "\nHID_NAME=" + spec.name + "\nHID_PHYS=virtual/input" + std::to_string(spec.interfaceNumber) +
                       "\n";
  bool ok = !ec && WriteText(staging / "device" / "uevent", uevent) &&
            WriteFile(staging / "device" / "report_descriptor", spec.descriptor.data(), spec.descriptor.size()) &&
            WriteText(staging / "bInterfaceNumber", Hex(spec.interfaceNumber, 2) + "\n") &&
            WriteText(staging / "bcdDevice", Hex(spec.version, 4) + "\n");
  if (ok) fs::rename(staging, sysDir, ec);
  // On failure the number is not marked used, and stopping the node unlinks its socket file.
  if (!ok || ec) {
    fs::remove_all(staging, ec);
    node->Stop();
    return nullptr;
  }
  if (number >= used_.size()) used_.resize(number + 1, false);
  used_[number] = true;
  nodes_.push_back(node);
  return node;
}

// Unknown nodes are ignored, and the number is read after the six-letter "hidraw" prefix. The
// folder goes before Stop so scanners stop finding it; Stop joins the serving thread, so this must
// not run on that thread.
void VirtualHidRoot::RemoveNode(const std::shared_ptr<VirtualHidNode>& node) {
  if (!node) return;
  {
    std::lock_guard<std::mutex> g(lock_);
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    if (it == nodes_.end()) return;
    nodes_.erase(it);
    size_t number = std::stoul(node->Name().substr(6));
    if (number < used_.size()) used_[number] = false;
  }
  std::error_code ec;
  fs::remove_all(node->sysDir_, ec);
  node->Stop();
}

std::vector<std::shared_ptr<VirtualHidNode>> VirtualHidRoot::Nodes() const {
  std::lock_guard<std::mutex> g(lock_);
  return nodes_;
}

}  // namespace kalven::sim
