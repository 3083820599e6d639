/*
 * Renders the frames every product shares into a span of LED states, and turns that state into the
 * live stream's bytes. The animated frames advance a FrameCounters that the caller keeps between
 * calls. Breathing and colour cycle take one Step per call, flashing toggles on elapsed
 * milliseconds, and breathing and flashing change colour through NextColourIndex.
 */
#include "lighting/effects/led_frames.h"

#include <algorithm>

namespace kalven::effects {
namespace {

// Keeps the high byte of the product, so 200 x 128 gives 100 and 255 x 255 gives 254: a full level
// never reaches 255.
constexpr uint8_t Scale(uint8_t x, uint8_t y) { return static_cast<uint8_t>((x * y) >> 8); }

constexpr Rgb kBlack{0, 0, 0};

Rgb UserColour(const LightInfo& settings) { return {settings.red, settings.green, settings.blue}; }

// Breathing and flashing move to the next colour: 16 wheel entries on, or the next of the
// four fixed colours.
uint8_t NextColourIndex(uint8_t index, bool four) {
  // Wraps to 0 instead of taking a modulo. The last of the four colours goes back to 0, and on the
  // wheel any index whose step of 16 reaches the wheel size restarts at 0.
  if (four) return index + 1 >= static_cast<int>(kFourColours.size()) ? 0 : static_cast<uint8_t>(index + 1);
  return index + 16 >= kWheelSize ? 0 : static_cast<uint8_t>(index + 16);
}

Rgb ColourOf(const FrameCounters& counters, const LightInfo& settings, bool four) {
  if (four) return kFourColours[counters.colourIndex % kFourColours.size()];
  // An index outside the wheel gives black.
  if (settings.colourful) return counters.colourIndex < kWheelSize ? kColourWheel[counters.colourIndex] : kBlack;
  return UserColour(settings);
}

}  // namespace

// With limit 128, counting up turns 127 + 1 into 0. Counting down, 0 - 1 wraps to 255, fails the
// limit and gives 127, so both directions cycle through 0-127.
uint8_t Step(uint8_t direction, uint8_t limit, uint8_t value, uint8_t increment) {
  if (direction != 0) {
    const int next = value + increment;
    return next < limit ? static_cast<uint8_t>(next) : 0;
  }
  const uint8_t next = static_cast<uint8_t>(value - increment);
  return next < limit ? next : static_cast<uint8_t>(limit - increment);
}

uint8_t BrightnessValue(const LightInfo& settings) {
  // A brightness past the table's end uses the last entry.
  return kBrightnessValues[std::min<size_t>(settings.brightness, kBrightnessValues.size() - 1)];
}

void FillLeds(std::span<LedState> leds, Rgb colour, uint8_t level) {
  for (LedState& led : leds) {
    led.red = colour.r;
    led.green = colour.g;
    led.blue = colour.b;
    led.level = level;
  }
}

void RenderSteady(const LightInfo& settings, std::span<LedState> leds) {
  FillLeds(leds, UserColour(settings), BrightnessValue(settings));
}

void RenderBreathing(FrameCounters& counters, const LightInfo& settings, bool four, std::span<LedState> leds) {
  counters.step = Step(settings.direction, 128, counters.step, 1);
  // Step reaches 0 once per cycle in either direction, after 127 going up or after 1 going down,
  // so the colour changes once per breath.
  if (counters.step == 0) counters.colourIndex = NextColourIndex(counters.colourIndex, four);
  FillLeds(leds, ColourOf(counters, settings, four), Scale(kBreathingCurve[counters.step], BrightnessValue(settings)));
}

void RenderFlashing(FrameCounters& counters, const LightInfo& settings, uint32_t nowMs, bool four,
                    std::span<LedState> leds) {
  const uint32_t period = kFlashPeriods[std::min<size_t>(settings.speed, kFlashPeriods.size() - 1)] * kFlashUnitMs;
  // Unsigned subtraction stays correct across a wrap of the tick count. Each toggle, on or off,
  // also advances the colour.
  if (nowMs - counters.lastBlinkMs >= period) {
    counters.blinkPhase = counters.blinkPhase ? 0 : 1;
    counters.lastBlinkMs = nowMs;
    counters.colourIndex = NextColourIndex(counters.colourIndex, four);
  }
  if (!counters.blinkPhase) {
    FillLeds(leds, kBlack, 0);
    return;
  }
  FillLeds(leds, ColourOf(counters, settings, four), BrightnessValue(settings));
}

void RenderColourCycle(FrameCounters& counters, const LightInfo& settings, std::span<LedState> leds) {
  counters.step = Step(settings.direction, kWheelSize, counters.step, 1);
  FillLeds(leds, kColourWheel[counters.step], BrightnessValue(settings));
}

void RenderOff(std::span<LedState> leds) { FillLeds(leds, kBlack, 0); }

void RenderStreamFrame(std::span<const LedState> leds, std::span<uint8_t> out) {
  std::fill(out.begin(), out.end(), 0);
  for (size_t i = 0; i < leds.size(); ++i) {
    const size_t at = 3 * i;
    // Skips LED kNoLed and any LED whose three bytes do not all fit: with 5 output bytes, LED 1
    // starts at 3 and needs byte 5, so it is left at zero.
    if (i == static_cast<size_t>(kNoLed) || at + 2 >= out.size()) continue;
    const LedState& led = leds[i];
    out[at] = Scale(led.red, led.level);
    out[at + 1] = Scale(led.green, led.level);
    out[at + 2] = Scale(led.blue, led.level);
  }
}

}  // namespace kalven::effects
