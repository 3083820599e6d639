/*
 * Registers each device page class with the control registry under its own name, each with a
 * factory that builds the page under the given parent widget. The mouse's own controls are
 * registered after the pages. Skins can build these pages only once this has run.
 */
#include "devices/ui/headset_device_page.h"
#include "devices/ui/keyboard_device_page.h"
#include "devices/ui/mouse_device_page.h"
#include "devices/ui/mousepad_device_page.h"
#include "devices/ui/usb_device_page.h"
#include "mouse/ui/shoot_control_ui.h"
#include "shell/skin_loader.h"

namespace kalven {

void RegisterDevicePages() {
  CControlRegistry& r = CControlRegistry::Instance();
  r.RegisterControl(QStringLiteral("KestrovaUSBDevice"), QStringLiteral("KestrovaUSBDevice"),
                    [](QWidget* p) { return new CKestrovaUSBDevice(p); });
  r.RegisterControl(QStringLiteral("KestrovaKeyboardDevice"), QStringLiteral("KestrovaKeyboardDevice"),
                    [](QWidget* p) { return new CKestrovaKeyboardDevice(p); });
  r.RegisterControl(QStringLiteral("KestrovaMouseDevice"), QStringLiteral("KestrovaMouseDevice"),
                    [](QWidget* p) { return new CKestrovaMouseDevice(p); });
  r.RegisterControl(QStringLiteral("KestrovaMousePadDevice"), QStringLiteral("KestrovaMousePadDevice"),
                    [](QWidget* p) { return new CKestrovaMousePadDevice(p); });
  r.RegisterControl(QStringLiteral("KestrovaDO6533Device"), QStringLiteral("KestrovaDO6533Device"),
                    [](QWidget* p) { return new CKestrovaDO6533Device(p); });
  // The mouse page's controls are registered separately, after all the page classes.
  RegisterMouseControls();
}

}  // namespace kalven
