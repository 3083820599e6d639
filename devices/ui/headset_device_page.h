#pragma once
// The headset's page over the headset model: its LED buttons, its lighting editor, its profile
// panel and the controls of its audio editors, which it shows the headset's audio settings in
// and whose changes it hands to the headset's audio operations.
#include "devices/headset_device.h"
#include "devices/ui/lighting_block_page.h"

namespace kalven {

class CKestrovaDO6533Device : public CLightingBlockPage {
  Q_OBJECT
 public:
  explicit CKestrovaDO6533Device(QWidget* parent = nullptr);

  CKestrovaDO6533Model& Headset() { return static_cast<CKestrovaDO6533Model&>(Model()); }

  // Binds the LED buttons, then sets the audio side up once (its two messages shown here).
  void InitPage() override;
  // Shows the audio settings record, the user equaliser names and the band list. With
  // `customSelected` false no user equaliser is shown as selected.
  void ShowAudioSettings(bool customSelected = true);
  // The lighting presets and every control of the audio editors.
  bool HandlePageNotify(const TNotifyUI& msg) override;

 protected:
  void ShowSettings() override;

 private:
  bool HandleAudioNotify(const TNotifyUI& msg, const QString& name);
  int SliderValue(const QString& name) const;
  int CustomSelection() const;
  bool audioStarted_ = false;
};

}  // namespace kalven
