#pragma once
// The server side of a virtual HID root: a folder laid out like the kernel's
// sys/class/hidraw and dev, whose device files are SOCK_SEQPACKET sockets served here.
// Every connection receives every input report; each message from a connection is one
// output report, byte 0 the report id.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kalven::sim {

struct VirtualNodeSpec {
  uint16_t bus = 3;  // USB
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0x0100;  // bcdDevice
  uint16_t interfaceNumber = 0;
  std::string name;
  std::vector<uint8_t> descriptor;
};

class VirtualHidNode;
// Called on the node's serving thread for every output report a host sends.
using OutputReportHandler = std::function<void(VirtualHidNode& node, const uint8_t* report, size_t length)>;

class VirtualHidNode {
 public:
  ~VirtualHidNode();
  VirtualHidNode(const VirtualHidNode&) = delete;
  VirtualHidNode& operator=(const VirtualHidNode&) = delete;

  const std::string& Name() const { return name_; }
  const std::filesystem::path& DeviceFile() const { return deviceFile_; }
  const VirtualNodeSpec& Spec() const { return spec_; }

  // Sends one input report to every connected host; a host that does not read loses
  // reports once its queue is full, as with the kernel's report buffer.
  void SendInputReport(const uint8_t* report, size_t length);
  void SendInputReport(const std::vector<uint8_t>& report) { SendInputReport(report.data(), report.size()); }
  size_t ConnectionCount() const;
  // Waits until the node has accepted at least count host connections.
  bool WaitForConnections(size_t count, int timeoutMs) const;
  bool Removed() const { return removed_; }

 private:
  friend class VirtualHidRoot;
  VirtualHidNode(std::string name, std::filesystem::path deviceFile, std::filesystem::path sysDir,
                 VirtualNodeSpec spec, OutputReportHandler handler);
  bool Start();
  void Stop();
  void Serve();

  std::string name_;
  std::filesystem::path deviceFile_;
  std::filesystem::path sysDir_;
  VirtualNodeSpec spec_;
  OutputReportHandler handler_;
  int listenFd_ = -1;
  int wakeFd_ = -1;
  mutable std::mutex lock_;
  mutable std::condition_variable connectionsChanged_;
  std::vector<int> connections_;
  std::thread server_;
  std::atomic<bool> removed_{false};
};

class VirtualHidRoot {
 public:
  // Uses (and creates) the folder; with an empty path a temporary folder is made and
  // removed again on destruction. Socket paths must stay short, so keep the root near /.
  explicit VirtualHidRoot(std::filesystem::path root = {});
  ~VirtualHidRoot();
  VirtualHidRoot(const VirtualHidRoot&) = delete;
  VirtualHidRoot& operator=(const VirtualHidRoot&) = delete;

  bool Valid() const { return valid_; }
  const std::filesystem::path& Path() const { return root_; }

  // Plugs a node in: the socket is listening before the node's folder appears, and the
  // folder appears in one rename. Null on failure.
  std::shared_ptr<VirtualHidNode> AddNode(const VirtualNodeSpec& spec, OutputReportHandler handler);
  // Unplugs: the folder disappears, every connection is closed, the socket is removed.
  void RemoveNode(const std::shared_ptr<VirtualHidNode>& node);
  std::vector<std::shared_ptr<VirtualHidNode>> Nodes() const;

 private:
  std::filesystem::path root_;
  bool temporary_ = false;
  bool valid_ = false;
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<VirtualHidNode>> nodes_;
  std::vector<bool> used_;  // hidraw numbers in use
};

}  // namespace kalven::sim
