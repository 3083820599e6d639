// Feeds arbitrary bytes to the report descriptor parser, then unpacks an input report
// made of the same bytes through every collection it found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/hid_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte splits the input into a descriptor and a report.
  size_t split = std::min<size_t>(size - 1, 1 + (size_t(data[0]) * (size - 1)) / 255);
  const uint8_t* descriptor = data + 1;
  size_t descriptorSize = split;
  const uint8_t* report = data + 1 + split;
  size_t reportSize = size - 1 - split;

  std::vector<kalven::HidCollectionInfo> collections;
  if (!kalven::ParseReportDescriptor(descriptor, descriptorSize, collections)) return 0;
  for (const auto& c : collections) {
    for (int t = 0; t < kalven::kHidReportTypeCount; ++t) {
      auto type = static_cast<kalven::HidReportType>(t);
      for (const auto& b : c.buttons[t]) {
        (void)c.MaxUsageListLength(type, b.usagePage);
        (void)kalven::ReportUsagesOn(c, type, b.usagePage, report, reportSize);
      }
      for (const auto& v : c.values[t]) {
        uint32_t raw = 0;
        const kalven::HidValueCaps* caps = nullptr;
        for (uint32_t u = v.usageMin; u <= v.usageMax && u < uint32_t(v.usageMin) + 64; ++u) {
          if (kalven::ReportUsageValue(c, type, v.usagePage, static_cast<uint16_t>(u), report, reportSize, raw, &caps)) {
            int32_t scaled = 0;
            (void)kalven::ScaleUsageValue(*caps, raw, scaled);
          }
        }
      }
    }
  }
  return 0;
}
