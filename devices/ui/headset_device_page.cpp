/*
 * Binds the headset page to the headset model and starts its audio side. InitPage first lets the
 * lighting page set itself up, then makes the headset the owner of the voice and magic editors. On
 * the first init only, it starts the headset's audio, shows a message for each failure, and fills
 * the editors and the surround view. Later ShowSettings calls refresh the audio editors along with
 * the lighting.
 */
#include "devices/ui/headset_device_page.h"

#include "headset/ui/headset_controls_ui.h"
#include "headset/ui/headset_editor_routes.h"
#include "shell/dialogs/msg_wnd.h"

namespace kalven {
namespace {

constexpr char kInitFailedText[] = "ConfLibInit called failed!";
constexpr char kFeatureFailedText[] = "UpdateAPOAvailable failed!";
constexpr char kSurroundTab[] = "Virtual7.1_Op_tab";

}  // namespace

CKestrovaDO6533Device::CKestrovaDO6533Device(QWidget* parent) : CLightingBlockPage(parent) {}

bool CKestrovaDO6533Device::Accepts(const CKestrovaDeviceModel& model) const {
  // The page accepts only a model that really is the headset type, which the static_cast in
  // Headset relies on.
  return dynamic_cast<const CKestrovaDO6533Model*>(&model) != nullptr;
}

CVoice6533ControlUI* CKestrovaDO6533Device::VoiceEditor() const {
  // The skin names the editor's item; a skin whose item only holds the editor still has one.
  auto* voice = findChild<CVoice6533ControlUI*>(QStringLiteral("Voice6533ControlItem"));
  // Without a child of that name, the first editor of that type anywhere under the page is used.
  return voice ? voice : findChild<CVoice6533ControlUI*>();
}

CMagicControlUI* CKestrovaDO6533Device::MagicEditor() const {
  auto* magic = findChild<CMagicControlUI*>(QStringLiteral("MagicControlItem"));
  return magic ? magic : findChild<CMagicControlUI*>();
}

void CKestrovaDO6533Device::InitPage() {
  CLightingBlockPage::InitPage();
  // With no model bound, no editor gets an owner and audio is not started.
  if (!IsBound()) return;
  if (CVoice6533ControlUI* voice = VoiceEditor()) voice->SetOwner(&Headset());
  if (CMagicControlUI* magic = MagicEditor()) magic->SetOwner(&Headset());
  // The flag is set before StartAudio, so even a failed start is never tried again on this page.
  if (audioStarted_) return;
  audioStarted_ = true;
  const AudioStartResult r = Headset().StartAudio();
  // Neither failure stops the page: the settings and surround are still shown after the messages.
  if (r.state == AudioStartUp::kAudioInitFailed)
    ShowMessageBox(this, QString(), QString::fromLatin1(kInitFailedText), 96, false, kMsgConfirmOnly);
  if (r.supportFeatureFailed)
    ShowMessageBox(this, QString(), QString::fromLatin1(kFeatureFailedText), 96, false, kMsgConfirmOnly);
  ShowAudioSettings();
  ShowHeadsetSurround(this);
}

void CKestrovaDO6533Device::ShowSettings() {
  CLightingBlockPage::ShowSettings();
  ShowAudioSettings();
}

void CKestrovaDO6533Device::ShowAudioSettings() {
  const CKestrovaDO6533Model& h = Headset();
  ShowHeadsetSettings(VoiceEditor(), MagicEditor(), h.Settings(), h.Bands(), h.CustomNames());
}

bool CKestrovaDO6533Device::HandlePageNotify(const TNotifyUI& msg) {
  // Only controls inside this page are handled here; any other sender is left to the caller.
  if (!msg.pSender || !isAncestorOf(msg.pSender)) return false;
  const bool handled = CLightingBlockPage::HandlePageNotify(msg);
  // The surround view is refreshed after the base handling, and the base handler's answer is kept.
  if (msg.SenderName() == QLatin1StringView(kSurroundTab)) ShowHeadsetSurround(this);
  return handled;
}

}  // namespace kalven
