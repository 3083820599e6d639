/*
 * Draws the mouse-only lighting frames into the caller's LED span, one call per frame. RowWave and
 * RowRipple share position_, and each reduces it to its own range before advancing it. Click arms
 * every LED, and ReactiveFade then moves each LED through rising, falling and rest, keeping its
 * brightness between frames.
 */
#include "mouse/mouse_effects.h"

#include <algorithm>

#include "lighting/effects/effect_tables.h"

namespace kalven {
namespace {

using effects::kColourWheel;
using effects::kWheelSize;
using effects::LedState;

constexpr int kRippleHueStep = 12;
constexpr int kRowDecay = 24;

// Steps one place with wraparound. Going backward adds size first, so 0 becomes size-1 (95 for the
// wave) rather than -1.
int Advance(int position, bool forward, int size) { return forward ? (position + 1) % size : (position + size - 1) % size; }

// Level and value are both 0-255, so full by full gives 255*255/256 = 254.
uint8_t Scaled(int level, int value) { return static_cast<uint8_t>(level * value / 256); }

void SetRow(std::span<LedState> leds, int row, effects::Rgb colour, uint8_t level) {
  for (int led : kMouseRows[static_cast<size_t>(row)]) {
    if (led < 0 || static_cast<size_t>(led) >= leds.size()) continue;
    LedState& s = leds[static_cast<size_t>(led)];
    s.red = colour.r;
    s.green = colour.g;
    s.blue = colour.b;
    s.level = level;
  }
}

}  // namespace

CMouseEffects::CMouseEffects() : random_(std::random_device{}()) {}

void CMouseEffects::Reset() {
  brightness_.fill(0);
  state_.fill(0);
  rowLevel_.fill(0);
  position_ = 0;
  rippleRow_ = 0;
}

void CMouseEffects::RowWave(const LightInfo& settings, std::span<LedState> leds) {
  const uint8_t level = effects::BrightnessValue(settings);
  const bool forward = settings.direction != 0;
  if (settings.colourful) {
    position_ = Advance(position_ % kWheelSize, forward, kWheelSize);
    for (int r = 0; r < kMouseRowCount; ++r)
      SetRow(leds, r, kColourWheel[static_cast<size_t>((position_ + 1 + 7 * r) % kWheelSize)], level);
    return;
  }
  position_ = Advance(position_ % kWaveSteps, forward, kWaveSteps);
  const effects::Rgb fixed{settings.red, settings.green, settings.blue};
  for (int r = 0; r < kMouseRowCount; ++r) {
    const int curve = effects::kWaveCurve[static_cast<size_t>((position_ + 1 + 7 * r) % kWaveSteps)];
    SetRow(leds, r, fixed, Scaled(level, curve));
  }
}

void CMouseEffects::RowRipple(const LightInfo& settings, std::span<LedState> leds) {
  const uint8_t level = effects::BrightnessValue(settings);
  const bool forward = settings.direction != 0;
  position_ = Advance(position_ % kWheelSize, forward, kWheelSize);
  // The ripple runs down the rows (or up against the direction): the row it reaches lights up,
  // every row fades.
  for (uint8_t& l : rowLevel_) l = static_cast<uint8_t>(std::max(0, l - kRowDecay));
  rippleRow_ = Advance(rippleRow_, forward, kMouseRowCount);
  rowLevel_[static_cast<size_t>(rippleRow_)] = 255;
  // The hue is stepped by 12 before each row is coloured, so row 0 takes position_+12 and row 6
  // takes position_+84.
  int hue = position_;
  for (int r = 0; r < kMouseRowCount; ++r) {
    effects::Rgb colour{settings.red, settings.green, settings.blue};
    if (settings.colourful) {
      hue = (hue + kRippleHueStep) % kWheelSize;
      colour = kColourWheel[static_cast<size_t>(hue)];
      const int first = kMouseRows[static_cast<size_t>(r)][0];
      // Against the direction, a row that is still lit keeps the colour its first LED had in the
      // previous frame. That colour is read from the span before SetRow overwrites it.
      if (!forward && rowLevel_[static_cast<size_t>(r)] > 0 && first >= 0 && static_cast<size_t>(first) < leds.size()) {
        const LedState& s = leds[static_cast<size_t>(first)];
        colour = {s.red, s.green, s.blue};
      }
    }
    SetRow(leds, r, colour, Scaled(level, rowLevel_[static_cast<size_t>(r)]));
  }
}

void CMouseEffects::Click() {
  std::uniform_int_distribution<int> hue(0, kWheelSize - 1);
  for (int i = 0; i < kMouseLedCount; ++i) {
    // State 1 means rising. ReactiveFade turns it to 2 (falling) and back to 0 at dark.
    state_[static_cast<size_t>(i)] = 1;
    brightness_[static_cast<size_t>(i)] = 255;
    hue_[static_cast<size_t>(i)] = static_cast<uint8_t>(hue(random_));
  }
}

void CMouseEffects::ReactiveFade(const LightInfo& settings, std::span<LedState> leds) {
  const uint8_t level = effects::BrightnessValue(settings);
  for (size_t i = 0; i < brightness_.size(); ++i) {
    int b = brightness_[i];
    if (state_[i] == 1) {
      // A click starts at 255, so the LED turns to falling at once. It shows 240 in its first
      // frame and reaches 0 after 17 steps of 15.
      b = std::min(255, b + kFadeStep);
      // At full brightness the LED starts falling in the same frame.
      if (b == 255) state_[i] = 2;
    }
    if (state_[i] == 2) {
      b = std::max(0, b - kFadeStep);
      if (b == 0) state_[i] = 0;
    }
    brightness_[i] = static_cast<uint8_t>(b);
    // Every LED's brightness advances even when the span holds fewer than 15 LEDs.
    if (i >= leds.size()) continue;
    const effects::Rgb colour =
        settings.colourful ? kColourWheel[hue_[i]] : effects::Rgb{settings.red, settings.green, settings.blue};
    LedState& s = leds[i];
    s.red = colour.r;
    s.green = colour.g;
    s.blue = colour.b;
    s.level = Scaled(level, b);
  }
}

}  // namespace kalven
