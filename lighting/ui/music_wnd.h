#pragma once
// The audio style editor: four named styles, each with a colour of three levels 0-9.
#include "lighting/audio_settings.h"
#include "shell/skin_window.h"

namespace kalven {

class MusicWnd : public CSkinWindow {
  Q_OBJECT
 public:
  MusicWnd(const AudioLightInfo& info, int dpi, QWidget* parent = nullptr);
  const AudioLightInfo& Info() const { return info_; }

 protected:
  // The skin is built after construction: the window's scale is applied to it here.
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;

 private:
  void ShowStyleColour();
  AudioLightInfo info_;
};

// The name a style takes when its edit is left empty.
QString DefaultStyleName(int style);

}  // namespace kalven
