/*
 * The mouse pad page takes all its behaviour from the lighting block page and only adds which
 * models it accepts.
 */
#include "devices/ui/mousepad_device_page.h"

namespace kalven {

CKestrovaMousePadDevice::CKestrovaMousePadDevice(QWidget* parent) : CLightingBlockPage(parent) {}

bool CKestrovaMousePadDevice::Accepts(const CKestrovaDeviceModel& model) const {
  return dynamic_cast<const CKestrovaMousePadModel*>(&model) != nullptr;
}

}  // namespace kalven
