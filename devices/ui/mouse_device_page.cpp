#include "devices/ui/mouse_device_page.h"

namespace kalven {

CKestrovaMouseDevice::CKestrovaMouseDevice(QWidget* parent)
    : CKestrovaUSBDevice(parent, std::make_unique<CKestrovaDeviceModel>(kTypeMouse)) {}

}  // namespace kalven
