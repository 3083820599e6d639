#pragma once
// The mouse pad's page. Its lighting block is not built yet: the page runs on the base model.
#include "devices/ui/usb_device_page.h"

namespace kalven {

class CKestrovaMousePadDevice : public CKestrovaUSBDevice {
  Q_OBJECT
 public:
  explicit CKestrovaMousePadDevice(QWidget* parent = nullptr);
};

}  // namespace kalven
