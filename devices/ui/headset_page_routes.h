#pragma once
// Routes of the headset's audio editors: each control's notification goes to the headset page
// the control sits on.
namespace kalven {

class CNotifyRoutes;
void RegisterHeadsetPageRoutes(CNotifyRoutes& routes);

}  // namespace kalven
