#include "devices/ui/headset_device_page.h"
#include "devices/ui/headset_page_routes.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include "shell/dialogs/msg_wnd.h"
#include "shell/notify_routes.h"

namespace kalven {
namespace {

constexpr int kComboItemHeight = 30;
constexpr char kSaveFailedText[] = "message_text_5";
constexpr char kInitFailedText[] = "ConfLibInit called failed!";
constexpr char kFeatureFailedText[] = "UpdateAPOAvailable failed!";
constexpr char kFeature[] = "headset editor";

// The trailing number of `name` after `prefix`; -1 when it is not prefix + number.
int NumberAfter(const QString& name, QLatin1StringView prefix) {
  if (!name.startsWith(prefix)) return -1;
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok && n >= 0 ? n : -1;
}

// Checks option `shown` of "prefix1" ... "prefixN" and clears the others; none for 0.
void ShowChoice(QWidget* page, const QString& prefix, int count, int shown) {
  std::vector<QAbstractButton*> options;
  for (int i = 1; i <= count; ++i)
    if (auto* b = page->findChild<QAbstractButton*>(prefix + QString::number(i))) options.push_back(b);
  for (QAbstractButton* b : options) {
    // An exclusive group, or radio buttons' own exclusivity, would keep one checked.
    QButtonGroup* group = b->group();
    const bool exclusive = group && group->exclusive();
    if (exclusive) group->setExclusive(false);
    const bool autoExclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    const QSignalBlocker quiet(b);
    b->setChecked(b->objectName() == prefix + QString::number(shown));
    b->setAutoExclusive(autoExclusive);
    if (exclusive) group->setExclusive(true);
  }
}

void ShowChecked(QWidget* page, const QString& name, bool on) {
  if (auto* b = page->findChild<QAbstractButton*>(name)) {
    const QSignalBlocker quiet(b);
    b->setChecked(on);
  }
}

void ShowValue(QWidget* page, const QString& name, int value) {
  if (auto* s = page->findChild<QAbstractSlider*>(name)) {
    const QSignalBlocker quiet(s);
    s->setValue(value);
  }
}

void ShowEnabled(QWidget* page, const QString& name, bool on) {
  if (auto* w = page->findChild<QWidget*>(name)) w->setEnabled(on);
}

}  // namespace

CKestrovaDO6533Device::CKestrovaDO6533Device(QWidget* parent)
    : CLightingBlockPage(parent, std::make_unique<CKestrovaDO6533Model>()) {}

void CKestrovaDO6533Device::InitPage() {
  CLightingBlockPage::InitPage();
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("custom_eq_name_edit")))
    edit->setMaxLength(static_cast<int>(kMaxCustomEqNameLength));
  if (audioStarted_) return;
  audioStarted_ = true;
  const AudioStartResult r = Headset().StartAudio();
  if (r.state == AudioStartUp::kAudioInitFailed)
    ShowMessageBox(this, QString(), QString::fromLatin1(kInitFailedText), 96, false, kMsgConfirmOnly);
  if (r.supportFeatureFailed)
    ShowMessageBox(this, QString(), QString::fromLatin1(kFeatureFailedText), 96, false, kMsgConfirmOnly);
  ShowAudioSettings();
}

void CKestrovaDO6533Device::ShowSettings() {
  CLightingBlockPage::ShowSettings();
  ShowAudioSettings();
}

void CKestrovaDO6533Device::ShowAudioSettings(bool customSelected) {
  CKestrovaDO6533Model& h = Headset();
  const AudioSettings& s = h.Settings();
  ShowChecked(this, QStringLiteral("magic_enable_option"), s.magicEnable == 1);
  ShowEnabled(this, QStringLiteral("magic_option_layout"), s.magicEnable == 1);
  ShowChoice(this, QStringLiteral("magic_option_"), kVoiceEffectCount, s.magicType);
  ShowChecked(this, QStringLiteral("6533_MicIn_option"), s.micInSelect == 1);
  ShowValue(this, QStringLiteral("6533_MicIn_slider"), s.micInValue);
  ShowChecked(this, QStringLiteral("6533_MicMoniter_option"), s.micMonitorSelect == 1);
  ShowValue(this, QStringLiteral("6533_MicMoniter_slider"), s.micMonitorValue);
  ShowChoice(this, QStringLiteral("6533_eq_option_"), kCustomEqType, s.eqType);
  if (auto* combo = findChild<QComboBox*>(QStringLiteral("custom_eq_name_combo"))) {
    const QSignalBlocker quiet(combo);
    combo->clear();
    for (const std::string& name : h.CustomNames()) {
      const QString text = QString::fromStdString(name);
      combo->addItem(text, text);
      combo->setItemData(combo->count() - 1, QSize(0, kComboItemHeight), Qt::SizeHintRole);
    }
    combo->setCurrentIndex(customSelected && s.customEqSelectIndex < combo->count() ? s.customEqSelectIndex : -1);
  }
  if (auto* edit = findChild<QLineEdit*>(QStringLiteral("custom_eq_name_edit"))) {
    const QSignalBlocker quiet(edit);
    edit->clear();
  }
  ShowEnabled(this, QStringLiteral("custom_eq_option_layout"), s.eqType == kCustomEqType);
  for (int band = 0; band < kEqBandCount; ++band)
    ShowValue(this, QStringLiteral("6533_eq_hz_slider_%1").arg(band), h.Bands()[static_cast<size_t>(band)]);
}

int CKestrovaDO6533Device::SliderValue(const QString& name) const {
  auto* s = findChild<QAbstractSlider*>(name);
  return s ? s->value() : -1;
}

int CKestrovaDO6533Device::CustomSelection() const {
  auto* combo = findChild<QComboBox*>(QStringLiteral("custom_eq_name_combo"));
  return combo ? combo->currentIndex() : -1;
}

bool CKestrovaDO6533Device::HandlePageNotify(const TNotifyUI& msg) {
  if (!msg.pSender || !isAncestorOf(msg.pSender)) return false;
  if (CLightingBlockPage::HandlePageNotify(msg)) return true;
  return HandleAudioNotify(msg, msg.SenderName());
}

bool CKestrovaDO6533Device::HandleAudioNotify(const TNotifyUI& msg, const QString& name) {
  CKestrovaDO6533Model& h = Headset();
  auto* button = qobject_cast<QAbstractButton*>(msg.pSender.data());
  const bool selectChanged = msg.sType == QStringLiteral("selectchanged") && button;
  const bool selected = selectChanged && button->isChecked();
  const bool released = msg.sType == QStringLiteral("valuechanged");
  bool customSelected = true;

  if (name == QStringLiteral("magic_enable_option")) {
    if (!selectChanged) return true;
    h.SetVoiceChanger(button->isChecked() ? 1 : 0);
  } else if (const int effect = NumberAfter(name, QLatin1StringView("magic_option_")); effect >= 0) {
    if (!selected) return true;
    h.SetVoiceEffect(effect);
  } else if (name == QStringLiteral("6533_MicIn_option")) {
    if (!selectChanged) return true;
    h.ToggleMicMute();
  } else if (name == QStringLiteral("6533_MicMoniter_option")) {
    if (!selectChanged) return true;
    h.ToggleMonitorMute();
  } else if (name == QStringLiteral("6533_MicIn_slider")) {
    if (!released) return true;
    h.SetMicLevel(SliderValue(name));
  } else if (name == QStringLiteral("6533_MicMoniter_slider")) {
    if (!released) return true;
    h.SetMonitorLevel(SliderValue(name));
  } else if (const int preset = NumberAfter(name, QLatin1StringView("6533_eq_option_")); preset >= 0) {
    if (!selected) return true;
    h.SelectEqPreset(preset, CustomSelection());
  } else if (const int band = NumberAfter(name, QLatin1StringView("6533_eq_hz_slider_")); band >= 0) {
    if (!released) return true;
    const bool wasCustom = h.Settings().eqType == kCustomEqType;
    if (h.SetEqBand(band, SliderValue(name)) == 1 && !wasCustom) customSelected = false;
    else if (wasCustom) customSelected = CustomSelection() >= 0;
  } else if (name == QStringLiteral("custom_eq_name_combo")) {
    if (msg.sType != QStringLiteral("itemselect")) return true;
    h.ApplyCustomEq(CustomSelection());
  } else if (name.compare(QStringLiteral("hs_EQ_btn_save"), Qt::CaseInsensitive) == 0) {
    if (msg.sType != QStringLiteral("click")) return true;
    auto* edit = findChild<QLineEdit*>(QStringLiteral("custom_eq_name_edit"));
    EqBands bands;
    for (int i = 0; i < kEqBandCount; ++i) bands.push_back(SliderValue(QStringLiteral("6533_eq_hz_slider_%1").arg(i)));
    const int r = h.SaveCustomEq(edit ? edit->text().toStdString() : std::string(), bands, CustomSelection());
    if (r == 0) {
      ShowMessageBox(this, QString(), QString::fromLatin1(kSaveFailedText), 96, true, kMsgConfirmOnly);
      return true;
    }
    if (r < 0) return true;
  } else if (name.compare(QStringLiteral("hs_EQ_btn_delete"), Qt::CaseInsensitive) == 0) {
    if (msg.sType != QStringLiteral("click")) return true;
    h.DeleteCustomEq(CustomSelection());
  } else {
    return false;
  }
  // The controls show what the headset holds now, also after a change the driver refused.
  ShowAudioSettings(customSelected);
  return true;
}

void RegisterHeadsetPageRoutes(CNotifyRoutes& routes) {
  using Kind = CNotifyRoutes::Kind;
  auto toPage = [](const TNotifyUI& msg) {
    for (QObject* o = msg.pSender.data(); o; o = o->parent())
      if (auto* page = qobject_cast<CKestrovaDO6533Device*>(o)) return page->HandlePageNotify(msg);
    return false;
  };
  for (const char* prefix : {"6533_", "magic_option_"}) routes.AddPrefix(Kind::Other, QString::fromLatin1(prefix), kFeature, toPage);
  for (const char* name : {"magic_enable_option", "custom_eq_name_combo"})
    routes.AddExact(Kind::Other, QString::fromLatin1(name), kFeature, toPage);
  for (const char* name : {"hs_EQ_btn_save", "hs_EQ_btn_delete"})
    routes.AddExact(Kind::Click, QString::fromLatin1(name), kFeature, toPage);
}

}  // namespace kalven
