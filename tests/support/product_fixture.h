#pragma once
// Virtual products for the tests: the device table, products plugged into the test's HID root,
// and the paths the scan finds for their interfaces.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/device_table.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "transport/hid_device.h"

namespace kalven {

// The device table the source tree ships.
inline std::filesystem::path SourceDeviceTablePath() {
  return std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData" / "DeviceTable.json";
}

// Loads a device table, failing the test when it cannot. Use as
// ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table)).
inline void LoadTestDeviceTable(std::vector<DeviceSlot>& table,
                                const std::filesystem::path& file = SourceDeviceTablePath()) {
  std::string error;
  ASSERT_TRUE(LoadDeviceTable(file, table, &error)) << error;
}

// A virtual product on root with the identifiers the table gives it, its link plugged in when
// one is named. Null, with the failure reported, when it cannot be made or plugged.
inline std::unique_ptr<sim::VirtualDevice> PlugProduct(sim::VirtualHidRoot& root, sim::ProductKind kind,
                                                       const std::vector<DeviceSlot>& table,
                                                       std::optional<sim::LinkKind> link = sim::LinkKind::Cable) {
  std::string error;
  auto device = sim::VirtualDevice::Create(root, kind, table, &error);
  if (!device) {
    ADD_FAILURE() << "cannot make the product: " << error;
    return nullptr;
  }
  if (link && !device->Plug(*link)) {
    ADD_FAILURE() << "cannot plug the product in";
    return nullptr;
  }
  return device;
}

// The same, with the table of the source tree.
inline std::unique_ptr<sim::VirtualDevice> PlugProduct(sim::VirtualHidRoot& root, sim::ProductKind kind,
                                                       std::optional<sim::LinkKind> link = sim::LinkKind::Cable) {
  std::vector<DeviceSlot> table;
  LoadTestDeviceTable(table);
  if (table.empty()) return nullptr;
  return PlugProduct(root, kind, table, link);
}

// The path the scan finds for a link's interface: collection is the part after the interface
// number ("&col04" for the command collection, "" where the interface has a single one). Empty
// when no such node is on the root.
inline std::string ScanPathOf(const sim::VirtualDevice& device, sim::LinkKind link, const char* collection) {
  const sim::LinkIdentity& id = device.Identity(link);
  char prefix[64];
  std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x%s#", id.vendorId, id.productId,
                id.commandInterface, collection);
  CHidDevice scanner;
  std::string path;
  if (!scanner.EnumerateInterfaces()) return path;
  while (auto p = scanner.NextInterfacePath())
    if (p->rfind(prefix, 0) == 0) path = *p;
  return path;
}

}  // namespace kalven
