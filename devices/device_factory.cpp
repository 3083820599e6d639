/*
 * Builds the device model object for a product, based on its device kind and its rows in the page
 * and model tables, and hooks a mouse's own reports to the owner's thread. MakeDeviceModelForRow
 * picks the class with MakeDeviceModel and then fills in names, counts, identity and profiles.
 * RouteDeviceReports is a separate step applied to a model that already exists.
 */
#include "devices/device_factory.h"

#include <utility>

#include "devices/headset_device.h"
#include "devices/keyboard_device.h"
#include "devices/mouse_device.h"
#include "devices/mousepad_device.h"

namespace kalven {

// A cable kind and its receiver kind build the same class, so one model serves both links. An
// unknown kind gives null.
std::unique_ptr<CKestrovaDeviceModel> MakeDeviceModel(uint16_t kind) {
  switch (kind) {
    case kKindKeyboardCable:
    case kKindKeyboardReceiver:
      return std::make_unique<CKestrovaKeyboardModel>();
    case kKindMouseCable:
    case kKindMouseReceiver:
      return std::make_unique<CKestrovaMouseModel>();
    case kKindMousePad:
      return std::make_unique<CKestrovaMousePadModel>();
    case kKindHeadset:
      return std::make_unique<CKestrovaDO6533Model>();
    default:
      return nullptr;
  }
}

std::unique_ptr<CKestrovaDeviceModel> MakeDeviceModelForRow(const std::vector<DeviceSlot>& rows, size_t row,
                                                            const DeviceSlot& identity) {
  if (row >= rows.size()) return nullptr;
  const DeviceSlot& r = rows[row];
  // The lookup uses the vendor, product and kind of the given row with the command role. The index
  // it returns is used for both kDevicePages and kDeviceModels, so the two tables must stay
  // aligned row for row.
  const int m = FindPageRow(rows, r.vendorId, r.productId, r.kind, kRoleCommand);
  if (m < 0) return nullptr;
  const DevicePageInfo& info = kDevicePages[m];
  const DeviceModelInfo& table = kDeviceModels[m];
  std::unique_ptr<CKestrovaDeviceModel> model = MakeDeviceModel(info.kind);
  if (!model) return nullptr;
  model->SetNames(info.pageName, table.pageLayout, table.lightingLibrary, info.pageName);
  model->SetKeyCount(table.keyCount);
  model->SetLightCount(table.lightCount);
  model->SetPageRowIndex(m);
  model->SetPowerFlag(table.powerFlag != 0);
  model->SetIdentity(identity);
  model->SetPageType(info.pageType);
  // Profiles are prepared last, after the kind, names and identity are set.
  model->PrepareProfiles(info.kind);
  return model;
}


}  // namespace kalven

namespace kalven {

void RouteDeviceReports(CKestrovaDeviceModel& model, std::function<void(std::function<void()>)> postToOwner) {
  auto* mouse = dynamic_cast<CKestrovaMouseModel*>(&model);
  if (!mouse || !postToOwner) return;
  // Only mouse models get a sink, and only when a post function is given; otherwise nothing
  // happens. Each report is wrapped in a job, so TakeDeviceReport runs on the thread the post
  // function delivers to.
  mouse->SetDeviceReportSink([mouse, post = std::move(postToOwner)](int profile, int stage) {
    post([mouse, profile, stage] { mouse->TakeDeviceReport(profile, stage); });
  });
}

}  // namespace kalven
