#pragma once
// The mouse pad's page over the mouse pad model: its LED buttons, its lighting editor and its
// profile panel.
#include "devices/mousepad_device.h"
#include "devices/ui/lighting_block_page.h"

namespace kalven {

class CKestrovaMousePadDevice : public CLightingBlockPage {
  Q_OBJECT
 public:
  explicit CKestrovaMousePadDevice(QWidget* parent = nullptr);
  bool Accepts(const CKestrovaDeviceModel& model) const override;

  CKestrovaMousePadModel& MousePad() { return static_cast<CKestrovaMousePadModel&>(Model()); }
};

}  // namespace kalven
