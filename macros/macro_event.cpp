/*
 * Builds macro event objects as the macro files hold them and packs them into the device's 4-byte
 * records. ParseDecimalPrefix supplies the delay rule when "Delay" is text.
 */
#include "macros/macro_event.h"

#include <limits>
#include <string>

#include "profiles/json_file.h"

namespace kalven {

Json::Value MakeMacroEvent(bool down, int button, int type, unsigned delay) {
  Json::Value event(Json::objectValue);
  event["Action"] = down ? "down" : "up";
  event["Button"] = button;
  event["Type"] = type;
  // A delay of 300 is stored as the text "300".
  event["Delay"] = std::to_string(delay);
  return event;
}

long ParseDecimalPrefix(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  constexpr long kMax = std::numeric_limits<long>::max();
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // The overflow test runs before multiplying, so a too-long digit run stops at the largest long
    // instead of wrapping.
    value = (value > (kMax - digit) / 10) ? kMax : value * 10 + digit;
  }
  return negative ? -value : value;
}

// Only the low 16 bits of the delay are kept, little-endian: 300 gives 0x2C, 0x01. A "down" key
// event of type 10 gives 0x8A. A missing or non-string "Action" counts as up, and a non-text
// "Delay" is read as an integer.
std::array<uint8_t, 4> EncodeMacroEvent(const Json::Value& event) {
  const Json::Value& action = JsonMember(event, "Action");
  const bool down = action.isString() && action.asString() == "down";
  const Json::Value& delayValue = JsonMember(event, "Delay");
  const long delay = delayValue.isString() ? ParseDecimalPrefix(delayValue.asString())
                                           : static_cast<long>(JsonInt(delayValue));
  const auto type = static_cast<uint8_t>(JsonInt(JsonMember(event, "Type")));
  return {static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
          static_cast<uint8_t>((type & 0x7F) | (down ? 0x80 : 0x00)),
          static_cast<uint8_t>(JsonInt(JsonMember(event, "Button")))};
}

std::vector<uint8_t> EncodeMacroEvents(const Json::Value& events) {
  std::vector<uint8_t> bytes;
  // A non-array gives no bytes; each element adds exactly 4.
  if (!events.isArray()) return bytes;
  bytes.reserve(events.size() * 4);
  for (const Json::Value& e : events) {
    const auto encoded = EncodeMacroEvent(e);
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
  }
  return bytes;
}

}  // namespace kalven
