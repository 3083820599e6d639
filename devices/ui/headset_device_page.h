#pragma once
// The headset's page over the headset model: its LED buttons, its lighting editor and its
// profile panel. Its audio editors are the headset editor's own controls: the page makes the
// headset their owner and shows the headset's audio settings in them.
#include "devices/headset_device.h"
#include "devices/ui/lighting_block_page.h"

namespace kalven {

class CVoice6533ControlUI;
class CMagicControlUI;

class CKestrovaDO6533Device : public CLightingBlockPage {
  Q_OBJECT
 public:
  explicit CKestrovaDO6533Device(QWidget* parent = nullptr);
  bool Accepts(const CKestrovaDeviceModel& model) const override;

  CKestrovaDO6533Model& Headset() { return static_cast<CKestrovaDO6533Model&>(Model()); }

  // Binds the LED buttons and the audio editors, then sets the audio side up once (its two
  // messages shown here).
  void InitPage() override;
  // Shows the audio settings record, the user equaliser names and the band list in the editors.
  void ShowAudioSettings();
  // The lighting presets and the option tabs; opening the surround tab shows the surround.
  bool HandlePageNotify(const TNotifyUI& msg) override;

 protected:
  void ShowSettings() override;

 private:
  CVoice6533ControlUI* VoiceEditor() const;
  CMagicControlUI* MagicEditor() const;
  bool audioStarted_ = false;
};

}  // namespace kalven
