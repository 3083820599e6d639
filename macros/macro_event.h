#pragma once
// A macro event ("Action", "Button", "Type", "Delay") and its 4-byte device encoding.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include <json/json.h>

namespace kalven {

// Event types.
inline constexpr int kMacroMouseButton = 1;
inline constexpr int kMacroMoveHorizontal = 4;  // "down" moves left, "up" right
inline constexpr int kMacroMoveVertical = 5;    // "down" moves up, "up" down
inline constexpr int kMacroModifierKey = 9;
inline constexpr int kMacroKey = 10;

inline constexpr int kMaxMacros = 50;
inline constexpr int kMaxSavedMacroEvents = 250;
inline constexpr int kMacroFileVersion = 64;

// An event object as the macro files hold it; the delay is stored as decimal text.
Json::Value MakeMacroEvent(bool down, int button, int type, unsigned delay);

// Delay low byte, delay high byte, type with bit 7 set for "down", button.
std::array<uint8_t, 4> EncodeMacroEvent(const Json::Value& event);

// The encodings of every element of an "Events" array, in order.
std::vector<uint8_t> EncodeMacroEvents(const Json::Value& events);

// The decimal text-to-integer rule of the delay: leading white space, an optional sign and
// the leading decimal digits; 0 when there are none. Saturates instead of overflowing.
long ParseDecimalPrefix(std::string_view text);

}  // namespace kalven
