#pragma once
// The notification routes the device pages serve: the controls whose device handles them
// (system options, DPI and pointer settings, the custom lighting layout), the lighting
// editor of each page and the pages' option tabs.
namespace kalven {

class CNotifyRoutes;

void RegisterDevicePageRoutes(CNotifyRoutes& routes);

}  // namespace kalven
