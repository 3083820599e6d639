/*
 * Checks synchronised lighting and audio levels. SyncEffectOfMode and SyncModeOfEffect map between
 * device-class modes and common sync effects. SyncStep advances a SyncAnimation state and returns
 * a colour packed as red | green << 8 | blue << 16 | level << 24. CLightSyncThread runs those
 * steps while a device is synchronised and hands each result to a callback. CAudioLevels turns
 * frames of audio samples into band levels and reports every third frame.
 */
#include "lighting/light_sync.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <thread>
#include <vector>

#include "lighting/audio_levels.h"
#include "lighting/effects/effect_tables.h"

namespace kalven {
namespace {

TEST(LightSync, ModesMapToEffectsPerDeviceClass) {
  struct Case {
    int type, mode;
    std::optional<uint8_t> effect;
  };
  // Effects depend on the device type: mode 6 breathes on type 1 but type 2 breathes on mode 2.
  // Unmapped modes and type 5 give nullopt.
  const Case cases[] = {{1, 6, kSyncBreathing}, {1, 5, kSyncSteady},   {1, 23, kSyncFlashing}, {1, 40, kSyncCycle},
                        {1, 28, kSyncOff},      {1, 7, std::nullopt},  {2, 2, kSyncBreathing},  {2, 9, kSyncOff},
                        {2, 8, std::nullopt},   {3, 8, kSyncOff},      {7, 1, kSyncCycle},      {5, 6, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(SyncEffectOfMode(c.type, c.mode), c.effect) << c.type << "/" << c.mode;
  // The reverse mapping returns that type's mode for an effect, e.g. breathing is 6 on type 1 and
  // 2 on type 2.
  EXPECT_EQ(SyncModeOfEffect(2, kSyncBreathing), 2);
  EXPECT_EQ(SyncModeOfEffect(1, kSyncBreathing), 6);
  EXPECT_EQ(SyncModeOfEffect(7, kSyncOff), 8);
}

TEST(LightSync, SteadyAndOffPackColourAndLevel) {
  SyncCommonEffect e;
  e.effect = kSyncSteady;
  e.brightness = 2;
  e.red = 10, e.green = 20, e.blue = 30;
  SyncAnimation s;
  // Steady packs the colour as given, and brightness 2 puts level 135 in the top byte. Off packs
  // to 0.
  EXPECT_EQ(SyncStep(e, s, 0), 10u | 20u << 8 | 30u << 16 | 135u << 24);
  e.effect = kSyncOff;
  EXPECT_EQ(SyncStep(e, s, 0), 0u);
}

TEST(LightSync, ColourfulBreathingMovesTheWheelBy32PerBreath) {
  SyncCommonEffect e;
  e.effect = kSyncBreathing;
  e.brightness = 4;
  e.direction = 1;
  e.colourful = 1;
  SyncAnimation s;
  uint32_t packed = 0;
  // One breath is 128 steps. Afterwards the counter is back at 0 and the colourful wheel has moved
  // 32 places.
  for (int i = 0; i < 128; ++i) packed = SyncStep(e, s, 0);
  EXPECT_EQ(s.breathCounter, 0);
  EXPECT_EQ(s.breathColour, 32);
  const effects::Rgb c = effects::kColourWheel[32];
  EXPECT_EQ(packed & 0xFFFFFFu, static_cast<uint32_t>(c.r | c.g << 8 | c.b << 16));
  // The level is 255 scaled by the first curve value, shifted down by 8.
  EXPECT_EQ(PackedLevel(packed), (255 * effects::kBreathingCurve[0]) >> 8);
  for (int i = 0; i < 128; ++i) SyncStep(e, s, 0);
  EXPECT_EQ(s.breathColour, 64);
  // Counting down wraps to the top of the curve.
  e.direction = 0;
  // A fresh state counting down wraps from 0 to 127 on its first step.
  SyncAnimation down;
  SyncStep(e, down, 0);
  EXPECT_EQ(down.breathCounter, 127);
}

TEST(LightSync, FlashingTogglesAfterThresholdTimes200Ms) {
  SyncCommonEffect e;
  e.effect = kSyncFlashing;
  e.speed = 4;  // threshold 7: 1400 ms
  e.brightness = 4;
  e.red = 255;
  SyncAnimation s;
  // The flash stays dark until 1400 ms, then shows red at level 255. It then holds on through 2000
  // ms and goes dark again at 2800 ms, one more threshold later.
  EXPECT_EQ(SyncStep(e, s, 1399), 0u);
  EXPECT_EQ(SyncStep(e, s, 1400), 255u | 255u << 24);
  EXPECT_EQ(s.flashColour, 14);
  EXPECT_EQ(SyncStep(e, s, 2000), 255u | 255u << 24);
  EXPECT_EQ(SyncStep(e, s, 2800), 0u);
}

TEST(LightSync, ThreadStepsOnlyWhileADeviceIsSynchronisedAndStopsPromptly) {
  std::atomic<bool> synced{false};
  std::atomic<uint32_t> last{0};
  CLightSyncThread t;
  SyncCommonEffect e;
  e.effect = kSyncSteady;
  e.speed = 4;
  e.brightness = 4;
  e.green = 7;
  t.SetCommonEffect(e);
  // Start takes a callback that reports whether a device is synchronised and a sink for each
  // packed result.
  t.Start({[&] { return synced.load(); }, [&](uint32_t p) { last = p; }});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // After 300 ms unsynchronised, no step may have run.
  EXPECT_EQ(t.Steps(), 0u);
  // Idle, the thread waits to be woken: synchronising a device wakes it.
  synced = true;
  t.Wake();
  // Waits up to five seconds for two steps, so a slow machine does not fail the check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (t.Steps() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_GE(t.Steps(), 2u);
  // A steady green 7 at brightness 4 packs to green in byte 1 and level 255 in byte 3.
  EXPECT_EQ(last.load(), 7u << 8 | 255u << 24);
  // Stop must leave the thread no longer running when it returns.
  t.Stop();
  EXPECT_FALSE(t.Running());
}

TEST(AudioLevels, BandLevelsOfKnownFramesAndEveryThirdPassedOn) {
  CAudioLevels levels;
  // Frames hold kAudioFrameValues samples. Position 4 and 499 are set to values outside the bands
  // checked here.
  std::array<int32_t, kAudioFrameValues> a{}, b{}, zero{};
  a[0] = 4, a[1] = 8, a[2] = 12, a[3] = 16, a[4] = 1000, a[5] = 100, a[499] = 7;
  b[5] = 40;
  // Frame 1: differences are the frame itself; band 0 = (4+8+12+16)/4, band 1 = 100/4
  // (position 4 belongs to no band).
  EXPECT_FALSE(levels.AddFrame(a));
  EXPECT_EQ(levels.Levels()[0], 10);
  EXPECT_EQ(levels.Levels()[1], 25);
  // Frame 2 against the kept differences: band 0 = (10+40)/4, band 1 = (25+|40-100|)/4.
  EXPECT_FALSE(levels.AddFrame(b));
  EXPECT_EQ(levels.Levels()[0], 12);
  EXPECT_EQ(levels.Levels()[1], 21);
  EXPECT_EQ(levels.Levels()[24], 0);
  // The third frame is passed on, and the count starts again.
  EXPECT_TRUE(levels.AddFrame(zero));
  EXPECT_EQ(levels.Levels()[0], 13);
  EXPECT_EQ(levels.Levels()[1], 20);
  // After the third frame passes, the count restarts, so the next true comes three frames later.
  EXPECT_FALSE(levels.AddFrame(zero));
  EXPECT_FALSE(levels.AddFrame(zero));
  EXPECT_TRUE(levels.AddFrame(zero));
}

// Alternating INT32_MIN and INT32_MAX frames give differences beyond the int32 range, yet every
// level must stay non-negative.
TEST(AudioLevels, ExtremeValuesDoNotOverflow) {
  CAudioLevels levels;
  std::array<int32_t, kAudioFrameValues> lo{}, hi{};
  lo.fill(INT32_MIN);
  hi.fill(INT32_MAX);
  for (int i = 0; i < 6; ++i) levels.AddFrame(i % 2 ? hi : lo);
  for (int32_t v : levels.Levels()) EXPECT_GE(v, 0);
}

}  // namespace
}  // namespace kalven
