#pragma once
// The headset's page. Its LED reports and audio library are not built yet: the page runs on
// the base model.
#include "devices/ui/usb_device_page.h"

namespace kalven {

class CKestrovaDO6533Device : public CKestrovaUSBDevice {
  Q_OBJECT
 public:
  explicit CKestrovaDO6533Device(QWidget* parent = nullptr);
};

}  // namespace kalven
