/*
 * Translates between the key assignment editor's control values and key codes made of a type byte
 * and two parameter bytes, a and b. BuildAssignment packs the chosen group's controls into a code,
 * DisplayAssignment unpacks a code into a group and its controls, and CaptureKey turns a key from
 * the input hook into keyboard-group modifiers and a key byte. List groups store a catalogue
 * entry's code and find it again by matching a and b. The modifier helpers map five options onto a
 * byte whose low four bits are left keys and high four bits right keys.
 */
#include "keys/key_assignment.h"

#include <optional>
#include <span>

#include "keys/key_catalogue.h"

namespace kalven {
namespace {

// The first eight keyboard catalogue entries are taken as modifier keys; plain keys are searched
// from index 8 on.
constexpr int kModifierKeys = 8;
constexpr int kFirstPlainKey = 8;

// Keeps the low byte: 300 gives 44 and -1 gives 255.
uint8_t Low8(int value) { return static_cast<uint8_t>(static_cast<unsigned>(value) & 0xFF); }
// The edits are not range-checked; a value is only masked, so it is taken as unsigned.
unsigned Mod(int value, unsigned m) { return static_cast<unsigned>(value) % m; }

std::optional<KeyCode> Entry(KeyCategory category, int index, int count = -1) {
  const auto entries = KeyCatalogue(category);
  const int limit = count < 0 ? static_cast<int>(entries.size()) : count;
  // An index beyond the first `count` entries or the catalogue gives nullopt, so BuildAssignment
  // keeps the current code; mouse button 5 with count 5 is out.
  if (index < 0 || index >= limit || index >= static_cast<int>(entries.size())) return std::nullopt;
  return entries[static_cast<size_t>(index)].code;
}

// The entry of `category` (the first `count` entries) whose parameters are a and b.
int IndexOfParameters(KeyCategory category, uint8_t a, uint8_t b, int first = 0, int count = -1) {
  const auto entries = KeyCatalogue(category);
  const int limit = count < 0 ? static_cast<int>(entries.size()) : count;
  // The first match wins; -1 when no entry from `first` on matches.
  for (int i = first; i < limit && i < static_cast<int>(entries.size()); ++i) {
    const KeyCode& c = entries[static_cast<size_t>(i)].code;
    if (c.a == a && c.b == b) return i;
  }
  return -1;
}

const KeyFunction* PlainKeyOfUsage(uint8_t usage) {
  const auto keys = KeyCatalogue(KeyCategory::kKeyboard);
  // Matches a == 0 and b == usage, skipping the modifier entries.
  const int i = IndexOfParameters(KeyCategory::kKeyboard, 0, usage, kFirstPlainKey);
  return i < 0 ? nullptr : &keys[static_cast<size_t>(i)];
}

}  // namespace

int EditNumber(std::string_view text) {
  long value = 0;
  for (char c : text) {
    // Reading stops at the first non-digit: "12ab" gives 12, "-5" and "" give 0.
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
    // Saturates: the editor masks what it takes, a long text must not overflow.
    if (value > 0x7FFFFFFF) return 0x7FFFFFFF;
  }
  return static_cast<int>(value);
}

uint8_t ModifierBitsOfOption(int option) {
  if (option < 1 || option >= kModifierOptionCount) return 0;
  // Option 2 gives bit 1, 0x02.
  return static_cast<uint8_t>(1u << (option - 1));
}

uint8_t ModifierMaskOfOption(int option) {
  const uint8_t left = ModifierBitsOfOption(option);
  // Adds the right key's bit four places up: option 2 gives 0x22.
  return static_cast<uint8_t>(left | (left << 4));
}

// Pairs indices 0-3 and 4-7 onto options 1-4: index 4 gives 5 % 5 + 5 / 5 = 1, index 7 gives 8 % 5
// + 8 / 5 = 4.
int OptionOfModifierKey(int index) { return (index + 1) % 5 + (index + 1) / 5; }

bool ModifierOptionShown(int modifiers, int option) {
  if (modifiers < 0 || option < 0 || option >= kModifierOptionCount) return false;
  if (option == 0) return (modifiers & 0xFF) == 0;
  // Either key counts: modifiers 0x20 shows option 2, since 0x20 & 0x22 is non-zero.
  return (modifiers & ModifierMaskOfOption(option)) != 0;
}

int ChooseModifierOption(int modifiers, int option, bool on) {
  const int held = modifiers < 0 ? 0 : modifiers & 0xFF;
  // Switching option 0 off returns the byte unchanged, -1 included.
  if (option == 0) return on ? 0 : modifiers;
  if (option < 0 || option >= kModifierOptionCount) return modifiers;
  const uint8_t mask = ModifierMaskOfOption(option);
  // Both keys go: 0x23 with option 2 off gives 0x01.
  if (!on) return held & ~mask;
  // A right key already chosen (captured from the keyboard) stays the right one.
  return (held & mask) != 0 ? held : held | ModifierBitsOfOption(option);
}

KeyCode BuildAssignment(const KeySetControls& c, KeyCode current, KeyCode defaultCode, int macroCount) {
  auto orCurrent = [&](std::optional<KeyCode> code) { return code.value_or(current); };
  switch (c.group) {
    case kGroupDefault:
      return defaultCode;
    case kGroupMouseButton:
      return orCurrent(Entry(KeyCategory::kMouseSystem, c.mouseButton, kMouseButtonEntries));
    case kGroupTilt: {
      // Delay fills the high nibble, speed the low, each taken mod 16: delay 3 and speed 5 give
      // 0x35.
      const uint8_t a = static_cast<uint8_t>(Mod(c.tiltDelay, 16) * 16 + Mod(c.tiltSpeed, 16));
      const uint8_t b = c.tiltDirection == 1 ? static_cast<uint8_t>(Low8(c.tiltCount) | 0x80)
                                             : static_cast<uint8_t>(Mod(c.tiltCount, 128));
      return {kFnTilt, a, b};
    }
    case kGroupWheel: {
      const uint8_t a = static_cast<uint8_t>(Mod(c.wheelDelay, 16) * 16 + Mod(c.wheelSpeed, 16));
      // Direction 1 stores 128 minus the count with bit 7 set: count 3 gives 125 | 0x80 = 0xFD,
      // which DisplayAssignment reads back as 128 - 125 = 3.
      const uint8_t b = c.wheelDirection == 1 ? static_cast<uint8_t>(Low8(128 - c.wheelCount) | 0x80)
                                              : static_cast<uint8_t>(Mod(c.wheelCount, 128));
      return {kFnWheel, a, b};
    }
    case kGroupDpi:
      return orCurrent(Entry(KeyCategory::kDpi, c.dpi));
    case kGroupFire:
      return {kFnFire, Low8(c.fireInterval), Low8(c.fireCount)};
    case kGroupKeyboard:
      // -1 modifiers are written as none; the key byte comes from `current`, which CaptureKey set,
      // or 0 when the key name is empty.
      return {kFnKeyboard, Low8(c.modifiers < 0 ? 0 : c.modifiers), c.keyName.empty() ? uint8_t{0} : current.b};
    case kGroupMedia:
      return orCurrent(Entry(KeyCategory::kMedia, c.media));
    case kGroupSystem:
      return orCurrent(Entry(KeyCategory::kSystem, c.system));
    case kGroupMacro:
      // A macro the library does not hold would be replaced by the key's default on the device.
      if (macroCount <= 0 || c.macro < 0 || c.macro >= macroCount) return current;
      // The repeat mode has its own type carrying the repeat count; modes 0-3 go into b, and any
      // other mode is written as 0.
      if (c.playMode == kMacroPlayRepeat) return {kFnMacroRepeat, Low8(c.macro), Low8(c.repeatCount)};
      return {kFnMacro, Low8(c.macro), static_cast<uint8_t>(c.playMode >= 0 && c.playMode < 4 ? c.playMode : 0)};
    case kGroupGun:
      if (c.gun < 0) return current;
      return {kFnGun, Low8(c.gun), 0};
    case kGroupShortcut:
      return orCurrent(Entry(KeyCategory::kShortcut, c.shortcut));
    // kGroupNone and any unknown group keep the current code.
    default:
      return current;
  }
}

KeySetDisplay DisplayAssignment(KeyCode code, int macroCount, const KeySetControls& shown) {
  // Starts from `shown`, so the edits of groups other than the code's keep their values.
  KeySetDisplay d{shown, code};
  KeySetControls& c = d.controls;
  const uint8_t a = code.a;
  const uint8_t b = code.b;
  switch (code.type) {
    case 0x00:
      c.group = kGroupDefault;
      break;
    case kFnMouseButton:
      c.group = kGroupMouseButton;
      // -1 when the code is not among the first five entries.
      c.mouseButton = IndexOfParameters(KeyCategory::kMouseSystem, a, b, 0, kMouseButtonEntries);
      break;
    case kFnTilt:
      c.group = kGroupTilt;
      // Unpacks BuildAssignment's nibbles: a 0x35 gives delay 3 and speed 5.
      c.tiltDelay = a >> 4;
      c.tiltSpeed = a & 0x0F;
      c.tiltCount = b & 0x7F;
      c.tiltDirection = (b & 0x80) ? 1 : 0;
      break;
    case kFnWheel:
      c.group = kGroupWheel;
      c.wheelDelay = a >> 4;
      c.wheelSpeed = a & 0x0F;
      if (b & 0x80) {
        c.wheelCount = 128 - (b & 0x7F);
        c.wheelDirection = 1;
      } else {
        c.wheelCount = b;
        c.wheelDirection = 0;
      }
      break;
    case kFnDpi:
      c.group = kGroupDpi;
      c.dpi = IndexOfParameters(KeyCategory::kDpi, a, b);
      break;
    case kFnFire:
      c.group = kGroupFire;
      c.fireInterval = a;
      c.fireCount = b;
      break;
    case kFnKeyboard: {
      if (a != 0) {
        // The editing shortcuts have a list of their own; other combinations are keys.
        const int shortcut = IndexOfParameters(KeyCategory::kShortcut, a, b);
        if (shortcut >= 0) {
          c.group = kGroupShortcut;
          c.shortcut = shortcut;
          break;
        }
      }
      c.group = kGroupKeyboard;
      const KeyFunction* key = PlainKeyOfUsage(b);
      // No modifiers and no plain key: nothing is shown and the current code keeps only its type.
      if (a == 0 && !key) {
        c.modifiers = -1;
        c.keyName = {};
        d.current = {code.type, 0, 0};
        break;
      }
      // Modifiers are shown even when the key byte is in no list; the key name then stays empty.
      c.modifiers = a;
      c.keyName = key ? key->textKey : std::string_view{};
      break;
    }
    case kFnConsumer:
      c.group = kGroupMedia;
      c.media = IndexOfParameters(KeyCategory::kMedia, a, b);
      break;
    case kFnSystem:
      c.group = kGroupSystem;
      c.system = IndexOfParameters(KeyCategory::kSystem, a, b);
      break;
    case kFnMacro:
      c.group = kGroupMacro;
      c.repeatRowShown = false;
      // A macro index the library does not hold shows no macro and no play mode; a play byte of 4
      // or more shows no mode.
      if (a < macroCount) {
        c.macro = a;
        c.playMode = b < 4 ? b : -1;
      } else {
        c.macro = -1;
        c.playMode = -1;
      }
      break;
    case kFnMacroRepeat:
      c.group = kGroupMacro;
      c.macro = a < macroCount ? a : -1;
      c.repeatRowShown = c.macro >= 0;
      c.repeatCount = b;
      c.playMode = kMacroPlayRepeat;
      break;
    case kFnGun:
      c.group = kGroupGun;
      c.gun = a;
      break;
    case kFnShortcutGroup:
      c.group = kGroupShortcut;
      // The shortcut type itself selects no shortcut.
      c.shortcut = -1;
      break;
    default:
      // Special, profile and DPI-shift keys have no group of the editor.
      c.group = kGroupNone;
      break;
  }
  return d;
}

KeyCapture CaptureKey(uint16_t virtualKey, bool extended, int shownModifiers, KeyCode current) {
  KeyCapture capture;
  capture.current = current;
  capture.modifiers = shownModifiers;
  const KeyFunction* key = FindByVirtualKey(virtualKey, extended);
  // A key not found or not of the keyboard type leaves the shown modifiers and current code as
  // they were, with accepted false.
  if (!key || key->code.type != kFnKeyboard) return capture;
  const auto keys = KeyCatalogue(KeyCategory::kKeyboard);
  // The key's position in the keyboard catalogue, taken from its address relative to the
  // catalogue's start.
  const int index = static_cast<int>(key - keys.data());
  const uint8_t held = static_cast<uint8_t>(shownModifiers < 0 ? 0 : shownModifiers);
  capture.accepted = true;
  if (index < kModifierKeys) {
    // The key's own bit: a right Shift pressed is written as right Shift.
    capture.modifier = true;
    // The key's own a bits are ORed in, so left and right stay apart; the key byte is 0 and the
    // key name stays empty.
    capture.modifiers = held | key->code.a;
    capture.current = {kFnKeyboard, static_cast<uint8_t>(capture.modifiers), 0};
    return capture;
  }
  // A plain key keeps the shown modifiers, with -1 stored as 0, and puts its usage in b.
  capture.modifiers = held;
  capture.keyName = key->textKey;
  capture.current = {kFnKeyboard, held, key->code.b};
  return capture;
}

}  // namespace kalven
