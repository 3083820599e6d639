#pragma once
// The lighting editor of a device page. Its controls come from the skin sub-layout
// "XML/CustomControlXML/LightControl.ui", whose root is this class; it only shows and collects
// values, the main window applies them to the device.
#include <QPointer>
#include <QRgb>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "lighting/light_record.h"
#include "profiles/profile_data.h"
#include "shell/notify.h"

class QAbstractButton;
class QAbstractSlider;
class QComboBox;
class QLineEdit;

namespace kalven {

class CColorPaletteUI;

class CLightControlUI : public QWidget {
  Q_OBJECT
 public:
  explicit CLightControlUI(QWidget* parent = nullptr);

  void SetDeviceType(int deviceType) { deviceType_ = deviceType; }
  int DeviceType() const { return deviceType_; }
  // Whether "deng_same_mode" may be shown at all (at least two devices connected).
  void SetSameModeAvailable(bool available);
  bool SameModeAvailable() const { return sameModeAvailable_; }

  // Fills the mode list (names are language ids or texts; hidden modes keep their position)
  // and sets the maxima of the brightness and speed sliders.
  void SetModeList(const std::vector<std::string>& names, const std::vector<bool>& visible,
                   int brightnessMaximum, int speedMaximum);
  void SetModeList(const LightModeList& list);

  // Shows a packed record and lays the controls out for its mode.
  void SetLightInfo(uint32_t word1, uint32_t word2);
  void SetLightInfo(PackedLightInfo packed) { SetLightInfo(packed.word1, packed.word2); }
  PackedLightInfo GetLightInfo() const;

  // Enables, disables, shows and hides the control groups and relabels the direction options.
  void LayoutForMode(int deviceType, int mode);
  const LightLayout& CurrentLayout() const { return layout_; }

  // Looks the controls up again, for a skin that was rebuilt below this editor.
  void BindControls();

  // A colour the user picked in this editor (the colour square or its value bar, a colour
  // edit left, a preset swatch clicked) becomes the editor's colour: the edits, the palette
  // and the colour well show it and the seven colours go off. True when msg was such a pick.
  bool TakeColourPick(const TNotifyUI& msg);

  // The device's audio-reactive record: the audio list shows its style, the background and
  // foreground checks which of its two colours the audio edits, palette and colour well show,
  // the colour-cycle check its seven-colour flag. Kept whole, so bytes no control shows survive.
  void SetAudioLightInfo(const AudioLightRecord& record);
  AudioLightRecord GetAudioLightInfo() const;
  // The colour the audio controls stand for: the foreground when that check is on.
  QRgb GetLightAudioColor() const;
  // A click on the background or foreground check: the two act as one choice and the audio
  // controls switch to that colour. True when msg was such a click.
  bool TakeAudioColourChoice(const TNotifyUI& msg);

 private:
  void EnsureBound() const;
  void ShowColour(QRgb rgb);
  void ShowAudioColour();
  QWidget* Find(const char* name) const;

  int deviceType_ = kLightDeviceKeyboard;
  bool sameModeAvailable_ = false;
  int currentMode_ = 0;
  LightLayout layout_;
  bool bound_ = false;

  QPointer<QComboBox> modeCombo_;
  QPointer<QAbstractSlider> brightnessSlider_, speedSlider_;
  QPointer<QAbstractButton> leftCheck_, rightCheck_, sevenColourCheck_;
  QPointer<QLineEdit> redEdit_, greenEdit_, blueEdit_;
  QPointer<CColorPaletteUI> palette_;
  QPointer<QWidget> colourButton_;
  AudioLightRecord audio_;
  QPointer<QComboBox> audioStyleCombo_;
  QPointer<QAbstractButton> audioBackCheck_, audioForeCheck_, audioCycleCheck_;
  QPointer<QLineEdit> audioRedEdit_, audioGreenEdit_, audioBlueEdit_;
  QPointer<CColorPaletteUI> audioPalette_;
  QPointer<QWidget> audioColourButton_;
  QPointer<QWidget> effectGroup_, customGroup_, sameMode_, directionGroup_, speedGroup_,
      brightnessGroup_, colourGroup_, paletteGroup_, lightColourGroup_, colourTabs_, zzccGroup_,
      audioGroup_;
};

// Puts CLightControlUI behind the skin tag "LightControl" (replacing the plain container the
// shell registers for it).
void RegisterLightControl();

// Decimal text of a colour edit as a colour byte: not a number reads as 0, above 255 as 255.
uint8_t ColourByteOfText(const QString& text);

}  // namespace kalven
