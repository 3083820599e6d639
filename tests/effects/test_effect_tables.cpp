// Spot values of the effect tables, read off the documented lists, and the shape rules every
// walk relies on (170 = no LED, pool indices inside the ring).
#include <gtest/gtest.h>

#include <set>

#include "lighting/effects/effect_tables.h"

namespace kalven::effects {
namespace {

// The wheel has 192 entries, indices 0-191, in six segments of 32; each segment holds one channel
// at 255, one at 0 and one stepping through the rising table U or the falling table D.
TEST(EffectTables, ColourWheelSegments) {
  // Segment k of 32: (255,U,0) (D,255,0) (0,255,U) (0,D,255) (U,0,255) (255,0,D).
  EXPECT_EQ(kColourWheel[0], (Rgb{255, 1, 0}));
  EXPECT_EQ(kColourWheel[2], (Rgb{255, 5, 0}));
  EXPECT_EQ(kColourWheel[25], (Rgb{255, 176, 0}));
  EXPECT_EQ(kColourWheel[31], (Rgb{255, 255, 0}));
  // This checks both sides of a segment join: entry 31 closes segment 0 with U[31] = 255, and
  // entry 32 opens segment 1 with D[0] = 248.
  EXPECT_EQ(kColourWheel[32], (Rgb{248, 255, 0}));
  EXPECT_EQ(kColourWheel[62], (Rgb{2, 255, 0}));
  EXPECT_EQ(kColourWheel[63], (Rgb{0, 255, 0}));
  EXPECT_EQ(kColourWheel[70], (Rgb{0, 255, 18}));   // 64 + 6: U[6] = 18
  EXPECT_EQ(kColourWheel[95], (Rgb{0, 255, 255}));
  EXPECT_EQ(kColourWheel[100], (Rgb{0, 194, 255}));  // 96 + 4: D[4] = 194
  // 128 = 4 * 32 opens segment 4 (U, 0, 255) with U[0] = 1, and 191 is D[31] = 0 in segment 5, so
  // the last entry is pure red.
  EXPECT_EQ(kColourWheel[128], (Rgb{1, 0, 255}));
  EXPECT_EQ(kColourWheel[174], (Rgb{255, 0, 85}));   // 160 + 14: D[14] = 85
  EXPECT_EQ(kColourWheel[191], (Rgb{255, 0, 0}));
}

TEST(EffectTables, FixedColoursBrightnessAndFlash) {
  EXPECT_EQ(kFourColours[0], (Rgb{0, 255, 180}));
  EXPECT_EQ(kFourColours[3], (Rgb{255, 0, 0}));
  // Brightness settings 0-4 select these levels; the engine tests rely on setting 1 giving 80 and
  // setting 2 giving 135.
  EXPECT_EQ(kBrightnessValues, (std::array<uint8_t, 5>{0, 80, 135, 195, 255}));
  // There is one period per speed 0-4, and it falls as speed rises; the engine tests time speed 0
  // as 28 x 200 ms.
  EXPECT_EQ(kFlashPeriods, (std::array<uint8_t, 5>{28, 23, 18, 13, 7}));
}

// The breathing curve's 128 entries mirror about the middle, so entry i equals entry 127 - i: 11
// and 116 both give 12, and 63 and 64 form a flat top of 255.
TEST(EffectTables, Curves) {
  EXPECT_EQ(kBreathingCurve[0], 0);
  EXPECT_EQ(kBreathingCurve[11], 12);
  EXPECT_EQ(kBreathingCurve[63], 255);
  EXPECT_EQ(kBreathingCurve[64], 255);
  EXPECT_EQ(kBreathingCurve[116], 12);
  EXPECT_EQ(kBreathingCurve[127], 0);

  // The wave curve's 96 entries mirror the same way: 0 and 95 are both 22, and the peak sits on 47
  // and 48.
  EXPECT_EQ(kWaveCurve[0], 22);
  EXPECT_EQ(kWaveCurve[20], 94);
  EXPECT_EQ(kWaveCurve[47], 255);
  EXPECT_EQ(kWaveCurve[48], 255);
  EXPECT_EQ(kWaveCurve[51], 234);
  EXPECT_EQ(kWaveCurve[95], 22);

  // The pulse curve rises to 255 at entry 24, tails off slowly after it, reaches 0 at 88 and stays
  // at 0 through 191.
  EXPECT_EQ(kPulseCurve[9], 84);
  EXPECT_EQ(kPulseCurve[24], 255);
  EXPECT_EQ(kPulseCurve[25], 248);
  EXPECT_EQ(kPulseCurve[86], 2);
  EXPECT_EQ(kPulseCurve[87], 1);
  EXPECT_EQ(kPulseCurve[88], 0);
  EXPECT_EQ(kPulseCurve[191], 0);

  // The swell curve's 112 entries mirror about 55.5, and both ends hold 8 rather than 0.
  EXPECT_EQ(kSwellCurve[0], 8);
  EXPECT_EQ(kSwellCurve[55], 255);
  EXPECT_EQ(kSwellCurve[56], 255);
  EXPECT_EQ(kSwellCurve[111], 8);

  // 255 - 13i for columns 0-19, then 4, 2, 0.
  EXPECT_EQ(kColumnFade[0], 255);
  EXPECT_EQ(kColumnFade[1], 242);
  // Column 19 gives 255 - 13 * 19 = 8; column 20 would give -5 by the same rule, so the last three
  // columns step 4, 2, 0 instead.
  EXPECT_EQ(kColumnFade[19], 8);
  EXPECT_EQ(kColumnFade[20], 4);
  EXPECT_EQ(kColumnFade[21], 2);
  EXPECT_EQ(kColumnFade[22], 0);
}

TEST(EffectTables, ColumnTable) {
  // Each column has six row slots; kNoLed fills a slot the column lacks, so column 0 has LEDs only
  // in its last two slots.
  EXPECT_EQ(kColumnTable[0], (std::array<uint8_t, 6>{170, 170, 170, 170, 84, 105}));
  EXPECT_EQ(kColumnTable[10], (std::array<uint8_t, 6>{7, 30, 51, 72, 93, 170}));
  EXPECT_EQ(kColumnTable[13], (std::array<uint8_t, 6>{10, 33, 54, 62, 100, 111}));
  EXPECT_EQ(kColumnTable[22], (std::array<uint8_t, 6>{170, 41, 170, 119, 118, 170}));
  // Every LED sits in one place only, so a lookup by LED finds one column and row.
  std::set<int> seen;
  // kNoLed cells are skipped so that only real LEDs enter the duplicate check; a repeated LED
  // makes insert return false in .second.
  for (const auto& column : kColumnTable) {
    for (uint8_t e : column) {
      if (e == kNoLed) continue;
      EXPECT_TRUE(seen.insert(e).second) << "LED " << int(e) << " twice";
    }
  }
}

TEST(EffectTables, RingSnakeStackGrid) {
  EXPECT_EQ(kRingOrder[0], 15);
  EXPECT_EQ(kRingOrder[25], 125);
  EXPECT_EQ(kRingOrder[58], 102);
  EXPECT_EQ(kRingOrder[88], 48);
  EXPECT_EQ(kRingOrder[101], 73);
  EXPECT_EQ(kRingOrder[106], 77);
  // This counts only real LEDs, because the ring table is padded with kNoLed up to kRingLength.
  int ringLeds = 0;
  for (int i = 0; i < kRingLength; ++i) ringLeds += kRingOrder[i] != kNoLed;
  EXPECT_EQ(ringLeds, 107);  // 112 listed, the last five of them none, then 14 more none
  // All of the padding sits at the tail, so indices from 107 up to kRingLength - 1 can be read but
  // light nothing.
  for (int i = 107; i < kRingLength; ++i) EXPECT_EQ(kRingOrder[i], kNoLed);

  // Gaps of kNoLed sit inside the snake order (66, 80, 110-125) as well as elsewhere, and the
  // order reaches at least index 170.
  EXPECT_EQ(kSnakeOrder[15], 15);
  EXPECT_EQ(kSnakeOrder[16], 17);
  EXPECT_EQ(kSnakeOrder[20], 41);
  EXPECT_EQ(kSnakeOrder[40], 21);
  EXPECT_EQ(kSnakeOrder[61], 119);
  EXPECT_EQ(kSnakeOrder[66], kNoLed);
  EXPECT_EQ(kSnakeOrder[79], 84);
  EXPECT_EQ(kSnakeOrder[80], kNoLed);
  EXPECT_EQ(kSnakeOrder[109], 105);
  EXPECT_EQ(kSnakeOrder[110], kNoLed);
  EXPECT_EQ(kSnakeOrder[125], kNoLed);
  // LED 0 appears at both 126 and 170; the uniqueness rule checked for the column table does not
  // hold for this walk.
  EXPECT_EQ(kSnakeOrder[126], 0);
  EXPECT_EQ(kSnakeOrder[170], 0);

  // Row 0: 15 down to 0 and five none; row 2 starts 119, 61; row 3 has 62 after 74; row 4
  // holds 100 between 95 and 94, and 102, 84 at its end.
  EXPECT_EQ(kStackOrder[0], 15);
  // Rows are 21 slots wide: row 1 starts at 21, row 2 at 42 and row 5 at 105, and from 118 on the
  // slots are kNoLed.
  EXPECT_EQ(kStackOrder[15], 0);
  EXPECT_EQ(kStackOrder[16], kNoLed);
  EXPECT_EQ(kStackOrder[21], 21);
  EXPECT_EQ(kStackOrder[41], 41);
  EXPECT_EQ(kStackOrder[42], 119);
  EXPECT_EQ(kStackOrder[43], 61);
  EXPECT_EQ(kStackOrder[62], 42);
  EXPECT_EQ(kStackOrder[75], 62);
  EXPECT_EQ(kStackOrder[79], 78);
  EXPECT_EQ(kStackOrder[80], kNoLed);
  EXPECT_EQ(kStackOrder[84], 118);
  EXPECT_EQ(kStackOrder[90], 100);
  EXPECT_EQ(kStackOrder[101], 102);
  EXPECT_EQ(kStackOrder[102], 84);
  EXPECT_EQ(kStackOrder[105], 105);
  EXPECT_EQ(kStackOrder[117], 117);
  EXPECT_EQ(kStackOrder[118], kNoLed);
  EXPECT_EQ(kStackOrder[125], kNoLed);

  // kGrid cells may hold kNoLed, and the index [11][3] shows that the first dimension reaches at
  // least 12.
  EXPECT_EQ(kGrid[0][0], 51);
  EXPECT_EQ(kGrid[0][1], kNoLed);
  EXPECT_EQ(kGrid[2][3], 70);
  EXPECT_EQ(kGrid[3][11], 62);
  EXPECT_EQ(kGrid[5][11], 125);
  EXPECT_EQ(kGrid[9][11], 102);
  EXPECT_EQ(kGrid[10][2], 105);
  EXPECT_EQ(kGrid[11][2], 41);
  EXPECT_EQ(kGrid[11][3], kNoLed);
}

TEST(EffectTables, RandomPool) {
  EXPECT_EQ(kRandomPool[0], 88);
  EXPECT_EQ(kRandomPool[2], 101);
  EXPECT_EQ(kRandomPool[24], 104);
  EXPECT_EQ(kRandomPool[51], 107);
  EXPECT_EQ(kRandomPool[103], 45);
  // Pool values are ring indices, not LED numbers; staying below 112 keeps them inside the ring,
  // though 107-111 land on kNoLed padding, as entry 51 = 107 does.
  for (uint8_t index : kRandomPool) EXPECT_LT(index, 112);
}

TEST(EffectTables, SweepAndBurstFrames) {
  EXPECT_EQ(kSweepFrames[0], SweepFrame(170, 25, 26, 50, 51));
  // SweepFrame fills its unused slots with kNoLed, and a frame's first entry may itself be kNoLed.
  EXPECT_EQ(kSweepFrames[0][5], kNoLed);
  EXPECT_EQ(kSweepFrames[11], SweepFrame(8, 51));
  EXPECT_EQ(kSweepFrames[24], SweepFrame(41, 40, 38, 52, 54, 53, 55, 39));
  EXPECT_EQ(kSweepFrames[49][0], 122);
  EXPECT_EQ(kSweepFrames[49][10], 51);
  EXPECT_EQ(kSweepFrames[49][11], kNoLed);
  EXPECT_EQ(kSweepFrames[51], SweepFrame(51, 21, 22, 23, 24, 48, 49, 50, 120));

  // Burst frames fill their unused slots with 255 rather than kNoLed.
  EXPECT_EQ(kBurstFrames[0], (std::array<uint8_t, 6>{0, 118, 255, 255, 255, 255}));
  EXPECT_EQ(kBurstFrames[8], (std::array<uint8_t, 6>{8, 125, 26, 95, 44, 77}));
  EXPECT_EQ(kBurstFrames[16], (std::array<uint8_t, 6>{71, 33, 71, 52, 52, 71}));
  EXPECT_EQ(kBurstFrames[19], (std::array<uint8_t, 6>{31, 94, 255, 255, 255, 255}));
  // Each spark pair names two LEDs, and an LED can recur across pairs: 72 appears in both pair 12
  // and pair 15.
  EXPECT_EQ(kSparkPairs[0], (std::array<uint8_t, 2>{30, 94}));
  EXPECT_EQ(kSparkPairs[12], (std::array<uint8_t, 2>{52, 72}));
  EXPECT_EQ(kSparkPairs[15], (std::array<uint8_t, 2>{72, 53}));
}

}  // namespace
}  // namespace kalven::effects
