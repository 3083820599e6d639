#pragma once
// The keyboard's LED geometry and the level curves its lighting effects walk. Every table is
// transcribed once here; LED number 170 marks a place with no LED and is skipped by every walk.
#include <array>
#include <cstddef>
#include <cstdint>

#include "keys/key_code.h"

namespace kalven::effects {

// The keyboard has one LED per key position, numbered like them; the first number past them
// marks a place with no LED.
inline constexpr uint8_t kNoLed = kKeyPositionCount;
inline constexpr int kColumnCount = 23;
inline constexpr int kRowCount = 6;
inline constexpr int kWheelSize = 192;

struct Rgb {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

namespace detail {

// A table whose tail the source states as "then X up to the end": the listed head, then fill.
template <size_t N, size_t M>
constexpr std::array<uint8_t, N> PadTo(const std::array<uint8_t, M>& head, uint8_t fill) {
  static_assert(M <= N);
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = i < M ? head[i] : fill;
  return out;
}

// Curves given as their rising half: the second half repeats it in reverse.
template <size_t M>
constexpr std::array<uint8_t, 2 * M> Mirrored(const std::array<uint8_t, M>& half) {
  std::array<uint8_t, 2 * M> out{};
  for (size_t i = 0; i < M; ++i) {
    out[i] = half[i];
    out[2 * M - 1 - i] = half[i];
  }
  return out;
}

// One frame of a frame table: the listed LEDs, the rest `fill`.
template <size_t N, uint8_t Fill, typename... T>
constexpr std::array<uint8_t, N> Frame(T... leds) {
  static_assert(sizeof...(T) <= N);
  std::array<uint8_t, N> out{};
  for (auto& v : out) v = Fill;
  size_t i = 0;
  ((out[i++] = static_cast<uint8_t>(leds)), ...);
  return out;
}

constexpr std::array<uint8_t, 32> kRampUp = {1,   3,   5,   7,   10,  14,  18,  22,
                                             26,  32,  38,  44,  50,  57,  65,  73,
                                             81,  89,  99,  109, 119, 129, 140, 152,
                                             164, 176, 188, 200, 213, 227, 241, 255};
constexpr std::array<uint8_t, 32> kRampDown = {248, 234, 220, 206, 194, 182, 170, 158,
                                               146, 134, 124, 114, 104, 94,  85,  77,
                                               69,  61,  53,  47,  41,  35,  29,  24,
                                               20,  16,  12,  8,   6,   4,   2,   0};

constexpr std::array<Rgb, kWheelSize> MakeWheel() {
  std::array<Rgb, kWheelSize> w{};
  for (int k = 0; k < 32; ++k) {
    const uint8_t u = kRampUp[k];
    const uint8_t d = kRampDown[k];
    w[k] = {255, u, 0};
    w[32 + k] = {d, 255, 0};
    w[64 + k] = {0, 255, u};
    w[96 + k] = {0, d, 255};
    w[128 + k] = {u, 0, 255};
    w[160 + k] = {255, 0, d};
  }
  return w;
}

constexpr std::array<uint8_t, 64> kBreathingHalf = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,  16,  18,  20,
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};

constexpr std::array<uint8_t, 48> kWaveHalf = {
    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};

constexpr std::array<uint8_t, 88> kPulseHead = {
    0,   4,   8,   14,  22,  33,  45,  61,  77,  84,  100, 110, 120, 130, 140, 150,
    158, 166, 175, 182, 191, 204, 220, 234, 255, 248, 241, 234, 227, 220, 213, 206,
    200, 194, 188, 182, 176, 170, 164, 158, 152, 146, 140, 134, 129, 124, 119, 114,
    109, 104, 99,  94,  89,  85,  81,  77,  73,  69,  65,  61,  57,  53,  49,  45,
    42,  39,  36,  33,  30,  27,  24,  22,  20,  18,  16,  14,  12,  10,  9,   8,
    7,   6,   5,   4,   3,   2,   2,   1};

constexpr std::array<uint8_t, 56> kSwellHalf = {
    8,   9,   10,  12,  14,  16,  18,  20,  22,  24,  27,  30,  33,  36,  39,  42,
    45,  49,  53,  57,  61,  65,  69,  73,  77,  81,  85,  89,  94,  99,  104, 109,
    114, 119, 124, 129, 134, 140, 146, 152, 158, 164, 170, 176, 182, 188, 194, 200,
    206, 213, 220, 227, 234, 241, 248, 255};

constexpr std::array<uint8_t, 107> kRingHead = {
    15,  14,  13,  12,  11,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0,
    21,  42,  63,  84,  105, 106, 107, 108, 109, 125, 110, 111, 112, 113, 114, 115,
    116, 117, 118, 119, 41,  40,  39,  38,  37,  36,  35,  34,  33,  32,  31,  30,
    29,  28,  27,  26,  25,  24,  23,  22,  43,  64,  102, 85,  86,  87,  88,  89,
    90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  78,  61,  60,  59,  58,  57,
    56,  55,  54,  53,  52,  51,  50,  49,  48,  47,  46,  45,  44,  65,  66,  67,
    68,  69,  70,  71,  72,  73,  74,  62,  75,  76,  77};

constexpr std::array<uint8_t, 110> kSnakeHead = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,
    17,  18,  19,  20,  41,  40,  39,  38,  37,  36,  35,  34,  33,  32,  31,  30,
    29,  28,  27,  26,  25,  24,  23,  22,  21,  42,  43,  44,  45,  46,  47,  48,
    49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  119, 78,  77,
    76,  75,  170, 74,  73,  72,  71,  70,  69,  68,  67,  66,  65,  64,  63,  84,
    170, 85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,
    118, 117, 116, 115, 114, 113, 112, 111, 110, 109, 108, 107, 106, 105};

constexpr std::array<uint8_t, 171> MakeSnake() {
  std::array<uint8_t, 171> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    out[i] = i < kSnakeHead.size() ? kSnakeHead[i] : (i <= 125 ? kNoLed : 0);
  }
  return out;
}

constexpr std::array<uint8_t, 23> MakeColumnFade() {
  std::array<uint8_t, 23> out{};
  for (int i = 0; i < 20; ++i) out[i] = static_cast<uint8_t>(255 - 13 * i);
  out[20] = 4;
  out[21] = 2;
  out[22] = 0;
  return out;
}

}  // namespace detail

// Colour wheel: six segments of 32 entries built from a rising and a falling ramp.
inline constexpr std::array<Rgb, kWheelSize> kColourWheel = detail::MakeWheel();

// The fixed colours that breathing and flashing through four colours step through.
inline constexpr std::array<Rgb, 4> kFourColours = {
    Rgb{0, 255, 180}, Rgb{0, 255, 0}, Rgb{255, 255, 255}, Rgb{255, 0, 0}};

// Level V of brightness levels 0-4.
inline constexpr std::array<uint8_t, 5> kBrightnessValues = {0, 80, 135, 195, 255};

// Flash half-periods for speed levels 0-4, in units of 200 ms.
inline constexpr std::array<uint8_t, 5> kFlashPeriods = {28, 23, 18, 13, 7};
inline constexpr uint32_t kFlashUnitMs = 200;

// Breathing curve: 0 up to 255 at entry 63, 255 at 64, back down to 0 at 127.
inline constexpr std::array<uint8_t, 128> kBreathingCurve = detail::Mirrored(detail::kBreathingHalf);

// W96, symmetric wave curve.
inline constexpr std::array<uint8_t, 96> kWaveCurve = detail::Mirrored(detail::kWaveHalf);

// W192, a sharp pulse followed by a long dark tail.
inline constexpr std::array<uint8_t, 192> kPulseCurve = detail::PadTo<192>(detail::kPulseHead, 0);

// W112, symmetric swell curve.
inline constexpr std::array<uint8_t, 112> kSwellCurve = detail::Mirrored(detail::kSwellHalf);

// F24: the fixed level of each column in the column fade.
inline constexpr std::array<uint8_t, kColumnCount> kColumnFade = detail::MakeColumnFade();

// T: the LED at column i (0 = leftmost) and row j (0 = top).
inline constexpr std::array<std::array<uint8_t, kRowCount>, kColumnCount> kColumnTable = {{
    {170, 170, 170, 170, 84, 105},  // 0
    {170, 21, 42, 63, 102, 106},    // 1
    {0, 22, 43, 64, 85, 107},       // 2
    {1, 23, 44, 65, 86, 170},       // 3
    {2, 24, 45, 66, 87, 170},       // 4
    {3, 25, 46, 67, 88, 170},       // 5
    {4, 26, 47, 68, 89, 108},       // 6
    {170, 27, 48, 69, 90, 170},     // 7
    {5, 28, 49, 70, 91, 170},       // 8
    {6, 29, 50, 71, 92, 109},       // 9
    {7, 30, 51, 72, 93, 170},       // 10
    {8, 31, 52, 73, 94, 110},       // 11
    {9, 32, 53, 74, 170, 170},      // 12
    {10, 33, 54, 62, 100, 111},     // 13
    {11, 34, 55, 75, 95, 170},      // 14
    {12, 170, 170, 170, 170, 112},  // 15
    {13, 35, 56, 170, 170, 113},    // 16
    {14, 36, 57, 170, 96, 114},     // 17
    {15, 37, 58, 170, 170, 115},    // 18
    {170, 38, 59, 76, 97, 116},     // 19
    {170, 39, 60, 77, 98, 170},     // 20
    {170, 40, 61, 78, 99, 117},     // 21
    {170, 41, 170, 119, 118, 170},  // 22
}};

// O: the ring walked by the ring effects, 126 positions (the listed 107 LEDs, then none).
inline constexpr int kRingLength = 126;
inline constexpr std::array<uint8_t, kRingLength> kRingOrder = detail::PadTo<kRingLength>(detail::kRingHead, kNoLed);

// N: the snake's path, 171 positions.
inline constexpr std::array<uint8_t, 171> kSnakeOrder = detail::MakeSnake();

// Z: the stacking order, six rows of 21 positions, top row first.
inline constexpr int kStackLength = 126;
inline constexpr std::array<uint8_t, kStackLength> kStackOrder = {
    15,  14,  13,  12,  11,  10,  9,   8,   7,   6,   5,   4,   3,   2,   1,   0,   170, 170, 170, 170, 170,
    21,  22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,
    119, 61,  60,  59,  58,  57,  56,  55,  54,  53,  52,  51,  50,  49,  48,  47,  46,  45,  44,  43,  42,
    63,  64,  65,  66,  67,  68,  69,  70,  71,  72,  73,  74,  62,  75,  76,  77,  78,  170, 170, 170, 170,
    118, 99,  98,  97,  96,  95,  100, 94,  93,  92,  91,  90,  89,  88,  87,  86,  85,  102, 84,  170, 170,
    105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 170, 170, 170, 170, 170, 170, 170, 170};

// G: 12 rows of 12, row 0 first.
inline constexpr int kGridRows = 12;
inline constexpr std::array<std::array<uint8_t, 12>, kGridRows> kGrid = {{
    {51, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170, 170},
    {30, 50, 71, 72, 52, 31, 170, 170, 170, 170, 170, 170},
    {8, 29, 49, 70, 91, 92, 93, 73, 53, 32, 170, 170},
    {7, 28, 48, 69, 90, 109, 94, 74, 54, 33, 9, 62},
    {6, 27, 47, 68, 89, 110, 95, 75, 55, 34, 10, 11},
    {5, 26, 46, 67, 88, 108, 111, 112, 56, 35, 12, 125},
    {4, 25, 45, 66, 87, 113, 96, 57, 36, 13, 170, 170},
    {3, 24, 44, 65, 86, 114, 115, 58, 37, 15, 14, 170},
    {2, 23, 43, 64, 85, 107, 97, 76, 59, 38, 170, 170},
    {1, 22, 42, 63, 84, 106, 116, 98, 77, 60, 39, 102},
    {0, 21, 105, 117, 99, 78, 61, 40, 170, 170, 170, 170},
    {118, 119, 41, 170, 170, 170, 170, 170, 170, 170, 170, 170},
}};

// Indices into the ring order from which the sparkle draws its LEDs.
inline constexpr std::array<uint8_t, 104> kRandomPool = {
    88,  24, 101, 57, 16,  69, 35, 34, 36, 51,  78, 18,  12, 66, 97, 9,  33, 41, 55, 52, 48,
    95,  77, 70,  104, 10, 23, 39, 3,  102, 17, 65, 22,  105, 31, 4,  85, 76, 15, 60, 54, 21,
    106, 83, 94,  6,  61,  49, 20, 5,  14,  107, 68, 98, 71,  27, 81, 1,  0,  87, 46, 75, 37,
    73,  32, 79,  8,  29,  72, 56, 44, 99,  13,  47, 42, 93, 108, 91, 80, 86, 89, 43, 28, 58,
    59,  109, 38, 53, 2,  62, 64, 90, 96, 74,  110, 92, 40, 25, 26, 7,  30, 50, 84, 45};

// The sweep: 52 frames of up to 12 LEDs.
inline constexpr int kSweepFrameCount = 52;
template <typename... T>
constexpr std::array<uint8_t, 12> SweepFrame(T... leds) {
  return detail::Frame<12, kNoLed>(leds...);
}
inline constexpr std::array<std::array<uint8_t, 12>, kSweepFrameCount> kSweepFrames = {
    SweepFrame(170, 25, 26, 50, 51),
    SweepFrame(0, 26, 27, 50, 51),
    SweepFrame(170, 27, 28, 170, 50, 51),
    SweepFrame(1, 27, 50, 51),
    SweepFrame(2, 27, 50, 51),
    SweepFrame(3, 28, 51),
    SweepFrame(4, 29, 51),
    SweepFrame(170, 29, 51),
    SweepFrame(5, 29, 51),
    SweepFrame(6, 30, 51),
    SweepFrame(7, 30, 51),
    SweepFrame(8, 51),
    SweepFrame(31, 52),
    SweepFrame(9, 32, 52),
    SweepFrame(10, 32, 52),
    SweepFrame(11, 33, 52),
    SweepFrame(12, 34, 53, 52),
    SweepFrame(13, 34, 53, 52),
    SweepFrame(14, 34, 53, 52),
    SweepFrame(15, 35, 52),
    SweepFrame(170, 36, 52),
    SweepFrame(170, 37, 52),
    SweepFrame(170, 38, 52),
    SweepFrame(170, 39, 52),
    SweepFrame(41, 40, 38, 52, 54, 53, 55, 39),
    SweepFrame(119, 61, 60, 59, 58, 57, 56, 62, 54, 53, 52),
    SweepFrame(52, 53, 76, 78, 77, 54, 55),
    SweepFrame(73, 74, 75, 97, 98, 99, 118),
    SweepFrame(73, 74, 96, 117, 116),
    SweepFrame(73, 95, 96, 75, 116, 117),
    SweepFrame(73, 74, 95, 115, 116),
    SweepFrame(73, 95, 115, 114),
    SweepFrame(73, 95, 114, 113),
    SweepFrame(73, 95, 113),
    SweepFrame(73, 95, 112),
    SweepFrame(73, 94, 111),
    SweepFrame(73, 94, 125, 110),
    SweepFrame(73, 93, 109),
    SweepFrame(72, 92, 108),
    SweepFrame(72, 92, 108),
    SweepFrame(108, 91, 72),
    SweepFrame(108, 90, 91, 72),
    SweepFrame(108, 90, 71, 72),
    SweepFrame(108, 89, 90, 71, 72),
    SweepFrame(107, 88, 89, 71, 72),
    SweepFrame(106, 107, 87, 88, 89, 70, 71, 72),
    SweepFrame(170, 105, 106, 87, 88, 70, 72),
    SweepFrame(124, 105, 86, 87, 88, 70, 71, 72),
    SweepFrame(123, 84, 85, 69, 70, 71, 72, 86, 102),
    SweepFrame(122, 63, 64, 65, 68, 170, 170, 66, 67, 50, 51),
    SweepFrame(121, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51),
    SweepFrame(51, 21, 22, 23, 24, 48, 49, 50, 120),
};

// The burst: 20 frames of up to 6 LEDs, 255 meaning none.
inline constexpr int kBurstFrameCount = 20;
inline constexpr uint8_t kBurstNone = 255;
template <typename... T>
constexpr std::array<uint8_t, 6> BurstFrame(T... leds) {
  return detail::Frame<6, kBurstNone>(leds...);
}
inline constexpr std::array<std::array<uint8_t, 6>, kBurstFrameCount> kBurstFrames = {
    BurstFrame(0, 118),
    BurstFrame(1, 117),
    BurstFrame(2, 116),
    BurstFrame(3, 115, 21, 118),
    BurstFrame(4, 114, 22, 99),
    BurstFrame(5, 113, 23, 98),
    BurstFrame(6, 112, 24, 97, 42, 119),
    BurstFrame(7, 111, 25, 96, 43, 78),
    BurstFrame(8, 125, 26, 95, 44, 77),
    BurstFrame(9, 109, 27, 94, 45, 76),
    BurstFrame(33, 92, 28, 93, 46),
    BurstFrame(54, 71, 29, 92, 47, 75),
    BurstFrame(74, 50, 30, 71, 48, 62),
    BurstFrame(94, 30, 31, 50, 49, 74),
    BurstFrame(93, 31, 52, 30, 50, 73),
    BurstFrame(92, 32, 72, 31, 51, 72),
    BurstFrame(71, 33, 71, 52, 52, 71),
    BurstFrame(50, 54, 50, 72, 53),
    BurstFrame(30, 74),
    BurstFrame(31, 94),
};

// The sixteen spark pairs lit after the burst.
inline constexpr std::array<std::array<uint8_t, 2>, 16> kSparkPairs = {{
    {30, 94}, {31, 93}, {32, 92}, {33, 71}, {54, 50}, {74, 30}, {94, 31}, {93, 32},
    {92, 33}, {71, 54}, {50, 74}, {51, 73}, {52, 72}, {53, 51}, {73, 52}, {72, 53},
}};

}  // namespace kalven::effects
