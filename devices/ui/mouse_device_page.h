#pragma once
// The mouse's page. Its own protocol is not built yet: the page runs on the base model (LED
// preview and stream, link handling and timers).
#include "devices/ui/usb_device_page.h"

namespace kalven {

class CKestrovaMouseDevice : public CKestrovaUSBDevice {
  Q_OBJECT
 public:
  explicit CKestrovaMouseDevice(QWidget* parent = nullptr);
};

}  // namespace kalven
