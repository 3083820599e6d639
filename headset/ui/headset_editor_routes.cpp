/*
 * Routes the headset editors' notifications to the headset that owns them. Each handler finds the
 * voice and voice-changer editors by walking up from the sender and, for one not found that way,
 * by searching the nearest page that holds an owned editor. The voice editor's owner, else the
 * voice changer's, is the target. Handlers pass the control's new value to the target and then
 * redraw the control from the target's settings, so the editor shows what the target kept rather
 * than what was clicked. Every handler returns true, whatever the outcome.
 */
#include "headset/ui/headset_editor_routes.h"

#include <QAbstractButton>
#include <QSignalBlocker>

#include "headset/headset_audio_binding.h"
#include "headset/headset_editor_target.h"
#include "headset/ui/headset_controls_ui.h"
#include "platform/trace.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/notify_routes.h"

namespace kalven {
namespace {

// The feature name given to every route registered below.
constexpr char kFeature[] = "headset editor";
// The option name is both the widget ShowSurround looks up and an exact route; the property is
// read and written as an integer on the playback endpoint.
constexpr const char* kSurroundOption = "virtual_enable_option";
constexpr const char* kSurroundProperty = "VirtualSurroundEffectControl";
constexpr const char* kNameInUseText = "message_text_5";

template <class T>
T* EditorOf(const QObject* sender) {
  // Starts at the sender itself, so a sender that is the editor counts; returns the nearest match,
  // or null when no ancestor has type T.
  for (QObject* o = const_cast<QObject*>(sender); o; o = o->parent())
    if (auto* editor = qobject_cast<T*>(o)) return editor;
  return nullptr;
}

// The page around a sender: its nearest ancestor holding an editor a headset owns (only a
// headset makes itself an editor's owner).
QWidget* PageOf(const QObject* sender) {
  // findChild searches all descendants, so the first widget ancestor with an owned editor anywhere
  // below it wins; only the first editor of each type found below a widget has its owner checked.
  for (QObject* o = const_cast<QObject*>(sender); o; o = o->parent()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (!w) continue;
    auto* voice = w->findChild<CVoice6533ControlUI*>();
    auto* magic = w->findChild<CMagicControlUI*>();
    if ((voice && voice->Owner()) || (magic && magic->Owner())) return w;
  }
  return nullptr;
}

// The headset behind a sender and the editors of its page.
IHeadsetEditorTarget* TargetOf(const TNotifyUI& msg, CVoice6533ControlUI** voice, CMagicControlUI** magic) {
  *voice = EditorOf<CVoice6533ControlUI>(msg.pSender.data());
  *magic = EditorOf<CMagicControlUI>(msg.pSender.data());
  // The page is searched only when one editor is not an ancestor: a "magic_option_2" inside the
  // voice changer finds that editor directly and takes the voice editor from the page.
  if (QWidget* page = (*voice && *magic) ? nullptr : PageOf(msg.pSender.data())) {
    if (!*voice) *voice = page->findChild<CVoice6533ControlUI*>();
    if (!*magic) *magic = page->findChild<CMagicControlUI*>();
  }
  // The voice editor's owner is preferred; with neither owner the sender's name is traced and
  // callers stop.
  IHeadsetEditorTarget* target = *voice ? (*voice)->Owner() : nullptr;
  if (!target && *magic) target = (*magic)->Owner();
  if (!target) TraceF("headset editor: \"%s\" has no headset behind it", qUtf8Printable(msg.SenderName()));
  return target;
}

// Only the prefix's length is used: "6533_eq_option_12" with prefix "6533_eq_option_" gives 12,
// while a non-numeric or empty rest gives -1.
int NumberAfter(const QString& name, const QString& prefix) {
  bool ok = false;
  const int n = name.mid(prefix.size()).toInt(&ok);
  return ok ? n : -1;
}

bool IsChecked(const TNotifyUI& msg) {
  // False for a sender that is not a button.
  auto* button = qobject_cast<QAbstractButton*>(msg.pSender.data());
  return button && button->isChecked();
}

void ShowBands(CVoice6533ControlUI* voice, const EqBands& bands) {
  // Writes at most kEqBandCount values, fewer when the target holds fewer bands.
  for (int i = 0; i < kEqBandCount && i < static_cast<int>(bands.size()); ++i) voice->SetBandValue(i, bands[i]);
}

void ShowCustomList(CVoice6533ControlUI* voice, const IHeadsetEditorTarget& target) {
  voice->ClearCustomNames();
  for (const std::string& name : target.CustomNames()) voice->AddCustomName(QString::fromStdString(name));
  // With an empty list nothing is selected; SelectCustom also empties the name edit.
  voice->SelectCustom(target.CustomNames().empty() ? -1 : target.Settings().customEqSelectIndex);
}

void ShowEqualiser(CVoice6533ControlUI* voice, const IHeadsetEditorTarget& target) {
  voice->ShowEqPreset(target.Settings().eqType);
  // The user equaliser controls are usable only while the custom preset is the target's type.
  voice->EnableCustomArea(target.Settings().eqType == kCustomEqType);
  ShowBands(voice, target.Bands());
}

void ShowSurround(QWidget* page, IHeadsetAudio* audio) {
  auto* option = page->findChild<QAbstractButton*>(QString::fromLatin1(kSurroundOption));
  // A skin without the option makes this a no-op.
  if (!option) return;
  const bool available = audio && audio->Available();
  option->setEnabled(available);
  if (!available) return;
  const std::optional<int32_t> on = ParseAudioInt(audio->Read(AudioEndpoint::Playback, kSurroundProperty).value_or(""));
  // A failed read or a value that does not parse leaves the option as it was; only 1 shows as
  // checked.
  if (!on) return;
  // Keeps setChecked from emitting the button's signals while the stored value is shown.
  const QSignalBlocker block(option);
  option->setChecked(*on == 1);
}

bool OnVoiceChanger(const TNotifyUI& msg) {
  // Other notification types from these controls are ignored.
  if (msg.sType != QStringLiteral("selectchanged")) return true;
  CVoice6533ControlUI* voice = nullptr;
  CMagicControlUI* magic = nullptr;
  IHeadsetEditorTarget* target = TargetOf(msg, &voice, &magic);
  if (!target || !magic) return true;
  const QString name = msg.SenderName();
  if (name == QStringLiteral("magic_enable_option")) {
    target->SetVoiceChanger(magic->IsVoiceChangerOn() ? 1 : 0);
    magic->ShowVoiceChanger(target->Settings().magicEnable == 1);
  } else if (IsChecked(msg)) {
    const int n = NumberAfter(name, QStringLiteral("magic_option_"));
    if (n >= 1 && n <= kVoiceEffectOptions) target->SetVoiceEffect(n);
    magic->ShowVoiceEffect(target->Settings().magicType);
  }
  return true;
}

bool OnVoiceControl(const TNotifyUI& msg) {
  CVoice6533ControlUI* voice = nullptr;
  CMagicControlUI* magic = nullptr;
  const QString name = msg.SenderName();
  const QString& type = msg.sType;
  const bool selected = type == QStringLiteral("selectchanged");
  const bool released = type == QStringLiteral("valuechanged");
  // Only selection, slider value and combo item notifications are handled; each branch below also
  // checks the type it needs.
  if (!selected && !released && type != QStringLiteral("itemselect")) return true;
  IHeadsetEditorTarget* target = TargetOf(msg, &voice, &magic);
  if (!target || !voice) return true;
  const AudioSettings& s = target->Settings();

  if (name == QStringLiteral("6533_MicIn_option") && selected) {
    // Toggles only when the click disagrees with the stored state: stored 1 and the option
    // unchecked gives false != true, one toggle; a repeated notification matching the state
    // changes nothing.
    if (IsChecked(msg) != (s.micInSelect == 1)) target->ToggleMicMute();
    voice->ShowMicOn(target->Settings().micInSelect == 1);
  } else if (name == QStringLiteral("6533_MicMoniter_option") && selected) {
    if (IsChecked(msg) != (s.micMonitorSelect == 1)) target->ToggleMonitorMute();
    voice->ShowMonitorOn(target->Settings().micMonitorSelect == 1);
  } else if (name == QStringLiteral("6533_MicIn_slider") && released) {
    // The slider is then set to the level the target stored, not the position the user left.
    target->SetMicLevel(voice->GetMicLevelValue());
    voice->SetMicLevelValue(target->Settings().micInValue);
  } else if (name == QStringLiteral("6533_MicMoniter_slider") && released) {
    target->SetMonitorLevel(voice->GetMonitorLevelValue());
    voice->SetMonitorLevelValue(target->Settings().micMonitorValue);
  } else if (name.startsWith(QStringLiteral("6533_eq_option_")) && selected && IsChecked(msg)) {
    const int n = NumberAfter(name, QStringLiteral("6533_eq_option_"));
    // Only the custom preset passes the combo's selection; every other preset passes -1.
    target->SelectEqPreset(n, n == kCustomEqType ? voice->GetCustomSelection() : -1);
    ShowEqualiser(voice, *target);
  } else if (name.startsWith(QStringLiteral("6533_eq_hz_slider_")) && released) {
    const int band = NumberAfter(name, QStringLiteral("6533_eq_hz_slider_"));
    if (band < 0 || band >= kEqBandCount) return true;
    // Taken before SetEqBand, since the comparison afterwards needs the type the band was moved
    // from.
    const bool wasCustom = s.eqType == kCustomEqType;
    target->SetEqBand(band, voice->GetBandValue(band));
    if (!wasCustom && target->Settings().eqType == kCustomEqType) {
      // The bands are the user's own now, under no name yet; a name being typed stays.
      const QString typed = voice->GetCustomName();
      voice->ShowEqPreset(kCustomEqType);
      voice->SelectCustom(-1);
      voice->SetCustomName(typed);
      voice->EnableCustomArea(true);
    }
  } else if (name == QStringLiteral("custom_eq_name_combo") && type == QStringLiteral("itemselect")) {
    // Shows the bands of the chosen user equaliser as the target now holds them.
    target->ApplyCustomEq(voice->GetCustomSelection());
    ShowBands(voice, target->Bands());
  }
  return true;
}

bool OnSaveCustom(const TNotifyUI& msg) {
  CVoice6533ControlUI* voice = nullptr;
  CMagicControlUI* magic = nullptr;
  IHeadsetEditorTarget* target = TargetOf(msg, &voice, &magic);
  if (!target || !voice) return true;
  // The name is trimmed before saving, so "  Bass " is saved as "Bass".
  const std::string name = voice->GetCustomName().trimmed().toStdString();
  const int result = target->SaveCustomEq(name, voice->GetBandValues(), voice->GetCustomSelection());
  // Result 1 refreshes the list; 0 shows kNameInUseText on the editor's window; any other result
  // shows nothing.
  if (result == 1) {
    ShowCustomList(voice, *target);
  } else if (result == 0) {
    ShowMessageBox(voice->window(), QString(), QString::fromLatin1(kNameInUseText), 96, true, kMsgConfirmOnly);
  }
  return true;
}

bool OnDeleteCustom(const TNotifyUI& msg) {
  CVoice6533ControlUI* voice = nullptr;
  CMagicControlUI* magic = nullptr;
  IHeadsetEditorTarget* target = TargetOf(msg, &voice, &magic);
  if (!target || !voice) return true;
  // Only a delete reporting 1 redraws the list and the equaliser, both taken from the target's
  // settings afterwards.
  if (target->DeleteCustomEq(voice->GetCustomSelection()) != 1) return true;
  ShowCustomList(voice, *target);
  ShowEqualiser(voice, *target);
  return true;
}

bool OnSurround(const TNotifyUI& msg) {
  if (msg.sType != QStringLiteral("selectchanged")) return true;
  CVoice6533ControlUI* voice = nullptr;
  CMagicControlUI* magic = nullptr;
  IHeadsetEditorTarget* target = TargetOf(msg, &voice, &magic);
  // The page is found even without a target, so the option can still be redrawn, and disabled,
  // when no audio library is reachable.
  QWidget* page = PageOf(msg.pSender.data());
  if (!page) return true;
  IHeadsetAudio* audio = target ? target->Audio() : nullptr;
  if (audio && audio->Available()) audio->WriteInt(AudioEndpoint::Playback, kSurroundProperty, IsChecked(msg) ? 1 : 0);
  // The option shows what the library now holds (unchanged when the write failed).
  ShowSurround(page, audio);
  return true;
}

}  // namespace

void RegisterHeadsetEditorRoutes(CNotifyRoutes& routes) {
  using Kind = CNotifyRoutes::Kind;
  // The "6533_" prefix covers every voice control name that OnVoiceControl compares; save and
  // delete are routed as clicks, the rest as other notifications.
  routes.AddPrefix(Kind::Other, QStringLiteral("6533_"), kFeature, OnVoiceControl);
  routes.AddExact(Kind::Other, QStringLiteral("custom_eq_name_combo"), kFeature, OnVoiceControl);
  routes.AddExact(Kind::Other, QStringLiteral("magic_enable_option"), kFeature, OnVoiceChanger);
  routes.AddPrefix(Kind::Other, QStringLiteral("magic_option_"), kFeature, OnVoiceChanger);
  routes.AddExact(Kind::Click, QStringLiteral("hs_EQ_btn_save"), kFeature, OnSaveCustom);
  routes.AddExact(Kind::Click, QStringLiteral("hs_EQ_btn_delete"), kFeature, OnDeleteCustom);
  routes.AddExact(Kind::Other, QString::fromLatin1(kSurroundOption), kFeature, OnSurround);
}

void ShowHeadsetSurround(QWidget* page) {
  if (!page) return;
  auto* voice = page->findChild<CVoice6533ControlUI*>();
  // A page without an owned voice editor passes null audio, which disables the option.
  ShowSurround(page, voice && voice->Owner() ? voice->Owner()->Audio() : nullptr);
}

}  // namespace kalven
