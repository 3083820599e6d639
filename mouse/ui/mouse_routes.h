#pragma once
// The notification routes of the mouse's own controls: the recoil editor and the DPI stage
// colour swatches.
#include "shell/notify.h"

namespace kalven {

class CNotifyRoutes;

// The page of a mouse, as the swatch route reaches it: the page library builds on this one,
// not the other way round.
class CMousePageTarget {
 public:
  virtual ~CMousePageTarget() = default;
  virtual bool HandleMouseNotify(const TNotifyUI& msg) = 0;
};

void RegisterMouseRoutes(CNotifyRoutes& routes);

}  // namespace kalven
