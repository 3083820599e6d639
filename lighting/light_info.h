#pragma once
// The lighting settings record a device keeps and its editor shows, 14 bytes.
#include <cstdint>

namespace kalven {

struct LightInfo {
  uint8_t mode = 0;        // position in the device's mode list
  uint8_t brightness = 0;  // 0-4
  uint8_t speed = 0;       // 0-4
  uint8_t direction = 0;   // 0 or 1
  uint8_t colourful = 0;   // the seven-colour option
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t reserved[3] = {0, 0, 0};  // never stored
  uint8_t zzcc = 0;                 // the "light_combo_ZZCCmodeSelect" choice
  uint8_t customLayer = 0;
  uint8_t oldLedMode = 0;           // "OldLedmode"
  friend bool operator==(const LightInfo&, const LightInfo&) = default;
};
static_assert(sizeof(LightInfo) == 14, "the record is 14 bytes");

// The packed form passed between a device and its editor, least significant byte first:
// word 1 = mode, brightness, speed, direction; word 2 = colourful, red, green, blue.
struct PackedLightInfo {
  uint32_t word1 = 0;
  uint32_t word2 = 0;
};

}  // namespace kalven
