/*
 * Keeps a host copy of the device's 21-byte lighting block, reads it from the onboard profile's
 * record, writes edited lighting back into a slot, and draws preview frames from it on the
 * lighting thread. A separate thread listens on the cable notification interface and asks for a
 * re-read when the device reports one. On a read, DecodeLightingBlock turns the mode code into a
 * list position and flips the speed. On a write, WriteBlockOf lays the LightInfo bytes over the
 * cached block and EncodeLightingBlock reverses both. Writes are refused until ReadLightingBlock
 * has marked the block read. blockLock_ guards block_ and lighting_, and frameLock_ guards the
 * frame and custom-step state.
 */
#include "devices/lighting_block_model.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "devices/notification_listener.h"
#include "lighting/effects/effect_tables.h"
#include "lighting/effects/led_frames.h"
#include "lighting/light_packing.h"
#include "platform/thread_name.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "profiles/json_file.h"
#include "profiles/shared_config.h"

namespace kalven {

namespace {

using namespace std::chrono_literals;

// How long CloseNotificationChannel waits for the reader's done event before tracing a timeout; it
// joins the thread either way.
constexpr auto kNotifyStopWait = 500ms;
// While the notification interface is closed, the reader wakes this often to check the exit event
// instead of reading.
constexpr auto kClosedChannelPoll = 100ms;
// Each LED is this many wave steps ahead of the one before it, so LED 2 sits 14 steps ahead of LED
// 0.
constexpr int kWaveSpread = 7;
// Length of one breathing-wave cycle in steps. The steps are spread over the 128-entry breathing
// curve in RenderBlockFrame.
constexpr int kBreathingWaveSteps = 96;
// Per-frame change of a reactive-fade LED: 0 to 255 takes exactly 17 frames, because 15 × 17 =
// 255.
constexpr int kFadeStep = 15;
// Length of the lit run in the ripple. Brightness drops by 255 / 4 = 63 per LED, giving 255, 192,
// 129 and 66.
constexpr int kRippleLength = 4;
constexpr char kLightLibraryFile[] = "imbra_light.config";

// Traces whether the notification reader signalled done within kNotifyStopWait.
void TraceStopOutcome(bool stopped) {
  Trace(stopped ? "线程退出：：对象处于激发状态\n" : "线程退出：：对象处于非激发状态，超时\n");
}

// Integer brightness scaling, done in int so the product cannot overflow a byte. For example, 200
// at level 128 gives 100, and at level 255 it gives 199.
uint8_t Scale(uint8_t value, uint8_t level) { return static_cast<uint8_t>(value * level / 256); }

}  // namespace

// Converts the host block to device form. A mode index above kHighestBlockMode is sent as position
// 0's code; if the list has no code for the position, the position itself is sent. Host speed 1
// becomes device 3. Host speeds above 4 clamp to 4 and go out as 0. All other bytes are copied
// unchanged.
LightingBlock EncodeLightingBlock(const LightingBlock& cached, const LightModeList& modes) {
  LightingBlock out = cached;
  const int position = cached[block_byte::kMode] > kHighestBlockMode ? 0 : cached[block_byte::kMode];
  // value_or keeps the raw position when DeviceCodeOf has no entry for it.
  out[block_byte::kMode] = static_cast<uint8_t>(modes.DeviceCodeOf(position).value_or(position));
  out[block_byte::kSpeed] = static_cast<uint8_t>(4 - std::min<int>(cached[block_byte::kSpeed], 4));
  return out;
}

// Inverse of EncodeLightingBlock. A mode code that is not in the list is kept as read, and device
// speed 0 becomes host speed 4.
LightingBlock DecodeLightingBlock(const LightingBlock& device, const LightModeList& modes) {
  LightingBlock out = device;
  out[block_byte::kMode] =
      static_cast<uint8_t>(modes.PositionOfCode(device[block_byte::kMode]).value_or(device[block_byte::kMode]));
  // A speed byte outside 0-4 is a garbled record; it reads as the slowest speed.
  out[block_byte::kSpeed] = device[block_byte::kSpeed] <= 4 ? static_cast<uint8_t>(4 - device[block_byte::kSpeed]) : 0;
  return out;
}

// traceName is kept as a pointer and used in later traces, so it must outlive the model. pageIndex
// also selects the light library index and the library page in LoadLibraries.
CLightingBlockModel::CLightingBlockModel(int deviceType, int pageIndex, const char* traceName)
    : CKestrovaDeviceModel(deviceType), pageIndex_(pageIndex), traceName_(traceName) {
  pageName_ = kPageNames[pageIndex];
  lightingLibrary_ = kLightLibraryName;
}

// Stops the lighting thread, then closes the cable channel, which joins the notification reader.
// After this, neither thread touches members that are being destroyed.
CLightingBlockModel::~CLightingBlockModel() {
  StopLightingThread();
  CloseNotificationChannel(NotifyLink::Cable);
}

// Only the cable link ever has a reader thread here, so any other link reports not running.
bool CLightingBlockModel::NotificationThreadRunning(NotifyLink link) const {
  return link == NotifyLink::Cable && NotificationThreadRunning();
}

// The sink is replaced under sinkLock_. RefreshFromDevice copies it under the same lock and calls
// the copy outside it, so a replacement never races a running call.
void CLightingBlockModel::SetLightingReadSink(LightingReadSink sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  lightingSink_ = std::move(sink);
}

// Reloads the mode list, area names and macro names before the page is told, so the page sees
// current libraries.
void CLightingBlockModel::RefreshPage() {
  LoadLibraries();
  TellPageRefresh();
}

// ---- reading

int CLightingBlockModel::ReadInformation() {
  // Without an open channel the exchange is not attempted at all.
  if (!channel_.IsOpen()) return kCmdNotOpenOrNoReply;
  int r = channel_.BeginExchange();
  if (r != kCmdSuccess) return r;
  std::array<uint8_t, 34> info{};
  r = channel_.ReadDeviceInfo(info.data());
  // EndExchange runs even when the read failed. The read error takes precedence, and otherwise the
  // end result is returned.
  const int end = channel_.EndExchange();
  if (r != kCmdSuccess) return r;
  // info_ is replaced only after a successful read.
  info_ = info;
  return end;
}

// Profile load, page refresh and lighting-thread start happen even when a read fails; the return
// value carries the first failure. If ReadInformation fails, the block stays unread, so later
// writes are refused with NotReadYet.
int CLightingBlockModel::SyncFromDevice() {
  int r = ReadInformation();
  // The block is read here too: a write sends back the bytes the firmware owns, and until they
  // were read from this device there is nothing right to send.
  if (r == kCmdSuccess) r = ReadLightingBlock();
  LoadProfile();
  RefreshPage();
  StartLightingThread();
  return r;
}

// Reads one byte at address 0 as the onboard profile p, then 30 bytes at p × 30 (p = 2 reads from
// 60). Only the first 21 bytes are kept. The mode list is loaded first because decoding needs it.
int CLightingBlockModel::ReadLightingBlock() {
  if (!channel_.IsOpen()) return kCmdNotOpenOrNoReply;
  if (modeList_.modes.empty()) LoadLibraries();
  uint8_t profile = 0;
  int r = channel_.ReadMemory(0, &profile, 1);
  if (r != kCmdSuccess) return r;
  std::array<uint8_t, kLightingRecordReadSize> record{};
  r = channel_.ReadMemory(static_cast<uint16_t>(kLightingRecordStride * profile), record.data(),
                          static_cast<uint32_t>(record.size()));
  if (r != kCmdSuccess) return r;
  LightingBlock device{};
  std::copy_n(record.begin(), device.size(), device.begin());
  {
    std::lock_guard<std::mutex> g(blockLock_);
    // The block and the profile index change together under blockLock_, so the lighting thread
    // sees a consistent block.
    block_ = DecodeLightingBlock(device, modeList_);
    onboardProfile_ = profile;
  }
  WakeLighting();
  // This mark is what lets WriteBlockOf pass MayWrite for the lighting block.
  regionsRead_.MarkRead(DeviceRegion::LightingBlock);
  return kCmdSuccess;
}

void CLightingBlockModel::RefreshFromDevice() {
  // A failed read reports nothing to the sink, and the cached block keeps its previous contents.
  if (ReadLightingBlock() != kCmdSuccess) return;
  LightingReadSink sink;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink = lightingSink_;
  }
  // The sink gets the onboard index and the lighting record with the seven block bytes laid over
  // it.
  if (sink) sink(onboardProfile_, BlockLighting());
}

LightingBlock CLightingBlockModel::Block() const {
  std::lock_guard<std::mutex> g(blockLock_);
  return block_;
}

// Starts from lighting_, so fields the block does not hold, such as direction, come from the
// applied record. It then overlays the seven block bytes, all under blockLock_ so record and block
// match.
LightInfo CLightingBlockModel::BlockLighting() const {
  std::lock_guard<std::mutex> g(blockLock_);
  const LightingBlock& b = block_;
  LightInfo info = lighting_;
  info.mode = b[block_byte::kMode];
  info.brightness = b[block_byte::kBrightness];
  info.speed = b[block_byte::kSpeed];
  info.colourful = b[block_byte::kMultiColour];
  info.red = b[block_byte::kRed];
  info.green = b[block_byte::kGreen];
  info.blue = b[block_byte::kBlue];
  return info;
}

// Returns the record as last applied, without the block bytes read from the device.
LightInfo CLightingBlockModel::CurrentLighting() const { return lighting_; }

// ---- profile

void CLightingBlockModel::SetProfilePaths() {
  CBasicProfiledata& profile = Profile();
  profile.SetDefaultProfilePath(DefaultDataPath());
  profile.SetLightLibraryIndex(pageIndex_);
  // The light library lives in the user data folder under a fixed file name.
  profile.SetLightLibraryPath(UserDataFolder() / kLightLibraryFile);
}

// Paths come first, then the mode list, because ApplyLighting counts the built-in modes. The light
// library is loaded before the record is applied so custom effects can be found. Always returns 1.
int CLightingBlockModel::LoadProfile() {
  SetProfilePaths();
  if (modeList_.modes.empty()) LoadLibraries();
  CBasicProfiledata& profile = Profile();
  profile.OpenProfile();
  profile.LoadLightLibrary(profile.GetLightLibraryPath());
  ApplyLighting(profile.GetLightInfo());
  return 1;
}

void CLightingBlockModel::AfterDefaultsLoaded() {
  CBasicProfiledata& profile = Profile();
  // Reads the factory default document and makes its "Device" element at the profile's section
  // index the current section, then applies, saves and refreshes.
  const Json::Value factory = ReadJsonDocument(DefaultDataPath());
  profile.SetCurrentSection(JsonElement(JsonMember(factory, "Device"), profile.GetSectionIndex()));
  ApplyLighting(profile.GetLightInfo());
  profile.Save();
  RefreshPage();
}

void CLightingBlockModel::ApplyLighting(const LightInfo& info) {
  CBasicProfiledata& profile = Profile();
  // Modes past the built-in ones are the user's own effects of the lighting library.
  profile.SetFirstCustomMode(static_cast<int>(modeList_.modes.size()));
  // Steps are fetched before any lock, so profile work never runs while the lighting thread waits
  // on it.
  std::vector<EffectStep> steps = profile.GetCustomEffect();
  {
    // The lighting thread reads the record and the block together.
    std::lock_guard<std::mutex> g(blockLock_);
    lighting_ = info;
    block_[block_byte::kMode] = info.mode;
    block_[block_byte::kBrightness] = info.brightness;
    block_[block_byte::kSpeed] = info.speed;
    block_[block_byte::kMultiColour] = info.colourful;
    block_[block_byte::kRed] = info.red;
    block_[block_byte::kGreen] = info.green;
    block_[block_byte::kBlue] = info.blue;
  }
  {
    std::lock_guard<std::mutex> g(frameLock_);
    customSteps_ = std::move(steps);
    // A newly applied effect restarts at step 0, timed from now.
    customStep_ = 0;
    customStepStart_ = Now();
  }
  WakeLighting();
}

void CLightingBlockModel::LoadLibraries() {
  PageLibraries libs;
  // The current modes and area names are passed in as starting values, and the macro names start
  // empty; all three are taken from what the loader leaves.
  libs.modes = modeList_.modes;
  libs.areaNames = areaNames_;
  kalven::LoadLibraries(UserDataFolder(), DefaultDataFolder(), pageIndex_, kHeadsetMacroLibraryFile, libs);
  modeList_.modes = std::move(libs.modes);
  areaNames_ = std::move(libs.areaNames);
  macroNames_ = std::move(libs.macroNames);
}

// The base class gets the raw words first. The converted record then goes into the profile and the
// model, but it is not saved until Commit or SaveProfile.
void CLightingBlockModel::SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  CKestrovaDeviceModel::SetEffectColour(a, b, c, d);
  const LightInfo info = RecordOfWords({a, b, c, d});
  Profile().SetLightInfo(info);
  ApplyLighting(info);
}

void CLightingBlockModel::Commit() { Profile().Save(); }

void CLightingBlockModel::SaveProfile() { Profile().Save(); }

// ---- writing

int CLightingBlockModel::WriteProfileSettings(int slot, int value) { return CommandCodeOf(WriteSettings(slot, value)); }

WriteOutcome CLightingBlockModel::WriteSettings(int slot, int /*value*/) {
  // Writes the profile's stored lighting, not the record currently applied.
  return NoteWrite(WriteBlockOf(slot, Profile().GetLightInfo()));
}

WriteOutcome CLightingBlockModel::WriteLighting(const LightInfo& info) {
  // CurrentProfileSlot is always 0 here, so the block goes to offset 0.
  const WriteOutcome outcome = WriteBlockOf(CurrentProfileSlot(), info);
  if (!outcome.Done()) {
    TraceF("%s: lighting not written, the device keeps its own: %s", traceName_, WriteOutcomeText(outcome).c_str());
    // On failure the profile and model keep their lighting, and NoteWrite is told which region was
    // refused.
    return NoteWrite(outcome, DeviceRegion::LightingBlock);
  }
  CBasicProfiledata& profile = Profile();
  profile.SetLightInfo(info);
  const bool saved = profile.Save();
  ApplyLighting(info);
  Emit(DeviceEventKind::Lighting);
  // A failed save still leaves the device and the model on the new lighting, but the result is
  // reported as NotSaved.
  return NoteWrite(saved ? outcome : WriteOutcome::Of(WriteResult::NotSaved));
}

WriteOutcome CLightingBlockModel::WriteBlockOf(int slot, const LightInfo& info) {
  if (!channel_.IsOpen()) return WriteOutcome::Of(WriteResult::Unplugged);
  // The offset is 64 × slot. The check allows at most slot 1023, since 65472 + 21 fits in 0xFFFF
  // while slot 1024 would start at 65536.
  const long offset = static_cast<long>(kLightingWriteStride) * slot;
  if (slot < 0 || offset + static_cast<long>(kLightingBlockSize) > 0xFFFF) {
    TraceF("%s: lighting slot %d is outside the device memory", traceName_, slot);
    return WriteOutcome::Of(WriteResult::Invalid);
  }
  // The bytes this code does not set come from the cached block, so writing before a read would
  // send bytes not taken from this device.
  if (!regionsRead_.MayWrite(DeviceRegion::LightingBlock, traceName_)) return WriteOutcome::Of(WriteResult::NotReadYet);
  if (modeList_.modes.empty()) LoadLibraries();
  // Starting from the cache sends bytes 0, 4 and 9-20 back exactly as read.
  LightingBlock cached = Block();
  cached[block_byte::kMode] = info.mode;
  cached[block_byte::kBrightness] = info.brightness;
  cached[block_byte::kSpeed] = info.speed;
  cached[block_byte::kMultiColour] = info.colourful;
  cached[block_byte::kRed] = info.red;
  cached[block_byte::kGreen] = info.green;
  cached[block_byte::kBlue] = info.blue;
  const LightingBlock out = EncodeLightingBlock(cached, modeList_);
  int r = channel_.BeginExchange();
  if (r != kCmdSuccess) return OutcomeOfCommand(r);
  r = channel_.WriteMemory(static_cast<uint16_t>(offset), out.data(), static_cast<uint32_t>(out.size()));
  // EndExchange follows every successful begin. A write error is reported before an end error.
  const int end = channel_.EndExchange();
  if (r != kCmdSuccess) return OutcomeOfCommand(r);
  if (end != kCmdSuccess) return OutcomeOfCommand(end);
  {
    std::lock_guard<std::mutex> g(blockLock_);
    // The cache takes the host form, not the encoded bytes, so decoded mode positions stay
    // consistent.
    block_ = cached;
  }
  WakeLighting();
  return WriteOutcome::Taken();
}

// ---- lighting thread

uint32_t CLightingBlockModel::LightingPass(uint32_t ticks) {
  // Mode 5 and modes above kHighestBlockMode are treated as custom effects. The frame threshold
  // comes from the speed byte capped at 4, so speed 4 means a frame every 7 passes.
  const LightingBlock b = Block();
  const int mode = b[block_byte::kMode];
  const bool builtIn = mode <= kHighestBlockMode && mode != 5;
  const int threshold = kBlockFrameThresholds[std::min<size_t>(b[block_byte::kSpeed], 4)];
  if (!builtIn) {
    // The user's own effects time their steps themselves: the frame is drawn now and again
    // when the step's time is over.
    passes_ = 0;
    RenderBlockFrame();
    return TicksBefore(CustomStepMsLeft());
  }
  // A frame every `threshold` ticks, counted across the ticks the thread slept.
  passes_ += static_cast<int>(std::min<uint32_t>(ticks, static_cast<uint32_t>(threshold)));
  if (passes_ >= threshold) {
    passes_ = 0;
    RenderBlockFrame();
  }
  return static_cast<uint32_t>(threshold - passes_);
}

// Returns kLightingWaitForChange when there are no steps. A step time of 0 counts as 1 ms. With
// time 300 and 120 ms gone, 180 is returned. Unsigned subtraction keeps the elapsed time right
// across tick wrap.
uint32_t CLightingBlockModel::CustomStepMsLeft() {
  std::lock_guard<std::mutex> g(frameLock_);
  if (customSteps_.empty()) return kLightingWaitForChange;
  const size_t step = customStep_ < customSteps_.size() ? customStep_ : 0;
  const uint32_t length = std::max<uint32_t>(customSteps_[step].time, 1);
  const uint32_t gone = Now() - customStepStart_;
  return gone >= length ? 0 : length - gone;
}

void CLightingBlockModel::RenderBlockFrame() {
  // Settings are copied through BlockLighting before frameLock_ is taken, so blockLock_ is never
  // held during drawing. The lock order is frameLock_, then LedLock.
  const LightInfo settings = BlockLighting();
  const uint8_t level = effects::BrightnessValue(settings);
  const Rgb colour{settings.red, settings.green, settings.blue};
  std::lock_guard<std::mutex> frame(frameLock_);
  const int mode = settings.mode;
  // A mode change restarts the wave and resizes the per-LED fade state to LightCount, all zero.
  if (mode != lastMode_) {
    wavePosition_ = 0;
    fadeLevel_.assign(static_cast<size_t>(LightCount()), 0);
    fadeState_.assign(static_cast<size_t>(LightCount()), 0);
    fadeHue_.assign(static_cast<size_t>(LightCount()), 0);
    lastMode_ = mode;
  }
  std::lock_guard<std::mutex> g(LedLock());
  std::span<LedState> leds(leds_);
  const int n = static_cast<int>(leds.size());
  // The wave and the ripple move forward with the direction flag set, backward without.
  auto advance = [&](int limit) {
    // Example: limit 96 and position 0 moving backward gives 95; moving forward from 95 gives 0.
    wavePosition_ = static_cast<uint8_t>(settings.direction ? (wavePosition_ + 1) % limit
                                                            : (wavePosition_ + limit - 1) % limit);
  };
  switch (mode) {
    case kBlockRowWave:
      if (settings.colourful) {
        advance(effects::kWheelSize);
        for (int r = 0; r < n; ++r) {
          // LED r takes wheel entry (position + 1 + 7r) mod the wheel size, so neighbours sit 7
          // hues apart.
          const Rgb c = effects::kColourWheel[static_cast<size_t>((wavePosition_ + 1 + kWaveSpread * r) % effects::kWheelSize)];
          leds[static_cast<size_t>(r)] = {c.r, c.g, c.b, level, leds[static_cast<size_t>(r)].value};
        }
      } else {
        advance(kBreathingWaveSteps);
        for (int r = 0; r < n; ++r) {
          // The 96 steps run over the 128-level breathing curve.
          const int step = (wavePosition_ + 1 + kWaveSpread * r) % kBreathingWaveSteps;
          // step × 128 / 96 maps steps 0-95 onto curve indices 0-126; step 48 reads index 64.
          const uint8_t curve = effects::kBreathingCurve[static_cast<size_t>(step * 128 / kBreathingWaveSteps)];
          leds[static_cast<size_t>(r)] = {colour.r, colour.g, colour.b, Scale(level, curve), leds[static_cast<size_t>(r)].value};
        }
      }
      break;
    case kBlockColourCycle: effects::RenderColourCycle(frames_, settings, leds); break;
    case kBlockBreathing: effects::RenderBreathing(frames_, settings, false, leds); break;
    case kBlockSteady: effects::RenderSteady(settings, leds); break;
    case kBlockFlash: effects::RenderFlashing(frames_, settings, Now(), false, leds); break;
    case kBlockReactiveFade:
      // The loop stops at fadeLevel_'s size as well as the LED count, in case the two differ.
      for (int i = 0; i < n && static_cast<size_t>(i) < fadeLevel_.size(); ++i) {
        const size_t k = static_cast<size_t>(i);
        // State 1 rises by 15 until it reaches 255 and then switches to state 2, which falls to 0
        // and stays there. State 0 leaves the level unchanged.
        if (fadeState_[k] == 1) {
          fadeLevel_[k] = static_cast<uint8_t>(std::min(255, fadeLevel_[k] + kFadeStep));
          if (fadeLevel_[k] == 255) fadeState_[k] = 2;
        } else if (fadeState_[k] == 2) {
          fadeLevel_[k] = static_cast<uint8_t>(std::max(0, fadeLevel_[k] - kFadeStep));
        }
        const Rgb c = settings.colourful ? effects::kColourWheel[fadeHue_[k] % effects::kWheelSize] : colour;
        leds[k] = {c.r, c.g, c.b, Scale(level, fadeLevel_[k]), leds[k].value};
      }
      break;
    case kBlockRowRipple: {
      // A short run of light travels along the LEDs, each a hue 12 wheel steps further on.
      advance(std::max(n, 1));
      for (int r = 0; r < n; ++r) {
        // Distance back from the head. With n = 10 and position 2, LED 1 is 1 behind (lit 192) and
        // LED 3 is 9 behind (dark).
        const int behind = (wavePosition_ - r + n) % n;
        const int lit = behind < kRippleLength ? 255 - behind * (255 / kRippleLength) : 0;
        const Rgb c =
            settings.colourful ? effects::kColourWheel[static_cast<size_t>((12 * r) % effects::kWheelSize)] : colour;
        leds[static_cast<size_t>(r)] = {c.r, c.g, c.b, Scale(level, static_cast<uint8_t>(lit)),
                                        leds[static_cast<size_t>(r)].value};
      }
      break;
    }
    case kBlockOff: effects::RenderOff(leds); break;
    // Reached by mode 5 and every custom mode. A frame moves on at most one step, wrapping to the
    // first step after the last.
    default: {
      // The user's own effect: each step shows its colour at its brightness for its time.
      if (customSteps_.empty()) {
        effects::RenderOff(leds);
        break;
      }
      const uint32_t now = Now();
      // Guards against a step index past the end of the current step list.
      if (customStep_ >= customSteps_.size()) customStep_ = 0;
      if (now - customStepStart_ >= std::max<uint32_t>(customSteps_[customStep_].time, 1)) {
        customStep_ = (customStep_ + 1) % customSteps_.size();
        customStepStart_ = now;
      }
      const EffectStep& s = customSteps_[customStep_];
      LightInfo step = settings;
      step.brightness = s.brightness;
      effects::FillLeds(leds, Rgb{s.red, s.green, s.blue}, effects::BrightnessValue(step));
      break;
    }
  }
}

// ---- notification thread

bool CLightingBlockModel::OpenNotificationChannel(NotifyLink link, const std::string& path) {
  // These products have one notification interface, on the cable.
  if (link != NotifyLink::Cable) return false;
  // Closing first joins any earlier reader, so only one reader thread ever runs.
  CloseNotificationChannel(link);
  bool opened = false;
  {
    std::lock_guard<std::mutex> g(notifyChannels_.IoLock());
    opened = notifyChannels_.WiredInterface().Open(path, true, true, true, false);
    notifyOpen_ = opened;
    notifyChannels_.SetOpen(opened);
  }
  if (!opened) {
    TraceF("%s: notification interface did not open: %s", traceName_, path.c_str());
    return false;
  }
  // Both events are reset before the thread starts, so a Set left by the last close does not stop
  // the new reader at once.
  notifyExit_.Reset();
  notifyDone_.Reset();
  notifyThread_ = std::thread(&CLightingBlockModel::NotificationLoop, this);
  return true;
}

bool CLightingBlockModel::CloseNotificationChannel(NotifyLink link) {
  // Only the cable has a channel; closing any other link is a no-op that reports success.
  if (link != NotifyLink::Cable) return true;
  // The exit flag is set before the interface closes, so a reader woken by the aborted read sees
  // the exit and leaves.
  notifyExit_.Set();
  {
    // Closing aborts the reader's blocking read; the reader unpacks under this lock.
    std::lock_guard<std::mutex> g(notifyChannels_.IoLock());
    notifyChannels_.WiredInterface().Close();
    notifyOpen_ = false;
    notifyChannels_.SetOpen(false);
  }
  // Returns false when no reader thread was started.
  if (!notifyThread_.joinable()) return false;
  const bool stopped = notifyDone_.Wait(kNotifyStopWait);
  TraceStopOutcome(stopped);
  // join still waits for however long the reader takes after the timed wait.
  notifyThread_.join();
  return stopped;
}

void CLightingBlockModel::NotificationLoop() {
  SetThreadName("kv-notify");
  CHidDevice& hid = notifyChannels_.WiredInterface();
  std::array<uint8_t, 256> report{};
  CReportFloodGate gate;
  while (!notifyExit_.IsSet()) {
    // A closed interface is polled, not read, until exit is set.
    if (!notifyOpen_) {
      if (notifyExit_.Wait(kClosedChannelPoll)) break;
      continue;
    }
    uint32_t got = 0;
    const NoticeStep step =
        ReadNoticeReport(hid, gate, notifyExit_, report.data(), static_cast<uint32_t>(report.size()), got);
    // Stop ends the loop and Again retries. Any other step means report holds got bytes.
    if (step == NoticeStep::Stop) break;
    if (step == NoticeStep::Again) continue;
    uint16_t usage = 0;
    {
      std::lock_guard<std::mutex> g(notifyChannels_.IoLock());
      // Checked under the same lock Close uses, so the report is not unpacked from an interface
      // that is being closed.
      if (notifyExit_.IsSet() || !hid.IsOpen()) break;
      usage = NoticeUsage(hid, report.data(), got);
    }
    Trace("接收到自动添加设备的同步信息要求  TEST");
    // Only this usage triggers anything: a refresh requested kRereadDelayMs later.
    if (usage == kNoticeReread) {
      Trace("接收到自动添加设备的同步信息要求");
      RequestRefresh(kRereadDelayMs);
    }
  }
  Trace("MS设备同步线程设定退出");
  // Every way out of the loop reaches this line, which lets CloseNotificationChannel's wait
  // return.
  notifyDone_.Set();
}

}  // namespace kalven
