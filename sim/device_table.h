#pragma once
// The emulators take their identifiers from the program's own device table, so the products
// they pretend to be are exactly the ones the program looks for.
#include <cstdint>
#include <optional>
#include <vector>

#include "devices/device_table.h"

namespace kalven::sim {

using DeviceTableRow = DeviceSlot;

inline std::filesystem::path DefaultDeviceTablePath() { return DeviceTablePath(); }

// The first row of that kind and role.
inline std::optional<DeviceTableRow> FindRow(const std::vector<DeviceTableRow>& rows, uint16_t kind, uint16_t role) {
  for (const DeviceTableRow& row : rows)
    if (row.kind == kind && row.role == role) return row;
  return std::nullopt;
}

}  // namespace kalven::sim
