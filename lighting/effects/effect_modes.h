#pragma once
// The keyboard's lighting modes: the mode byte of its lighting record, which the editor, the
// device and the effect engine all go by.
#include <cstdint>

namespace kalven::effects {

// Lighting modes by their position in the keyboard's mode list.
enum EffectMode : uint8_t {
  kModeColumnWave = 1,
  kModeColumnRainbow = 2,
  kModeGridWave = 3,
  kModeRingWave = 4,
  kModeSteady = 5,
  kModeBreathing = 6,
  kModeColumnFade = 7,
  kModeRipple = 8,
  kModeDarkRipple = 9,
  kModeLightWhilePressed = 10,
  kModeDarkWhilePressed = 11,
  kModeLineRipple = 12,
  kModeNeighbourhood = 13,
  kModeRowWave = 14,
  kModeSparkle = 16,
  kModeSwell = 17,
  kModeTwinkle = 18,
  kModeFastTwinkle = 19,
  kModeAutoRipple = 20,
  kModeStacking = 21,
  kModeCustomLayer = 22,
  kModeFlashing = 23,
  kModeSweep = 24,
  kModeSnake = 25,
  kModeBreathingFour = 26,
  kModeFlashingFour = 27,
  kModeOff = 28,
  kModeSoftwareColour = 30,
  kModeAudio = 37,
  kModeColourCycle = 40,
  kModePerKeyRainbow = 41,
  kModeBurst = 42,
  kModeBouncingRipple = 43,
  kModePresetHue = 44,
};

}  // namespace kalven::effects
