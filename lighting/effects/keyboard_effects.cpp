/*
 * Renders keyboard lighting effects one frame at a time into a per-LED buffer of colour and level.
 * Key notices, audio beats and audio levels arrive on other threads and are only queued under
 * inputLock_; RunFrame drains that queue first and then runs the one effect chosen by
 * settings_.mode. Most key effects share state_: per-key level L and hue H, plus four per-column
 * row masks U1 to U4 that RippleSeed marks, RippleLight or RippleDark draw, and RippleSpread or
 * RippleSlide move. Each frame they then decay levels through ReactKey and ReactLevel before Write
 * clips to the buffer. FramePacer decides from elapsed ticks when the next frame is due.
 */
#include "lighting/effects/keyboard_effects.h"

#include <algorithm>
#include <atomic>
#include <random>

namespace kalven::effects {
namespace {

// Multiplies two 0-255 levels and drops the low byte, so 255 acts as just under one: Scale(255,
// 255) is 254 and Scale(200, 128) is 100.
constexpr uint8_t Scale(uint8_t x, uint8_t y) { return static_cast<uint8_t>((x * y) >> 8); }

// Keeps the low 8 bits, so results below 0 or above 255 wrap, e.g. U8(-2) is 254.
constexpr uint8_t U8(int v) { return static_cast<uint8_t>(v); }

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kGridColour{255, 255, 0};

// Where the burst's ripple starts, and the LEDs whose darkness ends its phases.
constexpr int kBurstRippleLed = 52;
constexpr int kBurstSparkWatchLed = 72;
constexpr int kBurstRippleWatchLed = 124;
constexpr int kStackRippleLed = 51;
constexpr int kStackWatchLed = 70;
constexpr int kAudioBeatLed = 51;

// Ripple rows use bit j for row j; rows 6 and 7 are carried but never lit.
constexpr uint8_t kRowBit0 = 0x01;
constexpr uint8_t kRowBit6 = 0x40;

// True once every column's four masks are zero, which is how the self-seeding modes and the burst
// tell that a ripple has run out.
bool RippleEmpty(const EffectState& s) {
  for (int i = 0; i < kColumnCount; ++i) {
    if (s.U1[i] | s.U2[i] | s.U3[i] | s.U4[i]) return false;
  }
  return true;
}

uint8_t RippleColumn(const EffectState& s, int i) {
  return static_cast<uint8_t>(s.U1[i] | s.U2[i] | s.U3[i] | s.U4[i]);
}

// Linear search returning the first cell holding the LED; indices outside 0 to kNoLed-1 are
// rejected first, so the kNoLed padding value can never match.
bool FindInColumnTable(int led, int& column, int& row) {
  if (led < 0 || led >= kNoLed) return false;
  for (int i = 0; i < kColumnCount; ++i) {
    for (int j = 0; j < kRowCount; ++j) {
      if (kColumnTable[i][j] == led) {
        column = i;
        row = j;
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// Per-frame level change for one key. For the dark ripple, keys at 0 stay dark, dimmer keys climb
// back quickly (20 becomes 36, 100 becomes 170) and keys at 128 or more lose 1. Otherwise the
// level decays in bands: from 255 it goes 215, 175, 135, 95, 65, 35, then drops 15 for event 0 or
// 10 for other events, then 8 while at least 17, then 1 per frame down to 0.
uint8_t ReactLevel(uint8_t l, uint8_t event) {
  if (event == kModeDarkRipple) {
    if (l == 0) return 0;
    if (l < 32) return U8(l + 16);
    if (l < 64) return U8(l + 40);
    if (l < 128) return U8(l + 70);
    return U8(l - 1);
  }
  if (l >= 128) return U8(l - 40);
  if (l >= 64) return U8(l - 30);
  if (l >= 32) return U8(l - (event == 0 ? 15 : 10));
  if (l >= 17) return U8(l - 8);
  if (l >= 1) return U8(l - 1);
  return 0;
}

// Number of counted ticks between frames. With speed clamped to 0-4, ordinary modes wait 5 ticks
// at speed 0 down to 1 at speed 4, and the audio mode waits 2 whatever the speed. An interval of 0
// makes every call report a frame.
int FrameInterval(int mode, int speed) {
  const int s = std::clamp(speed, 0, 4);
  if (mode == kModeAudio) return 2;
  // Rows 31-35 of the keyboard's interval table: software-driven modes.
  if (mode >= 31 && mode <= 35) return s == 0 ? 1 : 0;
  return 5 - s;
}

// Counts a tick only when more than 1 ms has passed since the last counted one, so closer calls
// add nothing. The unsigned subtraction still works across a wrap of the millisecond clock. The
// first call only records the time, and the count restarts at zero each time a frame is reported.
bool FramePacer::Due(uint32_t tickMs, int mode, int speed) {
  if (!started_) {
    started_ = true;
    lastTickMs_ = tickMs;
  } else if (tickMs - lastTickMs_ > 1) {
    ++count_;
    lastTickMs_ = tickMs;
  }
  if (count_ >= FrameInterval(mode, speed)) {
    count_ = 0;
    return true;
  }
  return false;
}

// The elapsed ticks are capped at the interval (at least 1), so a long stall yields one frame
// instead of a backlog. For example, with interval 3, count 1 and 10 ticks, it adds 3, reaches 4,
// returns true and resets to 0.
bool FramePacer::Advance(uint32_t ticks, int mode, int speed) {
  const int interval = FrameInterval(mode, speed);
  // As with Due, the first round only starts the count.
  if (!started_) {
    started_ = true;
    ticks = 0;
  }
  count_ += static_cast<int>(std::min<uint32_t>(ticks, static_cast<uint32_t>(std::max(interval, 1))));
  if (count_ >= interval) {
    count_ = 0;
    return true;
  }
  return false;
}

// Never less than 1, so a caller sleeping on it always waits, even for an interval of 0.
uint32_t FramePacer::TicksToNext(int mode, int speed) const {
  const int left = FrameInterval(mode, speed) - count_;
  return static_cast<uint32_t>(std::max(left, 1));
}

// Linear congruential generator shared by all callers and seeded once from std::random_device. On
// failure the compare-exchange reloads current, so a racing caller recomputes from the newest
// state. The result is bits 16 to 30, giving 0 to 32767.
uint32_t EffectRandom() {
  static std::atomic<uint32_t> state{std::random_device{}()};
  uint32_t current = state.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = current * 1103515245u + 12345u;
  } while (!state.compare_exchange_weak(current, next, std::memory_order_relaxed));
  return (next >> 16) & 0x7FFF;
}

// No key is mapped until SetKeyPositionMap, so notices light nothing before then. The fall
// counters start at 1, as in ResetEffects, so a bar above its target sinks on the very next frame.
CKeyboardEffects::CKeyboardEffects(int ledCount) : random_(EffectRandom) {
  keyMap_.fill(kUnmappedKey);
  SetLedCount(ledCount);
  state_.audio[3].fill(1);
}

void CKeyboardEffects::SetLedCount(int ledCount) {
  // A negative count gives an empty buffer.
  leds_.assign(static_cast<size_t>(std::max(ledCount, 0)), LedState{});
}

// Entry n is the key value reported for LED position n. Positions past the end of the map stay
// unmapped, and extra entries are ignored.
void CKeyboardEffects::SetKeyPositionMap(std::span<const uint8_t> map) {
  keyMap_.fill(kUnmappedKey);
  std::copy_n(map.begin(), std::min(map.size(), keyMap_.size()), keyMap_.begin());
}

// An empty function restores the default generator, so random_ is never left empty.
void CKeyboardEffects::SetRandomSource(std::function<uint32_t()> source) {
  random_ = source ? std::move(source) : std::function<uint32_t()>(EffectRandom);
}

uint32_t CKeyboardEffects::Random() { return random_(); }

void CKeyboardEffects::ResetEffects() {
  // Clears the counters, per-key state, ripple masks and audio bars, so a mode change does not
  // carry old levels or fronts into the new effect.
  state_.A = 0;
  state_.D = 0;
  state_.H.fill(0);
  state_.S.fill(0);
  // The dark modes show an untouched key at full and dim it on input, so they start fully lit.
  const bool lit = settings_.mode == kModeDarkWhilePressed || settings_.mode == kModeDarkRipple;
  state_.L.fill(lit ? 255 : 0);
  state_.U1.fill(0);
  state_.U2.fill(0);
  state_.U3.fill(0);
  state_.U4.fill(0);
  state_.audio[0].fill(0);
  state_.audio[1].fill(0);
  state_.audio[2].fill(0);
  state_.audio[3].fill(1);
  // The stacking sequence starts from its first phase whenever its mode is entered.
  state_.F = 0;
  state_.K = 126;
  state_.B = 0;
}

// Out-of-range indices give a default LedState instead of failing.
LedState CKeyboardEffects::Led(int index) const {
  if (index < 0 || index >= LedCount()) return {};
  return leds_[index];
}

void CKeyboardEffects::SetLed(int index, Rgb colour, uint8_t level) { Write(index, colour, level); }

uint8_t CKeyboardEffects::V() const { return BrightnessValue(settings_); }

Rgb CKeyboardEffects::HueColour(uint8_t hue) const {
  // Hues past the wheel (the sweep lets them climb to 255) show as off.
  return hue < kWheelSize ? kColourWheel[hue] : kBlack;
}

void CKeyboardEffects::Write(int led, Rgb colour, uint8_t level) {
  // Indices outside the buffer are dropped silently, which lets effects loop over fixed key ranges
  // whatever the buffer size.
  if (led < 0 || led >= LedCount()) return;
  leds_[led] = {colour.r, colour.g, colour.b, level};
}

// ---- Input from other threads ----

void CKeyboardEffects::OnDeviceNotice(uint8_t value, uint8_t state) {
  // The notice is only queued here; it takes effect on the frame thread in DrainInput.
  std::lock_guard lock(inputLock_);
  // A burst longer than a frame can hold is dropped rather than stalling the reader.
  if (noticeCount_ < kNoticeCapacity) notices_[noticeCount_++] = {value, state, false};
}

void CKeyboardEffects::OnAudioBeat() {
  std::lock_guard lock(inputLock_);
  // Beats share the key notice queue, so they keep their order relative to key events.
  if (noticeCount_ < kNoticeCapacity) notices_[noticeCount_++] = {0, 0, true};
}

void CKeyboardEffects::FeedAudioLevels(std::span<const uint32_t> levels) {
  std::lock_guard lock(inputLock_);
  // Only the newest set is kept; bands not covered by levels read as zero.
  pendingAudio_.fill(0);
  std::copy_n(levels.begin(), std::min(levels.size(), pendingAudio_.size()), pendingAudio_.begin());
  audioPending_ = true;
}

void CKeyboardEffects::DrainInput() {
  // The queue is copied out under the lock and processed after releasing it, so input threads are
  // not held while notices change effect state.
  std::array<Notice, kNoticeCapacity> notices;
  size_t count = 0;
  {
    std::lock_guard lock(inputLock_);
    count = noticeCount_;
    std::copy_n(notices_.begin(), count, notices.begin());
    noticeCount_ = 0;
    if (audioPending_) {
      // Levels are replaced only when new ones arrived; otherwise the previous set stays in use.
      audioLevels_ = pendingAudio_;
      audioPending_ = false;
    }
  }
  for (size_t i = 0; i < count; ++i) {
    if (notices[i].beat) {
      // A beat seeds a ripple at a fixed LED whatever the mode; it only shows in modes that draw
      // the masks.
      RippleSeed(kAudioBeatLed);
    } else {
      ApplyNotice(notices[i].value, notices[i].state);
    }
  }
}

void CKeyboardEffects::ApplyNotice(uint8_t value, uint8_t state) {
  // 255 marks positions without a key; a report of key 255 must not light them.
  if (value == kUnmappedKey) return;
  // The LED is the first position whose map entry equals the key, so a duplicated value reaches
  // only the lowest such position.
  const auto it = std::find(keyMap_.begin(), keyMap_.end(), value);
  if (it == keyMap_.end()) return;
  const int led = static_cast<int>(it - keyMap_.begin());
  switch (settings_.mode) {
    case kModeRipple:
    case kModeDarkRipple:
    case kModeLineRipple:
      if (state == kKeyPressed) RippleSeed(led);
      break;
    case kModeLightWhilePressed:
      // The held state drives WhilePressed; the key jumps to full and gets a random wheel hue.
      state_.S[led] = state;
      state_.L[led] = 255;
      state_.H[led] = U8(Random() % kWheelSize);
      break;
    case kModeDarkWhilePressed:
      state_.S[led] = state;
      state_.L[led] = 0;
      state_.H[led] = U8(Random() % kWheelSize);
      break;
    case kModeNeighbourhood:
      Neighbourhood(led, state);
      break;
    default:
      break;
  }
}

// Applies a key event to the key and up to six neighbours: rows j-1 and j+1 of its own column,
// column i-1 at rows j and j+1, and column i+1 at rows j and j-1. Cells off the table or holding
// kNoLed are skipped. A release drops each level by 30 at once, floored at 0, before WhilePressed
// fades it further. States other than pressed and released change nothing.
void CKeyboardEffects::Neighbourhood(int led, uint8_t state) {
  int i = 0;
  int j = 0;
  if (!FindInColumnTable(led, i, j)) return;
  const int around[7][2] = {{i, j},     {i, j - 1},     {i, j + 1},    {i - 1, j},
                            {i - 1, j + 1}, {i + 1, j}, {i + 1, j - 1}};
  for (const auto& at : around) {
    const int c = at[0];
    const int r = at[1];
    if (c < 0 || c >= kColumnCount || r < 0 || r >= kRowCount) continue;
    const int e = kColumnTable[c][r];
    if (e == kNoLed) continue;
    if (state == kKeyPressed) {
      state_.S[e] = kKeyPressed;
      state_.L[e] = 255;
    } else if (state == kKeyReleased) {
      state_.S[e] = kKeyReleased;
      state_.L[e] = state_.L[e] > 30 ? U8(state_.L[e] - 30) : 0;
    }
  }
}

// ---- Shared operations ----

void CKeyboardEffects::ReactKey(int led, uint8_t event) {
  // Positions outside the key range are ignored, so callers may pass any LED index.
  if (led < 0 || led >= kKeyPositionCount) return;
  state_.L[led] = ReactLevel(state_.L[led], event);
}

// Marks the key's row in its column in all four masks, so fronts leave the key in four directions
// at once. Keys missing from the column table start nothing.
void CKeyboardEffects::RippleSeed(int led) {
  int i = 0;
  int j = 0;
  if (!FindInColumnTable(led, i, j)) return;
  const uint8_t bit = U8(1 << j);
  state_.U1[i] |= bit;
  state_.U2[i] |= bit;
  state_.U3[i] |= bit;
  state_.U4[i] |= bit;
}

// Keys whose row bit is set go to full, and the others are left to their decay. In colourful modes
// the running hue A advances once per lit key, so keys lit in one frame get successive wheel
// colours.
void CKeyboardEffects::RippleLight() {
  for (int i = 0; i < kColumnCount; ++i) {
    const uint8_t rows = RippleColumn(state_, i);
    for (int j = 0; j < kRowCount; ++j) {
      const int e = kColumnTable[i][j];
      if (!((rows >> j) & 1) || e == kNoLed) continue;
      state_.L[e] = 255;
      if (Colourful()) {
        state_.A = Step(settings_.direction, kWheelSize, state_.A, 1);
        state_.H[e] = state_.A;
      }
    }
  }
}

// Every key in the table is rewritten each frame: 0 where a front passes, full elsewhere. In
// colourful modes the hue steps for every key, not only the dark ones.
void CKeyboardEffects::RippleDark() {
  for (int i = 0; i < kColumnCount; ++i) {
    const uint8_t rows = RippleColumn(state_, i);
    for (int j = 0; j < kRowCount; ++j) {
      const int e = kColumnTable[i][j];
      if (e == kNoLed) continue;
      state_.L[e] = ((rows >> j) & 1) ? 0 : 255;
      if (Colourful()) {
        state_.A = Step(settings_.direction, kWheelSize, state_.A, 1);
        state_.H[e] = state_.A;
      }
    }
  }
}

// Moves every front one step. A column's own bits shift one row while the neighbouring column's
// previous bits are copied in unshifted. For U1, a seed at column c, row j becomes row j-1 in
// column c and row j in column c-1, forming a diagonal front. Bits shifted past row 0 or row 7
// fall off, which is how the masks eventually empty.
void CKeyboardEffects::RippleSpread() {
  auto& s = state_;
  // U1 and U4 travel towards column 0, rising and sinking a row per frame.
  for (int i = 0; i < kColumnCount; ++i) {
    // Column i+1 has not been updated yet in this ascending pass, so these are its previous-frame
    // bits.
    const uint8_t right1 = i + 1 < kColumnCount ? s.U1[i + 1] : 0;
    const uint8_t right4 = i + 1 < kColumnCount ? s.U4[i + 1] : 0;
    s.U1[i] = U8((s.U1[i] >> 1) | right1);
    s.U4[i] = U8((s.U4[i] << 1) | right4);
  }
  // U2 and U3 travel towards column 22 the same way.
  const int last = kColumnCount - 1;
  // The descending pass shifts column i+1 before ORing in column i's old bits, so here too the
  // neighbour's bits arrive unshifted.
  s.U2[last] = U8(s.U2[last] >> 1);
  s.U3[last] = U8(s.U3[last] << 1);
  for (int i = last - 1; i >= 0; --i) {
    s.U2[i + 1] |= s.U2[i];
    s.U2[i] = U8(s.U2[i] >> 1);
    s.U3[i + 1] |= s.U3[i];
    s.U3[i] = U8(s.U3[i] << 1);
  }
}

// U1 and U3 are dropped, while U4 slides one column towards 0 and U2 one column towards the last,
// both without changing row. A press therefore sends two fronts out along its own row, and the end
// columns shift in zero.
void CKeyboardEffects::RippleSlide() {
  auto& s = state_;
  s.U1.fill(0);
  s.U3.fill(0);
  const int last = kColumnCount - 1;
  for (int i = 0; i < last; ++i) s.U4[i] = s.U4[i + 1];
  s.U4[last] = 0;
  for (int i = last; i > 0; --i) s.U2[i] = s.U2[i - 1];
  s.U2[0] = 0;
}

// ---- Frames ----

void CKeyboardEffects::RunFrame(uint32_t nowMs) {
  // Input is drained first so notices that arrived since the last frame show in this one; unknown
  // modes fall back to steady rendering.
  DrainInput();
  switch (settings_.mode) {
    case kModeColumnWave: ColumnWave(); break;
    case kModeColumnRainbow: ColumnRainbow(); break;
    case kModeGridWave: GridWave(); break;
    case kModeRingWave: RingWave(); break;
    case kModeSteady: RenderSteady(settings_, leds_); break;
    case kModeBreathing: RenderBreathing(state_.shared, settings_, false, leds_); break;
    case kModeColumnFade: ColumnFade(); break;
    case kModeRipple: Ripple(kModeRipple, false); break;
    case kModeDarkRipple: Ripple(kModeDarkRipple, true); break;
    case kModeLightWhilePressed:
    case kModeNeighbourhood: WhilePressed(false); break;
    case kModeDarkWhilePressed: WhilePressed(true); break;
    case kModeLineRipple: LineRipple(); break;
    case kModeRowWave: RowWave(); break;
    case kModeSparkle: Sparkle(); break;
    case kModeSwell: Swell(); break;
    case kModeTwinkle: Twinkle(false); break;
    case kModeFastTwinkle: Twinkle(true); break;
    case kModeAutoRipple: AutoRipple(); break;
    case kModeStacking: Stacking(); break;
    case kModeCustomLayer: CustomLayer(); break;
    case kModeFlashing: RenderFlashing(state_.shared, settings_, nowMs, false, leds_); break;
    case kModeSweep: Sweep(); break;
    case kModeSnake: Snake(); break;
    case kModeBreathingFour: RenderBreathing(state_.shared, settings_, true, leds_); break;
    case kModeFlashingFour: RenderFlashing(state_.shared, settings_, nowMs, true, leds_); break;
    case kModeOff: RenderOff(leds_); break;
    case kModeSoftwareColour: FillLeds(leds_, softwareColour_, V()); break;
    case kModeAudio: Audio(); break;
    case kModeColourCycle: RenderColourCycle(state_.shared, settings_, leds_); break;
    case kModePerKeyRainbow: PerKeyRainbow(); break;
    case kModeBurst: Burst(); break;
    case kModeBouncingRipple: BouncingRipple(); break;
    case kModePresetHue: PresetHue(); break;
    default: RenderSteady(settings_, leds_); break;
  }
}

// In colourful mode each column takes one colour, 7 wheel entries on from the previous column;
// with A at 0, column 3 uses entry 22. Otherwise the user colour is kept, and the level follows
// the 96-entry wave curve with the same 7-step offset.
void CKeyboardEffects::ColumnWave() {
  auto& A = state_.A;
  A = Step(settings_.direction, Colourful() ? kWheelSize : 96, A, 1);
  for (int i = 0; i < kColumnCount; ++i) {
    Rgb colour = UserColour();
    uint8_t level = V();
    if (Colourful()) {
      colour = kColourWheel[(A + 1 + 7 * i) % kWheelSize];
    } else {
      level = Scale(V(), kWaveCurve[(A + 1 + 7 * i) % 96]);
    }
    for (int j = 0; j < kRowCount; ++j) {
      if (kColumnTable[i][j] != kNoLed) Write(kColumnTable[i][j], colour, level);
    }
  }
}

// Same scheme across rows: 24 wheel entries per row when colourful, 11 curve entries per row
// otherwise.
void CKeyboardEffects::RowWave() {
  auto& A = state_.A;
  A = Step(settings_.direction, Colourful() ? kWheelSize : 96, A, 1);
  for (int j = 0; j < kRowCount; ++j) {
    Rgb colour = UserColour();
    uint8_t level = V();
    if (Colourful()) {
      colour = kColourWheel[(A + 1 + 24 * j) % kWheelSize];
    } else {
      level = Scale(V(), kWaveCurve[(A + 1 + 11 * j) % 96]);
    }
    for (int i = 0; i < kColumnCount; ++i) {
      if (kColumnTable[i][j] != kNoLed) Write(kColumnTable[i][j], colour, level);
    }
  }
}

// The colour offset is only 2 wheel entries per column, while the pulse curve offset is 25.
void CKeyboardEffects::ColumnRainbow() {
  auto& A = state_.A;
  A = Step(settings_.direction, Colourful() ? kWheelSize : 96, A, 1);
  for (int i = 0; i < kColumnCount; ++i) {
    Rgb colour = UserColour();
    uint8_t level = V();
    if (Colourful()) {
      colour = kColourWheel[(A + 2 * i) % kWheelSize];
    } else {
      level = Scale(V(), kPulseCurve[(A + 25 * i) % 96]);
    }
    for (int j = 0; j < kRowCount; ++j) {
      if (kColumnTable[i][j] != kNoLed) Write(kColumnTable[i][j], colour, level);
    }
  }
}

// n counts only real LEDs, so skipped padding leaves no gap in the 5-entry offset.
void CKeyboardEffects::RingWave() {
  auto& A = state_.A;
  A = Step(settings_.direction, Colourful() ? kWheelSize : 96, A, 1);
  int n = 0;
  for (uint8_t e : kRingOrder) {
    if (e == kNoLed) continue;
    if (Colourful()) {
      Write(e, kColourWheel[(A + 5 * n) % kWheelSize], V());
    } else {
      Write(e, UserColour(), Scale(V(), kWaveCurve[(A + 5 * n) % 96]));
    }
    ++n;
  }
}

// B moves two curve entries per frame within 0-95. Forward, 94 becomes 96 and wraps to 0.
// Backward, 0 or 1 wraps below zero to 254 or 255, which the check turns into 95. Each grid row
// runs 11 entries behind the previous one.
void CKeyboardEffects::GridWave() {
  auto& B = state_.B;
  const bool forward = settings_.direction != 0;
  B = U8(forward ? B + 2 : B - 2);
  if (B >= 96) B = forward ? 0 : 95;
  for (int r = 0; r < kGridRows; ++r) {
    const uint8_t w = kWaveCurve[(B + 11 * r) % 96];
    for (uint8_t e : kGrid[r]) {
      if (e == kNoLed) continue;
      state_.L[e] = w;
      Write(e, kGridColour, Scale(V(), w));
    }
  }
}

// Static gradient: each column's level comes from its own entry in the column fade table.
void CKeyboardEffects::ColumnFade() {
  for (int i = 0; i < kColumnCount; ++i) {
    for (int j = 0; j < kRowCount; ++j) {
      if (kColumnTable[i][j] != kNoLed) Write(kColumnTable[i][j], UserColour(), Scale(V(), kColumnFade[i]));
    }
  }
}

// Six random ring positions are picked per frame and set to full with a random hue; a pick landing
// on padding is skipped, not redrawn. Every key then decays, so sparks fade out.
void CKeyboardEffects::Sparkle() {
  for (int k = 0; k < 6; ++k) {
    const uint8_t p = kRingOrder[kRandomPool[Random() % kRandomPool.size()]];
    if (p == kNoLed) continue;
    state_.H[p] = U8(Random() % kWheelSize);
    state_.L[p] = 255;
  }
  for (int e = 0; e < 126; ++e) {
    ReactKey(e, kModeSparkle);
    Write(e, EffectColour(e), Scale(V(), state_.L[e]));
  }
}

// The slow variant keeps each key's phase in P, while the fast one reuses L and steps by 2. When
// the phase reaches the wheel size it restarts at 0 with a new random hue.
void CKeyboardEffects::Twinkle(bool fast) {
  for (uint8_t e : kRingOrder) {
    if (e == kNoLed) continue;
    uint8_t& phase = fast ? state_.L[e] : state_.P[e];
    phase = U8(phase + (fast ? 2 : 1));
    if (phase >= kWheelSize) {
      phase = 0;
      state_.H[e] = U8(Random() % kWheelSize);
    }
    Write(e, EffectColour(e), Scale(V(), kPulseCurve[phase]));
  }
}

// Q cycles through 112 curve entries (0 to 111). The decay is applied right after copying the
// curve value, so the level shown is one decay step below the curve.
void CKeyboardEffects::Swell() {
  for (uint8_t e : kRingOrder) {
    if (e == kNoLed) continue;
    uint8_t& q = state_.Q[e];
    q = U8(q + 1);
    if (q > 111) q = 0;
    state_.L[e] = kSwellCurve[q];
    ReactKey(e, kModeSwell);
    Write(e, UserColour(), Scale(V(), state_.L[e]));
  }
}

// Keeps the stored colours and only rescales lit LEDs to the current brightness; LEDs at level 0
// stay off.
void CKeyboardEffects::CustomLayer() {
  for (auto& led : leds_) {
    if (led.level != 0) led.level = V();
  }
}

// zzcc values 1, 2 and 3 pick wheel entries 25, 70 and 95, and any other value picks 174. A is set
// every frame, so a settings change shows at once.
void CKeyboardEffects::PresetHue() {
  switch (settings_.zzcc) {
    case 1: state_.A = 25; break;
    case 2: state_.A = 70; break;
    case 3: state_.A = 95; break;
    default: state_.A = 174; break;
  }
  FillLeds(leds_, kColourWheel[state_.A], V());
}

// Each key advances its own hue by one and wraps at the wheel size, so existing offsets between
// keys are kept as the colours cycle.
void CKeyboardEffects::PerKeyRainbow() {
  for (int e = 0; e < kKeyPositionCount; ++e) {
    uint8_t& h = state_.H[e];
    h = U8(h + 1);
    if (h >= kWheelSize) h = 0;
    Write(e, kColourWheel[h], V());
  }
}

// Rising keys gain 15 per frame up to 255, falling keys lose 5 down to 0, and keys in neither
// state hold their level. The dark variant swaps the roles, so a pressed key fades out. From 0, a
// key reaches full in 17 frames; from full, it goes dark in 51.
void CKeyboardEffects::WhilePressed(bool dark) {
  const uint8_t rising = dark ? kKeyReleased : kKeyPressed;
  const uint8_t falling = dark ? kKeyPressed : kKeyReleased;
  for (int e = 0; e < kKeyPositionCount; ++e) {
    uint8_t& l = state_.L[e];
    if (state_.S[e] == rising) {
      l = U8(std::min(255, l + 15));
    } else if (state_.S[e] == falling) {
      l = U8(std::max(0, l - 5));
    }
    Write(e, EffectColour(e), Scale(V(), l));
  }
}

// The masks are drawn before they spread, so a new seed shows on its own key in the first frame.
// Each hue is then stepped by 7 with the direction fixed at 1, whatever the direction setting.
void CKeyboardEffects::Ripple(uint8_t event, bool dark) {
  if (dark) {
    RippleDark();
  } else {
    RippleLight();
  }
  RippleSpread();
  for (int e = 0; e < kKeyPositionCount; ++e) {
    ReactKey(e, event);
    state_.H[e] = Step(1, kWheelSize, state_.H[e], 7);
    Write(e, EffectColour(e), Scale(V(), state_.L[e]));
  }
}

void CKeyboardEffects::LineRipple() {
  RippleLight();
  RippleSlide();
  for (int e = 0; e < kKeyPositionCount; ++e) {
    ReactKey(e, kModeLineRipple);
    Write(e, EffectColour(e), Scale(V(), state_.L[e]));
  }
}

// Column 9 re-emits fronts: when its combined mask is exactly row 0 or exactly row 6, all four
// masks there take that row. D makes the ripple draw and spread on the third call and then on
// every second call (D runs 0, 1, 2, resets, then 1, 2). The decay still runs every frame.
void CKeyboardEffects::AutoRipple() {
  constexpr int kColumn = 9;
  auto& s = state_;
  // Nothing else seeds this mode, so an empty keyboard starts a ripple of its own.
  if (RippleEmpty(s)) s.U1[kColumn] = s.U2[kColumn] = s.U3[kColumn] = s.U4[kColumn] = kRowBit0;
  const uint8_t rows = RippleColumn(s, kColumn);
  if (rows == kRowBit0 || rows == kRowBit6) {
    s.U1[kColumn] = s.U2[kColumn] = s.U3[kColumn] = s.U4[kColumn] = rows;
  }
  if (s.D > 1) {
    s.D = 0;
    RippleLight();
    RippleSpread();
  }
  s.D = U8(s.D + 1);
  for (int e = 0; e < kKeyPositionCount; ++e) {
    ReactKey(e, kModeAutoRipple);
    Write(e, EffectColour(e), Scale(V(), s.L[e]));
  }
}

// The ripple bounces between column 1 and the last column: an end column whose only lit row is row
// 0 (left) or row 6 (right) gets that row in all four masks. Only LEDs in ring order are decayed
// and drawn.
void CKeyboardEffects::BouncingRipple() {
  constexpr int kLeft = 1;
  constexpr int kRight = kColumnCount - 1;
  auto& s = state_;
  // Nothing else seeds this mode, so an empty keyboard starts a ripple of its own.
  if (RippleEmpty(s)) s.U1[kLeft] = s.U2[kLeft] = s.U3[kLeft] = s.U4[kLeft] = kRowBit0;
  if (RippleColumn(s, kLeft) == kRowBit0) {
    s.U1[kLeft] |= kRowBit0;
    s.U2[kLeft] |= kRowBit0;
    s.U3[kLeft] |= kRowBit0;
    s.U4[kLeft] |= kRowBit0;
  }
  if (RippleColumn(s, kRight) == kRowBit6) {
    s.U1[kRight] |= kRowBit6;
    s.U2[kRight] |= kRowBit6;
    s.U3[kRight] |= kRowBit6;
    s.U4[kRight] |= kRowBit6;
  }
  RippleLight();
  RippleSpread();
  for (uint8_t e : kRingOrder) {
    if (e == kNoLed) continue;
    ReactKey(e, kModeBouncingRipple);
    Write(e, EffectColour(e), Scale(V(), s.L[e]));
  }
}

// Forward, A walks snake positions 0 to 169, marking one LED per frame at 254, and the frame after
// 169 resets A to 0 without marking. Reverse marks from 170 (when the table is that long) down to
// 1, and 0 jumps back to 170. The decay leaves a fading tail.
void CKeyboardEffects::Snake() {
  auto& A = state_.A;
  if (settings_.direction != 0) {
    if (A > 169) {
      A = 0;
    } else {
      if (kSnakeOrder[A] != kNoLed) state_.L[kSnakeOrder[A]] = 254;
      A = U8(A + 1);
    }
  } else {
    if (A == 0) {
      A = 170;
    } else {
      if (A < kSnakeOrder.size() && kSnakeOrder[A] != kNoLed) state_.L[kSnakeOrder[A]] = 254;
      A = U8(A - 1);
    }
  }
  for (uint8_t e : kRingOrder) {
    if (e == kNoLed) continue;
    ReactKey(e, kModeSnake);
    Write(e, EffectColour(e), Scale(V(), state_.L[e]));
  }
}

// One sweep frame's LEDs go to full with hue 0. Then, in the same pass, every key loses 5 level
// and gains 3 hue capped at 255, so a freshly lit key is drawn at level 250 and hue 3. In
// colourful mode the hue alone picks the colour, so keys whose hue has climbed past the wheel go
// black.
void CKeyboardEffects::Sweep() {
  auto& A = state_.A;
  A = Step(settings_.direction, kSweepFrameCount, A, 1);
  for (uint8_t e : kSweepFrames[A]) {
    if (e >= kNoLed) continue;
    state_.L[e] = 255;
    state_.H[e] = 0;
  }
  for (int e = 0; e < kKeyPositionCount; ++e) {
    uint8_t& l = state_.L[e];
    uint8_t& h = state_.H[e];
    l = l > 5 ? U8(l - 5) : 0;
    h = U8(std::min(255, h + 3));
    if (Colourful()) {
      Write(e, HueColour(h), V());
    } else {
      Write(e, UserColour(), Scale(V(), l));
    }
  }
}

// D holds the phase and A the step within it. Phase 0 plays the burst frames, one per call. Phase
// 1 shows 31 spark steps (A 0 to 30) and then waits for LED 72 to decay to 0. Phase 2 seeds a
// ripple at LED 52, and phase 3 spreads it. The last phase waits for LED 124 to go dark and
// restarts.
void CKeyboardEffects::Burst() {
  auto& s = state_;
  // Indices at or above kNoLed are table padding.
  auto light = [this](int e) {
    if (e >= kNoLed) return;
    state_.L[e] = 255;
    if (Colourful()) state_.H[e] = U8(Random() % kWheelSize);
  };
  switch (s.D) {
    case 0:
      // A is shared with other modes, so the index is clamped to the last frame.
      for (uint8_t e : kBurstFrames[std::min<int>(s.A, kBurstFrameCount - 1)]) light(e);
      s.A = U8(s.A + 1);
      if (s.A >= kBurstFrameCount) {
        s.A = 0;
        s.D = 1;
      }
      break;
    case 1:
      if (s.A <= 30) {
        for (uint8_t e : kSparkPairs[s.A % kSparkPairs.size()]) light(e);
        s.A = U8(s.A + 1);
      } else if (s.L[kBurstSparkWatchLed] == 0) {
        s.D = 2;
        s.A = 0;
      }
      break;
    case 2:
      RippleSeed(kBurstRippleLed);
      s.D = 3;
      break;
    case 3:
      RippleLight();
      RippleSpread();
      // LED 124 lies outside the ripple's columns: once the ripple has run out the
      // sequence moves on as well, instead of waiting forever.
      if (s.L[kBurstRippleWatchLed] != 0 || RippleEmpty(s)) s.D = 4;
      break;
    default:
      if (s.L[kBurstRippleWatchLed] == 0) {
        s.D = 0;
        s.A = 0;
      }
      break;
  }
  for (int e = 0; e < kKeyPositionCount; ++e) {
    ReactKey(e, kModeBurst);
    Write(e, EffectColour(e), Scale(V(), s.L[e]));
  }
}

// F holds the phase. Phase 0 runs a dot along the stack order up to K while positions K onwards
// stay at 255; each time the dot reaches K, K drops by 21, so 126 reaches 0 after six passes.
// Phase 1 clears positions 125 down to 0, and phase 2 lights grid rows 11 down to 0 in turn, then
// waits for LED 70 to go dark. Phases 3 and 4 breathe and blink grid rows 0 and 1. Phase 5 seeds a
// ripple, which the last phase runs for 21 frames before starting over.
void CKeyboardEffects::Stacking() {
  auto& s = state_;
  auto age = [this] {
    for (int e = 0; e < 126; ++e) ReactKey(e, kModeStacking);
  };
  // Out-of-range positions and padding are ignored.
  auto setStack = [&s](int position, uint8_t level) {
    if (position >= 0 && position < kStackLength && kStackOrder[position] != kNoLed) {
      s.L[kStackOrder[position]] = level;
    }
  };
  // Replaces each real LED's level in the row with level applied to its old level.
  auto setGridRow = [&s](int row, auto&& level) {
    for (uint8_t e : kGrid[row]) {
      if (e != kNoLed) s.L[e] = level(s.L[e]);
    }
  };
  switch (s.F) {
    case 0:
      age();
      setStack(s.B, 254);
      s.B = U8(s.B + 1);
      if (s.B >= s.K) {
        s.B = 0;
        s.K = U8(s.K - 21);
        if (s.K == 0) {
          s.B = 126;
          s.F = 1;
        }
      }
      // Held positions are refreshed after the dot so they stay at 255; when K has just reached 0,
      // this fills the whole stack.
      for (int p = s.K; p < kStackLength; ++p) setStack(p, 255);
      break;
    case 1:
      // No decay runs in this phase, so cleared positions stay dark and the rest stay lit.
      if (s.B > 0) {
        s.B = U8(s.B - 1);
        setStack(s.B, 0);
      } else {
        s.F = 2;
        s.B = 12;
      }
      break;
    case 2:
      age();
      if (s.B > 0) {
        s.B = U8(s.B - 1);
        if (s.B < kGridRows) setGridRow(s.B, [](uint8_t) { return uint8_t{254}; });
      } else if (s.L[kStackWatchLed] == 0) {
        s.F = 3;
        s.K = 0;
        s.B = 0;
      }
      break;
    case 3: {
      // Three runs of 128 breathing steps, counted in K.
      const uint8_t level = kBreathingCurve[s.B % kBreathingCurve.size()];
      setGridRow(0, [level](uint8_t) { return level; });
      setGridRow(1, [level](uint8_t) { return level; });
      s.B = U8(s.B + 1);
      if (s.B >= 128) {
        s.B = 0;
        s.K = U8(s.K + 1);
        if (s.K >= 3) {
          s.F = 4;
          s.K = 0;
          s.B = 0;
        }
      }
      break;
    }
    case 4:
      // Inverting the levels every frame makes the two rows blink, ten frames in all (K 1 to 10).
      setGridRow(0, [](uint8_t l) { return U8(255 - l); });
      setGridRow(1, [](uint8_t l) { return U8(255 - l); });
      s.K = U8(s.K + 1);
      if (s.K > 9) {
        s.F = 5;
        s.B = 0;
      }
      break;
    case 5:
      RippleSeed(kStackRippleLed);
      s.F = 6;
      s.B = 0;
      break;
    default:
      age();
      RippleLight();
      RippleSpread();
      s.B = U8(s.B + 1);
      if (s.B >= 21) {
        s.F = 0;
        s.K = 126;
        s.B = 0;
      }
      break;
  }
  // Only ring-order LEDs are written, always in the user colour.
  for (uint8_t e : kRingOrder) {
    if (e != kNoLed) Write(e, UserColour(), Scale(V(), s.L[e]));
  }
}

// Column i reads band i * kAudioBandCount / kColumnCount, clamps it to full scale and turns it
// into a bar height of 0 to kRowCount rows. The highest-numbered rows form the bar: with a height
// of 2, rows kRowCount-2 and kRowCount-1 are at full, and the others decay.
void CKeyboardEffects::Audio() {
  auto& s = state_;
  auto& target = s.audio[0];
  auto& shown = s.audio[1];
  auto& fall = s.audio[3];
  s.A = Step(settings_.direction, kWheelSize, s.A, 1);
  // A ripple started by a beat runs over the bars.
  if (!RippleEmpty(s)) {
    RippleLight();
    RippleSpread();
  }
  for (int i = 0; i < kColumnCount; ++i) {
    const uint32_t level = std::min(audioLevels_[i * kAudioBandCount / kColumnCount], kAudioFullScale);
    target[i] = U8(level * kRowCount / kAudioFullScale);
    // Bars jump up at once and sink one row every other frame.
    if (target[i] >= shown[i]) {
      shown[i] = target[i];
      fall[i] = 1;
    } else if (--fall[i] == 0) {
      shown[i] = U8(shown[i] - 1);
      fall[i] = 2;
    }
    const AudioColours& c = audioColours_;
    // When cycling, each column's colour is 8 wheel entries on from the previous, and the pattern
    // moves with A.
    const Rgb colour = c.cycle ? kColourWheel[(s.A + 8 * i) % kWheelSize] : c.foreground;
    for (int j = 0; j < kRowCount; ++j) {
      const int e = kColumnTable[i][j];
      if (e == kNoLed) continue;
      if (kRowCount - j <= shown[i]) {
        s.L[e] = 255;
      } else {
        ReactKey(e, kModeAudio);
      }
      if (c.background == Rgb{}) {
        Write(e, colour, Scale(V(), s.L[e]));
      } else {
        // A key the sound leaves fades from the bar's colour into the background.
        const uint8_t l = s.L[e];
        // Linear blend by level: 255 gives the bar colour and 0 the background, while 128 gives
        // 128 for a 255-over-0 channel. The result is shown at brightness V.
        auto mix = [l](uint8_t fg, uint8_t bg) { return static_cast<uint8_t>((fg * l + bg * (255 - l)) / 255); };
        Write(e, {mix(colour.r, c.background.r), mix(colour.g, c.background.g), mix(colour.b, c.background.b)}, V());
      }
    }
  }
}

}  // namespace kalven::effects
