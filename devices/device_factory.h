#pragma once
// Makes the model of a product from its rows in the device table. The device manager calls it
// when a product first arrives and keeps what it makes; pages and the device API are handed
// the model and never make one.
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "devices/device_model.h"
#include "devices/device_table.h"

namespace kalven {

// A model of the class for `kind` (keyboard, mouse, mouse pad, headset; a receiver kind makes
// its product's cable class), with no names or identity yet. Null for a kind of no product.
std::unique_ptr<CKestrovaDeviceModel> MakeDeviceModel(uint16_t kind);

// The model of the product whose command row `row` is, set up from the page and model tables:
// names, key and light counts, page row, power flag, page type and `identity`, with its profile
// list read from the user's folder. Null when the table has no page row for it.
std::unique_ptr<CKestrovaDeviceModel> MakeDeviceModelForRow(const std::vector<DeviceSlot>& rows, size_t row,
                                                            const DeviceSlot& identity);

// What a product reports by itself about its state (the mouse's profile and DPI stage) is taken
// by its model on the owner's thread, page or no page.
void RouteDeviceReports(CKestrovaDeviceModel& model, std::function<void(std::function<void()>)> postToOwner);

}  // namespace kalven
