#include "devices/device_model.h"

#include <algorithm>
#include <chrono>

#include "platform/folders.h"
#include "platform/thread_name.h"
#include "platform/tick.h"
#include "platform/trace.h"
#include "profiles/profile_data.h"

namespace kalven {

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

namespace {

using namespace std::chrono_literals;

constexpr auto kLightingStopWait = 1000ms;
constexpr auto kClosedChannelPoll = 100ms;
// The longest sleep of the lighting thread with nothing to do; what ends it early is a change.
constexpr auto kSynchronisedRest = 60s;

}  // namespace

CKestrovaDeviceModel::CKestrovaDeviceModel(int deviceType) : deviceType_(deviceType) {}

CKestrovaDeviceModel::~CKestrovaDeviceModel() { StopLightingThread(); }

void CKestrovaDeviceModel::SetRefreshRequestSink(RefreshRequestSink sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  refreshSink_ = std::move(sink);
}

void CKestrovaDeviceModel::SetPageRefreshSink(PageRefreshSink sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  pageSink_ = std::move(sink);
}

void CKestrovaDeviceModel::RequestRefresh(int delayMs) {
  RefreshRequestSink sink;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink = refreshSink_;
  }
  if (sink) sink(kTimerRefresh, delayMs);
}

void CKestrovaDeviceModel::TellPageRefresh() {
  PageRefreshSink sink;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sink = pageSink_;
  }
  if (sink) sink();
}

void CKestrovaDeviceModel::StartLightingThread() {
  StopLightingThread();
  BeforeLightingThread();
  lightingExit_.Reset();
  lightingDone_.Reset();
  lightingWake_.Reset();
  lightingPasses_ = 0;
  lightingThread_ = std::thread(&CKestrovaDeviceModel::LightingLoop, this);
}

bool CKestrovaDeviceModel::StopLightingThread() {
  if (!lightingThread_.joinable()) return false;
  lightingExit_.Set();
  lightingWake_.Set();
  const bool stopped = lightingDone_.Wait(kLightingStopWait);
  Trace(stopped ? "线程退出：：对象处于激发状态\n" : "线程退出：：对象处于非激发状态，超时\n");
  // Every wait of the loop ends on the wake event the stop sets, so the join does not hang; a
  // thread cannot be killed safely while it touches this object.
  lightingThread_.join();
  return stopped;
}

uint32_t CKestrovaDeviceModel::TicksBefore(uint32_t msLeft) {
  // Tick counts are whole milliseconds of 15.625 ms ticks, so k ticks move the count by up to
  // k x 15.625 + 1 ms: k is kept below what could reach the step.
  if (msLeft <= 1) return 1;
  return std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{msLeft} - 1) * 8 / 125));
}

void CKestrovaDeviceModel::LightingLoop() {
  SetThreadName("kv-light");
  // The effects count system ticks. The thread sleeps until the tick its last pass asked for
  // and hands the next pass the ticks gone by, so an effect that steps every n ticks costs
  // one wake-up per step, not one per tick; a change of the effect wakes it at once and the
  // pass on the next tick sees the new settings.
  uint64_t lastTick = TickIndex();
  uint32_t wait = 1;
  bool resting = false;
  for (;;) {
    if (lightingExit_.IsSet()) break;
    if (!channel_.IsOpen()) {
      lightingWake_.Wait(kClosedChannelPoll);
      resting = true;
      continue;
    }
    if (Synchronised()) {
      // The common animation drives the LEDs; leaving it calls SetSynchronised, which wakes.
      lightingWake_.Wait(kSynchronisedRest);
      resting = true;
      continue;
    }
    if (resting) {
      // The effect's counters stood still meanwhile, as no pass ran: they go on from here.
      resting = false;
      lastTick = TickIndex();
      wait = 1;
    }
    const auto due = wait == kLightingWaitForChange ? std::chrono::steady_clock::now() + kSynchronisedRest
                                                    : TickTime(lastTick + wait);
    if (lightingWake_.WaitUntil(due)) {
      // A change (or the stop): the next pass is the next tick after the last one.
      wait = 1;
      continue;
    }
    if (wait == kLightingWaitForChange) continue;
    const uint64_t now = std::max(TickIndex(), lastTick + 1);
    const uint64_t ticks = now - lastTick;
    lastTick = now;
    ++lightingPasses_;
    wait = std::max<uint32_t>(1, LightingPass(static_cast<uint32_t>(std::min<uint64_t>(ticks, UINT32_MAX - 1))));
  }
  Trace(LightingExitTrace());
  lightingDone_.Set();
}

bool CKestrovaDeviceModel::StopThreads() {
  bool clean = true;
  for (NotifyLink link : {NotifyLink::Cable, NotifyLink::Receiver}) {
    const bool running = NotificationThreadRunning(link);
    if (!CloseNotificationChannel(link) && running) clean = false;
  }
  if (LightingThreadRunning() && !StopLightingThread()) clean = false;
  return clean;
}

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

void CKestrovaDeviceModel::PreviewBreathing() {
  std::lock_guard<std::mutex> g(ledLock_);
  effects::RenderBreathing(frames_, lighting_, false, leds_);
}

void CKestrovaDeviceModel::PreviewBreathingFour() {
  std::lock_guard<std::mutex> g(ledLock_);
  effects::RenderBreathing(frames_, lighting_, true, leds_);
}

void CKestrovaDeviceModel::PreviewStatic() {
  std::lock_guard<std::mutex> g(ledLock_);
  effects::RenderSteady(lighting_, leds_);
}

void CKestrovaDeviceModel::PreviewSpectrum() {
  std::lock_guard<std::mutex> g(ledLock_);
  effects::RenderColourCycle(frames_, lighting_, leds_);
}

void CKestrovaDeviceModel::PreviewFlash() {
  const uint32_t now = Now();
  std::lock_guard<std::mutex> g(ledLock_);
  effects::RenderFlashing(frames_, lighting_, now, false, leds_);
}

void CKestrovaDeviceModel::PreviewFlashFour() {
  const uint32_t now = Now();
  std::lock_guard<std::mutex> g(ledLock_);
  effects::RenderFlashing(frames_, lighting_, now, true, leds_);
}

void CKestrovaDeviceModel::PreviewOff() {
  std::lock_guard<std::mutex> g(ledLock_);
  effects::RenderOff(leds_);
}

int CKestrovaDeviceModel::StreamLeds() {
  if (!channel_.IsOpen()) return 0;
  if (channel_.IsReceiverMode()) return 1;
  const uint32_t now = Now();
  if (StreamBackingOff(now)) return kCmdNotOpenOrNoReply;
  std::vector<uint8_t> frame(static_cast<size_t>(lightCount_) * 3, 0);
  {
    std::lock_guard<std::mutex> g(ledLock_);
    effects::RenderStreamFrame(leds_, frame);
  }
  // Effects change their frame every few ticks while the stream runs every tick: a frame the
  // device already shows is not sent again, except now and then in case it lost it.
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
  NoteStreamSend(result == kCmdSuccess);
  return result;
}

bool CKestrovaDeviceModel::StreamBackingOff(uint32_t now) {
  if (!streamBackingOff_) return false;
  const uint32_t backoff =
      std::min(kStreamBackoffMs << std::min<uint32_t>(streamFailures_ ? streamFailures_ - 1 : 0, 5), kStreamMaxBackoffMs);
  if (now - streamFailedTick_ < backoff) return true;
  streamBackingOff_ = false;
  return false;
}

void CKestrovaDeviceModel::NoteStreamSend(bool ok) {
  if (ok) {
    streamFailures_ = 0;
    return;
  }
  streamBackingOff_ = true;
  if (streamFailures_ < 32) ++streamFailures_;
  // The back-off counts from the failure: the send itself may have waited out a time-out.
  streamFailedTick_ = Now();
}

uint32_t CKestrovaDeviceModel::Now() const { return TickCount(); }

bool CKestrovaDeviceModel::IsReceiverLinkUp() { return true; }

void CKestrovaDeviceModel::SetKeyMap(std::vector<uint8_t> map) { keyMap_ = std::move(map); }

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

void CKestrovaDeviceModel::NoteBatteryLevel(uint8_t percent, uint8_t chargeState) {
  const int level = percent <= 100 ? percent : -1;
  const bool charging = chargeState == 1;
  const bool chargingChanged = charging_.exchange(charging) != charging;
  // Read every few seconds: the observers hear only of a change, so a steady charge costs nothing.
  const bool levelChanged = batteryLevel_.exchange(level) != level;
  if (levelChanged || chargingChanged) Emit(DeviceEventKind::Power, level);
}

void CKestrovaDeviceModel::PrepareProfiles(int deviceKind) {
  profiles_.SetDeviceType(deviceKind);
  profiles_.SetProfileFolders(UserDataFolder(), DefaultDataPath());
  profiles_.InitProfiles();
  const std::filesystem::path path = profiles_.GetSelectedProfilePath();
  if (CBasicProfiledata* profile = ProfileData(); profile && !path.empty()) profile->SetProfilePath(path);
}

ProfileApplyOutcome CKestrovaDeviceModel::ApplyProfile(const std::filesystem::path& profilePath, bool checkMacros) {
  CBasicProfiledata* profile = ProfileData();
  if (!profile) return {WriteOutcome::Of(WriteResult::Invalid), 0};
  const std::filesystem::path before = profile->GetProfilePath();
  if (!profilePath.empty()) profile->SetProfilePath(profilePath);
  LoadProfile();
  if (checkMacros) CheckMacroAssignments();
  RefreshPage();
  ProfileApplyOutcome out;
  // Into the slot the device shows: another slot would change nothing the user sees and
  // overwrite a profile the device keeps for itself.
  out.write = WriteSettings(CurrentProfileSlot(), 0);
  if (out.write.Done() && HasKeyTable()) {
    const int macros = WriteMacros(GetUsedMacros());
    if (macros > 0) out.macroExcess = macros;
    else if (macros < 0) out.write = OutcomeOfCommand(macros);
    if (out.write.Done()) out.write = OutcomeOfCommand(WriteAssignments(0));
  }
  if (!out.write.Done()) {
    // The device did not take the profile: the model shows the one it had.
    if (!before.empty()) profile->SetProfilePath(before);
    LoadProfile();
    RefreshPage();
  }
  NoteWrite(out.write);
  Emit(DeviceEventKind::Profile);
  return out;
}

}  // namespace kalven
