#pragma once
// The keyboard's page over the keyboard model. The model's threads report through sinks;
// the page turns each into work on the UI thread (option timers, power block, repaint).
#include "devices/keyboard_device.h"
#include "devices/ui/usb_device_page.h"

namespace kalven {

class CKestrovaKeyboardDevice : public CKestrovaUSBDevice {
  Q_OBJECT
 public:
  explicit CKestrovaKeyboardDevice(QWidget* parent = nullptr);
  // Stops the keyboard's lighting and notification threads before the page goes away.
  ~CKestrovaKeyboardDevice() override;

  CKestrovaKeyboardModel& Keyboard() { return static_cast<CKestrovaKeyboardModel&>(Model()); }
};

}  // namespace kalven
