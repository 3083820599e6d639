/*
 * Lists the HID nodes under a root as interface paths, one per top-level collection, and opens one
 * such path as a report device. EnumerateInterfaces fills paths_ and NextInterfacePath hands them
 * out in order. Open stores the path and access flags; Reopen parses the path back into interface
 * number, collection number and device file, reads the node's descriptor, opens the file, and
 * builds a report buffer and data items for each report type. ReadReport, ReadNextReport and
 * WriteReport wrap the file's I/O with a timeout conversion, and UnpackInputReport fills the input
 * data items from a received report. The path list and the open device are kept apart.
 */
#include "transport/hid_device.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/folders.h"
#include "platform/hidraw.h"

namespace kalven {

namespace {

// Case-insensitive search, as the path parsing must accept "&MI_" as well as "&mi_".
size_t FindNoCase(std::string_view text, std::string_view part) {
  // A longer part can never match; an empty part matches at 0.
  if (part.size() > text.size()) return std::string_view::npos;
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    bool same = true;
    for (size_t j = 0; j < part.size() && same; ++j)
      same = std::tolower(static_cast<unsigned char>(text[i + j])) == std::tolower(static_cast<unsigned char>(part[j]));
    if (same) return i;
  }
  return std::string_view::npos;
}

// Reads hex digits until the first non-hex character. No digits gives 0, and a value past 0xFFFF
// gives 0 as well, so "&col1ffff" reads as collection 0, which Reopen then refuses.
uint16_t HexAfter(std::string_view text, size_t at) {
  uint32_t value = 0;
  for (size_t i = at; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    value = value * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    if (value > 0xFFFF) return 0;
  }
  return static_cast<uint16_t>(value);
}

// The device file is what follows the second '#' of an interface path; a bare device
// file path is accepted as it is.
std::string DeviceFileOf(std::string_view path) {
  // For "a#b#c" the result is "c". With only one '#' the result is empty, which every caller
  // treats as an invalid path.
  size_t first = path.find('#');
  if (first == std::string_view::npos) return std::string(path);
  size_t second = path.find('#', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(path.substr(second + 1));
}

// kInfinite maps to the file's endless wait. Any other value is capped at the largest int, so a
// large unsigned timeout cannot turn negative.
int ToTimeout(uint32_t timeoutMs) {
  return timeoutMs == CHidDevice::kInfinite ? HidDeviceFile::kWaitForever
                                            : static_cast<int>(std::min<uint32_t>(timeoutMs, 0x7FFFFFFF));
}

}  // namespace

CHidDevice::CHidDevice() : file_(std::make_unique<HidDeviceFile>()) {}

CHidDevice::~CHidDevice() {
  Close();
  FreeInterfaceList();
}

// Both numbers are reset to 0 first, so a path without "&mi_" or "&col" reads as 0 for that
// number; "&mi_01&col02" gives 1 and 2.
void CHidDevice::ParsePathNumbers(std::string_view path, uint16_t& interfaceNumber, uint16_t& collectionNumber) {
  interfaceNumber = 0;
  collectionNumber = 0;
  if (size_t at = FindNoCase(path, "&mi_"); at != std::string_view::npos) interfaceNumber = HexAfter(path, at + 4);
  if (size_t at = FindNoCase(path, "&col"); at != std::string_view::npos) collectionNumber = HexAfter(path, at + 4);
}

// Checks only that the device file still exists; the identifiers in the path are not compared.
bool CHidDevice::InterfacePresent(std::string_view path) {
  std::string deviceFile = DeviceFileOf(path);
  if (deviceFile.empty()) return false;
  return HidNodePresent(std::filesystem::path(deviceFile));
}

std::string CHidDevice::MakeInterfacePath(uint16_t vendorId, uint16_t productId, uint16_t interfaceNumber,
                                          int collection, int collections, const std::string& deviceFile) {
  char head[64];
  // Numbers are lower-case hex, padded to four digits for the identifiers and two for the
  // interface.
  std::snprintf(head, sizeof head, "hid#vid_%04x&pid_%04x&mi_%02x", vendorId, productId, interfaceNumber);
  std::string path = head;
  // A node with one collection gets no "&col" tag, and Reopen then takes its first collection.
  if (collections > 1) {
    char col[16];
    // The whole number: cut to a byte, collection 256 would read as "no collection".
    std::snprintf(col, sizeof col, "&col%02x", static_cast<unsigned>(collection));
    path += col;
  }
  return path + "#" + deviceFile;
}

bool CHidDevice::EnumerateInterfaces() {
  FreeInterfaceList();
  const std::filesystem::path root = HidRoot();
  for (const std::string& node : ListHidNodes(root)) {
    HidNodeInfo info;
    // A node that cannot be read is skipped without failing the listing, so this always returns
    // true.
    if (!ReadHidNode(root, node, info)) continue;  // gone since the listing, or unreadable
    std::vector<HidCollectionInfo> collections;
    int count = 1;
    // A descriptor that does not parse still gives one path, with no collection tag.
    if (ParseReportDescriptor(info.descriptor.data(), info.descriptor.size(), collections))
      count = static_cast<int>(collections.size());
    // Beyond what a path can number, no collection of the node is offered at all.
    if (count > kMaxCollections) continue;
    // Collections are numbered from 1; Reopen turns number N back into index N-1.
    for (int c = 1; c <= count; ++c)
      paths_.push_back(MakeInterfacePath(info.vendorId, info.productId, info.interfaceNumber, c, count,
                                         info.deviceFile.string()));
  }
  // A new listing starts handing out from the first path again.
  cursor_ = 0;
  return true;
}

std::optional<std::string> CHidDevice::NextInterfacePath() {
  // Returns nothing once the list is used up, until the next EnumerateInterfaces call.
  if (cursor_ >= paths_.size()) return std::nullopt;
  return paths_[cursor_++];
}

void CHidDevice::FreeInterfaceList() {
  paths_.clear();
  // Gives the list's memory back as well, not just its entries.
  paths_.shrink_to_fit();
  cursor_ = 0;
}

bool CHidDevice::Open(std::string_view path, bool read, bool write, bool overlapped, bool exclusive) {
  // The flags are stored even when the path is then refused, and Reopen uses them later.
  readAccess_ = read;
  writeAccess_ = write;
  overlapped_ = overlapped;
  exclusive_ = exclusive;
  // A refused path also closes any open file and clears path_, so a later Reopen fails instead of
  // reopening the old device.
  if (path.size() >= kPathBufferUnits) {
    Close();
    path_.clear();
    return false;
  }
  path_.assign(path);
  return Reopen();
}

bool CHidDevice::Reopen() {
  // Closing first means any failure below leaves the device closed with its tables released.
  Close();
  if (path_.empty()) return false;
  uint16_t mi = 0, col = 0;
  ParsePathNumbers(path_, mi, col);
  interfaceNumber_ = mi;
  collectionNumber_ = col;

  std::string deviceFile = DeviceFileOf(path_);
  if (deviceFile.empty()) return false;
  // The node's folder in sysfs tells the identifiers and the report layout.
  std::filesystem::path file(deviceFile);
  // The node's info is read from two levels above the device file, with "/" when there is no such
  // parent.
  std::filesystem::path root = file.parent_path().parent_path();
  if (root.empty()) root = "/";
  HidNodeInfo info;
  if (!ReadHidNode(root, file.filename().string(), info)) return false;
  std::vector<HidCollectionInfo> collections;
  if (!ParseReportDescriptor(info.descriptor.data(), info.descriptor.size(), collections)) return false;
  // "&col00" names no collection; it must not fall back on the first one.
  if (col == 0 && FindNoCase(path_, "&col") != std::string_view::npos) return false;
  if (collections.size() > kMaxCollections) return false;
  size_t index = col == 0 ? 0 : size_t(col) - 1;
  if (index >= collections.size()) return false;

  // The file is opened only after every path and descriptor check has passed, and the tables are
  // built only after it opens.
  if (!file_->Open(file, readAccess_, writeAccess_)) return false;
  collection_ = std::move(collections[index]);
  vendorId_ = info.vendorId;
  productId_ = info.productId;
  version_ = info.version;
  file_->SetInputFilter(collection_.inputReportIds, collection_.usesReportIds);

  for (int t = 0; t < kHidReportTypeCount; ++t) {
    reportBuffers_[t].assign(collection_.reportByteLength[t], 0);
    std::vector<HidDataItem>& items = dataItems_[t];
    items.clear();
    for (const HidButtonCaps& b : collection_.buttons[t]) {
      HidDataItem item;
      item.isButton = true;
      item.usagePage = b.usagePage;
      item.reportId = b.reportId;
      item.usageMin = b.usageMin;
      item.usageMax = b.usageMax;
      // Each button item gets a usage buffer as long as the collection's longest usage list for
      // that page and report type.
      item.usageCapacity = collection_.MaxUsageListLength(static_cast<HidReportType>(t), b.usagePage);
      item.usages.assign(item.usageCapacity, 0);
      items.push_back(std::move(item));
    }
    for (const HidValueCaps& v : collection_.values[t]) {
      auto addValue = [&](uint16_t usage) {
        HidDataItem item;
        item.usagePage = v.usagePage;
        item.reportId = v.reportId;
        item.usage = usage;
        items.push_back(std::move(item));
      };
      // A value cap with a usage list gives one item per listed usage; a range gives one per usage
      // from min to max; otherwise it gives one item for usageMin.
      if (!v.usageList.empty()) {
        for (uint16_t u : v.usageList) addValue(u);
      } else if (v.isRange) {
        // The counter is 32-bit so that a range ending at 0xFFFF still ends.
        for (uint32_t u = v.usageMin; u <= v.usageMax; ++u) addValue(static_cast<uint16_t>(u));
      } else {
        addValue(v.usageMin);
      }
    }
  }
  return true;
}

void CHidDevice::ReleaseTables() {
  collection_ = HidCollectionInfo();
  for (int t = 0; t < kHidReportTypeCount; ++t) {
    reportBuffers_[t].clear();
    dataItems_[t].clear();
  }
}

void CHidDevice::Close() {
  file_->Close();
  ReleaseTables();
}

bool CHidDevice::IsOpen() const { return file_->IsOpen(); }

bool CHidDevice::ReadReport(uint8_t* buffer, uint32_t length, uint32_t* bytesRead, uint32_t timeoutMs) {
  size_t got = 0;
  // A null buffer fails without reading. bytesRead is set even on failure, to whatever the file
  // reported.
  bool ok = buffer && file_->Read(buffer, length, got, ToTimeout(timeoutMs)) == HidDeviceFile::IoResult::Done;
  if (bytesRead) *bytesRead = static_cast<uint32_t>(got);
  return ok;
}

CHidDevice::ReadResult CHidDevice::ReadNextReport(uint8_t* buffer, uint32_t length, uint32_t* bytesRead,
                                                  uint32_t timeoutMs) {
  size_t got = 0;
  const HidDeviceFile::IoResult r =
      buffer ? file_->Read(buffer, length, got, ToTimeout(timeoutMs), true) : HidDeviceFile::IoResult::Failed;
  if (bytesRead) *bytesRead = static_cast<uint32_t>(got);
  // Every file result other than the three named here becomes Failed, and so does a null buffer.
  switch (r) {
    case HidDeviceFile::IoResult::Done: return ReadResult::Report;
    case HidDeviceFile::IoResult::OtherReport: return ReadResult::OtherReport;
    case HidDeviceFile::IoResult::TimedOut: return ReadResult::TimedOut;
    default: return ReadResult::Failed;
  }
}

bool CHidDevice::WriteReport(const uint8_t* buffer, uint32_t length, uint32_t* bytesWritten, uint32_t timeoutMs) {
  size_t written = 0;
  bool ok = buffer && file_->Write(buffer, length, written, ToTimeout(timeoutMs)) == HidDeviceFile::IoResult::Done;
  if (bytesWritten) *bytesWritten = static_cast<uint32_t>(written);
  return ok;
}

bool CHidDevice::UnpackInputReport(const uint8_t* report, uint32_t length) {
  if (!report || length == 0) return false;
  const uint8_t id = report[0];
  const auto type = HidReportType::Input;
  // Only items whose report id equals the report's first byte are updated; the rest keep their
  // earlier data.
  for (HidDataItem& item : dataItems_[0]) {
    if (item.reportId != id) continue;
    if (item.isButton) {
      std::vector<uint16_t> on = ReportUsagesOn(collection_, type, item.usagePage, report, length);
      // The old usages are cleared first. Then up to the buffer's length of the usages now on are
      // kept, in their order, and only those inside the item's usage range.
      std::fill(item.usages.begin(), item.usages.end(), 0);
      size_t n = 0;
      for (uint16_t u : on) {
        if (n >= item.usages.size()) break;
        if (u >= item.usageMin && u <= item.usageMax) item.usages[n++] = u;
      }
      item.status = kHidStatusSuccess;
    } else {
      uint32_t raw = 0;
      const HidValueCaps* caps = nullptr;
      if (!ReportUsageValue(collection_, type, item.usagePage, item.usage, report, length, raw, &caps)) {
        item.status = kHidStatusUsageNotFound;
        // Stops at the first value that cannot be found, so items after it keep their earlier data
        // and isDataSet stays unchanged for this item.
        return false;
      }
      item.rawValue = raw;
      int32_t scaled = 0;
      item.status = ScaleUsageValue(*caps, raw, scaled) ? kHidStatusSuccess : kHidStatusBadValue;
      // A value that cannot be scaled keeps its raw value but gets a scaled value of 0.
      item.scaledValue = item.status == kHidStatusSuccess ? scaled : 0;
    }
    item.isDataSet = true;
  }
  return true;
}

}  // namespace kalven
