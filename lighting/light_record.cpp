/*
 * Decides which editor groups each lighting mode enables or shows, packs the first eight record
 * bytes into two words and looks up the mode list. Keyboards and the other device types each have
 * a table of rows that list their modes, with a fallback row for any mode no row lists.
 * LayoutForMode picks the row through RowOf and turns its columns and extra flags into a
 * LightLayout. A compile-time check keeps every mode in at most one row, so the order of the rows
 * never changes a result.
 */
#include "lighting/light_record.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace kalven {
namespace {

// Text ids of the direction boxes. Rows with no labels of their own get the right-to-left and
// left-to-right pair.
constexpr std::string_view kRightToLeft = "light_set_right_to_left_text";
constexpr std::string_view kLeftToRight = "light_set_left_to_right_text";
constexpr std::string_view kOutsideToInside = "light_set_outside_to_inside_text";
constexpr std::string_view kInsideToOutside = "light_set_inside_to_outside_text";
constexpr std::string_view kClockwise = "light_set_clockwise_text";
constexpr std::string_view kAnticlockwise = "light_set_anticlockwise_text";
constexpr std::string_view kDownToUp = "light_set_down_to_up_text";
constexpr std::string_view kUpToDown = "light_set_up_to_down_text";

// In the rows, E enables a group and D disables it.
constexpr bool E = true;
constexpr bool D = false;

// Extra settings of a row beyond the seven group columns.
enum Extra : unsigned {
  kNone = 0,
  kLightColourOff = 1u << 0,
  kSpeedHidden = 1u << 1,
  kCustomShown = 1u << 2,
  kSameMode = 1u << 3,
  kAudioShown = 1u << 4,
  kZzccShown = 1u << 5,
  kColourTab1 = 1u << 6,
};

struct ModeRow {
  std::array<int, 10> modes;  // padded with -1
  // Same order as the matching LightLayout fields.
  bool effect, sevenColour, colour, palette, brightness, speed, direction;
  unsigned extra;
  std::string_view leftLabel;
  std::string_view rightLabel;
};

// Pads the mode lists of the rows, which all hold ten entries.
constexpr int _ = -1;

// One row per group of keyboard modes that lay the editor out alike.
constexpr ModeRow kKeyboardRows[] = {
    {{1, 2, _, _, _, _, _, _, _, _}, E, E, E, E, E, E, E, kNone, {}, {}},
    {{3, _, _, _, _, _, _, _, _, _}, E, D, D, D, E, E, E, kLightColourOff, kOutsideToInside,
     kInsideToOutside},
    {{4, 24, _, _, _, _, _, _, _, _}, E, E, E, E, E, E, E, kNone, kClockwise, kAnticlockwise},
    {{5, _, _, _, _, _, _, _, _, _}, E, E, E, E, E, D, D, kNone, {}, {}},
    {{6, 23, _, _, _, _, _, _, _, _}, E, E, E, E, E, E, D, kNone, {}, {}},
    {{7, 30, _, _, _, _, _, _, _, _}, E, D, D, D, E, D, D, kLightColourOff, {}, {}},
    {{8, 10, 11, 12, 16, 18, 19, 20, 42, 43}, E, E, E, E, E, E, D, kNone, {}, {}},
    {{9, 13, 17, 21, 26, 41, _, _, _, _}, E, D, D, D, E, E, D, kLightColourOff, {}, {}},
    {{14, _, _, _, _, _, _, _, _, _}, E, E, E, E, E, E, E, kNone, kDownToUp, kUpToDown},
    {{effects::kModeCustomLayer, _, _, _, _, _, _, _, _, _}, E, D, E, E, E, D, D,
     kSpeedHidden | kCustomShown, {}, {}},
    {{25, _, _, _, _, _, _, _, _, _}, E, E, E, E, E, E, E, kNone, kUpToDown, kDownToUp},
    {{27, _, _, _, _, _, _, _, _, _}, E, D, D, D, E, E, D, kNone, {}, {}},
    {{28, _, _, _, _, _, _, _, _, _}, E, D, D, D, D, D, D, kSameMode, {}, {}},
    {{effects::kModeAudio, _, _, _, _, _, _, _, _, _}, E, E, E, E, E, D, E,
     kSpeedHidden | kAudioShown | kColourTab1, {}, {}},
    {{40, _, _, _, _, _, _, _, _, _}, E, D, D, D, E, E, D, kLightColourOff | kSameMode, {}, {}},
    {{effects::kModePresetHue, _, _, _, _, _, _, _, _, _}, E, D, D, D, E, E, D,
     kSpeedHidden | kZzccShown | kLightColourOff, {}, {}},
};

// Keyboard modes that no row lists keep only the effect group enabled, with no extras and the
// default direction labels.
constexpr ModeRow kKeyboardOtherModes = {
    {_, _, _, _, _, _, _, _, _, _}, E, D, D, D, D, D, D, kNone, {}, {}};

// The other device types number their modes from 0 and have a shorter map.
constexpr ModeRow kCompactRows[] = {
    {{0, 5, _, _, _, _, _, _, _, _}, E, E, E, E, E, E, E, kNone, {}, {}},
    {{1, _, _, _, _, _, _, _, _, _}, E, D, D, D, E, E, D, kNone, {}, {}},
    {{2, 4, 6, _, _, _, _, _, _, _}, E, E, E, E, E, E, D, kNone, {}, {}},
    {{3, _, _, _, _, _, _, _, _, _}, E, D, E, E, E, D, D, kNone, {}, {}},
    {{7, 8, _, _, _, _, _, _, _, _}, E, D, D, D, E, E, D, kNone, {}, {}},
    {{9, _, _, _, _, _, _, _, _, _}, E, D, D, D, D, D, D, kSameMode, {}, {}},
};

// Compact rows list modes 0-9, so mode 10 or higher gets this row: only the effect group enabled.
constexpr ModeRow kCompactOtherModes = {
    {_, _, _, _, _, _, _, _, _, _}, E, D, D, D, D, D, D, kNone, {}, {}};

// Scans the rows in order and returns the first that lists the mode, or the fallback. Compact mode
// 4 finds the row {2, 4, 6}, where every group but direction is enabled. The result refers to a
// static table, so it stays valid.
template <size_t N>
constexpr const ModeRow& RowOf(const ModeRow (&rows)[N], const ModeRow& fallback, int mode) {
  for (const ModeRow& row : rows) {
    if (std::find(row.modes.begin(), row.modes.end(), mode) != row.modes.end()) return row;
  }
  return fallback;
}

// Counts each mode 0-255 over all rows of one table, so a mode written twice fails the build, even
// twice within one row. The two tables are checked apart, because the same number means different
// modes on keyboards and on other devices.
consteval bool EveryModeInOneRow() {
  for (int mode = 0; mode < 256; ++mode) {
    int hits = 0;
    for (const ModeRow& row : kKeyboardRows) hits += std::count(row.modes.begin(), row.modes.end(), mode);
    if (hits > 1) return false;
    hits = 0;
    for (const ModeRow& row : kCompactRows) hits += std::count(row.modes.begin(), row.modes.end(), mode);
    if (hits > 1) return false;
  }
  return true;
}
static_assert(EveryModeInOneRow(), "a mode belongs to at most one row");

}  // namespace

// Least significant byte first: mode 3, brightness 4, speed 2 and direction 1 give word1
// 0x01020403.
PackedLightInfo PackLightInfo(const LightInfo& info) {
  PackedLightInfo packed;
  packed.word1 = uint32_t{info.mode} | (uint32_t{info.brightness} << 8) |
                 (uint32_t{info.speed} << 16) | (uint32_t{info.direction} << 24);
  packed.word2 = uint32_t{info.colourful} | (uint32_t{info.red} << 8) |
                 (uint32_t{info.green} << 16) | (uint32_t{info.blue} << 24);
  return packed;
}

LightInfo UnpackLightInfo(PackedLightInfo packed, const LightInfo& base) {
  // Starting from base keeps bytes 8-13, which the packed form does not carry. Each byte is taken
  // as it comes, with no range check on brightness, speed or direction.
  LightInfo info = base;
  info.mode = static_cast<uint8_t>(packed.word1);
  info.brightness = static_cast<uint8_t>(packed.word1 >> 8);
  info.speed = static_cast<uint8_t>(packed.word1 >> 16);
  info.direction = static_cast<uint8_t>(packed.word1 >> 24);
  info.colourful = static_cast<uint8_t>(packed.word2);
  info.red = static_cast<uint8_t>(packed.word2 >> 8);
  info.green = static_cast<uint8_t>(packed.word2 >> 16);
  info.blue = static_cast<uint8_t>(packed.word2 >> 24);
  return info;
}

std::optional<int> LightModeList::DeviceCodeOf(int position) const {
  // Negative positions and positions past the end both give nullopt.
  if (position < 0 || position >= static_cast<int>(modes.size())) return std::nullopt;
  return modes[position].deviceCode;
}

std::optional<int> LightModeList::PositionOfCode(int code) const {
  for (size_t i = 0; i < modes.size(); ++i) {
    // When several modes share a device code, the earliest position wins.
    if (modes[i].deviceCode == code) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::vector<std::string> LightModeList::Names() const {
  std::vector<std::string> names;
  names.reserve(modes.size());
  // Parallel to the list, hidden entries included, so an index here is a mode's position.
  for (const LightMode& mode : modes) names.push_back(mode.name);
  return names;
}

std::vector<bool> LightModeList::VisibleFlags() const {
  std::vector<bool> flags;
  flags.reserve(modes.size());
  for (const LightMode& mode : modes) flags.push_back(mode.visible);
  return flags;
}

LightLayout LayoutForMode(int deviceType, int mode, bool sameModeAvailable) {
  // Any type number other than the keyboard's, unknown ones included, uses the compact table.
  const ModeRow& row = deviceType == kLightDeviceKeyboard
                           ? RowOf(kKeyboardRows, kKeyboardOtherModes, mode)
                           : RowOf(kCompactRows, kCompactOtherModes, mode);
  LightLayout layout;
  layout.effectEnabled = row.effect;
  layout.sevenColourEnabled = row.sevenColour;
  layout.colourEnabled = row.colour;
  layout.paletteEnabled = row.palette;
  layout.brightnessEnabled = row.brightness;
  layout.speedEnabled = row.speed;
  // Shown and enabled are set apart: the custom-layer row disables speed and also hides it.
  layout.speedShown = (row.extra & kSpeedHidden) == 0;
  layout.directionEnabled = row.direction;
  layout.lightColourEnabled = (row.extra & kLightColourOff) == 0;
  layout.customShown = (row.extra & kCustomShown) != 0;
  // The row's request alone does not show the box; the caller must also allow it.
  layout.sameModeShown = sameModeAvailable && (row.extra & kSameMode) != 0;
  layout.zzccShown = (row.extra & kZzccShown) != 0;
  layout.audioShown = (row.extra & kAudioShown) != 0;
  layout.colourTab = (row.extra & kColourTab1) != 0 ? 1 : 0;
  // An empty label in the row falls back to the right-to-left id on the left and the left-to-right
  // id on the right.
  layout.leftLabel = row.leftLabel.empty() ? kRightToLeft : row.leftLabel;
  layout.rightLabel = row.rightLabel.empty() ? kLeftToRight : row.rightLabel;
  return layout;
}

}  // namespace kalven
