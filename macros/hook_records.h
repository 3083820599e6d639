#pragma once
// What the input hook reports while it is installed: the hook modes, the messages each mode
// produces, the keyboard and mouse records in the form the recorder reads them, and the sink
// the hook hands every record to. The hook itself (grabbing the program's own window and
// turning its input events into these records) lives beside this file; the recorder only
// depends on what is declared here.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kalven {

// Modes of InstallHook: which events the hook reports and under which message.
inline constexpr uint32_t kHookModeSingleKey = 1;
inline constexpr uint32_t kHookModeHitKey = 2;
inline constexpr uint32_t kHookModeMacro = 4;           // append
inline constexpr uint32_t kHookModeMacroPrevious = 8;   // insert before the selected row
inline constexpr uint32_t kHookModeMacroLater = 16;     // insert after the selected row
inline constexpr uint32_t kHookModeMacroSingle = 32;    // no delay handling
inline constexpr uint32_t kHookModeMouseSingleKey = 256;
inline constexpr uint32_t kHookModeMouseHitKey = 512;
inline constexpr uint32_t kHookModeMouseKbMacro = 1024;

enum class HookMessage {
  KeySingleKey,         // "WM_HOOK_KEY_SINGLEKEY_MSG"
  KeyHitKey,            // "WM_HOOK_KEY_HITKEY_MSG"
  KeyMacro,             // "WM_HOOK_KEY_KBMACRO_MSG"
  KeyMacroPrevious,     // "WM_HOOK_KEY_KBMACROPREVIOUS_MSG"
  KeyMacroLater,        // "WM_HOOK_KEY_KBMACROLATER_MSG"
  KeyMacroSingle,       // "WM_HOOK_KEY_KBMACROSINGLE_MSG"
  MouseMacro,           // "WM_HOOK_KEY_MSMACRO_MSG"
  MouseMacroPrevious,   // "WM_HOOK_KEY_MSMACROPREVIOUS_MSG"
  MouseMacroLater,      // "WM_HOOK_KEY_MSMACROLATER_MSG"
  MouseMacroSingle,     // "WM_HOOK_KEY_MSMACROSINGLE_MSG"
  MouSingleKey,         // "WM_HOOK_MOU_SINGLEKEY_MSG"
  MouHitKey,            // "WM_HOOK_MOU_HITKEY_MSG"
  MouKbMacro,           // "WM_HOOK_MOU_KBMACRO_MSG"
  MouMsMacro,           // "WM_HOOK_MOU_MSMACRO_MSG"
  RButtonDownUser,      // "UWM_MOUSERBUTTONDOWN_USER_MSG"
  LButtonUpUser,        // "UWM_MOUSELBUTTONUP_USER_MSG"
  LButtonDownUser,      // "UWM_MOUSELBUTTONDOWN_USER_MSG"
  RButtonUpUser,        // "UWM_MOUSERBUTTONUP_USER_MSG"
  MouseMoveUser,        // "UWM_MOUSEMOVE_USER_MSG"
};

std::string_view HookMessageName(HookMessage message);
// The message a keyboard event is reported with in `mode`; none for modes without one.
std::optional<HookMessage> KeyboardMessageOfMode(uint32_t mode);
// The message a mouse button event is reported with in a recording mode (4, 8, 16, 32).
std::optional<HookMessage> MouseMessageOfMode(uint32_t mode);

// Keyboard wParam values: the system's key messages.
inline constexpr uint32_t kWmKeyDown = 256;
inline constexpr uint32_t kWmKeyUp = 257;
inline constexpr uint32_t kWmSysKeyDown = 260;
inline constexpr uint32_t kWmSysKeyUp = 261;
// Mouse wParam values: the system's button messages.
inline constexpr uint32_t kWmLButtonDown = 513;
inline constexpr uint32_t kWmLButtonUp = 514;
inline constexpr uint32_t kWmRButtonDown = 516;
inline constexpr uint32_t kWmRButtonUp = 517;
inline constexpr uint32_t kWmMButtonDown = 519;
inline constexpr uint32_t kWmMButtonUp = 520;
inline constexpr uint32_t kWmXButtonDown = 523;
inline constexpr uint32_t kWmXButtonUp = 524;

inline constexpr uint32_t kHookKeyExtended = 0x01;

// One key event as the low-level keyboard hook describes it.
struct HookKeyRecord {
  uint32_t virtualKey = 0;
  uint32_t scanCode = 0;   // set-1 scan code
  uint32_t flags = 0;      // bit 0: extended key
  uint32_t time = 0;       // ms
  uint64_t extraInfo = 0;
  bool Extended() const { return (flags & kHookKeyExtended) != 0; }
};

// One mouse button event: the pointer's screen position, and for the extra buttons their
// number (1 back, 2 forward) in the high 16 bits of `mouseData`.
struct HookMouseRecord {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t mouseData = 0;
  uint32_t ExtraButton() const { return mouseData >> 16; }
};

// Where the hook delivers, synchronously and in order, on the thread that installed it. The
// records are only valid during the call.
class IHookRecordSink {
 public:
  virtual ~IHookRecordSink() = default;
  virtual void OnHookKey(HookMessage message, uint32_t wParam, const HookKeyRecord& record) = 0;
  virtual void OnHookMouse(HookMessage message, uint32_t wParam, const HookMouseRecord& record) = 0;
};

}  // namespace kalven
