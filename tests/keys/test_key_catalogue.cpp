/*
 * Checks the key catalogue against fixed expectations. Each category has a table of KeyFunction
 * entries, each holding a value, a three-byte KeyCode and a text key. The lookups search those
 * tables: FindByCode across all categories, IndexInCatalogue within one, and FindByVirtualKey by
 * the keyboard value. NameTextKeys builds a name from modifier parts plus a key.
 * DefaultCodeOfPosition gives each physical key position its default code, and a last test
 * requires every such code to be nameable through the catalogue. Most checks are spot values and
 * counts, so any edit to a table must keep these numbers in step.
 */
#include "keys/key_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kalven {
namespace {

// One expected catalogue entry. It names the category and the entry's position in that category's
// list, then gives the value, code and text key that entry must hold.
struct CatalogueSpot {
  KeyCategory category;
  // A zero-based position in the list KeyCatalogue returns. The test asserts it is below the list
  // size before indexing.
  int index;
  // For keyboard entries this is the value FindByVirtualKey matches, for example 'A' for
  // keyboard_key_A and 0x101 for Num Enter. For the other categories it equals the position.
  uint16_t value;
  KeyCode code;
  const char* textKey;
};

// Spot values of the catalogues, one or more per table and per block of
// a table (modifiers, letters, digits, keypad, international keys, consumer keys, ...).
const CatalogueSpot kSpots[] = {
    {KeyCategory::kKeyboard, 0, 0xA2, {0x20, 0x01, 0x00}, "keyboard_key_LCtrl"},
    {KeyCategory::kKeyboard, 3, 0x5B, {0x20, 0x08, 0x00}, "keyboard_key_LWin"},
    {KeyCategory::kKeyboard, 7, 0x5C, {0x20, 0x80, 0x00}, "keyboard_key_RWin"},
    {KeyCategory::kKeyboard, 8, 'A', {0x20, 0x00, 0x04}, "keyboard_key_A"},
    {KeyCategory::kKeyboard, 33, 'Z', {0x20, 0x00, 0x1D}, "keyboard_key_Z"},
    {KeyCategory::kKeyboard, 43, '0', {0x20, 0x00, 0x27}, "keyboard_key_0"},
    {KeyCategory::kKeyboard, 53, 0xDC, {0x20, 0x00, 0x31}, "keyboard_key_xiegang"},
    {KeyCategory::kKeyboard, 54, 0xBA, {0x20, 0x00, 0x33}, "keyboard_key_;"},
    {KeyCategory::kKeyboard, 72, 0x7B, {0x20, 0x00, 0x45}, "keyboard_key_F12"},
    {KeyCategory::kKeyboard, 91, 0x101, {0x20, 0x00, 0x58}, "keyboard_key_Num Enter"},
    {KeyCategory::kKeyboard, 101, 0x60, {0x20, 0x00, 0x62}, "keyboard_key_Num 0"},
    {KeyCategory::kKeyboard, 103, 0x5D, {0x20, 0x00, 0x65}, "keyboard_key_App"},
    {KeyCategory::kKeyboard, 104, 0xE2, {0x20, 0x00, 0x64}, "keyboard_key_K45"},
    {KeyCategory::kKeyboard, 113, 0, {0x20, 0x00, 0x32}, "keyboard_key_K42"},
    {KeyCategory::kKeyboard, 114, 0xB7, {0x30, 0x92, 0x01}, "keyboard_key_Launch App2"},
    {KeyCategory::kKeyboard, 115, 0xAC, {0x30, 0x23, 0x02}, "keyboard_key_Browaer Home"},
    {KeyCategory::kKeyboard, 130, 0xA9, {0x30, 0x26, 0x02}, "wed_stop"},
    {KeyCategory::kKeyboard, 133, 0x104, {0x40, 0x02, 0x00}, "keyboard_key_Sleep"},
    {KeyCategory::kKeyboard, 137, 0, {0xD0, 0xA2, 0x03}, "keyboard_key_M3"},
    {KeyCategory::kKeyboard, 141, 0, {0xA0, 0x1B, 0x00}, "keyboard_key_GM"},
    {KeyCategory::kKeyboard, 142, 3, {0x00, 0x00, 0x00}, "keyboard_key_COLOR"},
    {KeyCategory::kMouseSystem, 0, 0, {0x10, 0x01, 0x00}, "mouse_key_left"},
    {KeyCategory::kMouseSystem, 1, 1, {0x10, 0x04, 0x00}, "mouse_key_middle"},
    {KeyCategory::kMouseSystem, 5, 5, {0x14, 0x50, 0x02}, "mouse_key_fire_key"},
    {KeyCategory::kMouseSystem, 9, 9, {0xA0, 0x00, 0x00}, "close_text"},
    {KeyCategory::kMouseSystem, 14, 14, {0x23, 0x00, 0x00}, "show_window"},
    {KeyCategory::kSystem, 0, 0, {0x40, 0x01, 0x00}, "system_power"},
    {KeyCategory::kSystem, 2, 2, {0x40, 0x04, 0x00}, "system_wake_up"},
    {KeyCategory::kMedia, 0, 0, {0x30, 0x83, 0x01}, "media_text"},
    {KeyCategory::kMedia, 5, 5, {0x30, 0xEA, 0x00}, "media_vol_sub"},
    {KeyCategory::kMedia, 13, 13, {0x30, 0x2A, 0x02}, "wed_favorite"},
    {KeyCategory::kMedia, 17, 17, {0x30, 0x8A, 0x01}, "media_mail"},
    {KeyCategory::kShortcut, 0, 0, {0x20, 0x10, 0x12}, "custem_open"},
    {KeyCategory::kShortcut, 8, 8, {0x20, 0x10, 0x04}, "custem_select_all"},
    {KeyCategory::kShortcut, 10, 10, {0x20, 0x10, 0x2E}, "custem_magnify"},
    {KeyCategory::kDpi, 0, 0, {0x13, 0x01, 0x00}, "mouse_key_DPI_add"},
    {KeyCategory::kDpi, 2, 2, {0x13, 0x03, 0x00}, "mouse_key_DPI_loop"},
};

// Looks up each spot in its category's list and compares all three fields. SCOPED_TRACE puts the
// text key into any failure message.
TEST(KeyCatalogue, EntriesMatchKnownValues) {
  for (const CatalogueSpot& spot : kSpots) {
    SCOPED_TRACE(spot.textKey);
    const auto entries = KeyCatalogue(spot.category);
    // ASSERT rather than EXPECT, so a list that is too short stops this spot before the
    // out-of-range index below.
    ASSERT_LT(spot.index, static_cast<int>(entries.size()));
    const KeyFunction& entry = entries[spot.index];
    EXPECT_EQ(entry.value, spot.value);
    EXPECT_EQ(entry.code, spot.code);
    EXPECT_EQ(entry.textKey, spot.textKey);
  }
}

// The list lengths pin the index ranges that kSpots and the other tests rely on. For example,
// keyboard index 142 is the last of 143 entries.
TEST(KeyCatalogue, CategorySizes) {
  EXPECT_EQ(KeyCatalogue(KeyCategory::kKeyboard).size(), 143u);
  EXPECT_EQ(KeyCatalogue(KeyCategory::kMouseSystem).size(), 15u);
  EXPECT_EQ(KeyCatalogue(KeyCategory::kSystem).size(), 3u);
  EXPECT_EQ(KeyCatalogue(KeyCategory::kMedia).size(), 18u);
  EXPECT_EQ(KeyCatalogue(KeyCategory::kShortcut).size(), 11u);
  EXPECT_EQ(KeyCatalogue(KeyCategory::kDpi).size(), 3u);
}

// Outside the keyboard table, each entry's value must equal its index, e.g. mouse entry 5 has
// value 5. Keyboard values are key numbers instead, so that table is skipped.
TEST(KeyCatalogue, NonKeyboardValuesAreTheEntryIndex) {
  for (KeyCategory category : kAllKeyCategories) {
    if (category == KeyCategory::kKeyboard) continue;
    const auto entries = KeyCatalogue(category);
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].value, i);
  }
}

// std::set::insert returns false in .second for a text key already seen, so each repeated keyboard
// name fails once and is printed.
TEST(KeyCatalogue, KeyboardTextKeysAreDistinct) {
  std::set<std::string_view> seen;
  for (const KeyFunction& entry : KeyCatalogue(KeyCategory::kKeyboard)) {
    EXPECT_TRUE(seen.insert(entry.textKey).second) << entry.textKey;
  }
}

// A code present in a catalogue resolves to that entry's name. The last case shows that shortcut
// entries are found too, not only key tables.
TEST(FindByCode, NamesAnAssignedCode) {
  const KeyFunction* a = FindByCode({0x20, 0x00, 0x04});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->textKey, "keyboard_key_A");

  const KeyFunction* middle = FindByCode({0x10, 0x04, 0x00});
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->textKey, "mouse_key_middle");

  // This code is keyboard entry 114 (see kSpots) and is also listed among the media functions.
  const KeyFunction* calc = FindByCode({0x30, 0x92, 0x01});
  ASSERT_NE(calc, nullptr);
  // The keyboard list comes first, so its name wins over the media list's "media_calc".
  EXPECT_EQ(calc->textKey, "keyboard_key_Launch App2");

  const KeyFunction* copy = FindByCode({0x20, 0x10, 0x06});
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->textKey, "custem_copy");
}

// FindByCode stops at the first matching entry in a fixed category order. These cases show the
// keyboard searched before system and mouse before DPI.
TEST(FindByCode, FirstMatchAcrossCatalogues) {
  // The DPI codes are in the mouse list before the DPI list: the first match is the mouse one.
  const KeyFunction* loop = FindByCode({0x13, 0x03, 0x00});
  ASSERT_NE(loop, nullptr);
  // Comparing addresses only holds if KeyCatalogue exposes the same storage that FindByCode
  // searches, rather than a fresh copy.
  EXPECT_EQ(loop, &KeyCatalogue(KeyCategory::kMouseSystem)[10]);
  // Power is both a keyboard key and a system function.
  const KeyFunction* power = FindByCode({0x40, 0x01, 0x00});
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->textKey, "keyboard_key_Power");
}

// Codes no entry holds give nullptr rather than a fallback entry.
TEST(FindByCode, UnknownCodesHaveNoName) {
  // The first two bytes match keyboard keys, but no keyboard entry has last byte 0xFF.
  EXPECT_EQ(FindByCode({0x20, 0x00, 0xFF}), nullptr);
  EXPECT_EQ(FindByCode({0x70, 0x02, 0x01}), nullptr);  // macros are named by the macro library
  EXPECT_EQ(FindByCode({0xA0, 0x24, 0x00}), nullptr);  // position 17's default is uncatalogued
}

// NameTextKeys returns the text-key parts of a code, and the lambda joins them with '+'. The cases
// show generic left-modifier names (ctrl_text, shift_text, alt_text, win_key_text) before
// right-modifier key names, then the key itself. A code with no matching key or entry yields no
// parts at all.
TEST(NameTextKeys, KeysWithModifiersAndValuedFunctionsAreNamed) {
  auto joined = [](KeyCode code) {
    std::string text;
    for (std::string_view part : NameTextKeys(code)) text += (text.empty() ? "" : "+") + std::string(part);
    return text;
  };
  struct Case {
    KeyCode code;
    const char* expected;
  };
  // Worked example: in {0x20, 0x11, 0x04} the second byte 0x11 gives ctrl_text for the 0x01 bit
  // and keyboard_key_RCtrl for the 0x10 bit. The third byte 0x04 is keyboard_key_A. The expected
  // string lists parts in that order.
  const Case cases[] = {
      {{0x20, 0x00, 0x45}, "keyboard_key_F12"},                          // a catalogue entry
      {{0x20, 0x10, 0x06}, "custem_copy"},                                // a listed shortcut
      {{0x20, 0x01, 0x1D}, "ctrl_text+keyboard_key_Z"},                   // left Ctrl with Z
      {{0x20, 0x05, 0x4C}, "ctrl_text+alt_text+keyboard_key_Delete"},     // Ctrl, Alt, Delete
      {{0x20, 0x28, 0x1B}, "keyboard_key_RShift+win_key_text+keyboard_key_X"},
      {{0x20, 0x11, 0x04}, "ctrl_text+keyboard_key_RCtrl+keyboard_key_A"},  // left before right
      {{0x20, 0x06, 0x00}, "shift_text+alt_text"},                        // modifiers alone
      {{0x16, 0x90, 0x01}, "mouse_key_DPI_shift"},                        // DPI shift to 400
      {{0xA0, 0x1B, 0x00}, "keyboard_key_GM"},
      {{0x20, 0x01, 0x03}, ""},  // a usage no entry names
      {{0xEE, 0x01, 0x02}, ""},
  };
  // An empty expected string means no part at all, not an empty part.
  for (const Case& c : cases) EXPECT_EQ(joined(c.code), c.expected);
}

// IndexInCatalogue searches only the given category. {0x30, 0x26, 0x02} is keyboard entry 130 but
// is position 10 in the media list. A code the category lacks gives nullopt.
TEST(IndexInCatalogue, SelectsTheListItem) {
  EXPECT_EQ(IndexInCatalogue(KeyCategory::kDpi, {0x13, 0x03, 0x00}), 2);
  EXPECT_EQ(IndexInCatalogue(KeyCategory::kMedia, {0x30, 0x26, 0x02}), 10);
  // The shortcut entries carry 0x10 in the middle byte, e.g. custem_copy is {0x20, 0x10, 0x06}, so
  // this code matches none of them.
  EXPECT_EQ(IndexInCatalogue(KeyCategory::kShortcut, {0x20, 0x00, 0x06}), std::nullopt);
}

// FindByVirtualKey matches a keyboard entry's value. The extended flag only changes the result for
// Enter (0x0D), and a value of 0 is never matched.
TEST(FindByVirtualKey, PlainAndExtendedKeys) {
  struct Case {
    uint16_t vk;
    bool extended;
    const char* textKey;  // nullptr: no entry
  };
  const Case cases[] = {
      {'Q', false, "keyboard_key_Q"},
      {0x0D, false, "keyboard_key_Enter"},
      {0x0D, true, "keyboard_key_Num Enter"},  // extended Enter is the keypad one
      {0x101, false, "keyboard_key_Num Enter"},
      {0x25, true, "keyboard_key_Left"},  // the flag matters for Enter only
      {0xA1, false, "keyboard_key_RShift"},
      {0x103, false, "keyboard_key_Power"},
      {0x105, false, "keyboard_key_Wakeup"},
      {0xB3, false, "keyboard_key_Media Play Pause"},
      {0x00, false, nullptr},  // entries without a virtual key are not reachable by key
      {0x03, false, "keyboard_key_COLOR"},
      {0xFF, false, nullptr},
  };
  // SCOPED_TRACE labels each failure with the key and flag being checked.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vk " << c.vk << " extended " << c.extended);
    const KeyFunction* entry = FindByVirtualKey(c.vk, c.extended);
    // A null expected name means the lookup must return nullptr. Otherwise the ASSERT stops before
    // dereferencing a null entry.
    if (c.textKey == nullptr) {
      EXPECT_EQ(entry, nullptr);
    } else {
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(entry->textKey, c.textKey);
    }
  }
}

// Spot checks of position defaults. Most are keyboard codes, 16 and 17 start with 0xA0, 120 and
// 124 with 0xD0, and 84, 95, 105, 109 and 112 are modifier-only codes.
TEST(DefaultCodeOfPosition, KnownDefaults) {
  struct Case {
    int position;
    KeyCode code;
  };
  const Case cases[] = {
      {0, {0x20, 0x00, 0x29}},   {1, {0x20, 0x00, 0x3A}},   {12, {0x20, 0x00, 0x45}},
      {16, {0xA0, 0x1B, 0x00}},  {17, {0xA0, 0x24, 0x00}},  {21, {0x20, 0x00, 0x35}},
      {22, {0x20, 0x00, 0x1E}},  {31, {0x20, 0x00, 0x27}},  {43, {0x20, 0x00, 0x14}},
      {62, {0x20, 0x00, 0x32}},  {79, {0x20, 0x00, 0x8A}},  {84, {0x20, 0x02, 0x00}},
      {95, {0x20, 0x20, 0x00}},  {100, {0x20, 0x00, 0x87}}, {105, {0x20, 0x01, 0x00}},
      {109, {0x20, 0x40, 0x00}}, {110, {0xA0, 0x01, 0x00}}, {112, {0x20, 0x10, 0x00}},
      {119, {0x20, 0x00, 0x57}}, {120, {0xD0, 0xA2, 0x01}}, {124, {0xD0, 0xA2, 0x05}},
      {125, {0x20, 0x80, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    const auto code = DefaultCodeOfPosition(c.position);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, c.code);
  }
}

// Uses an exact optional comparison, so these positions must return a value, and that value must
// be the no-key code, not nullopt.
TEST(DefaultCodeOfPosition, NoKeyCodeIsARealDefault) {
  // 20 00 00 sends nothing but is still the default of these positions.
  for (int position : {18, 19, 20, 104}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(DefaultCodeOfPosition(position), (KeyCode{0x20, 0x00, 0x00}));
  }
}

// Both positions without a default and indexes outside 0 to kKeyPositionCount - 1, including the
// count itself and negatives, return nullopt.
TEST(DefaultCodeOfPosition, AbsentAndOutOfRange) {
  for (int position : {126, 150, 169, kKeyPositionCount, -1, 1000}) {
    SCOPED_TRACE(position);
    EXPECT_EQ(DefaultCodeOfPosition(position), std::nullopt);
  }
}

// Walks every position. Only the no-key code and {0xA0, 0x24, 0x00}, which FindByCode is shown
// above to miss, are exempt from having a catalogue name.
TEST(DefaultCodeOfPosition, EveryDefaultIsACatalogueKeyOrASpecialCode) {
  // Positions map to physical keys through these codes, so each must be something the
  // editor can show by name, except the no-key code and position 17's special function.
  for (int position = 0; position < kKeyPositionCount; ++position) {
    const auto code = DefaultCodeOfPosition(position);
    // Skips positions with no default as well as the two exempt codes.
    if (!code || *code == KeyCode{0x20, 0x00, 0x00} || *code == KeyCode{0xA0, 0x24, 0x00}) continue;
    EXPECT_NE(FindByCode(*code), nullptr) << "position " << position;
  }
}

// The two mouse-page name lists have four entries each. Index 0 and 3 of the swing list and index
// 2 of the recoil list are pinned.
TEST(MousePageNames, SwingAndRecoilLists) {
  ASSERT_EQ(MouseSwingNames().size(), 4u);
  EXPECT_EQ(MouseSwingNames()[0], "mouse_key_up_Swing");
  EXPECT_EQ(MouseSwingNames()[3], "mouse_key_right_Swing");
  ASSERT_EQ(RecoilPatternNames().size(), 4u);
  EXPECT_EQ(RecoilPatternNames()[2], "gun_3_txt");
}

}  // namespace
}  // namespace kalven
