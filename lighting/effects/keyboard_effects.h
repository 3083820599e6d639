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

#include "lighting/effects/effect_modes.h"
#include "lighting/effects/effect_tables.h"
#include "lighting/effects/led_frames.h"
#include "lighting/light_info.h"

namespace kalven::effects {

// Key states of a device notice.
inline constexpr uint8_t kKeyPressed = 1;
inline constexpr uint8_t kKeyReleased = 2;

// Physical key number of a key position the keyboard does not have.
inline constexpr uint8_t kUnmappedKey = 255;

// Band levels the audio mode receives and the level that fills a column.
inline constexpr int kAudioBandCount = 25;
inline constexpr uint32_t kAudioFullScale = 2000;

// The reaction rule: one aging step of an LED level for event e (e = 9 brightens).
uint8_t ReactLevel(uint8_t level, uint8_t event);

// Frame interval, in tick counts, of a mode at speed level 0-4; 0 means every round.
int FrameInterval(int mode, int speed);

// Counts ticks for the lighting thread and says when the next frame is due.
class FramePacer {
 public:
  // Called once per round of the lighting thread with the millisecond tick count.
  bool Due(uint32_t tickMs, int mode, int speed);
  // The same count for a thread that sleeps between frames: `ticks` whole ticks went by since
  // the last call. True when a frame is due now.
  bool Advance(uint32_t ticks, int mode, int speed);
  // Ticks until the next frame is due (at least 1: a mode with interval 0 runs every tick).
  uint32_t TicksToNext(int mode, int speed) const;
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
  std::array<uint8_t, kKeyPositionCount> L{};  // level
  std::array<uint8_t, kKeyPositionCount> H{};  // hue, index into the colour wheel
  std::array<uint8_t, kKeyPositionCount> P{};  // twinkle phase
  std::array<uint8_t, kKeyPositionCount> Q{};  // swell pulse counter
  std::array<uint8_t, kKeyPositionCount> S{};  // 1 pressed, 2 released
  std::array<uint8_t, kColumnCount> U1{}, U2{}, U3{}, U4{};  // ripple rows, bit j = row j
  uint8_t D = 0;   // ripple frame divider, burst phase
  uint8_t F = 0;   // stacking phase
  uint8_t K = 126; // stacking counter
  // Work areas of the audio mode: target heights, shown heights, spare, fall counters.
  std::array<std::array<uint8_t, 100>, 4> audio{};
  // Counters of the frames every product shares (breathing, flashing, colour cycle).
  FrameCounters shared;
};

// Threads: OnDeviceNotice, FeedAudioLevels and OnAudioBeat may be called from any thread; they
// queue their input under a short lock and the next RunFrame applies it. Everything else
// belongs to the thread that runs the frames (or to whoever holds the device's LED lock).
// The colours of the audio mode: bars in the foreground colour (or the colour wheel when
// `cycle`), keys the sound does not reach in the background colour (black: off).
struct AudioColours {
  Rgb foreground{255, 0, 0};
  Rgb background{0, 0, 0};
  bool cycle = true;
  friend bool operator==(const AudioColours&, const AudioColours&) = default;
};

class CKeyboardEffects {
 public:
  explicit CKeyboardEffects(int ledCount = kKeyPositionCount);

  void SetLedCount(int ledCount);
  int LedCount() const { return static_cast<int>(leds_.size()); }
  void SetLightInfo(const LightInfo& info) { settings_ = info; }
  const LightInfo& Settings() const { return settings_; }
  // Physical key number of each of the 170 key positions (255: none).
  void SetKeyPositionMap(std::span<const uint8_t> map);
  void SetSoftwareColour(Rgb colour) { softwareColour_ = colour; }
  void SetAudioColours(const AudioColours& colours) { audioColours_ = colours; }
  const AudioColours& GetAudioColours() const { return audioColours_; }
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

  LightInfo settings_;
  EffectState state_;
  std::vector<LedState> leds_;
  std::array<uint8_t, kKeyPositionCount> keyMap_{};
  Rgb softwareColour_{255, 255, 255};
  AudioColours audioColours_;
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
