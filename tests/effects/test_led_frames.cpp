// The frames every product's lighting shares, and the live stream's rendering of the LED state.
#include <gtest/gtest.h>

#include <vector>

#include "lighting/effects/led_frames.h"

namespace kalven::effects {
namespace {

LightInfo Settings(uint8_t brightness, uint8_t direction, bool colourful, Rgb colour = {}, uint8_t speed = 0) {
  LightInfo info;
  info.brightness = brightness;
  info.direction = direction;
  info.colourful = colourful ? 1 : 0;
  info.red = colour.r;
  info.green = colour.g;
  info.blue = colour.b;
  info.speed = speed;
  return info;
}

LedState Lit(Rgb colour, uint8_t level, uint32_t value = 0) { return {colour.r, colour.g, colour.b, level, value}; }

TEST(SharedFrames, StepWrapsBothWays) {
  EXPECT_EQ(Step(1, 192, 5, 1), 6);
  EXPECT_EQ(Step(1, 192, 191, 1), 0);
  EXPECT_EQ(Step(1, 192, 190, 7), 0);     // 197 is not below 192
  EXPECT_EQ(Step(1, 192, 184, 7), 191);
  EXPECT_EQ(Step(0, 192, 0, 1), 191);     // 0 - 1 = 255 is not below 192: 192 - 1
  EXPECT_EQ(Step(0, 96, 150, 1), 95);     // 149 is not below 96
  EXPECT_EQ(Step(0, 52, 10, 1), 9);
  EXPECT_EQ(Step(0, 52, 0, 1), 51);
}

TEST(SharedFrames, BreathingAdvancesTheWheelOnEveryWrap) {
  FrameCounters counters;
  std::vector<LedState> leds(4);
  const LightInfo colourful = Settings(4, 1, true);
  RenderBreathing(counters, colourful, false, leds);
  EXPECT_EQ(leds[3].level, 0);  // counter 1: 1.255 = 0
  for (int i = 1; i < 63; ++i) RenderBreathing(counters, colourful, false, leds);
  EXPECT_EQ(leds[0], Lit(kColourWheel[0], 254));  // counter 63: 255.255
  for (int i = 63; i < 128; ++i) RenderBreathing(counters, colourful, false, leds);
  EXPECT_EQ(counters.colourIndex, 16);
  EXPECT_EQ(leds[0], Lit(kColourWheel[16], 0));  // (255, 81, 0) at curve 0
  for (int wrap = 2; wrap <= 12; ++wrap)
    for (int i = 0; i < 128; ++i) RenderBreathing(counters, colourful, false, leds);
  EXPECT_EQ(counters.colourIndex, 0);
  EXPECT_EQ(leds[0], Lit(kColourWheel[0], 0));

  // Without the colourful flag the user's colour breathes.
  const LightInfo plain = Settings(1, 1, false, {10, 20, 30});
  for (int i = 0; i < 63; ++i) RenderBreathing(counters, plain, false, leds);
  EXPECT_EQ(leds[1], Lit({10, 20, 30}, 255 * 80 / 256));

  // Four colours: each wrap moves to the next fixed colour, the fourth back to the first.
  FrameCounters four;
  for (int wrap = 1; wrap <= 4; ++wrap) {
    for (int i = 0; i < 128; ++i) RenderBreathing(four, colourful, true, leds);
    EXPECT_EQ(leds[2], Lit(kFourColours[wrap % 4], 0)) << wrap;
  }
}

TEST(SharedFrames, FlashingAtSpeedFourTogglesNoSoonerThan1400Ms) {
  FrameCounters counters;
  std::vector<LedState> leds(2);
  const LightInfo settings = Settings(4, 1, true, {}, 4);  // 7 x 200 ms
  RenderFlashing(counters, settings, 100000, false, leds);
  EXPECT_EQ(leds[0], Lit(kColourWheel[16], 255));
  RenderFlashing(counters, settings, 101399, false, leds);
  EXPECT_EQ(leds[0], Lit(kColourWheel[16], 255));
  RenderFlashing(counters, settings, 101400, false, leds);
  EXPECT_EQ(leds[1], LedState{});
  RenderFlashing(counters, settings, 102800, false, leds);
  EXPECT_EQ(leds[1], Lit(kColourWheel[48], 255));

  // The four-colour variant cycles the fixed colours; speed 0 waits 28 x 200 ms.
  FrameCounters four;
  const LightInfo slow = Settings(4, 1, false, {}, 0);
  RenderFlashing(four, slow, 30000, true, leds);
  EXPECT_EQ(leds[0], Lit(kFourColours[1], 255));
  RenderFlashing(four, slow, 30000 + 5599, true, leds);
  EXPECT_EQ(leds[0], Lit(kFourColours[1], 255));
  RenderFlashing(four, slow, 30000 + 5600, true, leds);
  EXPECT_EQ(leds[0], LedState{});
}

TEST(SharedFrames, SteadyColourCycleAndOffKeepThePerLedValue) {
  FrameCounters counters;
  std::vector<LedState> leds(3, Lit({}, 0, 0xABCD));
  RenderSteady(Settings(2, 1, false, {1, 2, 3}), leds);
  EXPECT_EQ(leds[2], Lit({1, 2, 3}, 135, 0xABCD));
  RenderColourCycle(counters, Settings(2, 0, false), leds);  // 0 steps down to 191
  EXPECT_EQ(leds[2], Lit(kColourWheel[191], 135, 0xABCD));
  RenderColourCycle(counters, Settings(4, 1, false), leds);  // and up again, wrapping to 0
  EXPECT_EQ(leds[0], Lit(kColourWheel[0], 255, 0xABCD));
  RenderOff(leds);
  EXPECT_EQ(leds[1], Lit({}, 0, 0xABCD));
}

TEST(SharedFrames, StreamFrameScalesEveryLedButNumber170) {
  std::vector<LedState> leds(172, Lit({255, 255, 255}, 255));
  leds[0] = Lit({200, 100, 50}, 128);
  leds[1] = Lit({200, 100, 50}, 0);
  std::vector<uint8_t> out(3 * 171, 0xEE);
  RenderStreamFrame(leds, out);
  EXPECT_EQ(out[0], 100);  // 200.128
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[2], 25);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[3 * 169], 254);  // 255.255
  // LED 170 has no place in the frame; LED 171 lies past its end.
  EXPECT_EQ(out[3 * 170], 0);
  EXPECT_EQ(out[3 * 170 + 2], 0);

  // A frame shorter than the LEDs: only whole LEDs are written.
  std::vector<uint8_t> shortFrame(4, 0xEE);
  RenderStreamFrame(leds, shortFrame);
  EXPECT_EQ(shortFrame, (std::vector<uint8_t>{100, 50, 25, 0}));
}

}  // namespace
}  // namespace kalven::effects
