#include "devices/ui/usb_device_page.h"

#include <QAbstractButton>
#include <QStackedWidget>

#include <utility>

#include "keys/key_catalogue.h"
#include "lighting/ui/light_control_ui.h"
#include "macros/macro_files.h"
#include "platform/trace.h"
#include "profiles/shared_config.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "shell/skin_window.h"
#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

// "key_12" → ("key_", 12); false when the text does not end in a number.
bool SplitTrailingNumber(const QString& text, QString& prefix, int& number) {
  int i = static_cast<int>(text.size());
  while (i > 0 && text.at(i - 1).isDigit()) --i;
  if (i == text.size()) return false;
  bool ok = false;
  number = text.mid(i).toInt(&ok);
  prefix = text.left(i);
  return ok;
}

constexpr uint32_t kWhite = 0xFFFFFF;

// The function page type each option tab of the page's profile panel selects; the types
// pick the pages of "device_function_switch" and "device_key_function_switch".
constexpr std::pair<const char*, int> kTabFunctionTypes[] = {
    {"cursor_Op_tab", 1}, {"key_Op_tab", 2},        {"macro_Op_tab", 3}, {"system_Op_tab", 4},
    {"deng_Op_tab", 5},   {"6533_voice_Op_tab", 6}, {"magic_Op_tab", 7}, {"Virtual7.1_Op_tab", 8},
};

// The skin's legend of a key button, kept while the button shows another assignment.
const char kSkinLegend[] = "_kalven_skin_legend";

QString AssignmentName(KeyCode code, const std::vector<MacroEntry>& macros) {
  if (IsMacroCode(code)) {
    if (code.a < macros.size() && !macros[code.a].name.empty()) return QString::fromStdString(macros[code.a].name);
    return QStringLiteral("Macro %1").arg(code.a + 1);
  }
  if (const KeyFunction* f = FindByCode(code)) {
    const QString id = QString::fromUtf8(f->textKey.data(), static_cast<qsizetype>(f->textKey.size()));
    if (CLanguage::Instance().Has(id)) return CLanguage::Instance().Text(id);
    // An id the language file has no text for still names the key better than its bytes.
    QString name = id;
    if (name.startsWith(QLatin1StringView("keyboard_key_"))) name = name.mid(13);
    return name.replace(QLatin1Char('_'), QLatin1Char(' '));
  }
  return QStringLiteral("%1 %2 %3")
      .arg(code.type, 2, 16, QLatin1Char('0'))
      .arg(code.a, 2, 16, QLatin1Char('0'))
      .arg(code.b, 2, 16, QLatin1Char('0'))
      .toUpper();
}

}  // namespace

CKestrovaUSBDevice::CKestrovaUSBDevice(QWidget* parent)
    : CKestrovaUSBDevice(parent, std::make_unique<CKestrovaDeviceModel>(kTypeBase)) {}

CKestrovaUSBDevice::CKestrovaUSBDevice(QWidget* parent, std::unique_ptr<CKestrovaDeviceModel> model)
    : QWidget(parent), model_(std::move(model)) {}

CKestrovaUSBDevice::~CKestrovaUSBDevice() {
  // The option outlives nothing of ours: its timers must not call into a page being torn down.
  if (option_) {
    option_->KillAllTimers();
    option_->SetTimerHandler({});
  }
}

void CKestrovaUSBDevice::InitPage() {
  ConnectOptionTabs();
  keys_.clear();
  lights_.clear();
  if (model_->BaseName().empty()) {
    model_->SetKeyCount(0);
    model_->SetLightCount(0);
    return;
  }
  keys_.resize(static_cast<size_t>(model_->KeyCount()));
  lights_.resize(static_cast<size_t>(model_->LightCount()));
  QWidget* panel = nullptr;
  for (QWidget* w : findChildren<QWidget*>()) {
    if (SkinClassOf(w) == QStringLiteral("SelectPanel")) {
      panel = w;
      break;
    }
  }
  if (!panel) {
    TraceF("device page %s has no key panel", model_->PageName().c_str());
    return;
  }
  for (CDeviceKeyButtonUI* button : panel->findChildren<CDeviceKeyButtonUI*>()) {
    QString prefix;
    int n = 0;
    if (SplitTrailingNumber(button->objectName(), prefix, n) &&
        prefix.compare(QStringLiteral("key_"), Qt::CaseInsensitive) == 0 && n < model_->KeyCount()) {
      keys_[static_cast<size_t>(n)] = button;
    }
    if (SplitTrailingNumber(button->property("userdata").toString(), prefix, n) &&
        prefix == QStringLiteral("light_") && n < model_->LightCount()) {
      lights_[static_cast<size_t>(n)] = button;
      button->SetLight(kWhite, 255, true);
    }
  }
}

CDeviceKeyButtonUI* CKestrovaUSBDevice::KeyButton(int key) const {
  return key >= 0 && static_cast<size_t>(key) < keys_.size() ? keys_[static_cast<size_t>(key)].data() : nullptr;
}

CDeviceKeyButtonUI* CKestrovaUSBDevice::LightButton(int light) const {
  return light >= 0 && static_cast<size_t>(light) < lights_.size() ? lights_[static_cast<size_t>(light)].data()
                                                                    : nullptr;
}

int CKestrovaUSBDevice::BoundKeyButtons() const {
  int n = 0;
  for (const auto& k : keys_) n += k ? 1 : 0;
  return n;
}

int CKestrovaUSBDevice::BoundLightButtons() const {
  int n = 0;
  for (const auto& l : lights_) n += l ? 1 : 0;
  return n;
}

void CKestrovaUSBDevice::SetAudioStyle(const AudioLightRecord& record) {
  if (!model_->HasAudioColours()) return;
  model_->SetAudioColours(record);
  if (auto* editor = findChild<CLightControlUI*>()) editor->SetAudioLightInfo(record);
}

AudioLightRecord CKestrovaUSBDevice::GetAudioStyle() const {
  if (auto* editor = findChild<CLightControlUI*>()) return editor->GetAudioLightInfo();
  return model_->AudioColours();
}

void CKestrovaUSBDevice::ShowLedState() {
  const std::vector<LedState> leds = model_->LedSnapshot();
  for (size_t n = 0; n < leds.size() && n < lights_.size(); ++n) {
    CDeviceKeyButtonUI* b = lights_[n];
    if (!b || !b->isVisible()) continue;
    const LedState& led = leds[n];
    b->SetLight((uint32_t{led.red} << 16) | (uint32_t{led.green} << 8) | led.blue, led.level, true);
  }
}

void CKestrovaUSBDevice::SelectFunctionPage(int type) {
  const FunctionPages pages = model_->SelectFunctionPage(type);
  if (!switchesLooked_) {
    switchesLooked_ = true;
    functionSwitch_ = FindControlByName(this, QStringLiteral("device_function_switch"));
    keyFunctionSwitch_ = FindControlByName(this, QStringLiteral("device_key_function_switch"));
  }
  auto select = [](QWidget* w, int index) {
    auto* stack = qobject_cast<QStackedWidget*>(w);
    if (stack && index >= 0 && index < stack->count()) stack->setCurrentIndex(index);
  };
  select(functionSwitch_, pages.functionPage);
  if (pages.keyFunctionPage >= 0) select(keyFunctionSwitch_, pages.keyFunctionPage);
}

void CKestrovaUSBDevice::ConnectOptionTabs() {
  if (tabsConnected_) return;
  tabsConnected_ = true;
  for (const auto& [name, type] : kTabFunctionTypes) {
    auto* tab = findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (!tab) continue;
    // Toggled rather than clicked: a tab checked by the program under a signal blocker (the
    // panel showing its tab without notifications) switches nothing.
    connect(tab, &QAbstractButton::toggled, this, [this, type = type](bool on) {
      if (on) SelectFunctionPage(type);
    });
  }
}

void CKestrovaUSBDevice::ShowPageOfSelectedTab() {
  for (const auto& [name, type] : kTabFunctionTypes) {
    auto* tab = findChild<QAbstractButton*>(QString::fromLatin1(name));
    if (tab && tab->isChecked() && !tab->isHidden()) {
      SelectFunctionPage(type);
      return;
    }
  }
}

void CKestrovaUSBDevice::SetPowerControl(CMpDevicePowerUI* power) {
  power_ = power;
  if (power_) power_->ShowPowerLayout(model_->PowerFlag());
}

void CKestrovaUSBDevice::SetOption(CDeviceOptionUI* option) {
  option_ = option;
  if (option_) option_->SetTimerHandler([this](int id) { OnOptionTimer(id); });
}

void CKestrovaUSBDevice::OnOptionTimer(int id) {
  if (!option_) return;
  CCommandChannel& channel = model_->Channel();
  switch (id) {
    case kTimerAttachRead:
      if (!channel.IsOpen()) return;
      if (channel.IsReceiverMode() && !model_->IsReceiverLinkUp()) {
        // The receiver is there but the product is off or out of range: hide it and look again.
        if (option_->IsConnected()) option_->ReportLinkState(false);
        option_->SetConnected(false);
        option_->SetTimer(kTimerAttachRead, kLinkRetryMs);
        return;
      }
      if (!option_->IsConnected()) option_->ReportLinkState(true);
      option_->SetConnected(true);
      AfterAttachRead();
      break;
    case kTimerLedStream:
      model_->StreamLeds();
      if (option_->IsSelected() && model_->SoftwareLighting() && windowShown_ && isVisible() &&
          (!previewClock_.isValid() || previewClock_.elapsed() >= kPreviewFrameMs)) {
        previewClock_.start();
        ShowPreviewFrame();
      }
      if (channel.IsOpen()) option_->SetTimer(kTimerLedStream, NextStreamInterval());
      break;
    case kTimerRefresh:
      model_->RefreshFromDevice();
      break;
    case kTimerPowerPoll:
      model_->ReadPowerStatus();
      if (model_->PowerFlag() && channel.IsOpen()) option_->SetTimer(kTimerPowerPoll, kPowerPollMs);
      break;
    case kTimerLinkWatch:
      WatchReceiverLink();
      break;
    default:
      break;
  }
}

int CKestrovaUSBDevice::NextStreamInterval() {
  if (model_->Channel().IsReceiverMode()) return kStreamReceiverMs;
  std::vector<LedState> leds = model_->LedSnapshot();
  if (leds != streamedLeds_ || !streamStill_.isValid()) {
    streamedLeds_ = std::move(leds);
    streamStill_.start();
    return kStreamCableMs;
  }
  return streamStill_.elapsed() >= kStreamSettleMs ? kStreamIdleMs : kStreamCableMs;
}

void CKestrovaUSBDevice::AfterAttachRead() {
  CCommandChannel& channel = model_->Channel();
  model_->SyncFromDevice();
  streamStill_.invalidate();
  option_->SetTimer(kTimerLedStream, channel.IsReceiverMode() ? kStreamReceiverMs : kStreamCableMs);
  if (model_->PowerFlag()) option_->SetTimer(kTimerPowerPoll, kFirstPowerPollMs);
  if (channel.IsReceiverMode()) option_->SetTimer(kTimerLinkWatch, kFirstLinkWatchMs);
}

void CKestrovaUSBDevice::WatchReceiverLink() {
  CCommandChannel& channel = model_->Channel();
  if (!channel.IsOpen() || !channel.IsReceiverMode()) return;
  const bool up = model_->IsReceiverLinkUp();
  if (up && !option_->IsConnected()) {
    option_->ReportLinkState(true);
    model_->ReadPowerStatus();
  } else if (!up && option_->IsConnected()) {
    option_->ReportLinkState(false);
  }
  option_->SetTimer(kTimerLinkWatch, kLinkWatchMs);
}

bool CKestrovaUSBDevice::TellFailedWrite(WriteOutcome outcome) {
  if (outcome.Done()) return false;
  TraceF("%s: write not taken: %s", model_->PageName().c_str(), WriteOutcomeText(outcome).c_str());
  if (outcome.result != WriteResult::NoReply && outcome.result != WriteResult::Refused) return true;
  QWidget* owner = window();
  // One message at a time: a second failure while it is shown says nothing new.
  static const QString kName = QStringLiteral("write_failed_message");
  if (auto* shown = owner->findChild<CMsgWnd*>(kName); shown && shown->isVisible()) return true;
  auto* skin = qobject_cast<CSkinWindow*>(owner);
  if (CMsgWnd* message = ShowMessageWindow(owner, QString(), QStringLiteral("message_text_50"),
                                           skin ? skin->GetDPI() : 96, true, kMsgConfirmOnly))
    message->setObjectName(kName);
  return true;
}

bool CKestrovaUSBDevice::TellFailedWrite(int result, DeviceRegion region) {
  if (result == kCmdSuccess || !model_->Channel().IsOpen() || !model_->RegionsRead().WasRead(region)) return false;
  return TellFailedWrite(OutcomeOfCommand(result));
}

void CKestrovaUSBDevice::ShowKeyAssignmentNames(const std::vector<KeyRecord>& keys, bool markRemapped) {
  const std::vector<MacroEntry> macros = ReadMacroLibrary(model_->UserDataFolder() / kMacroLibraryFile);
  for (size_t j = 0; j < keys.size(); ++j) {
    CDeviceKeyButtonUI* button = KeyButton(static_cast<int>(j));
    if (!button) continue;
    if (!button->property(kSkinLegend).isValid()) button->setProperty(kSkinLegend, button->text());
    const KeyCode code = keys[j].assignment.code;
    const QString name = AssignmentName(code, macros);
    button->setToolTip(name);
    const bool remapped = code != keys[j].defaultAssignment.code;
    button->setText(remapped ? name : button->property(kSkinLegend).toString());
    if (markRemapped) button->SetKeySetImageHidden(!remapped);
  }
}

}  // namespace kalven
