#pragma once
// The lighting record as the editor sees it: packing, the mode list, and which control groups
// each mode offers on each device type. Plain data, so the device classes and tests can use it
// without a widget.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lighting/effects/effect_modes.h"
#include "lighting/light_info.h"

namespace kalven {

// Device type numbers as the editor receives them.
inline constexpr int kLightDeviceKeyboard = 1;
inline constexpr int kLightDeviceMouse = 2;
inline constexpr int kLightDeviceMousePad = 3;

// Levels of the brightness and speed sliders are 0-4 unless a mode list says otherwise.
inline constexpr int kDefaultLevelMaximum = 4;

PackedLightInfo PackLightInfo(const LightInfo& info);

// Bytes 0-7 come from the packed words; bytes 8-13 are not part of the packed form and are
// kept from `base`.
LightInfo UnpackLightInfo(PackedLightInfo packed, const LightInfo& base = {});

// The opaque colour value of the colour button and palette.
constexpr uint32_t LightColourValue(uint8_t red, uint8_t green, uint8_t blue) {
  return 0xFF000000u | (uint32_t{red} << 16) | (uint32_t{green} << 8) | uint32_t{blue};
}
constexpr uint32_t LightColourValue(const LightInfo& info) {
  return LightColourValue(info.red, info.green, info.blue);
}

struct LightMode {
  std::string name;  // language id or text
  bool visible = true;
  int deviceCode = 0;  // what the device stores for this mode
};

// The modes a device offers, in display order; a mode's number everywhere else is its
// position here, hidden entries included.
struct LightModeList {
  std::vector<LightMode> modes;
  int brightnessMaximum = kDefaultLevelMaximum;
  int speedMaximum = kDefaultLevelMaximum;

  // Device code of the mode at `position`; nullopt outside the list.
  std::optional<int> DeviceCodeOf(int position) const;
  // First position whose device code is `code`; nullopt when the device reports an unknown code.
  std::optional<int> PositionOfCode(int code) const;
  std::vector<std::string> Names() const;
  std::vector<bool> VisibleFlags() const;
};

// Which groups of the editor are enabled or shown for one mode of one device type.
struct LightLayout {
  bool effectEnabled = true;       // "lighteffect_layout"
  bool sevenColourEnabled = true;  // "deng_7color_check"
  bool colourEnabled = true;       // "deng_color_layout" with the three colour edits
  bool paletteEnabled = true;      // "colorpallet_layout" and "deng_colordp_btn"
  bool brightnessEnabled = true;   // "deng_light_layout"
  bool speedEnabled = true;        // "deng_speed_layout"
  bool speedShown = true;
  bool directionEnabled = true;    // "deng_fx_layout"
  bool lightColourEnabled = true;  // "light_color_layout"
  bool customShown = false;        // "lightcustom_layout"
  bool sameModeShown = false;      // "deng_same_mode"
  bool zzccShown = false;          // "light_combo_ZZCCmodeSelectLayout"
  bool audioShown = false;         // "light_combo_AudiomodeSelectLayout"
  int colourTab = 0;               // page of "light_color_tablayout"
  std::string_view leftLabel;      // text id of "deng_FXL_check" (direction 1)
  std::string_view rightLabel;     // text id of "deng_FXR_check" (direction 0)
  friend bool operator==(const LightLayout&, const LightLayout&) = default;
};

// The layout of the editor for `mode` on a device of `deviceType`. "deng_same_mode" is shown
// only when the mode asks for it and `sameModeAvailable` (at least two devices connected).
LightLayout LayoutForMode(int deviceType, int mode, bool sameModeAvailable);

}  // namespace kalven
