#pragma once
// One lighting animation shared by every synchronised device: the effect copied from one
// device, the animation's counters, and the thread that steps it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "lighting/light_info.h"
#include "platform/event.h"

namespace kalven {

enum SyncEffect : uint8_t { kSyncBreathing = 0, kSyncSteady = 1, kSyncFlashing = 2, kSyncCycle = 3, kSyncOff = 4 };

// Device types as the device models number them: 1 keyboard, 2 mouse, 3 mouse pad, 7 headset.
std::optional<uint8_t> SyncEffectOfMode(int deviceType, int mode);
std::optional<uint8_t> SyncModeOfEffect(int deviceType, uint8_t effect);

struct SyncCommonEffect {
  uint8_t effect = 0;
  uint8_t brightness = 0;
  uint8_t speed = 0;
  uint8_t direction = 0;
  uint8_t colourful = 0;
  uint8_t red = 0, green = 0, blue = 0;
};

struct SyncAnimation {
  uint8_t breathCounter = 0;
  uint8_t breathColour = 0;
  bool flashOn = false;
  uint32_t lastFlashMs = 0;
  uint8_t flashColour = 0;
  uint8_t cycleIndex = 0;
};

// Ticks between two steps at a speed level (0-4); also the flash period in 200 ms units.
uint8_t SyncThreshold(uint8_t speed);

// One step: the colour and level every LED takes, packed as red | green << 8 | blue << 16 |
// level << 24.
uint32_t SyncStep(const SyncCommonEffect& effect, SyncAnimation& state, uint32_t nowMs);

inline uint8_t PackedRed(uint32_t p) { return static_cast<uint8_t>(p); }
inline uint8_t PackedGreen(uint32_t p) { return static_cast<uint8_t>(p >> 8); }
inline uint8_t PackedBlue(uint32_t p) { return static_cast<uint8_t>(p >> 16); }
inline uint8_t PackedLevel(uint32_t p) { return static_cast<uint8_t>(p >> 24); }

class CLightSyncThread {
 public:
  struct Hooks {
    // Whether any synchronised device has its command channel open (on the thread).
    std::function<bool()> anySynchronised;
    // Sets every LED of every synchronised device to the packed colour (on the thread).
    std::function<void(uint32_t packed)> setAll;
  };

  CLightSyncThread() = default;
  ~CLightSyncThread() { Stop(); }
  CLightSyncThread(const CLightSyncThread&) = delete;
  CLightSyncThread& operator=(const CLightSyncThread&) = delete;

  void Start(Hooks hooks);
  // Signals the stop event and joins; every wait of the loop sees the event.
  void Stop();
  bool Running() const { return thread_.joinable(); }
  // Ends a wait at once: a device has just been synchronised, or a device came or went (one
  // that is synchronised may be back). The thread has no timed look of its own.
  void Wake() { wake_.Set(); }

  void SetCommonEffect(const SyncCommonEffect& effect);
  SyncCommonEffect CommonEffect() const;
  uint64_t Steps() const { return steps_.load(); }

 private:
  void Loop();

  Hooks hooks_;
  CEvent stop_;
  CEvent wake_{false};
  std::thread thread_;
  mutable std::mutex lock_;
  SyncCommonEffect common_;
  SyncAnimation state_;
  std::atomic<uint64_t> steps_{0};
};

}  // namespace kalven
