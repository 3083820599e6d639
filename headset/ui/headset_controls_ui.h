#pragma once
// The headset page's two editors, built from the skin sub-layouts
// "XML/CustomControlXML/Voice6533Control.ui" (equaliser, user equalisers, microphone and
// monitoring) and "MagicControl.ui" (voice changer). They hold no audio logic: they find their
// children by name once, show what they are given without raising notifications, and hand the
// user's changes on as notifications.
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "profiles/profile_data.h"

class QAbstractButton;
class QAbstractSlider;
class QComboBox;
class QLineEdit;

namespace kalven {

class IHeadsetEditorTarget;

inline constexpr int kEqOptionCount = 13;
inline constexpr int kVoiceEffectOptions = 4;
// The band sliders reach at least this far, whatever the skin says (the presets need -13 ... 18).
inline constexpr int kBandSliderMinimum = -20;
inline constexpr int kBandSliderMaximum = 20;

class CVoice6533ControlUI : public QWidget {
  Q_OBJECT
 public:
  explicit CVoice6533ControlUI(QWidget* parent = nullptr);

  void SetOwner(IHeadsetEditorTarget* owner) { owner_ = owner; }
  IHeadsetEditorTarget* Owner() const { return owner_; }

  // Clears options 1 ... 13, selects option n; remembers n when it is 1 ... 13, else 0.
  void ShowEqPreset(int n);
  int ShownEqPreset() const { return shownPreset_; }
  void SetBandValue(int band, int value);
  // Slider position, -1 when the slider is missing.
  int GetBandValue(int band);
  EqBands GetBandValues();
  void ShowMicOn(bool on);
  void SetMicLevelValue(int value);
  int GetMicLevelValue();
  void ShowMonitorOn(bool on);
  void SetMonitorLevelValue(int value);
  int GetMonitorLevelValue();
  void EnableCustomArea(bool enabled);
  void SetCustomName(const QString& text);
  QString GetCustomName();
  void AddCustomName(const QString& name);
  // -1 when nothing is selected or the combo is missing.
  int GetCustomSelection();
  int GetCustomCount();
  QString GetCustomNameAt(int index);
  // Selects item i without a notification, then empties the name edit.
  void SelectCustom(int index);
  void RemoveCustom(int index);
  void ClearCustomNames();

  // Looks the children up again (a skin rebuilt below the editor).
  void BindControls();

 private:
  void EnsureBound();

  IHeadsetEditorTarget* owner_ = nullptr;
  int shownPreset_ = 0;
  bool bound_ = false;
  std::array<QPointer<QAbstractButton>, kEqOptionCount> eqOptions_;
  std::array<QPointer<QAbstractSlider>, kEqBandCount> bands_;
  QPointer<QWidget> customArea_;
  QPointer<QComboBox> customCombo_;
  QPointer<QLineEdit> customEdit_;
  QPointer<QAbstractButton> micOption_, monitorOption_;
  QPointer<QAbstractSlider> micSlider_, monitorSlider_;
};

class CMagicControlUI : public QWidget {
  Q_OBJECT
 public:
  explicit CMagicControlUI(QWidget* parent = nullptr);

  void SetOwner(IHeadsetEditorTarget* owner) { owner_ = owner; }
  IHeadsetEditorTarget* Owner() const { return owner_; }

  // The enable option shows the flag; the effect options are usable only while it is set.
  void ShowVoiceChanger(bool on);
  bool IsVoiceChangerOn();
  // Clears options 1 ... 4, selects option n; remembers n when it is 1 ... 4, else 0.
  void ShowVoiceEffect(int n);
  int ShownVoiceEffect() const { return shownEffect_; }
  void EnableEffectArea(bool enabled);

  void BindControls();

 private:
  void EnsureBound();

  IHeadsetEditorTarget* owner_ = nullptr;
  int shownEffect_ = 0;
  bool bound_ = false;
  QPointer<QAbstractButton> enableOption_;
  QPointer<QWidget> effectArea_;
  std::array<QPointer<QAbstractButton>, kVoiceEffectOptions> effects_;
};

// Shows a headset's audio settings in its two editors (either may be null), as the page does
// whenever it is redrawn.
void ShowHeadsetSettings(CVoice6533ControlUI* voice, CMagicControlUI* magic, const AudioSettings& settings,
                         const EqBands& bands, const std::vector<std::string>& customNames);

// Puts the editors behind the skin tags "Voice6533Control" and "MagicControl".
void RegisterHeadsetControls();

}  // namespace kalven
