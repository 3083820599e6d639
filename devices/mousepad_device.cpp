#include "devices/mousepad_device.h"

#include "profiles/shared_config.h"

namespace kalven {

CKestrovaMousePadModel::CKestrovaMousePadModel()
    : CLightingBlockModel(kTypeMousePad, kMousePadPageIndex, "mouse pad") {
  SetLightCount(kMousePadLightCount);
  profile_.SetSectionIndex(0);
}

CKestrovaMousePadModel::~CKestrovaMousePadModel() {
  // The threads read the profile object; they end before it goes.
  StopThreads();
}

}  // namespace kalven
