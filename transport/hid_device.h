#pragma once
// One HID interface the program keeps open: enumeration of the interfaces present,
// opening by path, the interface's report layout, timed report transfers that another
// thread can abort by closing, and unpacking of input reports into data items.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/hid_descriptor.h"

namespace kalven {

class HidDeviceFile;

// One piece of a report: a set of buttons (usages that are on) or one value.
struct HidDataItem {
  bool isButton = false;
  uint16_t usagePage = 0;
  int32_t status = 0;  // 0 = success of the last extraction
  uint8_t reportId = 0;
  bool isDataSet = false;
  // Buttons.
  uint16_t usageMin = 0;
  uint16_t usageMax = 0;
  uint32_t usageCapacity = 0;
  std::vector<uint16_t> usages;  // on usages at the front, then 0 when there is room
  // Values.
  uint16_t usage = 0;
  uint32_t rawValue = 0;
  int32_t scaledValue = 0;
};

// Extraction status values, in the manner of the HID parser's status codes.
inline constexpr int32_t kHidStatusSuccess = 0;
inline constexpr int32_t kHidStatusUsageNotFound = -1;
inline constexpr int32_t kHidStatusBadValue = -2;

class CHidDevice {
 public:
  static constexpr uint32_t kInfinite = 0xFFFFFFFF;
  // The path buffer holds 260 units including the terminator; longer paths are refused.
  static constexpr size_t kPathBufferUnits = 260;

  CHidDevice();
  ~CHidDevice();
  CHidDevice(const CHidDevice&) = delete;
  CHidDevice& operator=(const CHidDevice&) = delete;

  // Interface list: one path per top-level collection of every hidraw node of the HID root.
  bool EnumerateInterfaces();
  std::optional<std::string> NextInterfacePath();
  void FreeInterfaceList();
  size_t InterfaceCount() const { return paths_.size(); }

  bool Open(std::string_view path, bool read, bool write, bool overlapped, bool exclusive);
  bool Reopen();
  void Close();
  bool IsOpen() const;

  // One report of the collection within timeoutMs (kInfinite: until one comes or the interface
  // is closed); reports of other ids are passed over, and never stretch the wait.
  bool ReadReport(uint8_t* buffer, uint32_t length, uint32_t* bytesRead, uint32_t timeoutMs);
  // As ReadReport, but a report of another id ends the read as OtherReport (nothing copied):
  // for a reader that must bound what a device costs, whatever ids it floods the node with.
  enum class ReadResult { Report, OtherReport, TimedOut, Failed };
  ReadResult ReadNextReport(uint8_t* buffer, uint32_t length, uint32_t* bytesRead, uint32_t timeoutMs);
  bool WriteReport(const uint8_t* buffer, uint32_t length, uint32_t* bytesWritten, uint32_t timeoutMs);
  bool UnpackInputReport(const uint8_t* report, uint32_t length);

  uint16_t VendorId() const { return vendorId_; }
  uint16_t ProductId() const { return productId_; }
  uint16_t VersionNumber() const { return version_; }
  uint16_t UsagePage() const { return collection_.usagePage; }
  uint16_t Usage() const { return collection_.usage; }
  uint16_t InputReportByteLength() const { return collection_.reportByteLength[0]; }
  uint16_t OutputReportByteLength() const { return collection_.reportByteLength[1]; }
  uint16_t FeatureReportByteLength() const { return collection_.reportByteLength[2]; }
  uint16_t InterfaceNumber() const { return interfaceNumber_; }
  uint16_t CollectionNumber() const { return collectionNumber_; }
  const std::string& Path() const { return path_; }
  std::vector<uint8_t>& InputReportBuffer() { return reportBuffers_[0]; }
  std::vector<HidDataItem>& InputDataItems() { return dataItems_[0]; }
  const HidCollectionInfo& Capabilities() const { return collection_; }

  // "&mi_" and "&col" numbers of an interface path, found whatever their letter case;
  // 0 when a part is missing.
  // Whether the interface's node is still there (no access is needed, nothing is opened).
  static bool InterfacePresent(std::string_view path);
  // The highest collection number a path can carry ("&col" reads at most four hex digits).
  static constexpr int kMaxCollections = 0xFFFF;
  static void ParsePathNumbers(std::string_view path, uint16_t& interfaceNumber, uint16_t& collectionNumber);
  // The interface path of collection `collection` (1-based) of node `node` under `root`;
  // `collections` is the node's number of top-level collections.
  static std::string MakeInterfacePath(uint16_t vendorId, uint16_t productId, uint16_t interfaceNumber,
                                       int collection, int collections, const std::string& deviceFile);

 private:
  void ReleaseTables();

  std::vector<std::string> paths_;
  size_t cursor_ = 0;
  bool readAccess_ = false, writeAccess_ = false, overlapped_ = false, exclusive_ = false;
  std::unique_ptr<HidDeviceFile> file_;
  std::string path_;
  HidCollectionInfo collection_;
  uint16_t vendorId_ = 0, productId_ = 0, version_ = 0;
  std::vector<uint8_t> reportBuffers_[kHidReportTypeCount];
  std::vector<HidDataItem> dataItems_[kHidReportTypeCount];
  uint16_t interfaceNumber_ = 0;
  uint16_t collectionNumber_ = 0;
};

}  // namespace kalven
