#include "lighting/light_sync.h"

#include <array>

#include "lighting/effects/effect_tables.h"
#include "platform/thread_name.h"
#include "platform/tick.h"
#include "platform/trace.h"

namespace kalven {
namespace {

using effects::Rgb;

constexpr std::array<uint8_t, 5> kThresholds = {28, 23, 18, 13, 7};
// Mode numbers of the five effects per class: keyboards, mice, pads and headsets.
constexpr std::array<uint8_t, 5> kKeyboardModes = {6, 5, 23, 40, 28};
constexpr std::array<uint8_t, 5> kMouseModes = {2, 3, 4, 1, 9};
constexpr std::array<uint8_t, 5> kBlockModes = {2, 3, 4, 1, 8};

const std::array<uint8_t, 5>* ModesOf(int deviceType) {
  switch (deviceType) {
    case 1: return &kKeyboardModes;
    case 2: return &kMouseModes;
    case 3:
    case 7: return &kBlockModes;
    default: return nullptr;
  }
}

// Up: add and wrap to 0 at the limit. Down: subtract and wrap to limit - amount.
uint8_t Advance(uint8_t value, bool up, int limit, int amount) {
  int v = value;
  if (up) {
    v += amount;
    if (v >= limit) v = 0;
  } else {
    v -= amount;
    if (v < 0) v = limit - amount;
  }
  return static_cast<uint8_t>(v);
}

uint32_t Pack(Rgb c, uint8_t level) {
  return static_cast<uint32_t>(c.r) | static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b) << 16 |
         static_cast<uint32_t>(level) << 24;
}

}  // namespace

std::optional<uint8_t> SyncEffectOfMode(int deviceType, int mode) {
  const auto* modes = ModesOf(deviceType);
  if (!modes) return std::nullopt;
  for (size_t e = 0; e < modes->size(); ++e)
    if ((*modes)[e] == mode) return static_cast<uint8_t>(e);
  return std::nullopt;
}

std::optional<uint8_t> SyncModeOfEffect(int deviceType, uint8_t effect) {
  const auto* modes = ModesOf(deviceType);
  if (!modes || effect >= modes->size()) return std::nullopt;
  return (*modes)[effect];
}

uint8_t SyncThreshold(uint8_t speed) { return kThresholds[speed < kThresholds.size() ? speed : kThresholds.size() - 1]; }

uint32_t SyncStep(const SyncCommonEffect& e, SyncAnimation& s, uint32_t nowMs) {
  using effects::kBreathingCurve;
  using effects::kBrightnessValues;
  using effects::kColourWheel;
  const uint8_t bright = kBrightnessValues[e.brightness < kBrightnessValues.size() ? e.brightness : 4];
  const Rgb own{e.red, e.green, e.blue};
  switch (e.effect) {
    case kSyncBreathing: {
      s.breathCounter = Advance(s.breathCounter, e.direction == 1, 128, 1);
      Rgb colour = own;
      if (e.colourful) {
        if (s.breathCounter < 2) s.breathColour = Advance(s.breathColour, true, effects::kWheelSize, 16);
        colour = kColourWheel[s.breathColour];
      }
      return Pack(colour, static_cast<uint8_t>((bright * kBreathingCurve[s.breathCounter]) >> 8));
    }
    case kSyncSteady: return Pack(own, bright);
    case kSyncFlashing: {
      if (nowMs - s.lastFlashMs >= static_cast<uint32_t>(SyncThreshold(e.speed)) * 200u) {
        s.flashOn = !s.flashOn;
        s.lastFlashMs = nowMs;
        s.flashColour = static_cast<uint8_t>(s.flashColour + 14 >= effects::kWheelSize ? 0 : s.flashColour + 14);
      }
      if (!s.flashOn) return 0;
      return Pack(e.colourful ? kColourWheel[s.flashColour] : own, bright);
    }
    case kSyncCycle:
      s.cycleIndex = Advance(s.cycleIndex, true, effects::kWheelSize, 1);
      return Pack(kColourWheel[s.cycleIndex], bright);
    case kSyncOff:
    default: return 0;
  }
}

void CLightSyncThread::Start(Hooks hooks) {
  Stop();
  hooks_ = std::move(hooks);
  stop_.Reset();
  wake_.Reset();
  thread_ = std::thread([this] { Loop(); });
}

void CLightSyncThread::Stop() {
  if (!thread_.joinable()) return;
  stop_.Set();
  wake_.Set();
  thread_.join();
}

void CLightSyncThread::SetCommonEffect(const SyncCommonEffect& effect) {
  {
    std::lock_guard<std::mutex> g(lock_);
    common_ = effect;
  }
  // A new speed moves the next step.
  wake_.Set();
}

SyncCommonEffect CLightSyncThread::CommonEffect() const {
  std::lock_guard<std::mutex> g(lock_);
  return common_;
}

namespace {
// The longest single wait of the thread. Nothing is looked at when it ends: the wait is bounded
// only because the event's waits are; what ends it is a wake or the stop.
constexpr std::chrono::hours kSyncRest{1};
}  // namespace

void CLightSyncThread::Loop() {
  SetThreadName("kv-sync");
  // A step is due `threshold` ticks after the last. The thread sleeps until then rather than
  // waking on every tick to count; a change of the effect wakes it to plan again.
  uint64_t lastStep = TickIndex();
  bool idle = true;
  for (;;) {
    if (stop_.IsSet()) break;
    if (!hooks_.anySynchronised || !hooks_.anySynchronised()) {
      // Idle: woken when a device is synchronised or a device comes or goes.
      wake_.Wait(kSyncRest);
      idle = true;
      continue;
    }
    if (idle) {
      idle = false;
      lastStep = TickIndex();
    }
    uint64_t due = 0;
    {
      std::lock_guard<std::mutex> g(lock_);
      due = lastStep + SyncThreshold(common_.speed);
    }
    if (wake_.WaitUntil(TickTime(due))) continue;
    const uint64_t now = TickIndex();
    uint32_t packed = 0;
    {
      std::lock_guard<std::mutex> g(lock_);
      if (now - lastStep < SyncThreshold(common_.speed)) continue;
      lastStep = now;
      packed = SyncStep(common_, state_, TickCount());
    }
    if (hooks_.setAll) hooks_.setAll(packed);
    steps_.fetch_add(1);
  }
  Trace("同步灯光线程设定退出");
}

}  // namespace kalven
