#include "devices/ui/keyboard_device_page.h"

#include <QMetaObject>
#include <QPointer>

#include <cstring>

#include "lighting/light_control_ui.h"
#include "lighting/light_record.h"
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
  kb.SetLightingReadSink([this](const LightInfo& info, bool /*modeChanged*/) {
    QMetaObject::invokeMethod(this, [this, info] { ShowLighting(info); }, Qt::QueuedConnection);
  });
}

void CKestrovaKeyboardDevice::ShowLighting(const LightInfo& info) {
  auto* editor = findChild<CLightControlUI*>();
  if (!editor) return;
  CKestrovaKeyboardModel& kb = Keyboard();
  editor->SetDeviceType(kTypeKeyboard);
  if (!kb.ModeList().modes.empty()) editor->SetModeList(kb.ModeList());
  editor->SetLightInfo(PackLightInfo(info));
}

int CKestrovaKeyboardDevice::ApplyLightingFromEditor() {
  auto* editor = findChild<CLightControlUI*>();
  CKestrovaKeyboardModel& kb = Keyboard();
  if (!editor) return 0;
  // The editor carries bytes 0-7; the rest of the record stays as the keyboard has it.
  const LightInfo info = UnpackLightInfo(editor->GetLightInfo(), kb.CurrentLighting());
  uint8_t bytes[16] = {};
  std::memcpy(bytes, &info, sizeof info);
  uint32_t words[4] = {};
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 4; ++i) words[w] |= static_cast<uint32_t>(bytes[4 * w + i]) << (8 * i);
  kb.SetEffectColour(words[0], words[1], words[2], words[3]);
  kb.Commit();
  editor->LayoutForMode(kTypeKeyboard, info.mode);
  return kb.WriteProfileSettings(kb.CurrentProfileNumber(), 0);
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
