#include "devices/device_model.h"

#include <chrono>
#include <thread>

#include "platform/folders.h"
#include "platform/tick.h"

namespace kalven {

namespace {

// Rising and falling ramps of the colour wheel's six segments.
constexpr uint8_t kRampUp[32] = {1,   3,   5,   7,   10,  14,  18,  22,  26,  32,  38,  44,  50,  57,  65,  73,
                                 81,  89,  99,  109, 119, 129, 140, 152, 164, 176, 188, 200, 213, 227, 241, 255};
constexpr uint8_t kRampDown[32] = {248, 234, 220, 206, 194, 182, 170, 158, 146, 134, 124, 114, 104, 94, 85, 77,
                                   69,  61,  53,  47,  41,  35,  29,  24,  20,  16,  12,  8,   6,   4,  2,  0};

constexpr std::array<Rgb, kColourWheelSize> MakeColourWheel() {
  std::array<Rgb, kColourWheelSize> wheel{};
  for (size_t k = 0; k < 32; ++k) {
    wheel[k] = {255, kRampUp[k], 0};
    wheel[32 + k] = {kRampDown[k], 255, 0};
    wheel[64 + k] = {0, 255, kRampUp[k]};
    wheel[96 + k] = {0, kRampDown[k], 255};
    wheel[128 + k] = {kRampUp[k], 0, 255};
    wheel[160 + k] = {255, 0, kRampDown[k]};
  }
  return wheel;
}

constexpr std::array<Rgb, kColourWheelSize> kWheel = MakeColourWheel();

constexpr uint8_t kCurveHalf[64] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  12,  14,  16,  18,  20,
                                    22,  24,  27,  30,  33,  36,  39,  42,  45,  49,  53,  57,  61,  65,  69,  73,
                                    77,  81,  85,  89,  94,  99,  104, 109, 114, 119, 124, 129, 134, 140, 146, 152,
                                    158, 164, 170, 176, 182, 188, 194, 200, 206, 213, 220, 227, 234, 241, 248, 255};

constexpr std::array<uint8_t, 128> MakeBreathingCurve() {
  std::array<uint8_t, 128> curve{};
  for (size_t i = 0; i < 64; ++i) {
    curve[i] = kCurveHalf[i];
    curve[127 - i] = kCurveHalf[i];
  }
  return curve;
}

}  // namespace

const std::array<uint8_t, 128> kBreathingCurve = MakeBreathingCurve();

const std::array<Rgb, kColourWheelSize>& ColourWheel() { return kWheel; }

uint32_t StepCounter(int direction, uint32_t limit, uint32_t value) {
  if (limit == 0) return 0;
  if (direction == 1) return value + 1 >= limit ? 0 : value + 1;
  return value == 0 || value > limit ? limit - 1 : value - 1;
}

uint8_t AgeReactionLevel(uint8_t l, int e) {
  if (e == 9) {
    if (l == 0) return 0;
    if (l < 32) return static_cast<uint8_t>(l + 16);
    if (l < 64) return static_cast<uint8_t>(l + 40);
    if (l < 128) return static_cast<uint8_t>(l + 70);
    return static_cast<uint8_t>(l - 1);
  }
  if (e == 37) return l;
  if (l >= 128) return static_cast<uint8_t>(l - 40);
  if (l >= 64) return static_cast<uint8_t>(l - 30);
  if (l >= 32) return static_cast<uint8_t>(l - (e == 0 ? 15 : 10));
  if (l >= 17) return static_cast<uint8_t>(l - 8);
  if (l >= 1) return static_cast<uint8_t>(l - 1);
  return 0;
}

FunctionPages FunctionPagesFor(int type, int deviceType) {
  switch (type) {
    case 2:
    case 6: return {0, 1};
    case 3:
    case 8: return {1, -1};
    case 5: return {2, -1};
    case 4:
      if (deviceType == kTypeKeyboard || deviceType == kTypeMouse || deviceType == kKindKeyboardReceiver ||
          deviceType == kKindMouseReceiver)
        return {3, -1};
      return {0, 2};
    case 7: return {0, 2};
    default: return {0, 0};
  }
}

CKestrovaDeviceModel::CKestrovaDeviceModel(int deviceType) : deviceType_(deviceType) {}

void CKestrovaDeviceModel::SetKeyCount(int count) {
  keyCount_ = count < 0 ? 0 : count;
}

void CKestrovaDeviceModel::SetLightCount(int count) {
  std::lock_guard<std::mutex> g(ledLock_);
  lightCount_ = count < 0 ? 0 : count;
  leds_.assign(static_cast<size_t>(lightCount_), LedState());
  ledExtra_.assign(static_cast<size_t>(lightCount_), std::array<uint8_t, 14>{});
}

void CKestrovaDeviceModel::SetNames(std::string baseName, std::string layoutFile, std::string lightingLibrary,
                                    std::string pageName) {
  baseName_ = std::move(baseName);
  layoutFile_ = std::move(layoutFile);
  lightingLibrary_ = std::move(lightingLibrary);
  pageName_ = std::move(pageName);
}

void CKestrovaDeviceModel::SetIdentity(const DeviceSlot& identity) {
  identity_ = identity;
  deviceType_ = identity.kind;
  role_ = identity.role;
}

void CKestrovaDeviceModel::SetLedState(int index, Rgb colour, uint8_t level, uint32_t value) {
  std::lock_guard<std::mutex> g(ledLock_);
  if (index < 0 || static_cast<size_t>(index) >= leds_.size()) return;
  leds_[static_cast<size_t>(index)] = {colour.red, colour.green, colour.blue, level, value};
}

LedState CKestrovaDeviceModel::GetLedState(int index) const {
  std::lock_guard<std::mutex> g(ledLock_);
  if (index < 0 || static_cast<size_t>(index) >= leds_.size()) return {};
  return leds_[static_cast<size_t>(index)];
}

std::vector<LedState> CKestrovaDeviceModel::LedSnapshot() const {
  std::lock_guard<std::mutex> g(ledLock_);
  return leds_;
}

void CKestrovaDeviceModel::FillLeds(Rgb c, uint8_t level) {
  for (LedState& led : leds_) {
    led.red = c.red;
    led.green = c.green;
    led.blue = c.blue;
    led.level = level;
  }
}

void CKestrovaDeviceModel::PreviewBreathing() {
  std::lock_guard<std::mutex> g(ledLock_);
  effectStep_ = static_cast<uint8_t>(StepCounter(lighting_.direction, 128, effectStep_));
  if (effectStep_ == 0) {
    colourIndex_ = static_cast<uint8_t>(colourIndex_ + 16);
    if (colourIndex_ >= kColourWheelSize) colourIndex_ = 0;
  }
  Rgb colour = lighting_.colourful ? kWheel[colourIndex_ % kColourWheelSize] : UserColour();
  FillLeds(colour, static_cast<uint8_t>(kBreathingCurve[effectStep_ % 128] * BrightnessValue() / 256));
}

void CKestrovaDeviceModel::PreviewBreathingFour() {
  std::lock_guard<std::mutex> g(ledLock_);
  effectStep_ = static_cast<uint8_t>(StepCounter(lighting_.direction, 128, effectStep_));
  if (effectStep_ == 0) colourIndex_ = static_cast<uint8_t>((colourIndex_ + 1) % 4);
  FillLeds(kFourColours[colourIndex_ % 4], static_cast<uint8_t>(kBreathingCurve[effectStep_ % 128] * BrightnessValue() / 256));
}

void CKestrovaDeviceModel::PreviewStatic() {
  std::lock_guard<std::mutex> g(ledLock_);
  FillLeds(UserColour(), BrightnessValue());
}

void CKestrovaDeviceModel::PreviewSpectrum() {
  std::lock_guard<std::mutex> g(ledLock_);
  effectStep_ = static_cast<uint8_t>(StepCounter(lighting_.direction, kColourWheelSize, effectStep_));
  FillLeds(kWheel[effectStep_ % kColourWheelSize], BrightnessValue());
}

void CKestrovaDeviceModel::PreviewFlash() {
  std::lock_guard<std::mutex> g(ledLock_);
  const uint32_t now = Now();
  const uint32_t period = kFlashPeriods[lighting_.speed > 4 ? 4 : lighting_.speed] * kFlashUnitMs;
  if (now - lastBlinkTick_ >= period) {
    blinkPhase_ ^= 1;
    lastBlinkTick_ = now;
    effectStep_ = static_cast<uint8_t>(effectStep_ + 16);
    if (effectStep_ >= kColourWheelSize) effectStep_ = 0;
  }
  if (blinkPhase_) {
    FillLeds(lighting_.colourful ? kWheel[effectStep_ % kColourWheelSize] : UserColour(), BrightnessValue());
  } else {
    FillLeds({0, 0, 0}, 0);
  }
}

void CKestrovaDeviceModel::PreviewFlashFour() {
  std::lock_guard<std::mutex> g(ledLock_);
  const uint32_t now = Now();
  const uint32_t period = kFlashPeriods[lighting_.speed > 4 ? 4 : lighting_.speed] * kFlashUnitMs;
  if (now - lastBlinkTick_ >= period) {
    blinkPhase_ ^= 1;
    lastBlinkTick_ = now;
    effectStep_ = static_cast<uint8_t>((effectStep_ + 1) % 4);
  }
  if (blinkPhase_) FillLeds(kFourColours[effectStep_ % 4], BrightnessValue());
  else FillLeds({0, 0, 0}, 0);
}

void CKestrovaDeviceModel::PreviewOff() {
  std::lock_guard<std::mutex> g(ledLock_);
  FillLeds({0, 0, 0}, 0);
}

int CKestrovaDeviceModel::StreamLeds() {
  if (!channel_.IsOpen()) return 0;
  std::vector<uint8_t> frame(static_cast<size_t>(lightCount_) * 3, 0);
  {
    std::lock_guard<std::mutex> g(ledLock_);
    for (size_t n = 0; n < leds_.size() && n * 3 + 2 < frame.size(); ++n) {
      if (n == 170) continue;  // LED number 170 has no place in the device's frame
      const LedState& led = leds_[n];
      frame[3 * n] = static_cast<uint8_t>((led.red * led.level) >> 8);
      frame[3 * n + 1] = static_cast<uint8_t>((led.green * led.level) >> 8);
      frame[3 * n + 2] = static_cast<uint8_t>((led.blue * led.level) >> 8);
    }
  }
  if (channel_.IsReceiverMode()) return 1;
  int result = channel_.WriteLedStream(frame.data(), static_cast<uint32_t>(frame.size()));
  // A device that does not answer must not make the stream spin.
  if (result != kCmdSuccess) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  return result;
}

uint32_t CKestrovaDeviceModel::Now() const { return TickCount(); }

bool CKestrovaDeviceModel::IsReceiverLinkUp() { return true; }

void CKestrovaDeviceModel::SetKeyMap(std::vector<uint8_t> map) { keyMap_ = std::move(map); }

void CKestrovaDeviceModel::ReactKey(int key, int event) {
  std::lock_guard<std::mutex> g(ledLock_);
  if (key < 0 || static_cast<size_t>(key) >= reactions_.size()) return;
  reactions_[static_cast<size_t>(key)] = AgeReactionLevel(reactions_[static_cast<size_t>(key)], event);
}

void CKestrovaDeviceModel::ReactDecay() {
  std::lock_guard<std::mutex> g(ledLock_);
  for (size_t i = 0; i < 9; ++i)
    if (ring_[i] != 0) reactions_[i] = 255;
}

void CKestrovaDeviceModel::RotateRing(int direction) {
  std::lock_guard<std::mutex> g(ledLock_);
  if (direction == 1) {
    uint8_t last = ring_[kReactionRing - 1];
    for (size_t i = kReactionRing - 1; i > 0; --i) ring_[i] = ring_[i - 1];
    ring_[0] = last;
  } else {
    uint8_t first = ring_[0];
    for (size_t i = 0; i + 1 < kReactionRing; ++i) ring_[i] = ring_[i + 1];
    ring_[kReactionRing - 1] = first;
  }
}

void CKestrovaDeviceModel::ResetReactions() {
  std::lock_guard<std::mutex> g(ledLock_);
  reactions_.fill(0);
  ring_.fill(0);
}

uint8_t CKestrovaDeviceModel::ReactionLevel(int key) const {
  std::lock_guard<std::mutex> g(ledLock_);
  return key >= 0 && static_cast<size_t>(key) < reactions_.size() ? reactions_[static_cast<size_t>(key)] : 0;
}

uint8_t CKestrovaDeviceModel::RingByte(int index) const {
  std::lock_guard<std::mutex> g(ledLock_);
  return index >= 0 && static_cast<size_t>(index) < ring_.size() ? ring_[static_cast<size_t>(index)] : 0;
}

void CKestrovaDeviceModel::SetRingByte(int index, uint8_t value) {
  std::lock_guard<std::mutex> g(ledLock_);
  if (index >= 0 && static_cast<size_t>(index) < ring_.size()) ring_[static_cast<size_t>(index)] = value;
}

void CKestrovaDeviceModel::SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  effectValues_[0] = a;
  effectValues_[1] = b;
  effectValues_[2] = c;
  effectValues_[3] = d;
}

void CKestrovaDeviceModel::SetSoftwareLighting(bool on) {
  softwareLighting_ = on;
  if (on && deviceType_ == kTypeKeyboard) channel_.EnableSoftwareLighting();
}

FunctionPages CKestrovaDeviceModel::SelectFunctionPage(int type) {
  functionPage_ = type;
  return FunctionPagesFor(type, deviceType_);
}

std::filesystem::path CKestrovaDeviceModel::DefaultDataPath() const {
  return AppFolder() / "DefaultData" / (pageName_ + ".Json");
}

std::filesystem::path CKestrovaDeviceModel::UserDataFolder() const {
  std::filesystem::path folder = UserDataRoot() / pageName_;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace kalven
