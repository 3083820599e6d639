#include "devices/ui/keyboard_device_page.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPointer>
#include <QSignalBlocker>

#include <array>
#include <cstring>

#include "keys/key_catalogue.h"
#include "keys/ui/key_set_control_ui.h"
#include "lighting/light_record.h"
#include "lighting/ui/light_control_ui.h"
#include "macros/macro_files.h"
#include "profiles/shared_config.h"
#include "shell/controls/device_controls.h"
#include "shell/language.h"

namespace kalven {
namespace {

constexpr int kPollingRateOptions = 4;
constexpr int kRepeatDelayOptions = 4;
// The trailing number of `name` after `prefix`; -1 when it is not prefix + number.
int NumberAfter(const QString& name, QLatin1StringView prefix) {
  if (!name.startsWith(prefix)) return -1;
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok && n >= 0 ? n : -1;
}

}  // namespace

CKestrovaKeyboardDevice::CKestrovaKeyboardDevice(QWidget* parent) : CKestrovaUSBDevice(parent) {}

bool CKestrovaKeyboardDevice::Accepts(const CKestrovaDeviceModel& model) const {
  return dynamic_cast<const CKestrovaKeyboardModel*>(&model) != nullptr;
}

void CKestrovaKeyboardDevice::OnBind() {
  CKestrovaKeyboardModel& kb = Keyboard();
  // The model's threads report here; each report becomes work on the UI thread.
  kb.SetPowerStatusSink([this](const std::array<uint8_t, kPowerBlockSize>& block, int /*wParam*/) {
    ShowPowerBlockLater(block.data(), block.size());
  });
  kb.SetLightingReadSink(
      [this](const LightInfo& info, bool /*modeChanged*/) { RunWhileBound([this, info] { ShowLighting(info); }); });
}

void CKestrovaKeyboardDevice::OnUnbind() {
  CKestrovaKeyboardModel& kb = Keyboard();
  kb.SetPowerStatusSink({});
  kb.SetLightingReadSink({});
}

void CKestrovaKeyboardDevice::ShowModel() {
  if (!IsBound()) return;
  ShowLedState();
  ShowSystemOptions();
  ShowAssignments();
  // The key editor follows a profile applied or a table read, never showing a stale key.
  if (auto* editor = findChild<CKeySetControlUI*>()) editor->Refresh();
  // A profile applied or reset changes the lighting as well as the rest.
  ShowLighting(Keyboard().CurrentLighting());
}

void CKestrovaKeyboardDevice::InitPage() {
  CKestrovaUSBDevice::InitPage();
  if (!IsBound()) return;
  auto* editor = findChild<CKeySetControlUI*>();
  if (!editor) return;
  KeyListAccess access;
  access.get = [this] { return Keyboard().KeyList(); };
  access.set = [this](std::vector<KeyRecord> keys) { Keyboard().SetKeyList(std::move(keys)); };
  access.showAssignments = [this] { ShowAssignments(); };
  editor->Build(kTypeKeyboard, &Keyboard(), std::move(access));
}

void CKestrovaKeyboardDevice::ShowSystemOptions() {
  const KeyboardSystemOptions& o = Keyboard().SystemOptions();
  auto check = [this](const QString& name, bool on) {
    if (auto* b = findChild<QAbstractButton*>(name)) {
      const QSignalBlocker quiet(b);
      b->setChecked(on);
    }
  };
  const int polling = o.pollingRate < kPollingRateOptions ? o.pollingRate : 0;
  for (int i = 0; i < kPollingRateOptions; ++i) check(QStringLiteral("polling_rate_option_%1").arg(i), i == polling);
  check(QStringLiteral("winlockflag_option"), o.winLock != 0);
  check(QStringLiteral("wflag_option"), o.wFlag != 0);
  check(QStringLiteral("6flag_option"), o.sixKey != 0);
  if (auto* slider = findChild<QAbstractSlider*>(QStringLiteral("repeat_rate_slider"))) {
    const QSignalBlocker quiet(slider);
    slider->setValue(o.repeatRate);
  }
  // The repeat delay is a choice 0-3, as the desktop's keyboard delay: 250 ms steps.
  const int delay = o.repeatDelay < kRepeatDelayOptions ? o.repeatDelay : 0;
  for (int i = 0; i < kRepeatDelayOptions; ++i) check(QStringLiteral("repeat_delay_check_%1").arg(i), i == delay);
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
  editor->SetAudioLightInfo(kb.AudioColours());
  if (auto* layers = editor->findChild<QComboBox*>(QStringLiteral("light_combo_custommodeSelect"))) {
    const QSignalBlocker quiet(layers);
    if (info.customLayer < layers->count()) layers->setCurrentIndex(info.customLayer);
    shownCustomLayer_ = layers->currentIndex();
  }
  if (auto* zzcc = editor->findChild<QComboBox*>(QStringLiteral("light_combo_ZZCCmodeSelect"))) {
    const QSignalBlocker quiet(zzcc);
    if (info.zzcc < zzcc->count()) zzcc->setCurrentIndex(info.zzcc);
    shownZzcc_ = zzcc->currentIndex();
  }
}

void CKestrovaKeyboardDevice::ShowAssignments() { ShowKeyAssignmentNames(Keyboard().KeyList(), true); }

int CKestrovaKeyboardDevice::ApplyLightingFromEditor() {
  auto* editor = findChild<CLightControlUI*>();
  CKestrovaKeyboardModel& kb = Keyboard();
  if (!editor) return 0;
  // The editor carries bytes 0-7; the rest of the record stays as the keyboard has it, but for
  // a custom layer or ZZCC choice the user changed in its lists.
  LightInfo info = UnpackLightInfo(editor->GetLightInfo(), kb.CurrentLighting());
  auto* layers = editor->findChild<QComboBox*>(QStringLiteral("light_combo_custommodeSelect"));
  if (layers && layers->currentIndex() >= 0 && layers->currentIndex() != shownCustomLayer_)
    info.customLayer = static_cast<uint8_t>(layers->currentIndex());
  auto* zzcc = editor->findChild<QComboBox*>(QStringLiteral("light_combo_ZZCCmodeSelect"));
  if (zzcc && zzcc->currentIndex() >= 0 && zzcc->currentIndex() != shownZzcc_)
    info.zzcc = static_cast<uint8_t>(zzcc->currentIndex());
  // The audio list's style lives in the audio record, which the profile keeps beside the lighting.
  const AudioLightRecord audio = editor->GetAudioLightInfo();
  if (audio != kb.AudioColours()) kb.SetAudioColours(audio);
  if (TellFailedWrite(kb.WriteLighting(info))) {
    // The keyboard kept its lighting, and so did the model: the editor shows it again.
    ShowLighting(kb.CurrentLighting());
    return 0;
  }
  if (layers) shownCustomLayer_ = layers->currentIndex();
  if (zzcc) shownZzcc_ = zzcc->currentIndex();
  editor->LayoutForMode(kTypeKeyboard, info.mode);
  return kCmdSuccess;
}

bool CKestrovaKeyboardDevice::HandlePageNotify(const TNotifyUI& msg) {
  if (!msg.pSender || !isAncestorOf(msg.pSender)) return false;
  CKestrovaKeyboardModel& kb = Keyboard();
  const QString name = msg.SenderName();
  if (msg.sType == QStringLiteral("click")) {
    if (name == QStringLiteral("reset_repeat_btn")) {
      TellFailedWrite(kb.ResetRepeat());
      ShowSystemOptions();
      return true;
    }
    if (name == QStringLiteral("custom_bright_color_btn") || name == QStringLiteral("custom_off_color_btn")) {
      kb.SetAllCustomKeys(name == QStringLiteral("custom_bright_color_btn"));
      return true;
    }
    if (NumberAfter(name, QLatin1StringView("color_option_")) >= 0) {
      auto* editor = findChild<CLightControlUI*>();
      if (!editor) return true;
      // A preset: the lighting colour becomes the preset's, without the seven colours.
      const QColor colour(msg.pSender->property("bkcolor").toString());
      LightInfo info = UnpackLightInfo(editor->GetLightInfo(), kb.CurrentLighting());
      const QRgb rgb = colour.isValid() ? colour.rgb() : 0;
      info.colourful = 0;
      info.red = static_cast<uint8_t>(qRed(rgb));
      info.green = static_cast<uint8_t>(qGreen(rgb));
      info.blue = static_cast<uint8_t>(qBlue(rgb));
      editor->SetLightInfo(PackLightInfo(info));
      ApplyLightingFromEditor();
      return true;
    }
  }
  if (msg.sType == QStringLiteral("click_select_end") && name == QStringLiteral("device_key_light")) {
    const std::vector<int> selected = SelectedKeys();
    // Outside the custom mode a selection has no purpose of its own: it is only kept.
    if (selected.empty() || kb.CurrentLighting().mode != effects::kModeCustomLayer) return true;
    bool allLit = true;
    for (int j : selected) allLit = allLit && kb.CustomKeyLit(j);
    kb.SetCustomKeys(selected, !allLit);
    return true;
  }
  return HandleSystemOption(msg, name);
}

bool CKestrovaKeyboardDevice::HandleSystemOption(const TNotifyUI& msg, const QString& name) {
  CKestrovaKeyboardModel& kb = Keyboard();
  KeyboardSystemOptions options = kb.SystemOptions();
  auto* button = qobject_cast<QAbstractButton*>(msg.pSender.data());
  const bool selected = msg.sType == QStringLiteral("selectchanged") && button && button->isChecked();
  const bool toggled = msg.sType == QStringLiteral("selectchanged") && button;
  const int polling = NumberAfter(name, QLatin1StringView("polling_rate_option_"));
  const int delay = NumberAfter(name, QLatin1StringView("repeat_delay_check_"));
  if (polling >= 0) {
    if (!selected || polling >= kPollingRateOptions) return true;
    options.pollingRate = static_cast<uint16_t>(polling);
  } else if (delay >= 0) {
    if (!selected || delay >= kRepeatDelayOptions) return true;
    options.repeatDelay = static_cast<uint16_t>(delay);
  } else if (name == QStringLiteral("winlockflag_option")) {
    if (!toggled) return true;
    options.winLock = button->isChecked() ? 1 : 0;
  } else if (name == QStringLiteral("wflag_option")) {
    if (!toggled) return true;
    options.wFlag = button->isChecked() ? 1 : 0;
  } else if (name == QStringLiteral("6flag_option")) {
    if (!toggled) return true;
    options.sixKey = button->isChecked() ? 1 : 0;
  } else if (name == QStringLiteral("repeat_rate_slider")) {
    auto* slider = qobject_cast<QAbstractSlider*>(msg.pSender.data());
    // The value is kept when the slider is let go, not on every step of the drag.
    if (msg.sType != QStringLiteral("valuechanged") || !slider) return true;
    options.repeatRate = static_cast<uint16_t>(slider->value());
  } else if (name.startsWith(QLatin1StringView("repeat_"))) {
    // The repeat test field and the rest of the repeat controls take no setting.
    return true;
  } else {
    return false;
  }
  if (options == kb.SystemOptions()) return true;
  // A change the keyboard did not take leaves the model with its options: they are shown again.
  TellFailedWrite(kb.SetSystemOptions(options));
  ShowSystemOptions();
  return true;
}

std::vector<int> CKestrovaKeyboardDevice::SelectedKeys() const {
  std::vector<int> selected;
  for (int j = 0; j < Model().KeyCount(); ++j) {
    CDeviceKeyButtonUI* button = KeyButton(j);
    if (button && button->IsSelected()) selected.push_back(j);
  }
  return selected;
}

CKestrovaKeyboardDevice::~CKestrovaKeyboardDevice() {
  // No thread of the model may call back into the page once its destruction has begun.
  Unbind();
}

}  // namespace kalven
