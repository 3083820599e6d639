#include "devices/device_model.h"

#include <chrono>
#include <thread>

#include "lighting/effects/keyboard_effects.h"
#include "platform/folders.h"
#include "platform/tick.h"
#include "profiles/profile_data.h"

namespace kalven {

namespace {

using effects::kBreathingCurve;
using effects::kColourWheel;
using effects::kFourColours;
using effects::kWheelSize;

uint8_t StepBy1(int direction, uint8_t limit, uint8_t value) {
  return effects::Step(static_cast<uint8_t>(direction), limit, value, 1);
}

}  // namespace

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
  leds_[static_cast<size_t>(index)] = {colour.r, colour.g, colour.b, level, value};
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
    led.red = c.r;
    led.green = c.g;
    led.blue = c.b;
    led.level = level;
  }
}

void CKestrovaDeviceModel::PreviewBreathing() {
  std::lock_guard<std::mutex> g(ledLock_);
  effectStep_ = StepBy1(lighting_.direction, 128, effectStep_);
  if (effectStep_ == 0) {
    colourIndex_ = static_cast<uint8_t>(colourIndex_ + 16);
    if (colourIndex_ >= kWheelSize) colourIndex_ = 0;
  }
  Rgb colour = lighting_.colourful ? kColourWheel[colourIndex_ % kWheelSize] : UserColour();
  FillLeds(colour, static_cast<uint8_t>(kBreathingCurve[effectStep_ % 128] * BrightnessValue() / 256));
}

void CKestrovaDeviceModel::PreviewBreathingFour() {
  std::lock_guard<std::mutex> g(ledLock_);
  effectStep_ = StepBy1(lighting_.direction, 128, effectStep_);
  if (effectStep_ == 0) colourIndex_ = static_cast<uint8_t>((colourIndex_ + 1) % 4);
  FillLeds(kFourColours[colourIndex_ % 4], static_cast<uint8_t>(kBreathingCurve[effectStep_ % 128] * BrightnessValue() / 256));
}

void CKestrovaDeviceModel::PreviewStatic() {
  std::lock_guard<std::mutex> g(ledLock_);
  FillLeds(UserColour(), BrightnessValue());
}

void CKestrovaDeviceModel::PreviewSpectrum() {
  std::lock_guard<std::mutex> g(ledLock_);
  effectStep_ = StepBy1(lighting_.direction, kWheelSize, effectStep_);
  FillLeds(kColourWheel[effectStep_ % kWheelSize], BrightnessValue());
}

bool CKestrovaDeviceModel::BlinkToggled() {
  const uint32_t now = Now();
  const uint32_t period = effects::kFlashPeriods[lighting_.speed > 4 ? 4 : lighting_.speed] * effects::kFlashUnitMs;
  if (now - lastBlinkTick_ < period) return false;
  blinkPhase_ ^= 1;
  lastBlinkTick_ = now;
  return true;
}

void CKestrovaDeviceModel::PreviewFlash() {
  std::lock_guard<std::mutex> g(ledLock_);
  if (BlinkToggled()) {
    effectStep_ = static_cast<uint8_t>(effectStep_ + 16);
    if (effectStep_ >= kWheelSize) effectStep_ = 0;
  }
  if (!blinkPhase_) FillLeds({0, 0, 0}, 0);
  else FillLeds(lighting_.colourful ? kColourWheel[effectStep_ % kWheelSize] : UserColour(), BrightnessValue());
}

void CKestrovaDeviceModel::PreviewFlashFour() {
  std::lock_guard<std::mutex> g(ledLock_);
  if (BlinkToggled()) effectStep_ = static_cast<uint8_t>((effectStep_ + 1) % 4);
  if (!blinkPhase_) FillLeds({0, 0, 0}, 0);
  else FillLeds(kFourColours[effectStep_ % 4], BrightnessValue());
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
  // Effects change their frame every few ticks while the stream runs every tick: a frame the
  // device already shows is not sent again, except now and then in case it lost it.
  const uint32_t now = Now();
  if (frame == lastStreamed_ && now - lastStreamTick_ < kStreamRepeatMs) return kCmdSuccess;
  const bool busyBefore = channel_.IsBusy();
  int result = channel_.WriteLedStream(frame.data(), static_cast<uint32_t>(frame.size()));
  // Chunks dropped for a running exchange count as sent, so such a frame is sent again.
  if (result == kCmdSuccess && !busyBefore && !channel_.IsBusy()) {
    lastStreamed_ = std::move(frame);
    lastStreamTick_ = now;
  } else {
    lastStreamed_.clear();
  }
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
  reactions_[static_cast<size_t>(key)] = effects::ReactLevel(reactions_[static_cast<size_t>(key)], static_cast<uint8_t>(event));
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

int CKestrovaDeviceModel::ApplyProfile(const std::filesystem::path& profilePath, bool checkMacros) {
  CBasicProfiledata* profile = ProfileData();
  if (!profile) return 0;
  if (!profilePath.empty()) profile->SetProfilePath(profilePath);
  LoadProfile();
  if (checkMacros) CheckMacroAssignments();
  RefreshPage();
  // Into the slot the device shows: another slot would change nothing the user sees and
  // overwrite a profile the device keeps for itself.
  WriteProfileSettings(CurrentProfileSlot(), 0);
  const int macros = WriteMacros(GetUsedMacros());
  WriteAssignments(0);
  return macros;
}

}  // namespace kalven
