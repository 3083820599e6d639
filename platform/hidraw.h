#pragma once
// The Linux side of HID access: hidraw nodes found through sysfs (or a virtual HID root
// served by a program), and one opened device file with transfers bounded by a time-out
// and abortable from another thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kalven {

struct HidNodeInfo {
  std::string node;                  // "hidraw3"
  std::filesystem::path deviceFile;  // R/dev/hidraw3
  uint16_t bus = 0;
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t version = 0;  // bcdDevice
  uint16_t interfaceNumber = 0;
  std::string name;
  std::vector<uint8_t> descriptor;
};

// Names of the hidraw nodes under R/sys/class/hidraw, in numeric order.
std::vector<std::string> ListHidNodes(const std::filesystem::path& root);

// Reads what the HID layer needs of one node; false when the node is gone or unreadable.
bool ReadHidNode(const std::filesystem::path& root, const std::string& node, HidNodeInfo& info);

// Whether R/dev/hidrawN still exists together with its R/sys/class/hidraw/hidrawN folder
// (a virtual root removes the folder first when a device goes away).
bool HidNodePresent(const std::filesystem::path& deviceFile);

// One opened hidraw character device or virtual-root socket.
class HidDeviceFile {
 public:
  // OtherReport: a report of an id the filter does not take was read and dropped (only when
  // the caller asked to hear of those).
  enum class IoResult { Done, TimedOut, Aborted, Failed, OtherReport };
  static constexpr int kWaitForever = -1;

  HidDeviceFile();
  ~HidDeviceFile();
  HidDeviceFile(const HidDeviceFile&) = delete;
  HidDeviceFile& operator=(const HidDeviceFile&) = delete;

  bool Open(const std::filesystem::path& file, bool read, bool write);
  // Aborts every transfer in flight, waits for them to leave, then closes the file.
  void Close();
  bool IsOpen() const;

  // Input reports handed to the caller: only those whose id is listed (when the device
  // numbers its reports). An unnumbered kernel report gets a 0 id byte in front, so byte 0
  // is always the report id, as the rest of the program expects.
  void SetInputFilter(std::vector<uint8_t> reportIds, bool numbered);

  // Waits at most timeoutMs for one report the filter takes. The time-out holds whatever the
  // device sends: reports of other ids are dropped only until it runs out, however fast they
  // come, and past a full kernel queue's worth at most one a millisecond. With endOnOtherReport the read ends at the first dropped report instead
  // (OtherReport, nothing copied), so that the caller can count what the device sends.
  IoResult Read(uint8_t* buffer, size_t capacity, size_t& got, int timeoutMs, bool endOnOtherReport = false);
  IoResult Write(const uint8_t* buffer, size_t length, size_t& written, int timeoutMs);

  // Wakes every transfer in flight; each returns Aborted. Cleared by the next Close.
  void Abort();
  bool TransferInFlight() const;

 private:
  bool Enter();
  void Leave();
  int WaitReady(short events, int timeoutMs, std::chrono::steady_clock::time_point start);
  // Waits until `until` unless a transfer abort comes first (then true).
  bool PauseUnlessAborted(std::chrono::steady_clock::time_point until);

  // Reports of other ids a read passes over at full speed before it paces them.
  static constexpr int kFreePasses = 64;

  mutable std::mutex lock_;
  std::condition_variable idle_;
  int fd_ = -1;
  int abortFd_ = -1;
  bool socket_ = false;
  int inFlight_ = 0;
  std::vector<uint8_t> acceptedIds_;
  bool numbered_ = false;
};

}  // namespace kalven
