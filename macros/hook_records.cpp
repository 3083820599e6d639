/*
 * Turns hook messages into their text names and hook modes into the message a keyboard or mouse
 * event is reported with. The name table is indexed by the HookMessage value. The two mode lookups
 * return nothing for any mode they do not list.
 */
#include "macros/hook_records.h"

#include <array>

namespace kalven {
namespace {

// Kept in HookMessage order, one name per enumerator (19), because HookMessageName indexes it by
// the enum's value.
constexpr std::array<std::string_view, 19> kMessageNames = {
    "WM_HOOK_KEY_SINGLEKEY_MSG",       "WM_HOOK_KEY_HITKEY_MSG",          "WM_HOOK_KEY_KBMACRO_MSG",
    "WM_HOOK_KEY_KBMACROPREVIOUS_MSG", "WM_HOOK_KEY_KBMACROLATER_MSG",    "WM_HOOK_KEY_KBMACROSINGLE_MSG",
    "WM_HOOK_KEY_MSMACRO_MSG",         "WM_HOOK_KEY_MSMACROPREVIOUS_MSG", "WM_HOOK_KEY_MSMACROLATER_MSG",
    "WM_HOOK_KEY_MSMACROSINGLE_MSG",   "WM_HOOK_MOU_SINGLEKEY_MSG",       "WM_HOOK_MOU_HITKEY_MSG",
    "WM_HOOK_MOU_KBMACRO_MSG",         "WM_HOOK_MOU_MSMACRO_MSG",         "UWM_MOUSERBUTTONDOWN_USER_MSG",
    "UWM_MOUSELBUTTONUP_USER_MSG",     "UWM_MOUSELBUTTONDOWN_USER_MSG",   "UWM_MOUSERBUTTONUP_USER_MSG",
    "UWM_MOUSEMOVE_USER_MSG",
};

}  // namespace

std::string_view HookMessageName(HookMessage message) {
  const auto i = static_cast<size_t>(message);
  // A value past the table gives an empty view rather than reading out of bounds.
  return i < kMessageNames.size() ? kMessageNames[i] : std::string_view();
}

std::optional<HookMessage> KeyboardMessageOfMode(uint32_t mode) {
  // The mode must equal one constant exactly, so a combined mode such as 4|256 yields no message.
  // The mouse modes 256-1024 map keyboard events to the Mou* messages.
  switch (mode) {
    case kHookModeSingleKey: return HookMessage::KeySingleKey;
    case kHookModeHitKey: return HookMessage::KeyHitKey;
    case kHookModeMacro: return HookMessage::KeyMacro;
    case kHookModeMacroPrevious: return HookMessage::KeyMacroPrevious;
    case kHookModeMacroLater: return HookMessage::KeyMacroLater;
    case kHookModeMacroSingle: return HookMessage::KeyMacroSingle;
    case kHookModeMouseSingleKey: return HookMessage::MouSingleKey;
    case kHookModeMouseHitKey: return HookMessage::MouHitKey;
    case kHookModeMouseKbMacro: return HookMessage::MouKbMacro;
    default: return std::nullopt;
  }
}

std::optional<HookMessage> MouseMessageOfMode(uint32_t mode) {
  // Only the four recording modes have a mouse message; single-key and hit-key modes report none.
  switch (mode) {
    case kHookModeMacro: return HookMessage::MouseMacro;
    case kHookModeMacroPrevious: return HookMessage::MouseMacroPrevious;
    case kHookModeMacroLater: return HookMessage::MouseMacroLater;
    case kHookModeMacroSingle: return HookMessage::MouseMacroSingle;
    default: return std::nullopt;
  }
}

}  // namespace kalven
