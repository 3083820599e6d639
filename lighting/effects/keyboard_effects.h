#pragma once
// The keyboard's lighting effects, computed frame by frame into the LED state that the page
// shows and the live stream sends. A plain object: the keyboard's lighting thread calls
// RunFrame at the interval FrameInterval gives; nothing here starts a thread or needs Qt.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "lighting/effects/effect_tables.h"
#include "lighting/light_info.h"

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

// Key states of a device notice.
inline constexpr uint8_t kKeyPressed = 1;
inline constexpr uint8_t kKeyReleased = 2;

// Physical key number of a key position the keyboard does not have.
inline constexpr uint8_t kUnmappedKey = 255;

// Band levels the audio mode receives and the level that fills a column.
inline constexpr int kAudioBandCount = 25;
inline constexpr uint32_t kAudioFullScale = 2000;

// One LED as the page and the live stream see it: a colour and a level.
struct LedState {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t level = 0;
  friend bool operator==(const LedState&, const LedState&) = default;
};

// With direction 1: value + increment below the limit, else 0. With direction 0: value -
// increment when that (8-bit) is below the limit, else limit - increment.
uint8_t Step(uint8_t direction, uint8_t limit, uint8_t value, uint8_t increment);

// The reaction rule: one aging step of an LED level for event e (e = 9 brightens).
uint8_t ReactLevel(uint8_t level, uint8_t event);

// Frame interval, in tick counts, of a mode at speed level 0-4; 0 means every round.
int FrameInterval(int mode, int speed);

// Counts ticks for the lighting thread and says when the next frame is due.
class FramePacer {
 public:
  // Called once per round of the lighting thread with the millisecond tick count.
  bool Due(uint32_t tickMs, int mode, int speed);
  void Restart() { count_ = 0; }

 private:
  uint32_t lastTickMs_ = 0;
  bool started_ = false;
  int count_ = 0;
};

// The process-wide pseudo-random generator the effects draw from (thread-safe).
uint32_t EffectRandom();

// Effect state; all unsigned 8-bit as the effects rely on 8-bit wrap-around.
struct EffectState {
  uint8_t A = 0;  // step counter
  uint8_t B = 0;  // second counter
  std::array<uint8_t, kEffectLedCount> L{};  // level
  std::array<uint8_t, kEffectLedCount> H{};  // hue, index into the colour wheel
  std::array<uint8_t, kEffectLedCount> P{};  // twinkle phase
  std::array<uint8_t, kEffectLedCount> Q{};  // swell pulse counter
  std::array<uint8_t, kEffectLedCount> S{};  // 1 pressed, 2 released
  std::array<uint8_t, kColumnCount> U1{}, U2{}, U3{}, U4{};  // ripple rows, bit j = row j
  uint8_t D = 0;   // ripple frame divider, burst phase
  uint8_t F = 0;   // stacking phase
  uint8_t K = 126; // stacking counter
  // Work areas of the audio mode: target heights, shown heights, spare, fall counters.
  std::array<std::array<uint8_t, 100>, 4> audio{};
  // Preview counters of the steady, breathing, flashing and colour-cycle frames.
  uint8_t previewStep = 0;
  uint8_t colourIndex = 0;
  uint8_t blinkPhase = 0;
  uint32_t lastBlinkMs = 0;
};

// Threads: OnDeviceNotice, FeedAudioLevels and OnAudioBeat may be called from any thread; they
// queue their input under a short lock and the next RunFrame applies it. Everything else
// belongs to the thread that runs the frames (or to whoever holds the device's LED lock).
class CKeyboardEffects {
 public:
  explicit CKeyboardEffects(int ledCount = kEffectLedCount);

  void SetLedCount(int ledCount);
  int LedCount() const { return static_cast<int>(leds_.size()); }
  void SetLightInfo(const LightInfo& info) { settings_ = info; }
  const LightInfo& Settings() const { return settings_; }
  // Physical key number of each of the 170 key positions (255: none).
  void SetKeyPositionMap(std::span<const uint8_t> map);
  void SetSoftwareColour(Rgb colour) { softwareColour_ = colour; }
  // Replaces the process-wide generator, so that a caller can replay chosen numbers.
  void SetRandomSource(std::function<uint32_t()> source);

  // Clears the effect state for the mode of the settings last given; the keyboard calls it
  // when the mode changes, or is the custom layer, after SetLightInfo.
  void ResetEffects();
  // Computes one frame of the current mode; nowMs is the millisecond tick count.
  void RunFrame(uint32_t nowMs = 0);

  // Any thread: queued and applied at the start of the next frame.
  void OnDeviceNotice(uint8_t value, uint8_t state);
  void FeedAudioLevels(std::span<const uint32_t> levels);
  // A beat of the sound: a ripple from the middle of the keyboard.
  void OnAudioBeat();

  // The effect operations that other operations and tests build on.
  void ReactKey(int led, uint8_t event);
  void RippleSeed(int led);
  void RippleLight();
  void RippleDark();
  void RippleSpread();
  void RippleSlide();

  // The effect state, open so that tests and the keyboard's preview can inspect it.
  EffectState& State() { return state_; }
  const EffectState& State() const { return state_; }

  std::span<const LedState> Leds() const { return leds_; }
  LedState Led(int index) const;
  // Ignores an index out of range.
  void SetLed(int index, Rgb colour, uint8_t level);
  // The live stream's frame: 3 bytes per LED (colour x level, high byte), LED 170 left zero.
  void RenderStream(std::span<uint8_t> out) const;

 private:
  struct Notice {
    uint8_t value;
    uint8_t state;
    bool beat;
  };

  void DrainInput();
  void ApplyNotice(uint8_t value, uint8_t state);
  void Neighbourhood(int led, uint8_t state);
  uint32_t Random();

  uint8_t V() const;
  bool Colourful() const { return settings_.colourful != 0; }
  Rgb UserColour() const { return {settings_.red, settings_.green, settings_.blue}; }
  Rgb HueColour(uint8_t hue) const;
  // Colour wheel entry H when colourful, else the user colour.
  Rgb EffectColour(int led) const { return Colourful() ? HueColour(state_.H[led]) : UserColour(); }
  void Write(int led, Rgb colour, uint8_t level);
  void WriteAll(Rgb colour, uint8_t level);

  void ColumnWave();
  void RowWave();
  void ColumnRainbow();
  void RingWave();
  void GridWave();
  void ColumnFade();
  void Sparkle();
  void Twinkle(bool fast);
  void Swell();
  void CustomLayer();
  void PresetHue();
  void PerKeyRainbow();
  void WhilePressed(bool dark);
  void Ripple(uint8_t event, bool dark);
  void LineRipple();
  void AutoRipple();
  void BouncingRipple();
  void Snake();
  void Sweep();
  void Burst();
  void Stacking();
  void Audio();
  void Breathing(bool four);
  void Flashing(uint32_t nowMs, bool four);
  void ColourCycle();

  LightInfo settings_;
  EffectState state_;
  std::vector<LedState> leds_;
  std::array<uint8_t, kEffectLedCount> keyMap_{};
  Rgb softwareColour_{255, 255, 255};
  std::function<uint32_t()> random_;

  std::mutex inputLock_;
  static constexpr size_t kNoticeCapacity = 64;
  std::array<Notice, kNoticeCapacity> notices_{};
  size_t noticeCount_ = 0;
  std::array<uint32_t, kAudioBandCount> pendingAudio_{};
  bool audioPending_ = false;
  std::array<uint32_t, kAudioBandCount> audioLevels_{};
};

}  // namespace kalven::effects
