#include "devices/ui/keyboard_device_page.h"

#include <QMetaObject>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalBlocker>

#include <cstring>

#include "lighting/ui/light_control_ui.h"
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
    QMetaObject::invokeMethod(
        this,
        [this] {
          ShowLedState();
          ShowSystemOptions();
        },
        Qt::QueuedConnection);
  });
  kb.SetLightingReadSink([this](const LightInfo& info, bool /*modeChanged*/) {
    QMetaObject::invokeMethod(this, [this, info] { ShowLighting(info); }, Qt::QueuedConnection);
  });
}

void CKestrovaKeyboardDevice::ShowSystemOptions() {
  const KeyboardSystemOptions& o = Keyboard().SystemOptions();
  auto check = [this](const QString& name, bool on) {
    if (auto* b = findChild<QAbstractButton*>(name)) {
      const QSignalBlocker quiet(b);
      b->setChecked(on);
    }
  };
  const int polling = o.pollingRate <= 3 ? o.pollingRate : 0;
  for (int i = 0; i < 4; ++i) check(QStringLiteral("polling_rate_option_%1").arg(i), i == polling);
  check(QStringLiteral("winlockflag_option"), o.winLock != 0);
  check(QStringLiteral("wflag_option"), o.wFlag != 0);
  check(QStringLiteral("6flag_option"), o.sixKey != 0);
  if (auto* slider = findChild<QAbstractSlider*>(QStringLiteral("repeat_rate_slider"))) {
    const QSignalBlocker quiet(slider);
    slider->setValue(o.repeatRate);
  }
  // The repeat delay is a choice 0-3, as the desktop's keyboard delay: 250 ms steps.
  const int delay = o.repeatDelay <= 3 ? o.repeatDelay : 0;
  for (int i = 0; i < 4; ++i) check(QStringLiteral("repeat_delay_check_%1").arg(i), i == delay);
  const QString ms = QString::number((delay + 1) * 250);
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("repeat_input_richedit"))) {
    const QSignalBlocker quiet(edit);
    edit->setText(ms);
  }
  if (auto* label = findChild<QLabel*>(QStringLiteral("repeat_delay_time_label1"))) label->setText(ms + QStringLiteral("ms"));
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
