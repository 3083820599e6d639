// Each mode is driven frame by frame and compared with levels and colours worked out by hand
// from the effect rules; x.y below is (x * y) >> 8.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <numeric>
#include <thread>

#include "lighting/effects/keyboard_effects.h"

namespace kalven::effects {
namespace {

constexpr Rgb kWhite{255, 255, 255};

LightInfo Settings(uint8_t mode, uint8_t brightness = 4, uint8_t direction = 1, bool colourful = false,
                   Rgb colour = kWhite, uint8_t zzcc = 0, uint8_t speed = 0) {
  LightInfo info;
  info.mode = mode;
  info.brightness = brightness;
  info.speed = speed;
  info.direction = direction;
  info.colourful = colourful ? 1 : 0;
  info.red = colour.r;
  info.green = colour.g;
  info.blue = colour.b;
  info.zzcc = zzcc;
  return info;
}

LedState Lit(Rgb colour, uint8_t level) { return {colour.r, colour.g, colour.b, level}; }

// An engine with every key position mapped to the physical key of the same number, and random
// numbers taken from a script so that hand calculations can follow them.
class Effects : public ::testing::Test {
 protected:
  Effects() {
    std::array<uint8_t, 170> map{};
    std::iota(map.begin(), map.end(), 0);
    fx.SetKeyPositionMap(map);
    fx.SetRandomSource([this] {
      if (randoms->empty()) return uint32_t{0};
      const uint32_t r = randoms->front();
      randoms->pop_front();
      return r;
    });
  }
  void Start(const LightInfo& info) {
    fx.SetLightInfo(info);
    fx.ResetEffects();
  }
  void Frames(int n, uint32_t nowMs = 0) {
    for (int i = 0; i < n; ++i) fx.RunFrame(nowMs);
  }
  uint8_t L(int led) const { return fx.State().L[led]; }

  std::shared_ptr<std::deque<uint32_t>> randoms = std::make_shared<std::deque<uint32_t>>();
  CKeyboardEffects fx{170};
};

TEST(EffectRules, ReactionRuleSequences) {
  // Event 8 from 20: 17-31 loses 8 -> 12, then 1-16 loses 1 each frame down to 0.
  uint8_t l = 20;
  std::vector<int> seen;
  for (int i = 0; i < 14; ++i) seen.push_back(l = ReactLevel(l, 8));
  EXPECT_EQ(seen, (std::vector<int>{12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0}));

  // Event 9 from 20: +16 -> 36, 32-63 +40 -> 76, 64-127 +70 -> 146, 128+ -1 -> 145.
  l = 20;
  seen.clear();
  for (int i = 0; i < 4; ++i) seen.push_back(l = ReactLevel(l, 9));
  EXPECT_EQ(seen, (std::vector<int>{36, 76, 146, 145}));

  struct Case {
    uint8_t level, event, expected;
  } cases[] = {
      {0, 9, 0},    {15, 9, 31},   {16, 9, 32},  {31, 9, 47},   {63, 9, 103}, {127, 9, 197},
      {128, 9, 127}, {255, 9, 254}, {255, 8, 215}, {128, 8, 88}, {127, 8, 97}, {64, 8, 34},
      {63, 8, 53},  {32, 8, 22},   {31, 8, 23},  {17, 8, 9},    {16, 8, 15},  {1, 8, 0},
      {0, 8, 0},    {40, 0, 25},   {40, 42, 30}, {200, 0, 160}, {16, 0, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReactLevel(c.level, c.event), c.expected) << int(c.level) << " event " << int(c.event);
  }
}

TEST(EffectRules, FrameIntervals) {
  EXPECT_EQ(FrameInterval(1, 0), 5);
  EXPECT_EQ(FrameInterval(1, 4), 1);
  EXPECT_EQ(FrameInterval(30, 2), 3);
  EXPECT_EQ(FrameInterval(26, 3), FrameInterval(6, 3));
  EXPECT_EQ(FrameInterval(27, 1), FrameInterval(23, 1));
  EXPECT_EQ(FrameInterval(31, 0), 1);
  EXPECT_EQ(FrameInterval(31, 1), 0);
  EXPECT_EQ(FrameInterval(35, 4), 0);
  EXPECT_EQ(FrameInterval(37, 0), 2);
  EXPECT_EQ(FrameInterval(37, 4), 2);
  EXPECT_EQ(FrameInterval(44, 0), 5);  // beyond the table: as modes 1-30
  EXPECT_EQ(FrameInterval(41, 2), 3);
  EXPECT_EQ(FrameInterval(1, 9), 1);   // speed beyond 4 is taken as 4
}

TEST(EffectRules, PacerCountsTickChanges) {
  FramePacer pacer;
  // Speed 0: a frame every fifth tick change; repeated calls within a tick do not count.
  int frames = 0;
  uint32_t t = 1000;
  EXPECT_FALSE(pacer.Due(t, 1, 0));
  for (int tick = 1; tick <= 10; ++tick) {
    t += 16;
    if (pacer.Due(t, 1, 0)) {
      ++frames;
      EXPECT_TRUE(tick == 5 || tick == 10) << tick;
    }
    EXPECT_FALSE(pacer.Due(t + 1, 1, 0));  // moved by 1 ms only: not a new tick
  }
  EXPECT_EQ(frames, 2);
  // An interval of 0 runs every round.
  FramePacer fast;
  EXPECT_TRUE(fast.Due(5, 31, 2));
  EXPECT_TRUE(fast.Due(5, 31, 2));
}

// A lighting thread that sleeps until the tick TicksToNext names and hands Advance the ticks
// gone by draws its frames on the very ticks a thread calling Due on every tick would.
TEST(EffectRules, SleepingPacerFramesFallOnTheSameTicksAsPerTickRounds) {
  constexpr int kTicks = 300;
  for (int mode : {1, 30, static_cast<int>(kModeAudio), 31, 35}) {
    for (int speed = 0; speed <= 4; ++speed) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << " speed " << speed);
      std::vector<int> everyTick, sleeping;
      FramePacer a;
      for (int tick = 1; tick <= kTicks; ++tick)
        if (a.Due(static_cast<uint32_t>(tick * 125 / 8), mode, speed)) everyTick.push_back(tick);
      FramePacer b;
      int rounds = 0;
      for (int tick = 1, last = 0; tick <= kTicks; ++rounds) {
        if (b.Advance(static_cast<uint32_t>(tick - last), mode, speed)) sleeping.push_back(tick);
        last = tick;
        tick += static_cast<int>(b.TicksToNext(mode, speed));
      }
      EXPECT_EQ(sleeping, everyTick);
      // One round per frame (and the first), not one per tick.
      EXPECT_LE(rounds, static_cast<int>(everyTick.size()) + 1);
    }
  }
}

TEST_F(Effects, ResetClearsStateAndLightsDarkModes) {
  Start(Settings(kModeRipple));
  fx.RippleSeed(51);
  fx.State().A = 7;
  fx.State().D = 3;
  fx.State().H[4] = 9;
  fx.ResetEffects();
  EXPECT_EQ(fx.State().A, 0);
  EXPECT_EQ(fx.State().D, 0);
  EXPECT_EQ(fx.State().H[4], 0);
  EXPECT_EQ(fx.State().U1[10] | fx.State().U2[10] | fx.State().U3[10] | fx.State().U4[10], 0);
  EXPECT_EQ(L(3), 0);
  EXPECT_EQ(fx.State().audio[0][5], 0);
  EXPECT_EQ(fx.State().audio[3][5], 1);
  for (uint8_t mode : {kModeDarkRipple, kModeDarkWhilePressed}) {
    Start(Settings(mode));
    EXPECT_EQ(L(0), 255);
    EXPECT_EQ(L(169), 255);
  }
}

TEST_F(Effects, ColumnWaveColourful) {
  Start(Settings(kModeColumnWave, 4, 1, true));
  Frames(1);
  // A = 1: column i takes wheel entry 2 + 7i at level V = 255.
  EXPECT_EQ(fx.Led(84), Lit({255, 5, 0}, 255));    // column 0: wheel 2 = (255, U[2], 0)
  EXPECT_EQ(fx.Led(21), Lit({255, 32, 0}, 255));   // column 1: wheel 9 = (255, U[9], 0)
  EXPECT_EQ(fx.Led(0), Lit({255, 81, 0}, 255));    // column 2: wheel 16 = (255, U[16], 0)
  EXPECT_EQ(fx.Led(41), Lit({213, 0, 255}, 255));  // column 22: wheel 156 = (U[28], 0, 255)
  // Neighbouring columns differ by 7 entries on every frame.
  Frames(1);
  EXPECT_EQ(fx.Led(105), Lit(kColourWheel[3], 255));  // A = 2, column 0
  EXPECT_EQ(fx.Led(106), Lit(kColourWheel[10], 255));
  // Direction 0 from A = 0 steps to 191: column 0 takes entry (191 + 1) mod 192 = 0.
  Start(Settings(kModeColumnWave, 4, 0, true));
  Frames(1);
  EXPECT_EQ(fx.Led(84), Lit({255, 1, 0}, 255));
  EXPECT_EQ(fx.Led(21), Lit(kColourWheel[7], 255));
}

TEST_F(Effects, ColumnWaveUserColour) {
  const Rgb colour{10, 20, 30};
  Start(Settings(kModeColumnWave, 2, 1, false, colour));
  Frames(1);
  // A = 1, V = 135: column i at 135.W96[2 + 7i].
  EXPECT_EQ(fx.Led(84), Lit(colour, 14));   // W96[2] = 27: 3645 >> 8
  EXPECT_EQ(fx.Led(21), Lit(colour, 25));   // W96[9] = 49: 6615 >> 8
  EXPECT_EQ(fx.Led(27), Lit(colour, 123));  // column 7: W96[51] = 234: 31590 >> 8
}

TEST_F(Effects, RowWave) {
  Start(Settings(kModeRowWave, 4, 1, true));
  Frames(1);
  // A = 1: row j takes wheel entry 2 + 24j.
  EXPECT_EQ(fx.Led(0), Lit({255, 5, 0}, 255));     // row 0: wheel 2
  EXPECT_EQ(fx.Led(21), Lit({255, 188, 0}, 255));  // row 1: wheel 26 = (255, U[26], 0)
  EXPECT_EQ(fx.Led(105), Lit({0, 12, 255}, 255));  // row 5: wheel 122 = (0, D[26], 255)
  Start(Settings(kModeRowWave));
  Frames(1);
  EXPECT_EQ(fx.Led(42), Lit(kWhite, 113));  // row 2: W96[2 + 22] = 114, 255.114 = 113
}

TEST_F(Effects, ColumnRainbow) {
  Start(Settings(kModeColumnRainbow, 4, 1, true));
  Frames(1);
  EXPECT_EQ(fx.Led(84), Lit({255, 3, 0}, 255));    // column 0: wheel 1
  EXPECT_EQ(fx.Led(51), Lit({255, 129, 0}, 255));  // column 10: wheel 21 = (255, U[21], 0)
  Start(Settings(kModeColumnRainbow));
  Frames(1);
  // A = 1: level 255.W192[(1 + 25i) mod 96].
  EXPECT_EQ(fx.Led(84), Lit(kWhite, 3));    // W192[1] = 4
  EXPECT_EQ(fx.Led(21), Lit(kWhite, 240));  // W192[26] = 241
  EXPECT_EQ(fx.Led(2), Lit(kWhite, 32));    // column 4: W192[101 mod 96 = 5] = 33
}

TEST_F(Effects, RingWave) {
  Start(Settings(kModeRingWave, 4, 1, true));
  Frames(1);
  // A = 1; the n-th LED of the ring takes wheel entry 1 + 5n.
  EXPECT_EQ(fx.Led(15), Lit({255, 3, 0}, 255));    // n = 0
  EXPECT_EQ(fx.Led(14), Lit({255, 18, 0}, 255));   // n = 1: wheel 6
  EXPECT_EQ(fx.Led(125), Lit({0, 2, 255}, 255));   // n = 25: wheel 126 = (0, D[30], 255)
  EXPECT_EQ(fx.Led(16), LedState{});               // not on the ring
  Start(Settings(kModeRingWave));
  Frames(1);
  EXPECT_EQ(fx.Led(77), Lit(kWhite, 233));  // n = 106: W96[531 mod 96 = 51] = 234
}

TEST_F(Effects, GridWaveDirectionZeroWalksDownAndJumps) {
  Start(Settings(kModeGridWave, 4, 0));
  Frames(1);
  // B = 0 - 2 = 254, which is 96 or more: 95.
  EXPECT_EQ(fx.State().B, 95);
  EXPECT_EQ(L(51), 22);                         // row 0: W96[95]
  EXPECT_EQ(fx.Led(51), Lit({255, 255, 0}, 21));  // 255.22
  EXPECT_EQ(L(30), 53);                         // row 1: W96[(95 + 11) mod 96 = 10]
  EXPECT_EQ(fx.Led(30), Lit({255, 255, 0}, 52));
  std::vector<int> b;
  for (int i = 0; i < 48; ++i) {
    fx.RunFrame();
    b.push_back(fx.State().B);
  }
  // 93, 91, ... 1, then from 1 to 95.
  EXPECT_EQ(b[0], 93);
  EXPECT_EQ(b[45], 3);
  EXPECT_EQ(b[46], 1);
  EXPECT_EQ(b[47], 95);

  Start(Settings(kModeGridWave, 4, 1));
  fx.State().B = 0;
  Frames(47);
  EXPECT_EQ(fx.State().B, 94);
  Frames(1);
  EXPECT_EQ(fx.State().B, 0);  // 96 wraps to 0 going up
}

TEST_F(Effects, ColumnFadeIsStill) {
  const Rgb colour{100, 150, 200};
  Start(Settings(kModeColumnFade, 1, 1, false, colour));
  for (int i = 0; i < 2; ++i) {
    Frames(1);
    EXPECT_EQ(fx.Led(84), Lit(colour, 79));  // V = 80: 80.255
    EXPECT_EQ(fx.Led(21), Lit(colour, 75));  // 80.242
    EXPECT_EQ(fx.Led(39), Lit(colour, 1));   // column 20: 80.4
    EXPECT_EQ(fx.Led(41), Lit(colour, 0));   // column 22: 0
  }
}

TEST_F(Effects, SparkleDrawsFromThePool) {
  Start(Settings(kModeSparkle, 4, 1, true));
  // Pool entry 0 = ring index 88 = LED 48, hue 200 mod 192 = 8; pool entry 106 mod 104 = 2 =
  // ring index 101 = LED 73, hue 0; pool entry 51 = ring index 107, no LED, no hue drawn.
  *randoms = {0, 200, 106, 0, 51, 51, 51, 51};
  Frames(1);
  EXPECT_TRUE(randoms->empty());
  EXPECT_EQ(L(48), 215);  // 255 aged once
  EXPECT_EQ(L(73), 215);
  EXPECT_EQ(fx.Led(48), Lit({255, 26, 0}, 214));  // wheel 8, 255.215
  EXPECT_EQ(fx.Led(73), Lit({255, 1, 0}, 214));   // wheel 0
  EXPECT_EQ(fx.Led(49).level, 0);
  *randoms = {51, 51, 51, 51, 51, 51};  // nothing new lit
  Frames(1);
  EXPECT_EQ(L(48), 175);
}

TEST_F(Effects, TwinkleWalksThePulse) {
  Start(Settings(kModeTwinkle, 4, 1, true));
  Frames(1);
  EXPECT_EQ(fx.Led(15).level, 3);  // P = 1: 255.W192[1] = 255.4
  Frames(23);
  EXPECT_EQ(fx.Led(15).level, 254);  // P = 24: 255.255
  Frames(167);
  EXPECT_EQ(fx.State().P[15], 191);
  *randoms = std::deque<uint32_t>(107, 7);  // one new hue per ring LED
  Frames(1);
  EXPECT_EQ(fx.State().P[15], 0);  // reached 192
  EXPECT_EQ(fx.State().H[15], 7);
  EXPECT_EQ(fx.Led(15), Lit(kColourWheel[7], 0));
  EXPECT_EQ(fx.Led(16), LedState{});  // not on the ring
}

TEST_F(Effects, FastTwinkleUsesTheLevelAsPhase) {
  Start(Settings(kModeFastTwinkle));
  Frames(1);
  EXPECT_EQ(L(15), 2);
  EXPECT_EQ(fx.Led(15).level, 7);  // 255.W192[2] = 255.8
  Frames(11);
  EXPECT_EQ(fx.Led(15).level, 254);  // phase 24
  Frames(84);                        // phase 192 -> 0
  EXPECT_EQ(L(15), 0);
}

TEST_F(Effects, SwellFollowsTheCurveAgedOnce) {
  const Rgb colour{0, 0, 200};
  Start(Settings(kModeSwell, 4, 1, false, colour));
  Frames(1);
  EXPECT_EQ(L(15), 8);  // Q = 1: W112[1] = 9, aged 1-16 loses 1
  EXPECT_EQ(fx.Led(15), Lit(colour, 7));
  Frames(54);
  EXPECT_EQ(L(15), 215);  // Q = 55: 255, aged by 40
  Frames(56);
  EXPECT_EQ(fx.State().Q[15], 111);
  EXPECT_EQ(L(15), 7);  // W112[111] = 8
  Frames(1);
  EXPECT_EQ(fx.State().Q[15], 0);  // above 111
  EXPECT_EQ(L(15), 7);             // W112[0] = 8
}

TEST_F(Effects, CustomLayerKeepsColoursAndDarkKeys) {
  Start(Settings(kModeCustomLayer, 2));
  fx.SetLed(5, {1, 2, 3}, 10);
  fx.SetLed(6, {4, 5, 6}, 0);
  Frames(1);
  EXPECT_EQ(fx.Led(5), Lit({1, 2, 3}, 135));
  EXPECT_EQ(fx.Led(6), Lit({4, 5, 6}, 0));
}

TEST_F(Effects, PresetHueByOption) {
  struct Case {
    uint8_t zzcc;
    Rgb colour;
  } cases[] = {{1, {255, 176, 0}}, {2, {0, 255, 18}}, {3, {0, 255, 255}}, {0, {255, 0, 85}}};
  for (const auto& c : cases) {
    Start(Settings(kModePresetHue, 3, 1, false, kWhite, c.zzcc));
    Frames(1);
    EXPECT_EQ(fx.Led(0), Lit(c.colour, 195)) << int(c.zzcc);
    EXPECT_EQ(fx.Led(169), Lit(c.colour, 195)) << int(c.zzcc);
  }
}

TEST_F(Effects, PerKeyRainbowWrapsAt192) {
  Start(Settings(kModePerKeyRainbow));
  Frames(1);
  EXPECT_EQ(fx.Led(100), Lit({255, 3, 0}, 255));  // H = 1
  Frames(190);
  EXPECT_EQ(fx.Led(100), Lit({255, 0, 0}, 255));  // H = 191
  Frames(1);
  EXPECT_EQ(fx.Led(100), Lit({255, 1, 0}, 255));  // H = 0
}

TEST_F(Effects, SoftwareAndDefaultColours) {
  Start(Settings(kModeSoftwareColour, 1));
  fx.SetSoftwareColour({9, 8, 7});
  Frames(1);
  EXPECT_EQ(fx.Led(33), Lit({9, 8, 7}, 80));
  Start(Settings(15, 4, 1, false, {1, 2, 3}));
  Frames(1);
  EXPECT_EQ(fx.Led(33), Lit({1, 2, 3}, 255));
}

TEST_F(Effects, SnakeLightsOnePositionPerFrameAndRestarts) {
  Start(Settings(kModeSnake));
  Frames(1);
  // A = 0: L[N[0] = 0] = 254, aged on the ring walk to 214; 255.214 = 213.
  EXPECT_EQ(L(0), 214);
  EXPECT_EQ(fx.Led(0).level, 213);
  EXPECT_EQ(fx.State().A, 1);
  Frames(1);
  EXPECT_EQ(L(1), 214);  // N[1]
  EXPECT_EQ(L(0), 174);
  Frames(168);
  EXPECT_EQ(fx.State().A, 170);  // position 169 (LED 0) lit on this frame
  EXPECT_EQ(L(0), 214);
  Frames(1);
  EXPECT_EQ(fx.State().A, 0);  // after 169 the snake restarts, nothing lit on this frame
  EXPECT_EQ(L(0), 174);
  Frames(1);
  EXPECT_EQ(fx.State().A, 1);
  EXPECT_EQ(L(0), 214);

  Start(Settings(kModeSnake, 4, 0));
  Frames(1);
  EXPECT_EQ(fx.State().A, 170);  // from 0 down: jumps to 170 first
  EXPECT_EQ(L(0), 0);
  Frames(1);
  EXPECT_EQ(L(0), 214);  // N[170] = LED 0
  EXPECT_EQ(fx.State().A, 169);
}

TEST_F(Effects, RippleFromAPressGrowsAndFades) {
  Start(Settings(kModeRipple));
  fx.OnDeviceNotice(51, kKeyPressed);
  Frames(1);
  // LED 51 (column 10, row 2) lit to 255 and aged once in the same frame.
  EXPECT_EQ(L(51), 215);
  EXPECT_EQ(fx.Led(51), Lit(kWhite, 214));
  EXPECT_EQ(fx.State().H[51], 7);
  // Spread once: U1 and U4 to column 9 row 2 (LED 50), U2 and U3 to column 11 row 2 (LED 52);
  // column 10 keeps rows 1 (U1, U2: LED 30) and 3 (U3, U4: LED 72).
  Frames(1);
  for (int e : {30, 50, 52, 72}) EXPECT_EQ(L(e), 215) << e;
  EXPECT_EQ(L(51), 175);
  EXPECT_EQ(L(73), 0);
  // Spread twice: U1 49 (col 8 row 2), 29 (col 9 row 1), 7 (col 10 row 0); U2 31, 53; U3 93,
  // 73, 53; U4 49, 71, 93.
  Frames(1);
  for (int e : {7, 29, 31, 49, 53, 71, 73, 93}) EXPECT_EQ(L(e), 215) << e;
  for (int e : {30, 50, 52, 72}) EXPECT_EQ(L(e), 175) << e;
  EXPECT_EQ(L(51), 135);
  // LED 51 left the ripple after the first frame: 215, 175, 135, 95, 65, 35, 25, 17, 9, 8, 7.
  std::vector<int> fade = {215, 175, 135};
  for (int i = 0; i < 8; ++i) {
    fx.RunFrame();
    fade.push_back(L(51));
  }
  EXPECT_EQ(fade, (std::vector<int>{215, 175, 135, 95, 65, 35, 25, 17, 9, 8, 7}));
}

TEST_F(Effects, RippleSpreadShiftsRowsAndColumns) {
  auto& s = fx.State();
  s.U1[5] = 0x04;
  s.U2[5] = 0x04;
  s.U3[5] = 0x04;
  s.U4[5] = 0x04;
  s.U4[22] = 0x80;  // shifted out of the byte
  s.U2[22] = 0x01;  // shifted out at the top
  fx.RippleSpread();
  EXPECT_EQ(s.U1[4], 0x04);
  EXPECT_EQ(s.U1[5], 0x02);
  EXPECT_EQ(s.U2[5], 0x02);
  EXPECT_EQ(s.U2[6], 0x04);
  EXPECT_EQ(s.U3[5], 0x08);
  EXPECT_EQ(s.U3[6], 0x04);
  EXPECT_EQ(s.U4[4], 0x04);
  EXPECT_EQ(s.U4[5], 0x08);
  EXPECT_EQ(s.U4[22], 0x00);
  EXPECT_EQ(s.U4[21], 0x80);
  EXPECT_EQ(s.U2[22], 0x00);
  fx.RippleSlide();
  EXPECT_EQ(s.U1[4] | s.U3[6], 0);
  EXPECT_EQ(s.U4[3], 0x04);  // one column left, no row shift
  EXPECT_EQ(s.U4[4], 0x08);
  EXPECT_EQ(s.U2[6], 0x02);  // one column right
  EXPECT_EQ(s.U2[7], 0x04);
}

TEST_F(Effects, DarkRipple) {
  Start(Settings(kModeDarkRipple));
  Frames(1);
  EXPECT_EQ(L(51), 254);  // outside the ripple: 255, aged by event 9: 128+ loses 1
  fx.OnDeviceNotice(51, kKeyPressed);
  Frames(1);
  EXPECT_EQ(L(51), 0);  // inside: 0 stays 0
  EXPECT_EQ(L(52), 254);
  Frames(1);
  EXPECT_EQ(L(51), 254);
  for (int e : {30, 50, 52, 72}) EXPECT_EQ(L(e), 0) << e;
}

TEST_F(Effects, LineRippleRunsAlongTheRow) {
  Start(Settings(kModeLineRipple));
  fx.OnDeviceNotice(51, kKeyPressed);
  fx.OnDeviceNotice(51, kKeyReleased);  // releases seed nothing
  Frames(1);
  EXPECT_EQ(L(51), 215);
  Frames(1);
  EXPECT_EQ(L(50), 215);  // column 9 row 2
  EXPECT_EQ(L(52), 215);  // column 11 row 2
  EXPECT_EQ(L(30), 0);    // no row shift
  EXPECT_EQ(L(72), 0);
  Frames(1);
  EXPECT_EQ(L(49), 215);
  EXPECT_EQ(L(53), 215);
  EXPECT_EQ(L(51), 135);
}

TEST_F(Effects, AutoRippleStartsByItselfEveryOtherFrame) {
  Start(Settings(kModeAutoRipple));
  Frames(2);  // D: 0 -> 1 -> 2, nothing lit yet
  EXPECT_EQ(L(6), 0);
  Frames(1);
  EXPECT_EQ(L(6), 215);  // column 9 row 0, lit and aged
  Frames(1);
  EXPECT_EQ(L(6), 175);
  EXPECT_EQ(L(5), 0);
  Frames(1);
  // Spread once from column 9 row 0: U1 -> column 8 (LED 5), U2 -> column 10 (LED 7),
  // U3 and U4 keep column 9 one row down (LED 29).
  for (int e : {5, 7, 29}) EXPECT_EQ(L(e), 215) << e;
  EXPECT_EQ(L(6), 135);
}

TEST_F(Effects, AutoRippleBouncesAtRowSix) {
  Start(Settings(kModeAutoRipple));
  auto& s = fx.State();
  s.U3[9] = 0x40;  // column 9 is exactly bit 6
  s.U1[3] = 0x02;  // elsewhere: not empty, so no new start
  Frames(1);
  EXPECT_EQ(s.U1[9], 0x40);
  EXPECT_EQ(s.U2[9], 0x40);
  EXPECT_EQ(s.U4[9], 0x40);
}

TEST_F(Effects, BouncingRipple) {
  Start(Settings(kModeBouncingRipple));
  Frames(1);
  // Started at column 1 row 0, which has no LED; spread once: column 2 row 0 (LED 0) by U2
  // and U3, column 1 row 1 (LED 21) by U3 and U4.
  EXPECT_EQ(L(0), 0);
  Frames(1);
  EXPECT_EQ(L(0), 215);
  EXPECT_EQ(L(21), 215);
  auto& s = fx.State();
  s.U1.fill(0);
  s.U2.fill(0);
  s.U3.fill(0);
  s.U4.fill(0);
  s.U1[22] = 0x40;  // column 22 exactly bit 6: set in all four
  s.U1[5] = 0x01;
  Frames(1);
  // Before the spread column 22 held bit 6 in U2 and U3, which then shift to bit 5 and 7.
  EXPECT_EQ(s.U2[22], 0x20);
  EXPECT_EQ(s.U3[22], 0x80);
}

TEST_F(Effects, LightWhilePressed) {
  Start(Settings(kModeLightWhilePressed, 4, 1, true));
  *randoms = {100, 5};
  fx.OnDeviceNotice(51, kKeyPressed);
  Frames(1);
  EXPECT_EQ(fx.State().S[51], kKeyPressed);
  EXPECT_EQ(L(51), 255);                           // 255 + 15, held at 255
  EXPECT_EQ(fx.Led(51), Lit({0, 194, 255}, 254));  // wheel 100, 255.255
  fx.OnDeviceNotice(51, kKeyReleased);
  Frames(1);
  EXPECT_EQ(L(51), 250);
  EXPECT_EQ(fx.Led(51), Lit({255, 14, 0}, 249));  // new hue 5: (255, U[5], 0), 255.250
  Frames(1);
  EXPECT_EQ(L(51), 245);
  EXPECT_EQ(L(52), 0);
}

TEST_F(Effects, DarkWhilePressed) {
  Start(Settings(kModeDarkWhilePressed));
  Frames(1);
  EXPECT_EQ(L(51), 255);
  fx.OnDeviceNotice(51, kKeyPressed);
  Frames(1);
  EXPECT_EQ(L(51), 0);
  fx.OnDeviceNotice(51, kKeyReleased);
  Frames(3);
  EXPECT_EQ(L(51), 45);  // 0 + 15 three times
  EXPECT_EQ(L(52), 255);
}

TEST_F(Effects, NeighbourhoodPressAndRelease) {
  Start(Settings(kModeNeighbourhood));
  fx.OnDeviceNotice(51, kKeyPressed);
  Frames(1);
  // Column 10 row 2: itself, 30 above, 72 below, 50 left, 71 left-below, 52 right, 31
  // right-above.
  for (int e : {51, 30, 72, 50, 71, 52, 31}) {
    EXPECT_EQ(L(e), 255) << e;
    EXPECT_EQ(fx.State().S[e], kKeyPressed) << e;
  }
  for (int e : {29, 73, 7, 93}) EXPECT_EQ(L(e), 0) << e;
  fx.OnDeviceNotice(51, kKeyReleased);
  Frames(1);
  EXPECT_EQ(L(51), 220);  // 255 - 30 on release, then - 5
  EXPECT_EQ(L(31), 220);
  // At the edge: LED 84 is column 0 row 4; above it is no LED and there is no column -1.
  Start(Settings(kModeNeighbourhood));
  fx.OnDeviceNotice(84, kKeyPressed);
  Frames(1);
  for (int e : {84, 105, 102, 63}) EXPECT_EQ(L(e), 255) << e;
  EXPECT_EQ(L(42), 0);
}

TEST_F(Effects, SweepFramesAndTrail) {
  Start(Settings(kModeSweep));
  Frames(1);
  // A = 1: frame 1 (0, 26, 27, 50, 51) gets 255, then loses 5.
  EXPECT_EQ(L(0), 250);
  EXPECT_EQ(fx.Led(0), Lit(kWhite, 249));
  EXPECT_EQ(L(25), 0);  // only in frame 0
  Frames(1);
  EXPECT_EQ(L(28), 250);  // frame 2
  EXPECT_EQ(L(0), 245);
  EXPECT_EQ(L(26), 245);

  Start(Settings(kModeSweep, 4, 1, true));
  Frames(1);
  EXPECT_EQ(fx.Led(0), Lit({255, 7, 0}, 255));  // H = 0 + 3: wheel 3
  EXPECT_EQ(fx.Led(100), Lit({255, 7, 0}, 255));
  Frames(63);
  EXPECT_EQ(fx.State().H[100], 192);  // never swept: past the wheel
  EXPECT_EQ(fx.Led(100), Lit({0, 0, 0}, 255));
  Frames(30);
  EXPECT_EQ(fx.State().H[100], 255);  // stops at 255

  Start(Settings(kModeSweep, 4, 0));
  Frames(1);
  EXPECT_EQ(fx.State().A, 51);  // 0 down: frame 51
  EXPECT_EQ(L(120), 250);
}

TEST_F(Effects, BurstSequencePhases) {
  Start(Settings(kModeBurst));
  Frames(1);
  EXPECT_EQ(L(0), 215);  // burst frame 0: LEDs 0 and 118
  EXPECT_EQ(L(118), 215);
  Frames(19);
  EXPECT_EQ(L(94), 215);  // frame 19: 31 and 94
  EXPECT_EQ(fx.State().D, 1);
  EXPECT_EQ(fx.State().A, 0);
  Frames(1);
  EXPECT_EQ(L(30), 215);  // spark pair 0: 30, 94
  // Pairs A = 0..30 on frames 21-51; LED 72 last lit by pair 12 at A = 28 (frame 49) and
  // aged: 215 175 135 95 65 35 25 17 9 8 7 6 5 4 3 2 1 0 -> 0 after frame 66.
  Frames(45);
  EXPECT_EQ(fx.State().A, 31);
  EXPECT_EQ(L(72), 0);
  EXPECT_EQ(fx.State().D, 1);
  Frames(1);
  EXPECT_EQ(fx.State().D, 2);  // frame 67
  Frames(1);
  EXPECT_EQ(fx.State().D, 3);  // ripple seeded at LED 52
  Frames(1);
  EXPECT_EQ(L(52), 215);
  // Once the ripple has run out the sequence starts over with burst frame 0.
  int frames = 0;
  while (fx.State().D != 0 && frames < 60) {
    fx.RunFrame();
    ++frames;
  }
  EXPECT_EQ(fx.State().D, 0);
  EXPECT_LT(frames, 30);
  Frames(1);
  EXPECT_EQ(L(118), 215);
}

TEST_F(Effects, StackingSequence) {
  Start(Settings(kModeStacking));
  Frames(1);
  EXPECT_EQ(L(15), 254);  // Z[0], set after aging
  EXPECT_EQ(fx.Led(15), Lit(kWhite, 253));
  Frames(1);
  EXPECT_EQ(L(15), 214);
  EXPECT_EQ(L(14), 254);
  Frames(124);
  // Frame 126: B reached K = 126: the bottom row Z[105..125] is stacked.
  EXPECT_EQ(fx.State().K, 105);
  EXPECT_EQ(fx.State().B, 0);
  EXPECT_EQ(L(105), 255);
  Frames(1);
  EXPECT_EQ(L(105), 255);  // aged, then stacked again
  EXPECT_EQ(L(15), 254);
  // Rows of 126, 105, 84, 63, 42 and 21 frames: full after frame 441.
  Frames(441 - 127);
  EXPECT_EQ(fx.State().F, 1);
  EXPECT_EQ(fx.State().B, 126);
  EXPECT_EQ(L(15), 255);
  Frames(126);  // frames 442-567 clear Z[125] .. Z[0]
  EXPECT_EQ(L(15), 0);
  EXPECT_EQ(fx.State().F, 1);
  Frames(1);
  EXPECT_EQ(fx.State().F, 2);
  EXPECT_EQ(fx.State().B, 12);
  // Frames 569-580 light grid rows 11 down to 0; row 2 (with LED 70) on frame 578, which then
  // ages 254 214 174 134 94 64 34 24 16 15 ... 0 on frame 602.
  Frames(10);
  EXPECT_EQ(L(70), 254);
  Frames(23);
  EXPECT_EQ(L(70), 1);
  EXPECT_EQ(fx.State().F, 2);
  Frames(1);
  EXPECT_EQ(fx.State().F, 3);
  // Grid rows 0 and 1 breathe three times through the curve.
  Frames(1);
  EXPECT_EQ(L(51), 0);
  Frames(64);
  EXPECT_EQ(L(51), 255);  // curve entry 64
  EXPECT_EQ(L(30), 255);
  Frames(383 - 64);
  EXPECT_EQ(fx.State().F, 4);
  EXPECT_EQ(L(51), 0);
  Frames(1);
  EXPECT_EQ(L(51), 255);  // 255 - L
  Frames(1);
  EXPECT_EQ(L(51), 0);
  Frames(8);
  EXPECT_EQ(fx.State().F, 5);
  Frames(1);
  EXPECT_EQ(fx.State().F, 6);
  Frames(1);
  EXPECT_EQ(L(51), 255);  // the ripple from LED 51
  Frames(20);
  EXPECT_EQ(fx.State().F, 0);
  EXPECT_EQ(fx.State().K, 126);
}

TEST_F(Effects, AudioBarsRiseAndSink) {
  Start(Settings(kModeAudio));
  std::array<uint32_t, kAudioBandCount> levels{};
  levels.fill(1000);  // half scale: 3 rows
  fx.FeedAudioLevels(levels);
  Frames(1);
  EXPECT_EQ(L(93), 255);  // column 10 rows 3-5
  EXPECT_EQ(L(72), 255);
  EXPECT_EQ(L(51), 0);
  levels.fill(0);
  fx.FeedAudioLevels(levels);
  Frames(1);
  EXPECT_EQ(L(72), 215);  // the bar sank to 2 rows: row 3 ages
  EXPECT_EQ(L(93), 255);
  Frames(1);
  EXPECT_EQ(L(93), 255);  // holds a frame
  Frames(1);
  EXPECT_EQ(L(93), 215);
  fx.OnAudioBeat();
  Frames(1);
  EXPECT_EQ(L(51), 215);  // a beat ripples from LED 51: lit, then aged outside the bar
}

// The audio mode's own colours: bars in the foreground colour, keys the sound leaves fade into
// the background, and a black background leaves them dark.
TEST_F(Effects, AudioBarsShowTheForegroundOverTheBackground) {
  Start(Settings(kModeAudio));
  fx.SetAudioColours({{0, 0, 255}, {0, 40, 0}, false});
  std::array<uint32_t, kAudioBandCount> levels{};
  levels.fill(1000);
  fx.FeedAudioLevels(levels);
  Frames(1);
  EXPECT_EQ(fx.Led(93), Lit({0, 0, 255}, 255));  // in the bar
  EXPECT_EQ(fx.Led(51), Lit({0, 40, 0}, 255));   // above it: background
  levels.fill(0);
  fx.FeedAudioLevels(levels);
  Frames(1);
  EXPECT_EQ(L(72), 215);                          // sinking: 215/255 of the way to the bar's colour
  EXPECT_EQ(fx.Led(72), Lit({0, 40 * 40 / 255, 255 * 215 / 255}, 255));

  fx.SetAudioColours({{0, 0, 255}, {0, 0, 0}, false});
  Frames(1);
  EXPECT_EQ(fx.Led(51), Lit({0, 0, 255}, 0));
  fx.SetAudioColours({{0, 0, 255}, {0, 0, 0}, true});
  Frames(1);
  const LedState wheel = fx.Led(93);
  EXPECT_NE((Rgb{wheel.red, wheel.green, wheel.blue}), (Rgb{0, 0, 255}));  // the colour wheel
}

// The shared frames have tests of their own; these check the modes that run them and that the
// engine keeps their counters from frame to frame.
TEST_F(Effects, PreviewFrames) {
  Start(Settings(kModeSteady, 2, 1, false, {1, 2, 3}));
  Frames(1);
  EXPECT_EQ(fx.Led(7), Lit({1, 2, 3}, 135));

  Start(Settings(kModeBreathing, 4, 1, true));
  Frames(64);
  EXPECT_EQ(fx.Led(7), Lit(kColourWheel[0], 254));  // curve 64 = 255, 255.255
  Frames(64);
  EXPECT_EQ(fx.State().shared.colourIndex, 16);  // the counter wrapped to 0
  Frames(128 * 11);
  EXPECT_EQ(fx.State().shared.colourIndex, 0);  // back after 12 wraps

  Start(Settings(kModeBreathingFour));
  fx.State().shared.colourIndex = 0;
  Frames(128);
  EXPECT_EQ(fx.Led(7), Lit({0, 255, 0}, 0));

  Start(Settings(kModeColourCycle, 4, 0));
  fx.State().shared.step = 0;
  Frames(1);
  EXPECT_EQ(fx.Led(7), Lit(kColourWheel[191], 255));

  Start(Settings(kModeOff));
  Frames(1);
  EXPECT_EQ(fx.Led(7), LedState{});
}

TEST_F(Effects, FlashingAtSpeedFourWaits1400Ms) {
  Start(Settings(kModeFlashing, 4, 1, true, kWhite, 0, 4));
  fx.State().shared.colourIndex = 0;
  fx.RunFrame(10000);
  EXPECT_EQ(fx.Led(3), Lit(kColourWheel[16], 255));
  fx.RunFrame(11399);
  EXPECT_EQ(fx.Led(3), Lit(kColourWheel[16], 255));
  fx.RunFrame(11400);
  EXPECT_EQ(fx.Led(3), LedState{});
  fx.RunFrame(12800);
  EXPECT_EQ(fx.Led(3), Lit({69, 255, 0}, 255));  // wheel 48 = (D[16], 255, 0)

  Start(Settings(kModeFlashingFour, 4, 1, false, kWhite, 0, 0));
  fx.State().shared.colourIndex = 0;
  fx.State().shared.blinkPhase = 0;
  fx.RunFrame(30000);
  EXPECT_EQ(fx.Led(3), Lit(kFourColours[1], 255));
  fx.RunFrame(30000 + 5599);  // speed 0: 28 x 200 ms
  EXPECT_EQ(fx.Led(3), Lit(kFourColours[1], 255));
}

TEST_F(Effects, NoticesGoThroughTheKeyPositionMap) {
  Start(Settings(kModeLightWhilePressed));
  std::array<uint8_t, 170> map;
  map.fill(kUnmappedKey);
  map[51] = 3;
  map[10] = 7;
  map[20] = 7;
  fx.SetKeyPositionMap(map);
  fx.OnDeviceNotice(3, kKeyPressed);    // position 51
  fx.OnDeviceNotice(7, kKeyPressed);    // the first of positions 10 and 20
  fx.OnDeviceNotice(9, kKeyPressed);    // no such key
  fx.OnDeviceNotice(255, kKeyPressed);  // the marker of absent keys, not a key
  Frames(1);
  EXPECT_EQ(fx.State().S[51], kKeyPressed);
  EXPECT_EQ(fx.State().S[10], kKeyPressed);
  EXPECT_EQ(fx.State().S[20], 0);
  EXPECT_EQ(std::count(fx.State().S.begin(), fx.State().S.end(), kKeyPressed), 2);
}

TEST_F(Effects, NoticesFromAnotherThreadAreAppliedAtTheNextFrame) {
  Start(Settings(kModeLightWhilePressed));
  std::thread reader([this] {
    for (int k = 0; k < 60; ++k) fx.OnDeviceNotice(static_cast<uint8_t>(k), kKeyPressed);
  });
  reader.join();
  Frames(1);
  for (int k = 0; k < 60; ++k) EXPECT_EQ(fx.State().S[k], kKeyPressed) << k;
  // More than a frame holds: the excess is dropped, nothing else is touched.
  for (int k = 0; k < 70; ++k) fx.OnDeviceNotice(static_cast<uint8_t>(100 + k % 70), kKeyReleased);
  Frames(1);
  EXPECT_EQ(fx.State().S[163], kKeyReleased);
  EXPECT_EQ(fx.State().S[164], 0);
}

TEST_F(Effects, LedCount) {
  CKeyboardEffects small(171);
  small.SetLed(170, {255, 255, 255}, 255);
  small.SetLed(171, {255, 255, 255}, 255);  // out of range: ignored
  EXPECT_EQ(small.Led(170), Lit(kWhite, 255));
  EXPECT_EQ(small.Led(171), LedState{});

  // A keyboard with fewer LEDs: writes past its count are dropped.
  CKeyboardEffects few(50);
  few.SetLightInfo(Settings(kModeColumnWave));
  few.RunFrame();
  EXPECT_EQ(few.LedCount(), 50);
  EXPECT_NE(few.Led(49).level, 0);
}

// Every mode, both directions, with and without colour, with keys pressed all along and modes
// switched without a reset in between: no level may exceed the brightness value, and (in the
// checked debug build) no walk may leave its table.
TEST(EffectSoak, EveryModeStaysWithinBrightness) {
  constexpr uint8_t kModes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                                19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 30, 37, 40, 41, 42, 43, 44};
  auto run = [](CKeyboardEffects& fx, int frames, uint32_t& clock, uint8_t& key) {
    for (int f = 0; f < frames; ++f) {
      if (f % 3 == 0) fx.OnDeviceNotice(key, kKeyPressed);
      if (f % 3 == 2) fx.OnDeviceNotice(key, kKeyReleased);
      if (f % 3 == 2) key = static_cast<uint8_t>((key * 7 + 11) % 170);
      if (f % 50 == 0) fx.OnAudioBeat();
      fx.RunFrame(clock += 16);
      for (int e = 0; e < fx.LedCount(); ++e) {
        ASSERT_LE(fx.Led(e).level, 195) << "mode " << int(fx.Settings().mode) << " LED " << e;
      }
    }
  };
  std::array<uint8_t, 170> map{};
  std::iota(map.begin(), map.end(), 0);
  std::array<uint32_t, kAudioBandCount> levels{};
  for (size_t i = 0; i < levels.size(); ++i) levels[i] = static_cast<uint32_t>(100 * i);
  uint32_t clock = 0;
  uint8_t key = 3;
  for (uint8_t mode : kModes) {
    for (uint8_t direction : {0, 1}) {
      for (bool colourful : {false, true}) {
        CKeyboardEffects fx(170);
        fx.SetKeyPositionMap(map);
        fx.FeedAudioLevels(levels);
        fx.SetLightInfo(Settings(mode, 3, direction, colourful, {200, 100, 50}, 2, 4));
        fx.ResetEffects();
        run(fx, 700, clock, key);
      }
    }
  }
  CKeyboardEffects carried(170);
  carried.SetKeyPositionMap(map);
  for (int round = 0; round < 2; ++round) {
    for (uint8_t mode : kModes) {
      carried.SetLightInfo(Settings(mode, 3, round, round == 0, {200, 100, 50}, 1, 1));
      run(carried, 120, clock, key);
    }
  }
}

}  // namespace
}  // namespace kalven::effects
