#pragma once
// The catalogues of assignable key functions and the keyboard page's default key codes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "keys/key_code.h"

namespace kalven {

// One assignable function: the 16-bit value is the Windows virtual-key code for keyboard
// entries (values above 0xFF stand for keys without one of their own, such as keypad Enter
// and the system keys) and the entry's index in every other catalogue.
struct KeyFunction {
  uint16_t value = 0;
  KeyCode code;
  std::string_view textKey;  // looked up in the language file for the shown name
};

enum class KeyCategory {
  kKeyboard,     // 143 keyboard keys
  kMouseSystem,  // 15 mouse and system functions
  kSystem,       // power, sleep, wake up
  kMedia,        // 18 media and web functions
  kShortcut,     // 11 editing shortcuts
  kDpi,          // 3 DPI functions of the mouse page
};

inline constexpr KeyCategory kAllKeyCategories[] = {
    KeyCategory::kKeyboard, KeyCategory::kMouseSystem, KeyCategory::kSystem,
    KeyCategory::kMedia,    KeyCategory::kShortcut,    KeyCategory::kDpi,
};

// Keypad Enter shares Enter's virtual key and differs only by the extended-key flag.
inline constexpr uint16_t kVirtualKeyReturn = 0x0D;
inline constexpr uint16_t kKeypadEnterValue = 0x101;

// The entries of one category, in the order the editor's lists show them.
std::span<const KeyFunction> KeyCatalogue(KeyCategory category);

// The first entry, over the categories in the order of kAllKeyCategories, whose code equals
// `code`; nullptr when no catalogue holds it (the code is then shown unnamed).
const KeyFunction* FindByCode(KeyCode code);

// The text keys that name `code`, in reading order: the catalogue entry's one; for a keyboard
// key with modifiers that no catalogue lists, each modifier (Ctrl, Shift, Alt, Win, the left
// key before the right one) and then the key; for DPI shift, whose parameters carry a
// resolution, the function's own. Empty when nothing names the code.
std::vector<std::string_view> NameTextKeys(KeyCode code);

// Position of `code` within one category, for selecting a list item; nullopt when absent.
std::optional<int> IndexInCatalogue(KeyCategory category, KeyCode code);

// The keyboard entry for a virtual-key code and extended-key flag: an extended Enter is keypad
// Enter; for every other key the flag changes nothing (arrows, Insert, right Ctrl have virtual
// keys of their own). Virtual key 0 names no key and finds nothing.
const KeyFunction* FindByVirtualKey(uint16_t virtualKey, bool extended = false);

// The default code of key button "key_<position>" of the keyboard page; nullopt for the
// positions without one (126-169) and for positions outside 0-169.
std::optional<KeyCode> DefaultCodeOfPosition(int position);

// Names the mouse page shows beside the catalogues: the four tilt directions and the four
// recoil patterns, in list order.
std::span<const std::string_view> MouseSwingNames();
std::span<const std::string_view> RecoilPatternNames();

}  // namespace kalven
