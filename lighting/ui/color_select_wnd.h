#pragma once
// The modal colour chooser: a palette, 20 preset colours, a row of colours the user
// collects, red/green/blue edits and a preview. Both rows persist in the user's colour file.
#include <QString>

#include <cstdint>
#include <filesystem>

#include <json/json.h>

#include "shell/skin_window.h"

class QAbstractButton;

namespace kalven {

class CColorPaletteUI;

inline constexpr int kPresetColourCount = 20;
inline constexpr int kCollectedColourCount = 10;
inline constexpr const char* kColourFileName = "color_option_info.config";
// Results of the window besides the close result.
inline constexpr int kColourChosen = 1;
inline constexpr int kColourChosenWithoutPalette = 2;

// The user's colour file (UserDataRoot) and its default copy (DefaultData).
std::filesystem::path UserColourFilePath();
std::filesystem::path DefaultColourFilePath();
// The user's colour document; on first use the default copy becomes the user's file. Null
// when neither can be read.
Json::Value LoadColourFile();
// 8 upper-case hexadecimal digits: alpha, red, green, blue.
QString ColourHexText(uint32_t argb);
// false when the text is not 1 to 8 hexadecimal digits.
bool ParseColourHex(const QString& text, uint32_t* argb);

class CColorSelectWnd : public CSkinWindow {
  Q_OBJECT
 public:
  explicit CColorSelectWnd(QWidget* parent = nullptr);

  // The colour shown at opening (set before Create) and, once chosen, the result's colour.
  void SetCurrentColour(uint32_t argb);
  uint32_t GetCurrentColour() const { return colour_; }
  void SetInterfaceDpi(int dpi) { dpi_ = dpi; }
  // The seven-colour option is disabled and its row hidden.
  void HideSevenColour();
  bool SevenColourFlag() const { return sevenColour_; }
  int SelectedPreset() const { return selectedPreset_; }
  int SelectedCollected() const { return selectedCollected_; }

 protected:
  void InitWindow() override;
  void Notify(const TNotifyUI& msg) override;

 private:
  QAbstractButton* Preset(int i) const;
  QAbstractButton* Collected(int i) const;
  void ShowColour(uint32_t argb);
  void ShowComponents(uint32_t argb);
  void ApplyColour(uint32_t argb);
  void SetPreview(uint32_t argb);
  void SetSevenColour(bool on);
  void LoadRows();
  void SavePresets();
  void SaveCollected();
  void OnEdit();

  CColorPaletteUI* palette_ = nullptr;
  int selectedPreset_ = 4;
  int selectedCollected_ = 0;
  uint32_t colour_ = 0xFFFFFFFF;
  int dpi_ = 96;
  bool sevenColour_ = false;
};

// Opens the chooser modally with `argb` shown; answers the window's result, and the chosen
// colour in `argb` when the result is kColourChosen.
int ShowColourSelect(QWidget* parent, int dpi, uint32_t* argb);

}  // namespace kalven
