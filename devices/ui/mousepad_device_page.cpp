#include "devices/ui/mousepad_device_page.h"

namespace kalven {

CKestrovaMousePadDevice::CKestrovaMousePadDevice(QWidget* parent)
    : CLightingBlockPage(parent, std::make_unique<CKestrovaMousePadModel>()) {}

}  // namespace kalven
