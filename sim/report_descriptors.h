#pragma once
// Report descriptors of the emulated products. The command interface of a keyboard, mouse
// or mouse pad holds four top-level collections in the order the host's device table
// expects: two ordinary ones, consumer control (collection 3, the notifications) and the
// vendor command collection (collection 4).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kalven::sim {

inline constexpr uint8_t kKeyboardReportId = 1;
inline constexpr uint8_t kSystemControlReportId = 2;
// Not 4: the host tells a node's collections apart by their report ids.
inline constexpr uint8_t kNoticeReportId = 3;
inline constexpr uint8_t kVendorReportId = 4;
inline constexpr uint8_t kHeadsetLedReportId = 0xFF;
inline constexpr size_t kVendorReportSize = 64;     // with the id byte
inline constexpr size_t kHeadsetLedReportSize = 17;  // with the id byte
inline constexpr size_t kNoticeReportSize = 3;       // id and one 16-bit usage
inline constexpr uint16_t kVendorUsagePage = 0xFF1C;
inline constexpr uint16_t kVendorUsage = 0x92;
inline constexpr uint16_t kConsumerUsagePage = 0x000C;
inline constexpr uint16_t kConsumerControlUsage = 0x01;
// The notification usages reach 0x11FF (the mouse's profile and stage reports).
inline constexpr uint16_t kNoticeUsageMax = 0x1FFF;

// Interface 0 of the keyboard: the boot keyboard (no report ids).
std::vector<uint8_t> BootKeyboardDescriptor();
// Interface 0 of the mouse: the boot mouse (no report ids).
std::vector<uint8_t> BootMouseDescriptor();
// Interface 1 of the keyboard, the mouse (cable and receiver) and the mouse pad.
std::vector<uint8_t> CommandInterfaceDescriptor();
// Interface 3 of the headset: one consumer-control collection with the notification
// report, the vendor report 4 and the 17-byte LED output report.
std::vector<uint8_t> HeadsetDescriptor();

}  // namespace kalven::sim
