/*
 * Holds the constant tables of assignable key functions, one per KeyCategory, plus the default
 * code of every keyboard-page key button, and answers lookups over them. KeyCatalogue hands out
 * one category's table. FindByCode, IndexInCatalogue and NameTextKeys search the tables by 3-byte
 * code, FindByVirtualKey searches the keyboard table by its value field, and DefaultCodeOfPosition
 * indexes the default table. FindByCode walks the categories in kAllKeyCategories order, so a code
 * listed in two tables resolves to the earlier category's entry, usually the keyboard one. The
 * tables are constexpr with static storage and the functions keep no state, so returned pointers
 * and spans stay valid for the whole program.
 */
#include "keys/key_catalogue.h"

#include <array>

namespace kalven {
namespace {

// Plain key: type 0x20, no modifier bits in A, the usage in B; Kb(0x04) gives {0x20, 0x00, 0x04}.
constexpr KeyCode Kb(uint8_t usage) { return {0x20, 0x00, usage}; }
// Lone modifier: type 0x20 with the bit in A and B zero, so Mod(0x02) is {0x20, 0x02, 0x00}.
constexpr KeyCode Mod(uint8_t bits) { return {0x20, bits, 0x00}; }
// Splits a 16-bit usage low byte first: Consumer(0x0183) gives {0x30, 0x83, 0x01}, the same code
// as the keyboard table's Launch Media Select entry.
constexpr KeyCode Consumer(uint16_t usage) {
  return {0x30, static_cast<uint8_t>(usage & 0xFF), static_cast<uint8_t>(usage >> 8)};
}
constexpr KeyCode Code(uint8_t type, uint8_t a, uint8_t b) { return {type, a, b}; }

// Here value is the virtual-key code FindByVirtualKey matches, with 0 for entries it must never
// find. The first eight entries must stay the modifiers in bit order (left Ctrl, Shift, Alt, Win,
// then the right ones), because NameTextKeys reaches them by index and searches plain keys only
// from index 8. Codes also held by later tables, such as the consumer and system codes and
// Mod(0x80), are named from here by FindByCode.
constexpr std::array<KeyFunction, 143> kKeyboardKeys = {{
    // Modifiers: the modifier bit in A.
    {0xA2, Mod(0x01), "keyboard_key_LCtrl"},
    {0xA0, Mod(0x02), "keyboard_key_LShift"},
    {0xA4, Mod(0x04), "keyboard_key_LAlt"},
    {0x5B, Mod(0x08), "keyboard_key_LWin"},
    {0xA3, Mod(0x10), "keyboard_key_RCtrl"},
    {0xA1, Mod(0x20), "keyboard_key_RShift"},
    {0xA5, Mod(0x40), "keyboard_key_RAlt"},
    {0x5C, Mod(0x80), "keyboard_key_RWin"},
    // Letters.
    {'A', Kb(0x04), "keyboard_key_A"},
    {'B', Kb(0x05), "keyboard_key_B"},
    {'C', Kb(0x06), "keyboard_key_C"},
    {'D', Kb(0x07), "keyboard_key_D"},
    {'E', Kb(0x08), "keyboard_key_E"},
    {'F', Kb(0x09), "keyboard_key_F"},
    {'G', Kb(0x0A), "keyboard_key_G"},
    {'H', Kb(0x0B), "keyboard_key_H"},
    {'I', Kb(0x0C), "keyboard_key_I"},
    {'J', Kb(0x0D), "keyboard_key_J"},
    {'K', Kb(0x0E), "keyboard_key_K"},
    {'L', Kb(0x0F), "keyboard_key_L"},
    {'M', Kb(0x10), "keyboard_key_M"},
    {'N', Kb(0x11), "keyboard_key_N"},
    {'O', Kb(0x12), "keyboard_key_O"},
    {'P', Kb(0x13), "keyboard_key_P"},
    {'Q', Kb(0x14), "keyboard_key_Q"},
    {'R', Kb(0x15), "keyboard_key_R"},
    {'S', Kb(0x16), "keyboard_key_S"},
    {'T', Kb(0x17), "keyboard_key_T"},
    {'U', Kb(0x18), "keyboard_key_U"},
    {'V', Kb(0x19), "keyboard_key_V"},
    {'W', Kb(0x1A), "keyboard_key_W"},
    {'X', Kb(0x1B), "keyboard_key_X"},
    {'Y', Kb(0x1C), "keyboard_key_Y"},
    {'Z', Kb(0x1D), "keyboard_key_Z"},
    // Digits 1-9, 0.
    {'1', Kb(0x1E), "keyboard_key_1"},
    {'2', Kb(0x1F), "keyboard_key_2"},
    {'3', Kb(0x20), "keyboard_key_3"},
    {'4', Kb(0x21), "keyboard_key_4"},
    {'5', Kb(0x22), "keyboard_key_5"},
    {'6', Kb(0x23), "keyboard_key_6"},
    {'7', Kb(0x24), "keyboard_key_7"},
    {'8', Kb(0x25), "keyboard_key_8"},
    {'9', Kb(0x26), "keyboard_key_9"},
    {'0', Kb(0x27), "keyboard_key_0"},
    {0x0D, Kb(0x28), "keyboard_key_Enter"},
    {0x1B, Kb(0x29), "keyboard_key_Esc"},
    {0x08, Kb(0x2A), "keyboard_key_BackSpace"},
    {0x09, Kb(0x2B), "keyboard_key_Tab"},
    {0x20, Kb(0x2C), "keyboard_key_Space"},
    {0xBD, Kb(0x2D), "keyboard_key_-"},
    {0xBB, Kb(0x2E), "keyboard_key_="},
    {0xDB, Kb(0x2F), "keyboard_key_["},
    {0xDD, Kb(0x30), "keyboard_key_]"},
    {0xDC, Kb(0x31), "keyboard_key_xiegang"},
    {0xBA, Kb(0x33), "keyboard_key_;"},
    {0xDE, Kb(0x34), "keyboard_key_'"},
    {0xC0, Kb(0x35), "keyboard_key_`"},
    {0xBC, Kb(0x36), "keyboard_key_<"},
    {0xBE, Kb(0x37), "keyboard_key_."},
    {0xBF, Kb(0x38), "keyboard_key_/"},
    {0x14, Kb(0x39), "keyboard_key_Caplk"},
    {0x70, Kb(0x3A), "keyboard_key_F1"},
    {0x71, Kb(0x3B), "keyboard_key_F2"},
    {0x72, Kb(0x3C), "keyboard_key_F3"},
    {0x73, Kb(0x3D), "keyboard_key_F4"},
    {0x74, Kb(0x3E), "keyboard_key_F5"},
    {0x75, Kb(0x3F), "keyboard_key_F6"},
    {0x76, Kb(0x40), "keyboard_key_F7"},
    {0x77, Kb(0x41), "keyboard_key_F8"},
    {0x78, Kb(0x42), "keyboard_key_F9"},
    {0x79, Kb(0x43), "keyboard_key_F10"},
    {0x7A, Kb(0x44), "keyboard_key_F11"},
    {0x7B, Kb(0x45), "keyboard_key_F12"},
    {0x2C, Kb(0x46), "keyboard_key_Print Scr"},
    {0x91, Kb(0x47), "keyboard_key_Scroll Lock"},
    {0x13, Kb(0x48), "keyboard_key_Pause"},
    {0x2D, Kb(0x49), "keyboard_key_Insert"},
    {0x24, Kb(0x4A), "keyboard_key_Home"},
    {0x21, Kb(0x4B), "keyboard_key_Page Up"},
    {0x2E, Kb(0x4C), "keyboard_key_Delete"},
    {0x23, Kb(0x4D), "keyboard_key_End"},
    {0x22, Kb(0x4E), "keyboard_key_Page Down"},
    {0x27, Kb(0x4F), "keyboard_key_Right"},
    {0x25, Kb(0x50), "keyboard_key_Left"},
    {0x28, Kb(0x51), "keyboard_key_Down"},
    {0x26, Kb(0x52), "keyboard_key_Up"},
    {0x90, Kb(0x53), "keyboard_key_Num Lock"},
    {0x6F, Kb(0x54), "keyboard_key_Num /"},
    {0x6A, Kb(0x55), "keyboard_key_Num *"},
    {0x6D, Kb(0x56), "keyboard_key_Num -"},
    {0x6B, Kb(0x57), "keyboard_key_Num +"},
    {kKeypadEnterValue, Kb(0x58), "keyboard_key_Num Enter"},
    {0x61, Kb(0x59), "keyboard_key_Num 1"},
    {0x62, Kb(0x5A), "keyboard_key_Num 2"},
    {0x63, Kb(0x5B), "keyboard_key_Num 3"},
    {0x64, Kb(0x5C), "keyboard_key_Num 4"},
    {0x65, Kb(0x5D), "keyboard_key_Num 5"},
    {0x66, Kb(0x5E), "keyboard_key_Num 6"},
    {0x67, Kb(0x5F), "keyboard_key_Num 7"},
    {0x68, Kb(0x60), "keyboard_key_Num 8"},
    {0x69, Kb(0x61), "keyboard_key_Num 9"},
    {0x60, Kb(0x62), "keyboard_key_Num 0"},
    {0x6E, Kb(0x63), "keyboard_key_Decimal"},
    {0x5D, Kb(0x65), "keyboard_key_App"},
    // International keys. Those whose Windows virtual key is shared with another entry of
    // this list (K14 with backslash, K42 with backslash or quote by layout) carry none, so a
    // typed key never resolves to them by virtual key.
    {0xE2, Kb(0x64), "keyboard_key_K45"},
    {0xC1, Kb(0x87), "keyboard_key_K56"},
    {0x00, Kb(0x89), "keyboard_key_K14"},
    {0xC2, Kb(0x85), "keyboard_key_K107"},
    {0x1D, Kb(0x8B), "keyboard_key_K131"},
    {0x1C, Kb(0x8A), "keyboard_key_K132"},
    {0xF2, Kb(0x88), "keyboard_key_K133"},
    {0x19, Kb(0x91), "keyboard_key_K150"},
    {0x15, Kb(0x90), "keyboard_key_K151"},
    {0x00, Kb(0x32), "keyboard_key_K42"},
    // Consumer, system, profile and special keys.
    {0xB7, Code(0x30, 0x92, 0x01), "keyboard_key_Launch App2"},
    {0xAC, Code(0x30, 0x23, 0x02), "keyboard_key_Browaer Home"},
    {0xB3, Code(0x30, 0xCD, 0x00), "keyboard_key_Media Play Pause"},
    {0xAA, Code(0x30, 0x21, 0x02), "keyboard_key_Browser Search"},
    {0xB4, Code(0x30, 0x8A, 0x01), "keyboard_key_Launch Mail"},
    {0xAF, Code(0x30, 0xE9, 0x00), "keyboard_key_Volume Up"},
    {0xAD, Code(0x30, 0xE2, 0x00), "keyboard_key_Volume Mute"},
    {0xB2, Code(0x30, 0xB7, 0x00), "keyboard_key_Media Stop"},
    {0xAE, Code(0x30, 0xEA, 0x00), "keyboard_key_Volume Down"},
    {0xAB, Code(0x30, 0x2A, 0x02), "keyboard_key_Browser Favorites"},
    {0xA7, Code(0x30, 0x25, 0x02), "keyboard_key_Browser ForWard"},
    {0xA6, Code(0x30, 0x24, 0x02), "keyboard_key_Browser Back"},
    {0xB1, Code(0x30, 0xB6, 0x00), "keyboard_key_Media Prev Track"},
    {0xB0, Code(0x30, 0xB5, 0x00), "keyboard_key_Media Next Track"},
    {0xB6, Code(0x30, 0x94, 0x01), "keyboard_key_Computer"},
    {0xA8, Code(0x30, 0x27, 0x02), "keyboard_key_Browser Refresh"},
    {0xA9, Code(0x30, 0x26, 0x02), "wed_stop"},
    {0xB5, Code(0x30, 0x83, 0x01), "keyboard_key_Launch Media Select"},
    {0x103, Code(0x40, 0x01, 0x00), "keyboard_key_Power"},
    {0x104, Code(0x40, 0x02, 0x00), "keyboard_key_Sleep"},
    {0x105, Code(0x40, 0x04, 0x00), "keyboard_key_Wakeup"},
    {0, Code(0xD0, 0xA2, 0x01), "keyboard_key_M1"},
    {0, Code(0xD0, 0xA2, 0x02), "keyboard_key_M2"},
    {0, Code(0xD0, 0xA2, 0x03), "keyboard_key_M3"},
    {0, Code(0xD0, 0xA2, 0x04), "keyboard_key_M4"},
    {0, Code(0xD0, 0xA2, 0x05), "keyboard_key_M5"},
    {0, Code(0xA0, 0x01, 0x00), "keyboard_key_FN"},
    {0, Code(0xA0, 0x1B, 0x00), "keyboard_key_GM"},
    {3, Code(0x00, 0x00, 0x00), "keyboard_key_COLOR"},
}};

// Here value is the entry's index. The three DPI codes repeat kDpiFunctions' and win_key_text
// equals Mod(0x80), so FindByCode names those codes from this table or the keyboard one before
// kDpiFunctions is reached. The single type-0x16 entry is what NameTextKeys uses for DPI shift
// codes with any A and B.
constexpr std::array<KeyFunction, 15> kMouseSystemFunctions = {{
    {0, Code(0x10, 0x01, 0x00), "mouse_key_left"},
    {1, Code(0x10, 0x04, 0x00), "mouse_key_middle"},
    {2, Code(0x10, 0x02, 0x00), "mouse_key_right"},
    {3, Code(0x10, 0x10, 0x00), "mouse_key_forward"},
    {4, Code(0x10, 0x08, 0x00), "mouse_key_back"},
    {5, Code(0x14, 0x50, 0x02), "mouse_key_fire_key"},
    {6, Code(0x20, 0x00, 0x00), "mouse_key_shortcut_key"},
    {7, Code(0x20, 0x80, 0x00), "win_key_text"},
    {8, Code(0xA0, 0x02, 0x00), "mouse_key_smart_key"},
    {9, Code(0xA0, 0x00, 0x00), "close_text"},
    {10, Code(0x13, 0x03, 0x00), "mouse_key_DPI_loop"},
    {11, Code(0x13, 0x01, 0x00), "mouse_key_DPI_add"},
    {12, Code(0x13, 0x02, 0x00), "mouse_key_DPI_sub"},
    {13, Code(0x16, 0x00, 0x00), "mouse_key_DPI_shift"},
    {14, Code(0x23, 0x00, 0x00), "show_window"},
}};

// These codes equal the keyboard table's Power, Sleep and Wakeup entries, so FindByCode returns
// the keyboard entries; only IndexInCatalogue(kSystem, …) finds these.
constexpr std::array<KeyFunction, 3> kSystemFunctions = {{
    {0, Code(0x40, 0x01, 0x00), "system_power"},
    {1, Code(0x40, 0x02, 0x00), "system_sleep"},
    {2, Code(0x40, 0x04, 0x00), "system_wake_up"},
}};

// Every code here also appears in the keyboard table (Consumer(0x00CD) is Media Play Pause there),
// so names found by code come from that table; this list serves IndexInCatalogue with its own
// order.
constexpr std::array<KeyFunction, 18> kMediaFunctions = {{
    {0, Consumer(0x0183), "media_text"},
    {1, Consumer(0x00CD), "media_play"},
    {2, Consumer(0x00B7), "media_stop"},
    {3, Consumer(0x00B6), "media_prev"},
    {4, Consumer(0x00B5), "media_next"},
    {5, Consumer(0x00EA), "media_vol_sub"},
    {6, Consumer(0x00E9), "media_vol_add"},
    {7, Consumer(0x00E2), "media_mute"},
    {8, Consumer(0x0223), "web_text"},
    {9, Consumer(0x0227), "web_refresh"},
    {10, Consumer(0x0226), "wed_stop"},
    {11, Consumer(0x0224), "wed_back"},
    {12, Consumer(0x0225), "wed_forward"},
    {13, Consumer(0x022A), "wed_favorite"},
    {14, Consumer(0x0221), "web_search"},
    {15, Consumer(0x0194), "media_mypc"},
    {16, Consumer(0x0192), "media_calc"},
    {17, Consumer(0x018A), "media_mail"},
}};

// Editing shortcuts are sent with the right Ctrl modifier.
constexpr KeyCode Ctrl(uint8_t usage) { return {0x20, 0x10, usage}; }

// Each shortcut is a usage with bit 0x10 in A, the keyboard table's RCtrl bit: Ctrl(0x06) is
// {0x20, 0x10, 0x06}. The same usage under any other modifier byte is in no table and is named
// modifier-plus-key by NameTextKeys.
constexpr std::array<KeyFunction, 11> kShortcuts = {{
    {0, Ctrl(0x12), "custem_open"},
    {1, Ctrl(0x11), "custem_new"},
    {2, Ctrl(0x1D), "custem_undo"},
    {3, Ctrl(0x16), "custem_save"},
    {4, Ctrl(0x06), "custem_copy"},
    {5, Ctrl(0x1B), "custem_cut"},
    {6, Ctrl(0x19), "custem_paste"},
    {7, Ctrl(0x09), "custem_find"},
    {8, Ctrl(0x04), "custem_select_all"},
    {9, Ctrl(0x2D), "custem_narrow"},
    {10, Ctrl(0x2E), "custem_magnify"},
}};

// Ordered add, sub, loop, unlike the mouse table's loop, add, sub; IndexInCatalogue(kDpi, …) gives
// the position in this order.
constexpr std::array<KeyFunction, 3> kDpiFunctions = {{
    {0, Code(0x13, 0x01, 0x00), "mouse_key_DPI_add"},
    {1, Code(0x13, 0x02, 0x00), "mouse_key_DPI_sub"},
    {2, Code(0x13, 0x03, 0x00), "mouse_key_DPI_loop"},
}};

constexpr std::array<std::string_view, 4> kMouseSwingNames = {
    "mouse_key_up_Swing", "mouse_key_down_Swing", "mouse_key_left_Swing",
    "mouse_key_right_Swing"};

constexpr std::array<std::string_view, 4> kRecoilPatternNames = {"gun_1_txt", "gun_2_txt",
                                                                 "gun_3_txt", "gun_4_txt"};

// Default codes of the keyboard page's key buttons; positions 126-169 stay all zero.
constexpr std::array<KeyCode, kKeyPositionCount> kDefaultPositionCodes = {{
    Kb(0x29),                                                  // 0
    Kb(0x3A), Kb(0x3B), Kb(0x3C), Kb(0x3D), Kb(0x3E), Kb(0x3F),  // 1-6
    Kb(0x40), Kb(0x41), Kb(0x42), Kb(0x43), Kb(0x44), Kb(0x45),  // 7-12
    Kb(0x46), Kb(0x47), Kb(0x48),                              // 13-15
    Code(0xA0, 0x1B, 0x00), Code(0xA0, 0x24, 0x00),            // 16-17
    Kb(0x00), Kb(0x00), Kb(0x00),                              // 18-20
    Kb(0x35),                                                  // 21
    Kb(0x1E), Kb(0x1F), Kb(0x20), Kb(0x21), Kb(0x22),          // 22-26
    Kb(0x23), Kb(0x24), Kb(0x25), Kb(0x26), Kb(0x27),          // 27-31
    Kb(0x2D), Kb(0x2E), Kb(0x2A), Kb(0x49), Kb(0x4A),          // 32-36
    Kb(0x4B), Kb(0x53), Kb(0x54), Kb(0x55), Kb(0x56),          // 37-41
    Kb(0x2B), Kb(0x14), Kb(0x1A), Kb(0x08), Kb(0x15),          // 42-46
    Kb(0x17), Kb(0x1C), Kb(0x18), Kb(0x0C), Kb(0x12),          // 47-51
    Kb(0x13), Kb(0x2F), Kb(0x30), Kb(0x31), Kb(0x4C),          // 52-56
    Kb(0x4D), Kb(0x4E), Kb(0x5F), Kb(0x60), Kb(0x61),          // 57-61
    Kb(0x32), Kb(0x39), Kb(0x04), Kb(0x16), Kb(0x07),          // 62-66
    Kb(0x09), Kb(0x0A), Kb(0x0B), Kb(0x0D), Kb(0x0E),          // 67-71
    Kb(0x0F), Kb(0x33), Kb(0x34), Kb(0x28), Kb(0x5C),          // 72-76
    Kb(0x5D), Kb(0x5E), Kb(0x8A), Kb(0x8B), Kb(0x90),          // 77-81
    Kb(0x91), Kb(0x88), Mod(0x02), Kb(0x1D), Kb(0x1B),         // 82-86
    Kb(0x06), Kb(0x19), Kb(0x05), Kb(0x11), Kb(0x10),          // 87-91
    Kb(0x36), Kb(0x37), Kb(0x38), Mod(0x20), Kb(0x52),         // 92-96
    Kb(0x59), Kb(0x5A), Kb(0x5B), Kb(0x87), Kb(0x89),          // 97-101
    Kb(0x64), Kb(0x85), Kb(0x00), Mod(0x01), Mod(0x08),        // 102-106
    Mod(0x04), Kb(0x2C), Mod(0x40), Code(0xA0, 0x01, 0x00),    // 107-110
    Kb(0x65), Mod(0x10), Kb(0x50), Kb(0x51), Kb(0x4F),         // 111-115
    Kb(0x62), Kb(0x63), Kb(0x58), Kb(0x57),                    // 116-119
    Code(0xD0, 0xA2, 0x01), Code(0xD0, 0xA2, 0x02), Code(0xD0, 0xA2, 0x03),  // 120-122
    Code(0xD0, 0xA2, 0x04), Code(0xD0, 0xA2, 0x05),            // 123-124
    Mod(0x80),                                                 // 125
}};

// Positions below this have a listed default; the compile-time check below ties it to the table.
constexpr int kPositionsWithDefault = 126;

// Every listed default has a nonzero type byte, even the Kb(0x00) placeholders at 18-20 and 104,
// whose type is 0x20, while positions the initializer leaves out are value-initialized with type
// 0. Adding or dropping a default without moving kPositionsWithDefault therefore stops the build.
consteval bool DefaultTableIsComplete() {
  // Every listed default has a type byte; everything past the list is empty.
  for (int i = 0; i < kKeyPositionCount; ++i) {
    const bool listed = kDefaultPositionCodes[i].type != 0;
    if (listed != (i < kPositionsWithDefault)) return false;
  }
  return true;
}
static_assert(DefaultTableIsComplete(), "positions 0-125 have defaults, 126-169 none");

}  // namespace

// Every enumerator has a case; the empty span only covers a value outside the enumeration, such as
// one cast from an integer.
std::span<const KeyFunction> KeyCatalogue(KeyCategory category) {
  switch (category) {
    case KeyCategory::kKeyboard: return kKeyboardKeys;
    case KeyCategory::kMouseSystem: return kMouseSystemFunctions;
    case KeyCategory::kSystem: return kSystemFunctions;
    case KeyCategory::kMedia: return kMediaFunctions;
    case KeyCategory::kShortcut: return kShortcuts;
    case KeyCategory::kDpi: return kDpiFunctions;
  }
  return {};
}

// Linear search in category order; the first match wins, so {0x40, 0x01, 0x00} gives
// keyboard_key_Power, not system_power.
const KeyFunction* FindByCode(KeyCode code) {
  for (KeyCategory category : kAllKeyCategories) {
    for (const KeyFunction& entry : KeyCatalogue(category)) {
      if (entry.code == code) return &entry;
    }
  }
  return nullptr;
}

// Tried in order: an exact entry, the DPI shift entry for any type-0x16 code, then for type 0x20 a
// name built from A's modifier bits and B's usage. Example: {0x20, 0x05, 0x4C} is in no table;
// bits 0x01 and 0x04 give ctrl_text and alt_text, usage 0x4C gives keyboard_key_Delete. Any other
// type without an exact entry yields an empty list.
std::vector<std::string_view> NameTextKeys(KeyCode code) {
  if (const KeyFunction* entry = FindByCode(code)) return {entry->textKey};
  if (code.type == 0x16) {
    for (const KeyFunction& entry : kMouseSystemFunctions)
      if (entry.code.type == 0x16) return {entry.textKey};
  }
  if (code.type != 0x20) return {};
  std::vector<std::string_view> parts;
  // Modifier entries 0-3 are the left keys (bits 0-3), 4-7 the right ones (bits 4-7). In a
  // combination the left keys read as plainly as the editor's options name them.
  static constexpr std::string_view kLeftModifierNames[] = {"ctrl_text", "shift_text", "alt_text", "win_key_text"};
  // Kind outer, side inner, so both Ctrls come before both Shifts and the left key before the
  // right. Entry kind + 4 * side is the left modifier at side 0 and the right at side 1: kind 2
  // reaches LAlt (bit 0x04) and RAlt (bit 0x40).
  for (int kind = 0; kind < 4; ++kind) {
    for (int side = 0; side < 2; ++side) {
      const KeyFunction& modifier = kKeyboardKeys[static_cast<size_t>(kind + 4 * side)];
      if (code.a & modifier.code.a) parts.push_back(side == 0 ? kLeftModifierNames[kind] : modifier.textKey);
    }
  }
  // B zero means modifiers only: {0x20, 0x03, 0x00} gives ctrl_text, shift_text. A single modifier
  // bit never gets here, since FindByCode already matched its own entry.
  if (code.b != 0) {
    const KeyFunction* key = nullptr;
    // Starts past the eight modifiers and stops at the first plain entry with this usage.
    for (size_t i = 8; i < kKeyboardKeys.size() && !key; ++i)
      if (kKeyboardKeys[i].code == KeyCode{0x20, 0x00, code.b}) key = &kKeyboardKeys[i];
    // A usage no entry names leaves the whole code unnamed rather than half of it.
    if (!key) return {};
    parts.push_back(key->textKey);
  }
  return parts;
}

// Searches one category only, so unlike FindByCode it finds a code that an earlier category also
// holds.
std::optional<int> IndexInCatalogue(KeyCategory category, KeyCode code) {
  const auto entries = KeyCatalogue(category);
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].code == code) return static_cast<int>(i);
  }
  return std::nullopt;
}

// Only the keyboard table is searched, by value; entries with value 0 are unreachable because 0 is
// refused first.
const KeyFunction* FindByVirtualKey(uint16_t virtualKey, bool extended) {
  if (virtualKey == 0) return nullptr;
  auto find = [](uint16_t value) -> const KeyFunction* {
    for (const KeyFunction& entry : kKeyboardKeys) {
      if (entry.value == value) return &entry;
    }
    return nullptr;
  };
  // Enter and keypad Enter share virtual key 0x0D; the extended flag redirects to the keypad
  // entry's value 0x101, above the one-byte virtual-key range.
  if (extended && virtualKey == kVirtualKeyReturn) return find(kKeypadEnterValue);
  return find(virtualKey);
}

// Bounds-checked against kPositionsWithDefault, not kKeyPositionCount, so positions 126-169, held
// as empty codes, give nullopt like negative ones.
std::optional<KeyCode> DefaultCodeOfPosition(int position) {
  if (position < 0 || position >= kPositionsWithDefault) return std::nullopt;
  return kDefaultPositionCodes[position];
}

std::span<const std::string_view> MouseSwingNames() { return kMouseSwingNames; }
std::span<const std::string_view> RecoilPatternNames() { return kRecoilPatternNames; }

}  // namespace kalven
