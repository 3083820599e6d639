#pragma once
// The LED state every device keeps, the frames that every product's lighting shares (steady,
// breathing, flashing, colour cycle, off) and the live stream's rendering of that state. The
// device models and the keyboard's effect engine both draw through these functions.
#include <cstdint>
#include <span>

#include "lighting/effects/effect_tables.h"
#include "lighting/light_info.h"

namespace kalven::effects {

// One LED: a colour and a level, then a value the device classes keep per LED.
struct LedState {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  uint8_t level = 0;
  uint32_t value = 0;
  friend bool operator==(const LedState&, const LedState&) = default;
};

// The counters the shared frames move on: effect step, colour index, blink phase and the time
// of the last blink change.
struct FrameCounters {
  uint8_t step = 0;
  uint8_t colourIndex = 0;
  uint8_t blinkPhase = 0;
  uint32_t lastBlinkMs = 0;
};

// With direction 1: value + increment below the limit, else 0. With direction 0: value -
// increment when that (8-bit) is below the limit, else limit - increment.
uint8_t Step(uint8_t direction, uint8_t limit, uint8_t value, uint8_t increment);

// Level V of the brightness level of the settings.
uint8_t BrightnessValue(const LightInfo& settings);

// Every LED takes the colour at the level; the per-LED value stays.
void FillLeds(std::span<LedState> leds, Rgb colour, uint8_t level);

void RenderSteady(const LightInfo& settings, std::span<LedState> leds);
// `four`: the four fixed colours in place of the colour wheel and the user colour.
void RenderBreathing(FrameCounters& counters, const LightInfo& settings, bool four, std::span<LedState> leds);
void RenderFlashing(FrameCounters& counters, const LightInfo& settings, uint32_t nowMs, bool four,
                    std::span<LedState> leds);
void RenderColourCycle(FrameCounters& counters, const LightInfo& settings, std::span<LedState> leds);
void RenderOff(std::span<LedState> leds);

// The live stream's frame: 3 bytes per LED (colour x level, high byte) at 3 x LED number, as
// far as `out` reaches; LED number kNoLed has no place in it and everything else is zero.
void RenderStreamFrame(std::span<const LedState> leds, std::span<uint8_t> out);

}  // namespace kalven::effects
