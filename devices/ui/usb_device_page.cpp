/*
 * Shows one bound device model on a page built by the skin, and brings the model's threads back to
 * the UI thread. Bind subscribes to the model's events and sets a refresh sink. With a session, it
 * also sets a frame handler; its previews, the refresh sink and re-shown model events run through
 * queued calls that do nothing once the page is unbound. Unbind removes all three before it clears
 * the pointers. InitPage maps the key and light buttons of the first "SelectPanel" to indices by
 * their names, and only a bound page gets buttons.
 */
#include "devices/ui/usb_device_page.h"

#include <QAbstractButton>
#include <QMetaObject>
#include <QStackedWidget>

#include <chrono>
#include <utility>

#include "keys/key_catalogue.h"
#include "keys/ui/key_names.h"
#include "lighting/ui/light_control_ui.h"
#include "macros/macro_files.h"
#include "platform/trace.h"
#include "profiles/profile_data.h"
#include "profiles/shared_config.h"
#include "profiles/ui/device_profile_ui.h"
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
  // Walks back over the trailing digits. For "key_12", i stops at 4, so the number is "12" and the
  // prefix is "key_".
  int i = static_cast<int>(text.size());
  while (i > 0 && text.at(i - 1).isDigit()) --i;
  // A text with no trailing digit is refused. A text made only of digits passes with an empty
  // prefix.
  if (i == text.size()) return false;
  bool ok = false;
  number = text.mid(i).toInt(&ok);
  prefix = text.left(i);
  return ok;
}

// Full white as 0xRRGGBB, the same packing ShowLedState builds from the LED's red, green and blue.
constexpr uint32_t kWhite = 0xFFFFFF;

// The function page type each option tab of the page's profile panel selects; the types
// pick the pages of "device_function_switch" and "device_key_function_switch".
constexpr std::pair<const char*, int> kTabFunctionTypes[] = {
    {"cursor_Op_tab", 1}, {"key_Op_tab", 2},        {"macro_Op_tab", 3}, {"system_Op_tab", 4},
    {"deng_Op_tab", 5},   {"6533_voice_Op_tab", 6}, {"magic_Op_tab", 7}, {"Virtual7.1_Op_tab", 8},
};

// The skin's legend of a key button, kept while the button shows another assignment.
const char kSkinLegend[] = "_kalven_skin_legend";

}  // namespace

CKestrovaUSBDevice::CKestrovaUSBDevice(QWidget* parent) : QWidget(parent) {}

CKestrovaUSBDevice::~CKestrovaUSBDevice() {
  // A page class unbinds in its own destructor, where its sinks are still its own; this is for
  // the base page.
  Unbind();
}

// The base page accepts every model. Bind checks this before it unbinds, so a refused model leaves
// the current binding as it was.
bool CKestrovaUSBDevice::Accepts(const CKestrovaDeviceModel& /*model*/) const { return true; }

bool CKestrovaUSBDevice::Bind(CKestrovaDeviceModel& model, CDeviceSession* session) {
  // Binding the same model and session again keeps the existing subscription and handlers.
  if (model_ == &model && session_ == session) return true;
  if (!Accepts(model)) {
    TraceF("page class %s cannot show the model of %s", metaObject()->className(), model.PageName().c_str());
    return false;
  }
  // The old model's sinks and handler are removed before the new ones are set, so the old model
  // never calls into the page after this.
  Unbind();
  model_ = &model;
  session_ = session;
  events_ = model.Events().Subscribe([this](const DeviceEvent& event) { OnModelEvent(event); });
  model.SetPageRefreshSink([this] { RunWhileBound([this] { ShowModel(); }); });
  OnBind();
  if (session_) {
    // The session streams on its own thread; a preview frame is asked of the UI thread only
    // while the page is seen, at most every kPreviewFrameMs, and never two at a time.
    QPointer<CKestrovaUSBDevice> self(this);
    // The handler runs on the session's thread. It captures the shared atomics and a QPointer
    // rather than the page, so only the queued lambda touches the page, and it checks self first.
    auto wanted = previewWanted_;
    auto queued = previewQueued_;
    // The last accepted time starts at the clock's epoch, so the first wanted frame always passes
    // the interval check.
    auto last = std::make_shared<std::chrono::steady_clock::time_point>();
    session_->SetFrameHandler([self, wanted, queued, last] {
      if (!wanted->load()) return;
      const auto now = std::chrono::steady_clock::now();
      // With kPreviewFrameMs at 33, frames arriving 10 ms apart are rejected at 10, 20 and 30 ms,
      // and the frame at 40 ms passes.
      if (now - *last < std::chrono::milliseconds(kPreviewFrameMs)) return;
      // exchange returns the old flag. While a preview is still queued, the frame is dropped and
      // the time is left as it was.
      if (queued->exchange(true)) return;
      *last = now;
      QMetaObject::invokeMethod(
          self.data(),
          [self, queued] {
            // Cleared before the checks, so a preview skipped here does not block the next frame.
            queued->store(false);
            if (!self || !self->model_) return;
            CDeviceOptionUI* option = self->Option();
            // Re-checked on the UI thread because visibility may have changed since the frame was
            // queued.
            if (option && option->IsSelected() && self->model_->SoftwareLighting() && self->windowShown_ &&
                self->isVisible())
              self->ShowPreviewFrame();
          },
          Qt::QueuedConnection);
    });
  }
  // Until this runs, the handler drops every frame.
  UpdatePreviewWanted();
  return true;
}

void CKestrovaUSBDevice::Unbind() {
  if (!model_) return;
  // A preview already queued still runs, but it finds model_ null and does nothing.
  if (session_) session_->SetFrameHandler({});
  events_.Reset();
  model_->SetPageRefreshSink({});
  OnUnbind();
  previewWanted_->store(false);
  model_ = nullptr;
  session_ = nullptr;
}

void CKestrovaUSBDevice::OnModelEvent(const DeviceEvent& event) {
  switch (event.kind) {
    case DeviceEventKind::Profile:
      // Handled directly in the event callback, not queued.
      if (auto* panel = findChild<CDeviceProfileUI*>()) panel->ShowList();
      return;
    case DeviceEventKind::Lighting:
    case DeviceEventKind::Dpi:
    case DeviceEventKind::KeyTable:
    case DeviceEventKind::WriteFailed:
      // Changes made under OwnChange are skipped. A burst of events queues one re-show, and
      // because the flag is cleared inside the queued call, a later event queues another.
      if (ownChanges_ > 0 || showQueued_) return;
      showQueued_ = true;
      RunWhileBound([this] {
        showQueued_ = false;
        ShowModel();
      });
      return;
    default:
      return;
  }
}

void CKestrovaUSBDevice::RunWhileBound(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      this,
      [this, fn = std::move(fn)] {
        // Qt drops a queued call whose context object was destroyed, and model_ catches a page
        // that was unbound in the meantime.
        if (model_) fn();
      },
      Qt::QueuedConnection);
}

void CKestrovaUSBDevice::ShowPowerBlockLater(const uint8_t* block, size_t size) {
  // The block is copied because the caller's buffer need not outlive the queued call. A power
  // control deleted by then is skipped.
  RunWhileBound([this, data = std::vector<uint8_t>(block, block + size)] {
    if (power_) power_->ShowPowerBlock(data.data(), data.size());
  });
}

void CKestrovaUSBDevice::SetWindowShown(bool shown) {
  windowShown_ = shown;
  UpdatePreviewWanted();
}

// Unbind clears the flag directly; showEvent, hideEvent, SetWindowShown and Bind recompute it.
void CKestrovaUSBDevice::UpdatePreviewWanted() { previewWanted_->store(model_ && windowShown_ && isVisible()); }

void CKestrovaUSBDevice::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  UpdatePreviewWanted();
}

void CKestrovaUSBDevice::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  UpdatePreviewWanted();
}

void CKestrovaUSBDevice::InitPage() {
  // Tabs are connected once per page, even before the page is bound.
  ConnectOptionTabs();
  keys_.clear();
  lights_.clear();
  if (!model_) return;
  // A model without a base name gets zero keys and lights, so both button tables stay empty.
  if (model_->BaseName().empty()) {
    model_->SetKeyCount(0);
    model_->SetLightCount(0);
    return;
  }
  // Slots start as null QPointers. A number with no matching button stays null, and
  // BoundKeyButtons and BoundLightButtons leave it out of their counts.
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
    // "Key_3" binds index 3 when KeyCount is above 3, because the prefix is compared
    // case-insensitively. The light test reads "userdata" and matches "light_" case-sensitively,
    // so one button can be both a key and a light.
    if (SplitTrailingNumber(button->objectName(), prefix, n) &&
        prefix.compare(QStringLiteral("key_"), Qt::CaseInsensitive) == 0 && n < model_->KeyCount()) {
      keys_[static_cast<size_t>(n)] = button;
    }
    if (SplitTrailingNumber(button->property("userdata").toString(), prefix, n) &&
        prefix == QStringLiteral("light_") && n < model_->LightCount()) {
      lights_[static_cast<size_t>(n)] = button;
      // Lights start white at level 255 until ShowLedState colours them.
      button->SetLight(kWhite, 255, true);
    }
  }
}

CDeviceKeyButtonUI* CKestrovaUSBDevice::KeyButton(int key) const {
  // A negative or out-of-range index, or a deleted button, gives null.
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
  // A device without audio colours ignores the record, and the editor is not updated either.
  if (!model_ || !model_->HasAudioColours()) return;
  model_->SetAudioColours(record);
  if (auto* editor = findChild<CLightControlUI*>()) editor->SetAudioLightInfo(record);
}

AudioLightRecord CKestrovaUSBDevice::GetAudioStyle() const {
  // The editor's record takes precedence; the model's is only the fallback.
  if (auto* editor = findChild<CLightControlUI*>()) return editor->GetAudioLightInfo();
  return model_ ? model_->AudioColours() : AudioLightRecord{};
}

void CKestrovaUSBDevice::ShowLedState() {
  if (!model_) return;
  const std::vector<LedState> leds = model_->LedSnapshot();
  // Stops at the shorter of the snapshot and the light table. Hidden buttons are not repainted.
  for (size_t n = 0; n < leds.size() && n < lights_.size(); ++n) {
    CDeviceKeyButtonUI* b = lights_[n];
    if (!b || !b->isVisible()) continue;
    const LedState& led = leds[n];
    // Red 0x12, green 0x34 and blue 0x56 pack to 0x123456.
    b->SetLight((uint32_t{led.red} << 16) | (uint32_t{led.green} << 8) | led.blue, led.level, true);
  }
}

void CKestrovaUSBDevice::SelectFunctionPage(int type) {
  if (!model_) return;
  const FunctionPages pages = model_->SelectFunctionPage(type);
  // Both stacks are looked up on the first selection only. One that is missing stays null, and
  // select ignores it.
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
  // A negative key function page leaves the key stack on the page it shows.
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
    // The first checked tab that is not hidden, in table order, decides. When none qualifies, the
    // pages stay as they are.
    if (tab && tab->isChecked() && !tab->isHidden()) {
      SelectFunctionPage(type);
      return;
    }
  }
}

void CKestrovaUSBDevice::SetPowerControl(CMpDevicePowerUI* power) {
  power_ = power;
  if (power_ && model_) power_->ShowPowerLayout(model_->PowerFlag());
}

void CKestrovaUSBDevice::SetOption(CDeviceOptionUI* option) { option_ = option; }

bool CKestrovaUSBDevice::TellFailedWrite(WriteOutcome outcome) {
  if (!model_ || outcome.Done()) return false;
  TraceF("%s: write not taken: %s", model_->PageName().c_str(), WriteOutcomeText(outcome).c_str());
  const bool notSaved = outcome.result == WriteResult::NotSaved;
  // NotReadYet, Invalid and Unplugged are only traced but still return true, so the caller still
  // shows the model again.
  if (!notSaved && outcome.result != WriteResult::NoReply && outcome.result != WriteResult::Refused) return true;
  QWidget* owner = window();
  // One message at a time: a second failure while it is shown says nothing new.
  static const QString kName = QStringLiteral("write_failed_message");
  if (auto* shown = owner->findChild<CMsgWnd*>(kName); shown && shown->isVisible()) return true;
  auto* skin = qobject_cast<CSkinWindow*>(owner);
  // A change the device took but the profile could not keep says so, with the file's reason.
  const CBasicProfiledata* profile = notSaved ? model_->ProfileData() : nullptr;
  // NotSaved shows the translated message with the profile's save problem on a second line.
  const QString text = notSaved ? CLanguage::Instance().Text(QStringLiteral("message_text_47")) + QStringLiteral("\n") +
                                      QString::fromStdString(profile ? profile->LastSaveProblem() : std::string())
                                : QStringLiteral("message_text_50");
  // Falls back to 96 DPI outside a skin window. The name is set only on a created window, and that
  // name is what the visibility check above looks for.
  if (CMsgWnd* message = ShowMessageWindow(owner, QString(), text, skin ? skin->GetDPI() : 96, !notSaved, kMsgConfirmOnly))
    message->setObjectName(kName);
  return true;
}

bool CKestrovaUSBDevice::TellFailedWrite(int result, DeviceRegion region) {
  // A closed channel or an unread region counts as a write not sent, so there is nothing to tell.
  if (!model_ || result == kCmdSuccess || !model_->Channel().IsOpen() || !model_->RegionsRead().WasRead(region)) return false;
  return TellFailedWrite(OutcomeOfCommand(result));
}

void CKestrovaUSBDevice::ShowKeyAssignmentNames(const std::vector<KeyRecord>& keys, bool markRemapped) {
  if (!model_) return;
  // The macro library is read on each call, so macro assignments get their names.
  const std::vector<MacroEntry> macros = ReadMacroLibrary(model_->UserDataFolder() / kMacroLibraryFile);
  for (size_t j = 0; j < keys.size(); ++j) {
    CDeviceKeyButtonUI* button = KeyButton(static_cast<int>(j));
    if (!button) continue;
    // The skin's legend is stored only the first time, so a later call can bring it back after a
    // remapped name has replaced the text.
    if (!button->property(kSkinLegend).isValid()) button->setProperty(kSkinLegend, button->text());
    const KeyCode code = keys[j].assignment.code;
    const QString name = KeyFunctionName(code, macros);
    button->setToolTip(name);
    const bool remapped = code != keys[j].defaultAssignment.code;
    button->setText(remapped ? name : button->property(kSkinLegend).toString());
    // Without markRemapped, the mark is left as it was.
    if (markRemapped) button->SetKeySetImageHidden(!remapped);
  }
}

}  // namespace kalven
