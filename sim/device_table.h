#pragma once
// The supported-device table as the emulators read it from DefaultData/DeviceTable.json,
// so that the products they pretend to be carry the identifiers the program looks for.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kalven::sim {

// Device kinds of the table: the product class and the link of a row.
inline constexpr uint16_t kKindKeyboardCable = 1;
inline constexpr uint16_t kKindKeyboardReceiver = 9;
inline constexpr uint16_t kKindMouseCable = 2;
inline constexpr uint16_t kKindMouseReceiver = 6;
inline constexpr uint16_t kKindMousePad = 3;
inline constexpr uint16_t kKindHeadset = 7;
inline constexpr uint16_t kRoleCommand = 0;
inline constexpr uint16_t kRoleNotification = 255;

struct DeviceTableRow {
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  uint16_t interfaceNumber = 0;
  uint16_t collection = 0;
  uint16_t kind = 0;
  uint16_t role = 0;
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint16_t hasPartner = 0;
  uint16_t partner = 0;
};

// Parses the table's text. False with a reason when it is not a well-formed table (rows
// with a missing or out-of-range field are not skipped: the whole table is refused).
bool ParseDeviceTable(const std::string& text, std::vector<DeviceTableRow>& rows, std::string* error = nullptr);
bool LoadDeviceTable(const std::filesystem::path& file, std::vector<DeviceTableRow>& rows,
                     std::string* error = nullptr);

// DefaultData/DeviceTable.json in the application folder.
std::filesystem::path DefaultDeviceTablePath();

// The first row of that kind and role.
std::optional<DeviceTableRow> FindRow(const std::vector<DeviceTableRow>& rows, uint16_t kind, uint16_t role);

}  // namespace kalven::sim
