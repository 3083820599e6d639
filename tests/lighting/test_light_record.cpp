/*
 * Checks the light record's byte layout and the per-mode layout rules. LightInfo packs least
 * significant byte first, either into two words (bytes 0 to 7) or into four record words (all
 * fourteen bytes). LightModeList maps list positions to device codes. LayoutForMode turns a device
 * type, a mode position and same-mode availability into a LightLayout of shown and enabled groups,
 * direction labels and a colour tab.
 */
#include "lighting/light_record.h"
#include "lighting/light_packing.h"

#include <gtest/gtest.h>

#include <string>

namespace kalven {
namespace {

// Every field gets a distinct non-zero value, so a byte that lands in the wrong place shows up in
// the packed words.
LightInfo SampleRecord() {
  LightInfo info;
  info.mode = 14;
  info.brightness = 3;
  info.speed = 1;
  info.direction = 1;
  info.colourful = 1;
  info.red = 0x12;
  info.green = 0xA4;
  info.blue = 0xFE;
  info.zzcc = 2;
  info.customLayer = 4;
  info.oldLedMode = 9;
  return info;
}

TEST(LightPacking, WordsAreLeastSignificantByteFirst) {
  const PackedLightInfo packed = PackLightInfo(SampleRecord());
  // Word 1 is mode 0x0E, brightness 03, speed 01 and direction 01 from the low byte up. Word 2 is
  // colourful 01, red 12, green A4 and blue FE.
  EXPECT_EQ(packed.word1, 0x0101030Eu);
  EXPECT_EQ(packed.word2, 0xFEA41201u);
}

TEST(LightPacking, RecordWordsCarryAllFourteenBytes) {
  const LightInfo info = SampleRecord();
  // Bytes 0-3, 4-7, 8-11 (ZZCC at 11) and 12-13 (custom layer, "OldLedmode"), low byte first.
  const LightRecordWords words = RecordWords(info);
  // The third word carries ZZCC 2 in its top byte, giving 0x02000000. The fourth has custom layer
  // 4 in its low byte and OldLedmode 9 in the next byte, giving 0x00000904.
  EXPECT_EQ(words, (LightRecordWords{0x0101030Eu, 0xFEA41201u, 0x02000000u, 0x00000904u}));
  EXPECT_EQ(RecordOfWords(words), info);
  // The two bytes past the record in the last word are not part of it.
  EXPECT_EQ(RecordOfWords({0x0101030Eu, 0xFEA41201u, 0x02000000u, 0xABCD0904u}), info);
  EXPECT_EQ(RecordOfWords(RecordWords(LightInfo{})), LightInfo{});
}

TEST(LightPacking, RoundTripKeepsTheUnpackedTail) {
  const LightInfo info = SampleRecord();
  // The packed form carries bytes 0-7 only; 11-13 survive through the base record.
  EXPECT_EQ(UnpackLightInfo(PackLightInfo(info), info), info);

  const LightInfo fromScratch = UnpackLightInfo(PackLightInfo(info));
  EXPECT_EQ(fromScratch.blue, 0xFE);
  EXPECT_EQ(fromScratch.zzcc, 0);
  EXPECT_EQ(fromScratch.customLayer, 0);
  EXPECT_EQ(fromScratch.oldLedMode, 0);
}

TEST(LightPacking, ExtremeBytesDoNotBleedIntoNeighbours) {
  LightInfo info;
  info.mode = 0xFF;
  info.direction = 0xFF;
  info.blue = 0xFF;
  const PackedLightInfo packed = PackLightInfo(info);
  // Mode is byte 0 and direction byte 3, giving 0xFF0000FF. Blue is byte 7, the top of word 2,
  // giving 0xFF000000. The zero bytes between them must stay zero.
  EXPECT_EQ(packed.word1, 0xFF0000FFu);
  EXPECT_EQ(packed.word2, 0xFF000000u);
  const LightInfo back = UnpackLightInfo(packed);
  EXPECT_EQ(back.brightness, 0);
  EXPECT_EQ(back.speed, 0);
  EXPECT_EQ(back.green, 0);
  EXPECT_EQ(back, info);
}

// The colour value always has alpha 0xFF, with red, green and blue in the lower three bytes.
TEST(LightColour, OpaqueRgbValue) {
  EXPECT_EQ(LightColourValue(0, 0, 0), 0xFF000000u);
  EXPECT_EQ(LightColourValue(0x12, 0x34, 0x56), 0xFF123456u);
  EXPECT_EQ(LightColourValue(SampleRecord()), 0xFF12A4FEu);
}

TEST(LightModeList, CodesAndPositions) {
  LightModeList list;
  // Each mode is a name, a visible flag and a device code. Two entries share code 0x11 to test
  // which one PositionOfCode returns.
  list.modes = {{"light_mode_off", false, 0x00}, {"light_mode_wave", true, 0x11},
                {"light_mode_ripple", true, 0x05}, {"light_mode_wave_copy", true, 0x11}};
  EXPECT_EQ(list.DeviceCodeOf(1), 0x11);
  // A position outside 0 to size - 1 has no device code.
  EXPECT_EQ(list.DeviceCodeOf(4), std::nullopt);
  EXPECT_EQ(list.DeviceCodeOf(-1), std::nullopt);
  EXPECT_EQ(list.PositionOfCode(0x11), 1);  // the first of two equal codes
  EXPECT_EQ(list.PositionOfCode(0x77), std::nullopt);
  EXPECT_EQ(list.Names().at(2), "light_mode_ripple");
  EXPECT_EQ(list.VisibleFlags(), (std::vector<bool>{false, true, true, true}));
  // A default-built list has both slider maxima at 4.
  EXPECT_EQ(list.brightnessMaximum, 4);
  EXPECT_EQ(list.speedMaximum, 4);
}

// The enabled groups of a layout as a compact string: effect, seven-colour, colour, palette,
// brightness, speed, direction; E or D each.
std::string Groups(const LightLayout& l) {
  std::string s;
  for (bool on : {l.effectEnabled, l.sevenColourEnabled, l.colourEnabled, l.paletteEnabled,
                  l.brightnessEnabled, l.speedEnabled, l.directionEnabled}) {
    s += on ? 'E' : 'D';
  }
  return s;
}

// One expected layout: the mode, its Groups string and whether the light colour group is enabled.
struct GroupCase {
  int mode;
  const char* groups;
  bool lightColour;
};

// Keyboard layouts with same-mode availability on. Unlisted modes such as 0, 15 and 255 fall to
// effect only.
TEST(KeyboardLayout, GroupsPerMode) {
  const GroupCase cases[] = {
      {1, "EEEEEEE", true},   {2, "EEEEEEE", true},   {3, "EDDDEEE", false},
      {4, "EEEEEEE", true},   {24, "EEEEEEE", true},  {5, "EEEEEDD", true},
      {6, "EEEEEED", true},   {23, "EEEEEED", true},  {7, "EDDDEDD", false},
      {30, "EDDDEDD", false}, {8, "EEEEEED", true},   {12, "EEEEEED", true},
      {20, "EEEEEED", true},  {43, "EEEEEED", true},  {9, "EDDDEED", false},
      {21, "EDDDEED", false}, {41, "EDDDEED", false}, {14, "EEEEEEE", true},
      {22, "EDEEEDD", true},  {25, "EEEEEEE", true},  {27, "EDDDEED", true},
      {28, "EDDDDDD", true},  {37, "EEEEEDE", true},  {40, "EDDDEED", false},
      {44, "EDDDEED", false}, {0, "EDDDDDD", true},   {15, "EDDDDDD", true},
      {29, "EDDDDDD", true},  {45, "EDDDDDD", true},  {255, "EDDDDDD", true},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const LightLayout layout = LayoutForMode(kLightDeviceKeyboard, c.mode, true);
    EXPECT_EQ(Groups(layout), c.groups);
    EXPECT_EQ(layout.lightColourEnabled, c.lightColour);
  }
}

// Scans modes 0 to 49. The custom, audio and ZZCC groups belong to 22, 37 and 44 alone, those
// three hide the speed group, and only 37 uses colour tab 1.
TEST(KeyboardLayout, ExtraGroupsShownOnlyByTheirModes) {
  for (int mode = 0; mode < 50; ++mode) {
    SCOPED_TRACE(mode);
    const LightLayout layout = LayoutForMode(kLightDeviceKeyboard, mode, true);
    EXPECT_EQ(layout.customShown, mode == 22);
    EXPECT_EQ(layout.audioShown, mode == 37);
    EXPECT_EQ(layout.zzccShown, mode == 44);
    EXPECT_EQ(layout.colourTab, mode == 37 ? 1 : 0);
    EXPECT_EQ(layout.speedShown, mode != 22 && mode != 37 && mode != 44);
    EXPECT_EQ(layout.sameModeShown, mode == 28 || mode == 40);
  }
  // Mode 44 hides its speed slider but leaves it enabled.
  EXPECT_TRUE(LayoutForMode(kLightDeviceKeyboard, 44, true).speedEnabled);
}

TEST(KeyboardLayout, CustomGroupComesAndGoes) {
  // Same-mode availability does not affect the custom and speed groups.
  const LightLayout custom = LayoutForMode(kLightDeviceKeyboard, 22, false);
  EXPECT_TRUE(custom.customShown);
  EXPECT_FALSE(custom.speedShown);
  const LightLayout wave = LayoutForMode(kLightDeviceKeyboard, 1, false);
  EXPECT_FALSE(wave.customShown);
  EXPECT_TRUE(wave.speedShown);
}

TEST(KeyboardLayout, SameModeNeedsAvailability) {
  // Same-mode is shown only when the mode is 28 or 40 and availability is on.
  EXPECT_FALSE(LayoutForMode(kLightDeviceKeyboard, 28, false).sameModeShown);
  EXPECT_FALSE(LayoutForMode(kLightDeviceKeyboard, 40, false).sameModeShown);
  EXPECT_TRUE(LayoutForMode(kLightDeviceKeyboard, 40, true).sameModeShown);
  EXPECT_FALSE(LayoutForMode(kLightDeviceKeyboard, 6, true).sameModeShown);
}

TEST(KeyboardLayout, DirectionLabels) {
  struct Case {
    int mode;
    const char* left;   // "deng_FXL_check"
    const char* right;  // "deng_FXR_check"
  };
  // Each mode family has its own label pair. Any mode not listed, such as 99, gets the
  // right-to-left and left-to-right pair.
  const Case cases[] = {
      {3, "light_set_outside_to_inside_text", "light_set_inside_to_outside_text"},
      {4, "light_set_clockwise_text", "light_set_anticlockwise_text"},
      {24, "light_set_clockwise_text", "light_set_anticlockwise_text"},
      {14, "light_set_down_to_up_text", "light_set_up_to_down_text"},
      {25, "light_set_up_to_down_text", "light_set_down_to_up_text"},
      {1, "light_set_right_to_left_text", "light_set_left_to_right_text"},
      {22, "light_set_right_to_left_text", "light_set_left_to_right_text"},
      {99, "light_set_right_to_left_text", "light_set_left_to_right_text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const LightLayout layout = LayoutForMode(kLightDeviceKeyboard, c.mode, false);
    EXPECT_EQ(layout.leftLabel, c.left);
    EXPECT_EQ(layout.rightLabel, c.right);
  }
}

// Mouse layouts use a separate table keyed by the mouse list's own positions. None of the
// keyboard-only groups appear, speed is always shown, and same-mode appears for mode 9 only.
TEST(CompactLayout, MouseMap) {
  const GroupCase cases[] = {
      {0, "EEEEEEE", true}, {5, "EEEEEEE", true}, {1, "EDDDEED", true}, {2, "EEEEEED", true},
      {4, "EEEEEED", true}, {6, "EEEEEED", true}, {3, "EDEEEDD", true}, {7, "EDDDEED", true},
      {8, "EDDDEED", true}, {9, "EDDDDDD", true}, {10, "EDDDDDD", true}, {22, "EDDDDDD", true},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.mode);
    const LightLayout layout = LayoutForMode(kLightDeviceMouse, c.mode, true);
    EXPECT_EQ(Groups(layout), c.groups);
    EXPECT_EQ(layout.lightColourEnabled, c.lightColour);
    EXPECT_EQ(layout.sameModeShown, c.mode == 9);
    EXPECT_FALSE(layout.customShown);
    EXPECT_FALSE(layout.audioShown);
    EXPECT_FALSE(layout.zzccShown);
    EXPECT_TRUE(layout.speedShown);
    EXPECT_EQ(layout.leftLabel, "light_set_right_to_left_text");
  }
}

TEST(CompactLayout, KeyboardOnlyModesMeanNothingElsewhere) {
  // Mode numbers are positions in each device's own list: 22 and 3 are not the keyboard's.
  for (int type : {kLightDeviceMouse, kLightDeviceMousePad, 4, 5, 7}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(LayoutForMode(type, 22, true).customShown);
    EXPECT_FALSE(LayoutForMode(type, 37, true).audioShown);
    EXPECT_EQ(LayoutForMode(type, 3, true).leftLabel, "light_set_right_to_left_text");
    EXPECT_EQ(LayoutForMode(type, 3, true), LayoutForMode(kLightDeviceMouse, 3, true));
  }
}

}  // namespace
}  // namespace kalven
