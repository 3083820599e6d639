#include "devices/ui/headset_device_page.h"

namespace kalven {

CKestrovaDO6533Device::CKestrovaDO6533Device(QWidget* parent)
    : CKestrovaUSBDevice(parent, std::make_unique<CKestrovaDeviceModel>(kTypeHeadset)) {}

}  // namespace kalven
