// The editor's controls turned into key codes and back, and a key captured from the keyboard.
#include <gtest/gtest.h>

#include <string>

#include "keys/key_assignment.h"
#include "keys/key_catalogue.h"

namespace kalven {
namespace {

constexpr KeyCode kCurrent{0x20, 0x00, 0x04};
// It is passed as the factory code, and only the default group returns it.
constexpr KeyCode kDefault{0x20, 0x00, 0x26};

// Prints uppercase two-digit bytes, for example {0x20, 0x02, 0x04} becomes "20 02 04". A mismatch
// then shows readable bytes instead of raw structs.
std::string Hex(KeyCode c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", c.type, c.a, c.b);
  return text;
}

// Only the group is set here; every other field keeps the default of KeySetControls.
KeySetControls Group(int group) {
  KeySetControls c;
  c.group = group;
  return c;
}

TEST(KeyAssignment, ControlsGiveTheCodesOfTheirGroup) {
  struct Case {
    const char* what;
    KeySetControls controls;
    int macros;
    KeyCode expected;
  };
  // Each helper sets only its own group's fields, so each case shows which inputs feed the three
  // bytes.
  auto tilt = [](int delay, int speed, int count, int direction) {
    KeySetControls c = Group(kGroupTilt);
    c.tiltDelay = delay, c.tiltSpeed = speed, c.tiltCount = count, c.tiltDirection = direction;
    return c;
  };
  auto wheel = [](int delay, int speed, int count, int direction) {
    KeySetControls c = Group(kGroupWheel);
    c.wheelDelay = delay, c.wheelSpeed = speed, c.wheelCount = count, c.wheelDirection = direction;
    return c;
  };
  auto fire = [](int interval, int count) {
    KeySetControls c = Group(kGroupFire);
    c.fireInterval = interval, c.fireCount = count;
    return c;
  };
  auto macro = [](int m, int mode, int repeat) {
    KeySetControls c = Group(kGroupMacro);
    c.macro = m, c.playMode = mode, c.repeatCount = repeat;
    return c;
  };
  auto keyboard = [](int modifiers, std::string_view name) {
    KeySetControls c = Group(kGroupKeyboard);
    c.modifiers = modifiers, c.keyName = name;
    return c;
  };
  // The pointer to member lets one helper fill the index field of any list group.
  auto list = [](int group, int KeySetControls::*member, int index) {
    KeySetControls c = Group(group);
    c.*member = index;
    return c;
  };
  // As these expectations show, tilt packs delay and speed as the two nibbles of the second byte
  // (3 and 5 give 0x35). The count goes in the low 7 bits of the third byte, with direction 1 as
  // its top bit (20 is 0x14, which becomes 0x94). So delay 17 keeps only 1, and count 200 keeps
  // 200 % 128. Wheel direction 1 negates the count as a byte (3 gives 0xFD). Fire keeps the low 8
  // bits of each value: 300 gives 0x2C and 257 gives 0x01.
  const Case cases[] = {
      {"tilt, direction 1", tilt(3, 5, 20, 1), 0, {0x11, 0x35, 0x94}},
      {"tilt, direction 0", tilt(3, 5, 20, 0), 0, {0x11, 0x35, 0x14}},
      {"tilt count masked to 7 bits in direction 0", tilt(0, 0, 200, 0), 0, {0x11, 0x00, 200 % 128}},
      {"delay 17 is written as 1", tilt(17, 5, 1, 0), 0, {0x11, 0x15, 0x01}},
      {"wheel down 3", wheel(0, 2, 3, 1), 0, {0x12, 0x02, 0xFD}},
      {"wheel up 3", wheel(0, 2, 3, 0), 0, {0x12, 0x02, 0x03}},
      {"fire 50 x 3", fire(50, 3), 0, {0x14, 0x32, 0x03}},
      {"fire values masked to 8 bits", fire(300, 257), 0, {0x14, 0x2C, 0x01}},
      {"key A with Shift", keyboard(0x02, "keyboard_key_A"), 0, {0x20, 0x02, 0x04}},
      {"key A with Ctrl and right Alt", keyboard(0x41, "keyboard_key_A"), 0, {0x20, 0x41, 0x04}},
      {"Win alone", keyboard(0x08, {}), 0, {0x20, 0x08, 0x00}},
      {"no modifier, no key", keyboard(-1, {}), 0, {0x20, 0x00, 0x00}},
      {"macro 2 repeated 5 times", macro(2, 4, 5), 3, {0x71, 0x02, 0x05}},
      {"macro 2 in play mode 1", macro(2, 1, 5), 3, {0x70, 0x02, 0x01}},
      {"macro without play mode plays mode 0", macro(0, -1, 0), 1, {0x70, 0x00, 0x00}},
      {"macro outside the library keeps the assignment", macro(3, 1, 0), 3, kCurrent},
      {"no macro selected keeps the assignment", macro(-1, 1, 0), 3, kCurrent},
      {"no macros at all keep the assignment", macro(0, 1, 0), 0, kCurrent},
      {"default restores the factory code", Group(kGroupDefault), 0, kDefault},
      {"mouse list in catalogue order", list(kGroupMouseButton, &KeySetControls::mouseButton, 1), 0, {0x10, 0x04, 0}},
      {"DPI cycle", list(kGroupDpi, &KeySetControls::dpi, 2), 0, {0x13, 0x03, 0x00}},
      {"media play", list(kGroupMedia, &KeySetControls::media, 1), 0, {0x30, 0xCD, 0x00}},
      {"web search", list(kGroupMedia, &KeySetControls::media, 14), 0, {0x30, 0x21, 0x02}},
      {"sleep", list(kGroupSystem, &KeySetControls::system, 1), 0, {0x40, 0x02, 0x00}},
      {"copy", list(kGroupShortcut, &KeySetControls::shortcut, 4), 0, {0x20, 0x10, 0x06}},
      {"gun 3", list(kGroupGun, &KeySetControls::gun, 2), 0, {0x72, 0x02, 0x00}},
      {"a list without a choice keeps the assignment", list(kGroupMedia, &KeySetControls::media, -1), 0, kCurrent},
      {"a list index past its end keeps the assignment", list(kGroupMouseButton, &KeySetControls::mouseButton, 5), 0,
       kCurrent},
  };
  // The fourth argument is the library's macro count. Index 3 with 3 macros, or index 0 with none,
  // returns kCurrent. Play mode 4 yields type 0x71 with the repeat count. Modes 1 and -1 yield
  // 0x70 with the mode, or 0, as the third byte.
  for (const Case& c : cases)
    EXPECT_EQ(Hex(BuildAssignment(c.controls, kCurrent, kDefault, c.macros)), Hex(c.expected)) << c.what;
}

// DisplayAssignment splits a code back into the group and fields that BuildAssignment packs. For
// example, 12 02 FD gives wheel speed 2, count 3 and direction 1.
TEST(KeyAssignment, ShownCodesGiveTheirControls) {
  KeySetDisplay d = DisplayAssignment({0x12, 0x02, 0xFD}, 0);
  EXPECT_EQ(d.controls.group, kGroupWheel);
  EXPECT_EQ(d.controls.wheelCount, 3);
  EXPECT_EQ(d.controls.wheelDirection, 1);
  EXPECT_EQ(d.controls.wheelSpeed, 2);

  d = DisplayAssignment({0x11, 0x35, 0x94}, 0);
  EXPECT_EQ(d.controls.group, kGroupTilt);
  EXPECT_EQ(d.controls.tiltDelay, 3);
  EXPECT_EQ(d.controls.tiltSpeed, 5);
  EXPECT_EQ(d.controls.tiltCount, 20);
  EXPECT_EQ(d.controls.tiltDirection, 1);

  // Right Ctrl with a key is an editing shortcut, not a modifier.
  d = DisplayAssignment({0x20, 0x10, 0x06}, 0);
  EXPECT_EQ(d.controls.group, kGroupShortcut);
  EXPECT_EQ(d.controls.shortcut, 4);

  // Right Shift is kept as the right one; the key is named from the keyboard list.
  d = DisplayAssignment({0x20, 0x20, 0x05}, 0);
  EXPECT_EQ(d.controls.group, kGroupKeyboard);
  EXPECT_EQ(d.controls.modifiers, 0x20);
  EXPECT_EQ(d.controls.keyName, "keyboard_key_B");

  // Several modifiers at once are all shown, and built back as they were.
  d = DisplayAssignment({0x20, 0x03, 0x04}, 0);
  EXPECT_EQ(d.controls.modifiers, 0x03);
  EXPECT_EQ(d.controls.keyName, "keyboard_key_A");
  // d.current holds the code as shown, so building from it with no default reproduces the same
  // bytes.
  EXPECT_EQ(Hex(BuildAssignment(d.controls, d.current, {}, 0)), "20 03 04");

  // Right Ctrl with a key the shortcut list does not hold, or alone, is a key with its
  // modifier, not an empty shortcut.
  for (KeyCode code : {KeyCode{0x20, 0x10, 0x4C}, KeyCode{0x20, 0x10, 0x00}, KeyCode{0x20, 0x80, 0x00}}) {
    d = DisplayAssignment(code, 0);
    EXPECT_EQ(d.controls.group, kGroupKeyboard) << Hex(code);
    EXPECT_EQ(d.controls.modifiers, code.a) << Hex(code);
    // Whatever the modifier byte, the round trip returns the code unchanged.
    EXPECT_EQ(Hex(BuildAssignment(d.controls, d.current, {}, 0)), Hex(code));
  }

  // A usage the keyboard list does not hold clears the key.
  d = DisplayAssignment({0x20, 0x00, 0x03}, 0);
  EXPECT_EQ(d.controls.group, kGroupKeyboard);
  EXPECT_EQ(d.controls.modifiers, -1);
  EXPECT_TRUE(d.controls.keyName.empty());
  // The unknown usage 03 is dropped from current as well, so building back gives 20 00 00 rather
  // than the input.
  EXPECT_EQ(Hex(d.current), "20 00 00");

  d = DisplayAssignment({0x71, 0x02, 0x05}, 3);
  EXPECT_EQ(d.controls.group, kGroupMacro);
  EXPECT_EQ(d.controls.macro, 2);
  EXPECT_EQ(d.controls.playMode, kMacroPlayRepeat);
  EXPECT_EQ(d.controls.repeatCount, 5);
  // The repeat row shows only for the 0x71 form when the library holds that macro.
  EXPECT_TRUE(d.controls.repeatRowShown);

  d = DisplayAssignment({0x70, 0x02, 0x01}, 3);
  EXPECT_EQ(d.controls.macro, 2);
  EXPECT_EQ(d.controls.playMode, 1);
  EXPECT_FALSE(d.controls.repeatRowShown);

  // A macro the library no longer holds is shown unselected.
  d = DisplayAssignment({0x71, 0x03, 0x05}, 3);
  // Index 3 lies past the end of a three-macro library, so the macro shows as -1 and the repeat
  // row stays hidden.
  EXPECT_EQ(d.controls.macro, -1);
  EXPECT_FALSE(d.controls.repeatRowShown);

  // Special and profile keys belong to no group of the editor.
  for (KeyCode special : {KeyCode{0xA0, 0x01, 0x00}, KeyCode{0xD0, 0xA2, 0x03}, KeyCode{0xEE, 0x01, 0x02}})
    EXPECT_EQ(DisplayAssignment(special, 0).controls.group, kGroupNone) << Hex(special);

  // Showing one group leaves the other groups' edits as they were.
  KeySetControls shown;
  shown.fireInterval = 77;
  // The third argument supplies the starting controls. Showing a media code rewrites only the
  // media fields, so fireInterval stays 77.
  EXPECT_EQ(DisplayAssignment({0x30, 0xCD, 0x00}, 0, shown).controls.fireInterval, 77);
}

TEST(KeyAssignment, EveryListEntryShowsAndBuildsBackToItsCode) {
  const std::pair<KeyCategory, int> lists[] = {
      {KeyCategory::kMedia, kGroupMedia}, {KeyCategory::kSystem, kGroupSystem},
      {KeyCategory::kShortcut, kGroupShortcut}, {KeyCategory::kDpi, kGroupDpi}};
  for (const auto& [category, group] : lists) {
    for (const KeyFunction& entry : KeyCatalogue(category)) {
      const KeySetDisplay d = DisplayAssignment(entry.code, 0);
      EXPECT_EQ(d.controls.group, group) << entry.textKey;
      // The current and default codes are empty here, so each list entry must rebuild from its
      // index alone.
      EXPECT_EQ(Hex(BuildAssignment(d.controls, {}, {}, 0)), Hex(entry.code)) << entry.textKey;
    }
  }
  // Plain keyboard keys, with and without a modifier.
  const auto keys = KeyCatalogue(KeyCategory::kKeyboard);
  // Entries before index 8 and entries of other types are skipped. Each remaining usage is tried
  // with several modifier bytes, from none up to all bits (0xFF).
  for (size_t i = 8; i < keys.size(); ++i) {
    if (keys[i].code.type != kFnKeyboard) continue;
    for (uint8_t modifier : {uint8_t{0}, uint8_t{0x04}, uint8_t{0x05}, uint8_t{0x90}, uint8_t{0xFF}}) {
      const KeyCode code{kFnKeyboard, modifier, keys[i].code.b};
      const KeySetDisplay d = DisplayAssignment(code, 0);
      EXPECT_EQ(Hex(BuildAssignment(d.controls, d.current, {}, 0)), Hex(code)) << keys[i].textKey;
    }
  }
}

// CaptureKey takes a virtual key, the extended flag, the modifiers shown and the current code. It
// returns the updated controls and code, or accepted false.
TEST(KeyAssignment, CapturedKeys) {
  // A key without a modifier shown comes alone.
  KeyCapture c = CaptureKey('A', false, -1, {0x20, 0, 0});
  ASSERT_TRUE(c.accepted);
  EXPECT_FALSE(c.modifier);
  EXPECT_EQ(c.modifiers, 0);
  EXPECT_EQ(c.keyName, "keyboard_key_A");
  EXPECT_EQ(Hex(c.current), "20 00 04");

  // Each Shift adds its own bit; the key is cleared. Then A comes with the Shift pressed.
  const struct {
    uint16_t vk;
    int bit;
  } shifts[] = {{0xA0, 0x02}, {0xA1, 0x20}};
  for (const auto& shift : shifts) {
    // A Shift press sets its own bit and zeroes the usage byte. The next letter then fills in the
    // usage and keeps that bit.
    c = CaptureKey(shift.vk, false, 0, {0x20, 0, 0x04});
    EXPECT_TRUE(c.modifier);
    EXPECT_EQ(c.modifiers, shift.bit);
    EXPECT_EQ(Hex(c.current), Hex({0x20, static_cast<uint8_t>(shift.bit), 0}));
    c = CaptureKey('A', false, c.modifiers, c.current);
    EXPECT_EQ(Hex(c.current), Hex({0x20, static_cast<uint8_t>(shift.bit), 0x04}));
  }

  // Ctrl, Alt, Delete pressed one after the other: Ctrl+Alt+Delete.
  c = CaptureKey(0xA2, false, -1, {});
  c = CaptureKey(0xA4, false, c.modifiers, c.current);
  c = CaptureKey(0x2E, true, c.modifiers, c.current);
  EXPECT_EQ(Hex(c.current), "20 05 4C");

  // The extended flag alone separates keypad Enter from the main Enter for the same virtual key.
  EXPECT_EQ(CaptureKey(0x0D, true, 0, {}).keyName, "keyboard_key_Num Enter");
  EXPECT_EQ(CaptureKey(0x0D, false, 0, {}).keyName, "keyboard_key_Enter");
  // The extended Ctrl and Win keys set the right-hand bits 0x10 and 0x80.
  EXPECT_EQ(CaptureKey(0xA3, true, -1, {}).modifiers, 0x10) << "right Ctrl";
  EXPECT_EQ(CaptureKey(0x5C, true, -1, {}).modifiers, 0x80) << "right Win";

  // Media keys and keys the list does not hold change nothing.
  for (uint16_t vk : {uint16_t{0xB3}, uint16_t{0x103}, uint16_t{0xFF}, uint16_t{0}}) {
    // A rejected key leaves the code exactly as it was passed in, kCurrent here.
    c = CaptureKey(vk, false, 0x04, kCurrent);
    EXPECT_FALSE(c.accepted) << vk;
    EXPECT_EQ(c.current, kCurrent);
  }
}

// The options are 0 none, 1 Ctrl, 2 Shift, 3 Alt and 4 Win. Each one stands for both the left and
// the right bit of its modifier.
TEST(KeyAssignment, ModifierOptionsAreChosenTogether) {
  struct Case {
    const char* what;
    int modifiers;
    int option;
    bool on;
    int expected;
  };
  // Turning Shift on while right Shift 0x20 is set leaves the byte alone. Turning it off clears
  // both 0x02 and 0x20, so 0x23 becomes 0x01. Option 0 clears everything, -1 counts as no bits,
  // and option 5 is ignored.
  const Case cases[] = {
      {"Ctrl on from nothing shown", -1, 1, true, 0x01},
      {"Alt joins Ctrl", 0x01, 3, true, 0x05},
      {"Win joins right Shift", 0x20, 4, true, 0x28},
      {"Shift on keeps the right Shift captured", 0x20, 2, true, 0x20},
      {"Shift off takes both Shifts", 0x23, 2, false, 0x01},
      {"none clears every modifier", 0xFF, 0, true, 0x00},
      {"an option out of range changes nothing", 0x05, 5, true, 0x05},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseModifierOption(c.modifiers, c.option, c.on), c.expected) << c.what;

  // What the five options show for a modifier byte.
  auto shown = [](int modifiers) {
    std::string on;
    for (int k = 0; k < kModifierOptionCount; ++k) on += ModifierOptionShown(modifiers, k) ? char('0' + k) : '-';
    return on;
  };
  // -1 shows nothing and 0 shows only the none option. A right-hand bit lights the same option as
  // its left one, so 0x90 shows Ctrl and Win.
  EXPECT_EQ(shown(-1), "-----");
  EXPECT_EQ(shown(0), "0----");
  EXPECT_EQ(shown(0x05), "-1-3-");
  EXPECT_EQ(shown(0x90), "-1--4") << "right Ctrl and right Win";
  EXPECT_EQ(shown(0xFF), "-1234");
}

// Leading decimal digits are read, so "12ms" gives 12. No digits or a leading minus gives 0, and
// overflow stops at 0x7FFFFFFF.
TEST(KeyAssignment, EditsReadAsDecimalNumbers) {
  EXPECT_EQ(EditNumber("50"), 50);
  EXPECT_EQ(EditNumber("12ms"), 12);
  EXPECT_EQ(EditNumber("abc"), 0);
  EXPECT_EQ(EditNumber(""), 0);
  EXPECT_EQ(EditNumber("-5"), 0);
  EXPECT_EQ(EditNumber("99999999999999999999"), 0x7FFFFFFF);
  // Each option maps to its left-hand bit. None and out-of-range options map to 0.
  EXPECT_EQ(ModifierBitsOfOption(0), 0);
  EXPECT_EQ(ModifierBitsOfOption(3), 0x04);
  EXPECT_EQ(ModifierBitsOfOption(5), 0);
}

}  // namespace
}  // namespace kalven
