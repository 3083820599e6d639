#pragma once
// What the key assignment editor's controls mean: the function groups, the assignment the
// controls give, the controls that show an assignment, and a key captured from the keyboard.
#include <cstdint>
#include <string_view>

#include "keys/key_code.h"

namespace kalven {

// Function groups; a group's number is also its page in the editor.
enum KeySetGroup : int {
  kGroupNone = -1,  // the code belongs to no group the editor offers
  kGroupDefault = 0,
  kGroupMouseButton = 1,
  kGroupTilt = 2,
  kGroupWheel = 3,
  kGroupDpi = 4,
  kGroupFire = 5,
  kGroupKeyboard = 6,
  kGroupMedia = 7,
  kGroupSystem = 8,
  kGroupMacro = 9,
  kGroupGun = 10,
  kGroupShortcut = 11,
};
inline constexpr int kKeySetGroupCount = 12;

inline constexpr uint8_t kFnMouseButton = 0x10;
inline constexpr uint8_t kFnTilt = 0x11;
inline constexpr uint8_t kFnWheel = 0x12;
inline constexpr uint8_t kFnDpi = 0x13;
inline constexpr uint8_t kFnFire = 0x14;
inline constexpr uint8_t kFnKeyboard = 0x20;
inline constexpr uint8_t kFnConsumer = 0x30;
inline constexpr uint8_t kFnSystem = 0x40;
inline constexpr uint8_t kFnMacro = 0x70;
inline constexpr uint8_t kFnMacroRepeat = 0x71;
inline constexpr uint8_t kFnGun = 0x72;
inline constexpr uint8_t kFnShortcutGroup = 0xB0;

// Modifier options: 0 none, 1 Ctrl, 2 Shift, 3 Alt, 4 Win. Options 1-4 may be chosen together;
// each stands for its left and right keys, whose bits the key code keeps apart.
inline constexpr int kModifierOptionCount = 5;
// Play modes 0-3 are stored in the code; mode 4 repeats a counted number of times.
inline constexpr int kMacroPlayModes = 5;
inline constexpr int kMacroPlayRepeat = 4;
// The mouse button list shows the first five mouse and system functions.
inline constexpr int kMouseButtonEntries = 5;

// The values the editor's controls hold. Lists hold an item index (-1: none selected); edits
// hold their text read as a number.
struct KeySetControls {
  int group = kGroupNone;
  int mouseButton = -1;
  int tiltDirection = 0, tiltCount = 0, tiltDelay = 0, tiltSpeed = 0;
  int wheelDirection = 0, wheelCount = 0, wheelDelay = 0, wheelSpeed = 0;
  int dpi = -1;
  int fireInterval = 0, fireCount = 0;
  // The keyboard group's modifier byte as the options show it (left bits 0-3, right bits
  // 4-7); -1 when no option is shown.
  int modifiers = -1;
  // The captured key's catalogue name (a text key); empty when the key name edit is empty.
  std::string_view keyName;
  int media = -1;
  int system = -1;
  int macro = -1;
  int playMode = -1;
  int repeatCount = 0;
  bool repeatRowShown = false;
  int gun = -1;
  int shortcut = -1;
  friend bool operator==(const KeySetControls&, const KeySetControls&) = default;
};

// An edit's text as a number: its leading decimal digits, 0 when it has none.
int EditNumber(std::string_view text);

// The modifier bit of option k (1-4): its left key's; 0 for option 0 or none.
uint8_t ModifierBitsOfOption(int option);
// Both bits, left and right, that option k (1-4) stands for; 0 for option 0 or none.
uint8_t ModifierMaskOfOption(int option);
// The option of modifier key i of the keyboard list (0-7): left and right variants share one.
int OptionOfModifierKey(int index);
// Whether option k shows as chosen for the modifier byte `modifiers` (-1: none shown):
// option 0 for a byte without modifiers, options 1-4 when either of their keys is in it.
bool ModifierOptionShown(int modifiers, int option);
// The modifier byte after option k was switched on or off: option 0 on clears every modifier;
// an option switched on adds its left key unless one of its keys is there already, and
// switched off removes both of its keys. The other options' keys stay as they are.
int ChooseModifierOption(int modifiers, int option, bool on);

// The assignment the controls give. `current` is kept where the controls name nothing usable
// (no list item, no macro); the keyboard group takes its key from it. Group 0 restores
// `defaultCode`.
KeyCode BuildAssignment(const KeySetControls& controls, KeyCode current, KeyCode defaultCode, int macroCount);

// How the editor shows an assignment: the controls and the current assignment, which the
// keyboard group clears when the key is in no list.
struct KeySetDisplay {
  KeySetControls controls;
  KeyCode current;
};
// `shown` holds the edits' present values; only the controls of the code's group change.
// A keyboard key with modifiers is shown in the shortcut group only when that list holds it;
// any other combination is shown in the keyboard group with all of its modifiers.
KeySetDisplay DisplayAssignment(KeyCode code, int macroCount, const KeySetControls& shown = {});

// A key reported by the input hook for the keyboard group. A modifier key adds its own bit
// (left or right, as pressed) to the modifiers shown and clears the key name; any other key
// comes with the modifiers shown (-1 reads as none).
struct KeyCapture {
  bool accepted = false;     // false: not a keyboard key of the list; nothing changes
  bool modifier = false;     // a modifier key: only the modifiers change, the key name is cleared
  int modifiers = -1;        // the modifier byte after the capture
  std::string_view keyName;  // the key's name for a key that is not a modifier
  KeyCode current;           // the current assignment after the capture
};
KeyCapture CaptureKey(uint16_t virtualKey, bool extended, int shownModifiers, KeyCode current);

}  // namespace kalven
