#pragma once
// A HID report descriptor parser (Device Class Definition for HID 1.11, section 6.2.2).
// It yields, per top-level application collection, what the Windows HID parser reports
// for that collection: usage page and usage, report ids, report byte lengths (including
// the report-id byte) and the button and value capabilities, with the bit positions
// needed to read usages and values out of an input report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kalven {

enum class HidReportType : uint8_t { Input = 0, Output = 1, Feature = 2 };
inline constexpr int kHidReportTypeCount = 3;

// Limits beyond which a descriptor is refused as absurd rather than parsed.
inline constexpr size_t kHidMaxDescriptorBytes = 4096;  // the kernel's own limit
inline constexpr int kHidMaxGlobalStack = 8;
inline constexpr int kHidMaxCollectionDepth = 32;
inline constexpr uint32_t kHidMaxReportSize = 32;      // bits per field
inline constexpr uint32_t kHidMaxReportCount = 4096;   // fields per main item
inline constexpr uint32_t kHidMaxReportBytes = 4096;   // bytes per report, without the id
inline constexpr size_t kHidMaxUsagesPerItem = 4096;
inline constexpr size_t kHidMaxCapsPerCollection = 1024;

// One main item's worth of fields that the parser reports as buttons: an array of
// selectors (each field holds the index of a pressed usage) or one-bit variable fields.
struct HidButtonCaps {
  uint16_t usagePage = 0;
  uint8_t reportId = 0;
  bool isRange = false;
  bool isArray = false;
  uint16_t usageMin = 0;  // also the single usage when not a range
  uint16_t usageMax = 0;
  uint32_t bitOffset = 0;  // of the first field, counted after the report-id byte
  uint32_t bitSize = 0;    // per field
  uint32_t reportCount = 0;
  int32_t logicalMin = 0;
  int32_t logicalMax = 0;
  std::vector<uint16_t> usageList;  // explicit usages of a variable item, in field order
};

// One main item's worth of value fields (variable, more than one bit).
struct HidValueCaps {
  uint16_t usagePage = 0;
  uint8_t reportId = 0;
  bool isRange = false;
  uint16_t usageMin = 0;  // also the single usage when not a range
  uint16_t usageMax = 0;
  uint32_t bitOffset = 0;
  uint32_t bitSize = 0;
  uint32_t reportCount = 0;
  int32_t logicalMin = 0;
  int32_t logicalMax = 0;
  int32_t physicalMin = 0;
  int32_t physicalMax = 0;
  std::vector<uint16_t> usageList;  // usage per field when given one by one
};

struct HidCollectionInfo {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  std::vector<uint8_t> reportIds;       // every id used by the collection (sorted)
  std::vector<uint8_t> inputReportIds;  // ids of its input reports (sorted)
  bool usesReportIds = false;
  uint16_t reportByteLength[kHidReportTypeCount] = {0, 0, 0};
  std::vector<HidButtonCaps> buttons[kHidReportTypeCount];
  std::vector<HidValueCaps> values[kHidReportTypeCount];

  // Capacity of a usage list for the page in one report type, as the parser's
  // maximum-usage-list-length query answers it: the number of fields that can hold
  // a usage of that page at once.
  uint32_t MaxUsageListLength(HidReportType type, uint16_t usagePage) const;
};

// Parses the descriptor into its top-level collections. False with a reason for a
// malformed or absurd descriptor (nothing is left in `out` then).
bool ParseReportDescriptor(const uint8_t* data, size_t length,
                           std::vector<HidCollectionInfo>& out, std::string* error = nullptr);

// Usages of the page that are on in an input report of the collection (report id in
// byte 0 when the collection uses ids), in field order.
std::vector<uint16_t> ReportUsagesOn(const HidCollectionInfo& collection, HidReportType type,
                                     uint16_t usagePage, const uint8_t* report, size_t length);

// The raw value of a usage in a report; false when the report does not carry it.
bool ReportUsageValue(const HidCollectionInfo& collection, HidReportType type, uint16_t usagePage,
                      uint16_t usage, const uint8_t* report, size_t length, uint32_t& raw,
                      const HidValueCaps** caps = nullptr);

// The value scaled to the physical range (or sign-extended when there is none).
bool ScaleUsageValue(const HidValueCaps& caps, uint32_t raw, int32_t& scaled);

}  // namespace kalven
