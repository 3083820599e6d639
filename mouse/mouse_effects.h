#pragma once
// The mouse's own lighting frames: the row wave, the row ripple and the reactive fade over
// its seven rows of LEDs. The other modes use the frames every product shares.
#include <array>
#include <cstdint>
#include <random>
#include <span>

#include "lighting/effects/led_frames.h"
#include "lighting/light_info.h"

namespace kalven {

inline constexpr int kMouseLedCount = 15;
inline constexpr int kMouseRowCount = 7;
inline constexpr int kMouseRowWidth = 3;
// Seven rows of LED indices, -1 where the row has no LED.
inline constexpr std::array<std::array<int, kMouseRowWidth>, kMouseRowCount> kMouseRows = {{
    {0, -1, 13}, {1, -1, 12}, {2, -1, 11}, {3, -1, 10}, {4, -1, 9}, {5, -1, 8}, {6, 14, 7}}};
inline constexpr int kWaveSteps = 96;
inline constexpr int kFadeStep = 15;

// Mode indices of the mouse's lighting modes.
enum MouseMode : int {
  kMouseModeWave = 0,
  kMouseModeColourCycle = 1,
  kMouseModeBreathing = 2,
  kMouseModeSteady = 3,
  kMouseModeFlash = 4,
  kMouseModeRipple = 5,
  kMouseModeReactive = 6,
  kMouseModeBreathingFour = 7,
  kMouseModeFlashFour = 8,
  kMouseModeOff = 9,
};

class CMouseEffects {
 public:
  CMouseEffects();
  // Clears every LED's brightness, state and the counters (a new mode starts from dark).
  void Reset();
  void RowWave(const LightInfo& settings, std::span<effects::LedState> leds);
  void RowRipple(const LightInfo& settings, std::span<effects::LedState> leds);
  void ReactiveFade(const LightInfo& settings, std::span<effects::LedState> leds);
  // A click: every LED lights at full brightness with a random hue.
  void Click();
  uint8_t LedBrightness(int led) const { return brightness_[static_cast<size_t>(led)]; }

 private:
  std::array<uint8_t, kMouseLedCount> brightness_{};
  std::array<uint8_t, kMouseLedCount> state_{};
  std::array<uint8_t, kMouseLedCount> hue_{};
  std::array<uint8_t, kMouseRowCount> rowLevel_{};
  int position_ = 0;
  int rippleRow_ = 0;
  std::minstd_rand random_;
};

}  // namespace kalven
