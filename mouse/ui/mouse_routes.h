#pragma once
// The notification routes of the mouse's own controls: the recoil editor and the DPI stage
// colour swatches.
namespace kalven {

class CNotifyRoutes;

void RegisterMouseRoutes(CNotifyRoutes& routes);

}  // namespace kalven
