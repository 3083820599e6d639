#include "devices/ui/keyboard_device_page.h"

#include <QMetaObject>
#include <QPointer>

#include "shell/controls/device_controls.h"

namespace kalven {

CKestrovaKeyboardDevice::CKestrovaKeyboardDevice(QWidget* parent)
    : CKestrovaUSBDevice(parent, std::make_unique<CKestrovaKeyboardModel>()) {
  CKestrovaKeyboardModel& kb = Keyboard();
  // Notification threads ask for a re-read; the option's refresh timer runs it on the UI thread.
  kb.SetRefreshRequestSink([this](int /*timerId*/, int delayMs) {
    QMetaObject::invokeMethod(
        this,
        [this, delayMs] {
          if (CDeviceOptionUI* option = Option()) option->SetTimer(kTimerRefresh, delayMs);
        },
        Qt::QueuedConnection);
  });
  kb.SetPowerStatusSink([this](const std::array<uint8_t, kPowerBlockSize>& block, int /*wParam*/) {
    QMetaObject::invokeMethod(
        this,
        [this, block] {
          if (CMpDevicePowerUI* power = PowerControl()) power->ShowPowerBlock(block.data(), block.size());
        },
        Qt::QueuedConnection);
  });
  kb.SetPageRefreshSink([this] {
    QMetaObject::invokeMethod(this, [this] { ShowLedState(); }, Qt::QueuedConnection);
  });
}

CKestrovaKeyboardDevice::~CKestrovaKeyboardDevice() {
  CKestrovaKeyboardModel& kb = Keyboard();
  // No thread may call back into the page once its destruction has begun.
  kb.SetRefreshRequestSink({});
  kb.SetPowerStatusSink({});
  kb.SetPageRefreshSink({});
  kb.SetLightingReadSink({});
  kb.CloseNotificationChannel(NotifyLink::Cable);
  kb.CloseNotificationChannel(NotifyLink::Receiver);
  kb.StopLightingThread();
}

}  // namespace kalven
