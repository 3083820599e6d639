#include "devices/ui/mousepad_device_page.h"

namespace kalven {

CKestrovaMousePadDevice::CKestrovaMousePadDevice(QWidget* parent)
    : CKestrovaUSBDevice(parent, std::make_unique<CKestrovaDeviceModel>(kTypeMousePad)) {}

}  // namespace kalven
