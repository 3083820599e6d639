#pragma once
// The input hook: while installed it grabs the keyboard (and in the recording modes the
// mouse) for one of the program's windows and reports each key and mouse event of the
// program's own windows as the records the recorder and the key capture work with: virtual
// key, set-1 scan code and extended flag for keys, the button message and screen position
// for the mouse. Nothing outside the program's windows is read.
#include <QtGlobal>

#include <cstdint>
#include <functional>

class QKeyEvent;
class QWindow;

namespace kalven {

struct KeyFunction;

// Hook modes: which consumer the events are for.
enum HookMode : uint32_t {
  kHookOff = 0,
  kHookSingleKey = 1,           // one key for the key assignment editor
  kHookHitKey = 2,
  kHookMacroAppend = 4,         // macro recording: append rows
  kHookMacroInsertBefore = 8,   // insert before the selected row
  kHookMacroInsertAfter = 16,   // insert after the selected row
  kHookMacroSingle = 32,        // without delay handling
  kHookMouseSingleKey = 256,
  kHookMouseHitKey = 512,
  kHookMouseMacro = 1024,
};

// Keyboard messages (the record's wParam).
inline constexpr int kMsgKeyDown = 256;
inline constexpr int kMsgKeyUp = 257;
inline constexpr int kMsgSysKeyDown = 260;  // with Alt held
inline constexpr int kMsgSysKeyUp = 261;
// Mouse messages.
inline constexpr int kMsgLeftDown = 513;
inline constexpr int kMsgLeftUp = 514;
inline constexpr int kMsgRightDown = 516;
inline constexpr int kMsgRightUp = 517;
inline constexpr int kMsgMiddleDown = 519;
inline constexpr int kMsgMiddleUp = 520;
inline constexpr int kMsgExtraDown = 523;
inline constexpr int kMsgExtraUp = 524;
// Extra-button numbers, in the high 16 bits of MouseHookRecord::mouseData.
inline constexpr uint16_t kExtraButtonBack = 1;
inline constexpr uint16_t kExtraButtonForward = 2;

inline constexpr uint32_t kKeyFlagExtended = 0x01;
inline constexpr uint32_t kKeyFlagUp = 0x80;

struct KeyboardHookRecord {
  uint32_t vkCode = 0;    // virtual key (left and right modifiers have keys of their own)
  uint32_t scanCode = 0;  // set-1 make code without the E0 prefix
  uint32_t flags = 0;     // kKeyFlagExtended: the code had the E0 prefix; kKeyFlagUp: released
  uint32_t time = 0;      // event time, ms
};

struct MouseHookRecord {
  int32_t x = 0;            // screen position
  int32_t y = 0;
  uint32_t mouseData = 0;   // extra-button number in the high 16 bits
  uint32_t time = 0;
};

// One row of the key table: an evdev key code and what the records carry for it.
struct HookKey {
  uint16_t evdev = 0;
  uint8_t scanCode = 0;
  bool extended = false;
  uint16_t virtualKey = 0;  // above 0xFF: the catalogue's values for keys without one
  uint8_t usage = 0;        // keyboard usage (page 7), 0xE0-0xE7 for the modifiers; 0 for other keys
};

// The row of an evdev key code (X11 key code - 8); null for a key the table does not hold.
const HookKey* HookKeyOfEvdev(uint16_t evdev);
// The row of a scan code and extended flag; null when unknown.
const HookKey* HookKeyOfScanCode(uint32_t scanCode, bool extended);
// The evdev code of a Qt key, for platforms that give no native scan code; 0 when unknown.
// `keypad` is the keypad modifier; `nativeVirtualKey` (an X keysym) tells right modifiers apart.
uint16_t EvdevOfQtKey(int qtKey, bool keypad, quint32 nativeVirtualKey = 0);
// The keyboard catalogue's entry for a reported key, by its usage (modifier bit for the
// modifiers) or else by virtual key; null for a key the catalogue does not hold.
const KeyFunction* CatalogueKeyOfRecord(const KeyboardHookRecord& record);

// The record of a Qt key event; false for a key the table does not hold.
bool KeyRecordOfEvent(const QKeyEvent& event, KeyboardHookRecord& record, int& message);

struct HookSink {
  std::function<void(uint32_t mode, int message, const KeyboardHookRecord&)> key;
  std::function<void(uint32_t mode, int message, const MouseHookRecord&)> mouse;
};

// Installs the hook for `window` in `mode` (replacing an installed one): the keyboard is
// grabbed and key events of the program's windows go to `sink.key`; all keys but Caps Lock,
// Num Lock and Scroll Lock are swallowed. In the macro modes (4, 8, 16, 32) the mouse is
// grabbed as well and button events go to `sink.mouse`. Returns false when no application runs.
bool InstallHook(QWindow* window, uint32_t mode, HookSink sink);
// Removes the hook and releases the grabs.
void UnInstallHook(QWindow* window);
// The installed mode, kHookOff when none.
uint32_t InputHookMode();

}  // namespace kalven
