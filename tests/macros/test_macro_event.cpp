/*
 * Checks the four-byte device encoding of single macro events and event lists, and the
 * text-to-number rule used for delays. Encode parses JSON text and hands the object to
 * EncodeMacroEvent. The table cases pin byte order, truncation and how wrongly typed members are
 * treated. The last test shows that events built by MakeMacroEvent encode the same way as events
 * read from files.
 */
#include <gtest/gtest.h>

#include "macros/macro_event.h"
#include "profiles/json_file.h"

namespace kalven {
namespace {

std::array<uint8_t, 4> Encode(const std::string& json) {
  const Json::Value event = ParseJsonText(json);
  EXPECT_TRUE(event.isObject()) << json;
  return EncodeMacroEvent(event);
}

// From the cases: bytes 0 and 1 are the delay's low 16 bits, low byte first (300 = 0x012C gives 2C
// 01, and 70000 wraps to 0x1170). Byte 2 is the type's low seven bits plus 0x80 for an exact
// "down" (266 gives 0x0A, "Down" gives 0x01). Byte 3 is the button's low byte, and string Button
// or Type members count as 0.
TEST(MacroEvent, DeviceEncodings) {
  const struct {
    const char* event;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {R"({"Action": "down", "Button": 4, "Type": 10, "Delay": "300"})", {0x2C, 0x01, 0x8A, 0x04}},
      {R"({"Action": "up", "Button": 4, "Type": 10, "Delay": "300"})", {0x2C, 0x01, 0x0A, 0x04}},
      {R"({"Action": "Down", "Button": 1, "Type": 1, "Delay": "0"})", {0x00, 0x00, 0x01, 0x01}},
      {R"({"Action": "down", "Button": 2, "Type": 9, "Delay": "70000"})", {0x70, 0x11, 0x89, 0x02}},
      {R"({"Action": "down", "Button": 16, "Type": 5, "Delay": 0})", {0x00, 0x00, 0x85, 0x10}},
      {R"({"Action": "up", "Button": 12, "Type": 4, "Delay": 90})", {0x5A, 0x00, 0x04, 0x0C}},
      {R"({"Action": "up", "Button": 300, "Type": 266, "Delay": "12ms"})", {0x0C, 0x00, 0x0A, 0x2C}},
      {R"({"Action": "up", "Button": 1, "Type": 200, "Delay": "x5"})", {0x00, 0x00, 0x48, 0x01}},
      {R"({"Action": "down", "Button": "7", "Type": "10", "Delay": " 65535"})", {0xFF, 0xFF, 0x80, 0x00}},
      {R"({})", {0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.event), c.bytes) << c.event;
}

TEST(MacroEvent, DelayTextRule) {
  // Leading spaces are skipped, reading stops at the first non-digit, no digits gives 0, a sign is
  // accepted and overflow saturates at the largest long.
  EXPECT_EQ(ParseDecimalPrefix("300"), 300);
  EXPECT_EQ(ParseDecimalPrefix("  42abc"), 42);
  EXPECT_EQ(ParseDecimalPrefix("abc"), 0);
  EXPECT_EQ(ParseDecimalPrefix(""), 0);
  EXPECT_EQ(ParseDecimalPrefix("-1"), -1);
  EXPECT_EQ(ParseDecimalPrefix("99999999999999999999999999"), std::numeric_limits<long>::max());
}

TEST(MacroEvent, MadeEventsEncodeAsTheyRead) {
  const Json::Value event = MakeMacroEvent(true, 0x04, kMacroKey, 300);
  EXPECT_EQ(event["Delay"].asString(), "300");
  EXPECT_EQ(EncodeMacroEvent(event), (std::array<uint8_t, 4>{0x2C, 0x01, 0x8A, 0x04}));
  Json::Value events(Json::arrayValue);
  events.append(event);
  events.append(MakeMacroEvent(false, 0x04, kMacroKey, 5));
  EXPECT_EQ(EncodeMacroEvents(events),
            (std::vector<uint8_t>{0x2C, 0x01, 0x8A, 0x04, 0x05, 0x00, 0x0A, 0x04}));
  // Events are concatenated four bytes each, and a value that is not an array encodes to nothing.
  EXPECT_TRUE(EncodeMacroEvents(Json::Value("x")).empty());
}

}  // namespace
}  // namespace kalven
