/*
 * Two skin-built widgets drive the controls of a headset page. CVoice6533ControlUI covers the
 * equaliser presets and band sliders, the custom preset names, and the microphone and monitor
 * switches and levels. CMagicControlUI covers the voice changer switch and its effects. The
 * methods bind the skin's child controls by object name once, on first use; a missing control
 * makes its calls do nothing or return -1, 0 or an empty value. Values are shown with signals
 * blocked, so showing settings emits no change signals. ShowHeadsetSettings pushes a whole
 * AudioSettings into both widgets, and RegisterHeadsetControls lets the skin create them by type
 * name.
 */
#include "headset/ui/headset_controls_ui.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSize>

#include <algorithm>

#include "headset/headset_editor_target.h"
#include "platform/trace.h"
#include "shell/language.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

constexpr int kCustomItemHeight = 30;
constexpr const char* kNoCustomTextId = "custom_eq_none_text";

// Returns null both when no child has the name and when it has another type; only the second case
// is traced.
template <class T>
T* Bind(QWidget* root, const QString& name) {
  QWidget* w = FindControlByName(root, name);
  if (!w) return nullptr;
  T* typed = qobject_cast<T*>(w);
  if (!typed)
    TraceF("headset control \"%s\" is a %s, not the control the editor expects", qUtf8Printable(name),
           w->metaObject()->className());
  return typed;
}

// Does nothing when the state already matches. Otherwise it changes the state with signals
// blocked.
void ShowChecked(QAbstractButton* button, bool checked) {
  if (!button || button->isChecked() == checked) return;
  const QSignalBlocker block(button);
  // An exclusive group refuses to leave none of its buttons checked.
  QButtonGroup* group = button->group();
  const bool exclusive = group && group->exclusive();
  // Exclusivity is lifted just for the uncheck and restored right after, so the group ends up with
  // no button checked.
  if (exclusive && !checked) group->setExclusive(false);
  button->setChecked(checked);
  if (exclusive && !checked) group->setExclusive(true);
}

void ShowValue(QAbstractSlider* slider, int value) {
  if (!slider) return;
  const QSignalBlocker block(slider);
  slider->setValue(value);
}

}  // namespace

// ---- CVoice6533ControlUI -----------------------------------------------------------------

CVoice6533ControlUI::CVoice6533ControlUI(QWidget* parent) : QWidget(parent) {}

void CVoice6533ControlUI::EnsureBound() {
  if (!bound_) BindControls();
}

void CVoice6533ControlUI::BindControls() {
  // Set before the lookups, so a skin lacking some controls is still searched only once.
  bound_ = true;
  for (int i = 0; i < kEqOptionCount; ++i)
    eqOptions_[i] = Bind<QAbstractButton>(this, QStringLiteral("6533_eq_option_%1").arg(i + 1));
  for (int i = 0; i < kEqBandCount; ++i) {
    bands_[i] = Bind<QAbstractSlider>(this, QStringLiteral("6533_eq_hz_slider_%1").arg(i));
    if (bands_[i]) {
      const QSignalBlocker block(bands_[i].data());
      // Only widens the skin's range so that it covers kBandSliderMinimum..kBandSliderMaximum; a
      // wider skin range is kept.
      bands_[i]->setRange(std::min(bands_[i]->minimum(), kBandSliderMinimum),
                          std::max(bands_[i]->maximum(), kBandSliderMaximum));
    }
  }
  customArea_ = FindControlByName(this, QStringLiteral("custom_eq_option_layout"));
  customCombo_ = Bind<QComboBox>(this, QStringLiteral("custom_eq_name_combo"));
  customEdit_ = Bind<QLineEdit>(this, QStringLiteral("custom_eq_name_edit"));
  micOption_ = Bind<QAbstractButton>(this, QStringLiteral("6533_MicIn_option"));
  micSlider_ = Bind<QAbstractSlider>(this, QStringLiteral("6533_MicIn_slider"));
  monitorOption_ = Bind<QAbstractButton>(this, QStringLiteral("6533_MicMoniter_option"));
  monitorSlider_ = Bind<QAbstractSlider>(this, QStringLiteral("6533_MicMoniter_slider"));
  if (customCombo_) {
    // The combo's items are the user's names, position for position: the skin's sample item
    // becomes the text shown while none is selected.
    const QSignalBlocker block(customCombo_.data());
    customCombo_->setProperty("itemids", QVariant());
    customCombo_->clear();
    customCombo_->setPlaceholderText(CLanguage::Instance().Text(QString::fromLatin1(kNoCustomTextId)));
  }
  if (customEdit_) customEdit_->setMaxLength(static_cast<int>(kMaxCustomEqNameLength));
  for (QAbstractSlider* level : {micSlider_.data(), monitorSlider_.data()}) {
    if (!level) continue;
    const QSignalBlocker block(level);
    // Levels are shown as 0 to 100 whatever range the skin gave.
    level->setRange(0, 100);
  }
}

void CVoice6533ControlUI::ShowEqPreset(int n) {
  EnsureBound();
  // Every option is unchecked first, so an n outside 1..kEqOptionCount leaves none checked and
  // records 0. For example, n = 3 checks eqOptions_[2].
  for (int i = 0; i < kEqOptionCount; ++i) ShowChecked(eqOptions_[i], false);
  if (n >= 1 && n <= kEqOptionCount) ShowChecked(eqOptions_[n - 1], true);
  shownPreset_ = (n >= 1 && n <= kEqOptionCount) ? n : 0;
}

void CVoice6533ControlUI::SetBandValue(int band, int value) {
  EnsureBound();
  if (band >= 0 && band < kEqBandCount) ShowValue(bands_[band], value);
}

int CVoice6533ControlUI::GetBandValue(int band) {
  EnsureBound();
  // -1 stands for a band index out of range or a slider the skin lacks.
  if (band < 0 || band >= kEqBandCount || !bands_[band]) return -1;
  return bands_[band]->value();
}

EqBands CVoice6533ControlUI::GetBandValues() {
  EqBands values;
  // Always kEqBandCount entries, with -1 where a slider is missing.
  for (int i = 0; i < kEqBandCount; ++i) values.push_back(GetBandValue(i));
  return values;
}

void CVoice6533ControlUI::ShowMicOn(bool on) {
  EnsureBound();
  ShowChecked(micOption_, on);
}

void CVoice6533ControlUI::SetMicLevelValue(int value) {
  EnsureBound();
  ShowValue(micSlider_, value);
}

int CVoice6533ControlUI::GetMicLevelValue() {
  EnsureBound();
  return micSlider_ ? micSlider_->value() : -1;
}

void CVoice6533ControlUI::ShowMonitorOn(bool on) {
  EnsureBound();
  ShowChecked(monitorOption_, on);
}

void CVoice6533ControlUI::SetMonitorLevelValue(int value) {
  EnsureBound();
  ShowValue(monitorSlider_, value);
}

int CVoice6533ControlUI::GetMonitorLevelValue() {
  EnsureBound();
  return monitorSlider_ ? monitorSlider_->value() : -1;
}

void CVoice6533ControlUI::EnableCustomArea(bool enabled) {
  EnsureBound();
  if (customArea_) customArea_->setEnabled(enabled);
}

void CVoice6533ControlUI::SetCustomName(const QString& text) {
  EnsureBound();
  if (!customEdit_) return;
  const QSignalBlocker block(customEdit_.data());
  customEdit_->setText(text);
}

QString CVoice6533ControlUI::GetCustomName() {
  EnsureBound();
  return customEdit_ ? customEdit_->text() : QString();
}

void CVoice6533ControlUI::AddCustomName(const QString& name) {
  EnsureBound();
  if (!customCombo_) return;
  const QSignalBlocker block(customCombo_.data());
  customCombo_->addItem(name, name);
  // Gives each added row a height of 30 pixels.
  customCombo_->setItemData(customCombo_->count() - 1, QSize(0, kCustomItemHeight), Qt::SizeHintRole);
  // Adding to an empty combo would select the item; only SelectCustom selects.
  if (customCombo_->count() == 1) customCombo_->setCurrentIndex(-1);
}

int CVoice6533ControlUI::GetCustomSelection() {
  EnsureBound();
  return customCombo_ ? customCombo_->currentIndex() : -1;
}

int CVoice6533ControlUI::GetCustomCount() {
  EnsureBound();
  return customCombo_ ? customCombo_->count() : 0;
}

QString CVoice6533ControlUI::GetCustomNameAt(int index) {
  EnsureBound();
  return customCombo_ ? customCombo_->itemText(index) : QString();
}

void CVoice6533ControlUI::SelectCustom(int index) {
  EnsureBound();
  if (customCombo_) {
    const QSignalBlocker block(customCombo_.data());
    // Any index outside the list selects nothing. The name edit is emptied either way.
    customCombo_->setCurrentIndex(index >= 0 && index < customCombo_->count() ? index : -1);
  }
  SetCustomName(QString());
}

void CVoice6533ControlUI::RemoveCustom(int index) {
  EnsureBound();
  if (!customCombo_) return;
  const QSignalBlocker block(customCombo_.data());
  // QComboBox ignores an index out of range.
  customCombo_->removeItem(index);
}

void CVoice6533ControlUI::ClearCustomNames() {
  EnsureBound();
  if (!customCombo_) return;
  const QSignalBlocker block(customCombo_.data());
  customCombo_->clear();
}

// ---- CMagicControlUI ---------------------------------------------------------------------

CMagicControlUI::CMagicControlUI(QWidget* parent) : QWidget(parent) {}

void CMagicControlUI::EnsureBound() {
  if (!bound_) BindControls();
}

void CMagicControlUI::BindControls() {
  bound_ = true;
  enableOption_ = Bind<QAbstractButton>(this, QStringLiteral("magic_enable_option"));
  effectArea_ = FindControlByName(this, QStringLiteral("magic_option_layout"));
  for (int i = 0; i < kVoiceEffectOptions; ++i)
    effects_[i] = Bind<QAbstractButton>(this, QStringLiteral("magic_option_%1").arg(i + 1));
}

void CMagicControlUI::ShowVoiceChanger(bool on) {
  EnsureBound();
  ShowChecked(enableOption_, on);
  // Switching the voice changer off also disables the effect choices.
  EnableEffectArea(on);
}

bool CMagicControlUI::IsVoiceChangerOn() {
  EnsureBound();
  return enableOption_ && enableOption_->isChecked();
}

void CMagicControlUI::ShowVoiceEffect(int n) {
  EnsureBound();
  // Same rule as ShowEqPreset: uncheck all, then check option n if 1 <= n <= kVoiceEffectOptions,
  // else record 0.
  for (int i = 0; i < kVoiceEffectOptions; ++i) ShowChecked(effects_[i], false);
  const bool valid = n >= 1 && n <= kVoiceEffectOptions;
  if (valid) ShowChecked(effects_[n - 1], true);
  shownEffect_ = valid ? n : 0;
}

void CMagicControlUI::EnableEffectArea(bool enabled) {
  EnsureBound();
  if (effectArea_) effectArea_->setEnabled(enabled);
}

// ---- showing and registration ------------------------------------------------------------

void ShowHeadsetSettings(CVoice6533ControlUI* voice, CMagicControlUI* magic, const AudioSettings& settings,
                         const EqBands& bands, const std::vector<std::string>& customNames) {
  if (magic) {
    magic->ShowVoiceChanger(settings.magicEnable == 1);
    magic->ShowVoiceEffect(settings.magicType);
  }
  if (!voice) return;
  voice->ShowMicOn(settings.micInSelect == 1);
  voice->SetMicLevelValue(settings.micInValue);
  voice->ShowMonitorOn(settings.micMonitorSelect == 1);
  voice->SetMonitorLevelValue(settings.micMonitorValue);
  voice->ShowEqPreset(settings.eqType);
  // The names are rebuilt before SelectCustom, so customEqSelectIndex refers to positions in
  // customNames.
  voice->ClearCustomNames();
  for (const std::string& name : customNames) voice->AddCustomName(QString::fromStdString(name));
  voice->SelectCustom(settings.customEqSelectIndex);
  // The custom-name area is usable only while the custom preset is the shown equaliser type.
  voice->EnableCustomArea(settings.eqType == kCustomEqType);
  // Bands beyond the length of `bands` keep their current slider values.
  for (int i = 0; i < kEqBandCount && i < static_cast<int>(bands.size()); ++i) voice->SetBandValue(i, bands[i]);
}

void RegisterHeadsetControls() {
  // The factories let the skin loader create these widgets by the type names "Voice6533Control"
  // and "MagicControl".
  CControlRegistry::Instance().RegisterControl(QStringLiteral("Voice6533Control"), QStringLiteral("Voice6533Control"),
                                               [](QWidget* parent) -> QWidget* { return new CVoice6533ControlUI(parent); });
  CControlRegistry::Instance().RegisterControl(QStringLiteral("MagicControl"), QStringLiteral("MagicControl"),
                                               [](QWidget* parent) -> QWidget* { return new CMagicControlUI(parent); });
}

}  // namespace kalven
