#pragma once
// The 3-byte key code a device stores for each key or button: type, A, B.
#include <cstdint>

namespace kalven {

struct KeyCode {
  uint8_t type = 0;
  uint8_t a = 0;
  uint8_t b = 0;
  friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

// Key buttons on the keyboard page.
inline constexpr int kKeyPositionCount = 170;

}  // namespace kalven
