#pragma once
// What every device page shares below its widgets: the command channels, the identity,
// the LED state with the on-screen preview frames, the live colour stream to the device,
// and the operations the main window calls on every device.
// The page classes put their widgets on top of this; the device classes override the
// operations that talk to their hardware.
#include <array>
#include <cstdint>
#include <filesystem>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_events.h"
#include "devices/device_regions.h"
#include "devices/device_timers.h"
#include "devices/device_table.h"
#include "devices/write_outcome.h"
#include "lighting/effects/led_frames.h"
#include "lighting/light_info.h"
#include "lighting/light_record.h"
#include "mouse/dpi_scale.h"
#include "platform/event.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"
#include "transport/command_channel.h"

namespace kalven {

// Device types of the classes; attaching replaces it with the kind of the identity row.
enum DeviceType : int { kTypeBase = 0, kTypeKeyboard = 1, kTypeMouse = 2, kTypeMousePad = 3, kTypeHeadset = 7 };

// The preview frames are the shared frames of the lighting effects, drawn into this state.
using effects::LedState;
using effects::Rgb;
// An unchanged LED frame is streamed again after this long.
inline constexpr uint32_t kStreamRepeatMs = 250;
// After a failed send the stream skips its ticks for this long: a device that does not answer
// would otherwise cost the UI thread a time-out on every tick.
// Each failure in a row doubles it, up to kStreamMaxBackoffMs.
inline constexpr uint32_t kStreamBackoffMs = 200;
inline constexpr uint32_t kStreamMaxBackoffMs = 6400;

// The two consumer-control interfaces a product reports its own changes on.
enum class NotifyLink : int { Cable = 0, Receiver = 1 };

class CBasicProfiledata;

// What became of applying a profile: the device's answer to the writes, and, when the macros the
// keys use do not fit the device, how many events too many (they were not sent).
struct ProfileApplyOutcome {
  WriteOutcome write;
  int macroExcess = 0;
};

// The DPI stages of a product that has them, as tools outside the page see them.
struct DpiStagesView {
  DpiScale scale;
  std::vector<int> positions;
  std::vector<bool> enabled;
  int active = 0;
};

// Function page pair selected for a function type.
struct FunctionPages {
  int functionPage;
  int keyFunctionPage;  // -1: leave the key function switch as it is
};
FunctionPages FunctionPagesFor(int type, int deviceType);

class CKestrovaDeviceModel {
 public:
  // Work for the UI thread goes out through sinks the page connects. A notification thread asks
  // for a re-read: the page arms `timerId` after `delayMs` and runs RefreshFromDevice there.
  using RefreshRequestSink = std::function<void(int timerId, int delayMs)>;
  // The device object's settings changed (UI thread): the page shows them again.
  using PageRefreshSink = std::function<void()>;

  explicit CKestrovaDeviceModel(int deviceType = kTypeBase);
  // A device class stops its threads in its own destructor, before what they use goes; this
  // one only makes sure no lighting thread outlives the object.
  virtual ~CKestrovaDeviceModel();
  CKestrovaDeviceModel(const CKestrovaDeviceModel&) = delete;
  CKestrovaDeviceModel& operator=(const CKestrovaDeviceModel&) = delete;

  // Preview frames: one frame of the effect into the LED state of every LED.
  virtual void PreviewBreathing();
  virtual void PreviewBreathingFour();
  virtual void PreviewStatic();
  virtual void PreviewSpectrum();
  virtual void PreviewFlash();
  virtual void PreviewFlashFour();
  virtual void PreviewOff();

  // Sends the LED state with command 18 (not through the receiver); 1 on success. Nothing is
  // sent, and 0 answered, while the stream backs off after a failed send.
  virtual int StreamLeds();
  virtual void SetLedState(int index, Rgb colour, uint8_t level, uint32_t value = 0);
  virtual LedState GetLedState(int index) const;
  std::vector<LedState> LedSnapshot() const;

  virtual int SyncFromDevice() { return 0; }
  virtual void RefreshFromDevice() {}
  virtual void ReadPowerStatus() {}
  virtual bool IsReceiverLinkUp();
  virtual int LoadProfile() { return 0; }
  virtual void CheckMacroAssignments() {}
  virtual void AfterDefaultsLoaded() {}
  virtual std::vector<int> GetUsedMacros() { return {}; }
  virtual int WriteKeyAssignments(int /*bank*/, const std::vector<uint8_t>& /*keys*/) { return 0; }
  virtual int WriteAssignments(int /*bank*/) { return 0; }
  virtual int WriteMacros(const std::vector<int>& /*macros*/) { return 0; }
  virtual int WriteProfileSettings(int /*profile*/, int /*value*/) { return 0; }
  // WriteProfileSettings with what became of it: the settings the model holds into the
  // device's slot `profile`, byte 0 = `value`.
  virtual WriteOutcome WriteSettings(int /*profile*/, int /*value*/) { return WriteOutcome::Of(WriteResult::Invalid); }
  // The lighting record `info` to the device. The model, its preview and the profile document
  // (saved) take the record only when the device took it; otherwise they keep what the device
  // holds. A device without lighting answers Invalid.
  virtual WriteOutcome WriteLighting(const LightInfo& /*info*/) { return WriteOutcome::Of(WriteResult::Invalid); }
  // What became of the last write made through the operations above (and the device's own
  // page changes): for a caller that was told only "not written" and wants to say why.
  WriteOutcome LastWriteOutcome() const { return lastWrite_; }
  virtual void LoadLibraries() {}
  // Shows the device object's settings on its page (the page connects how).
  virtual void RefreshPage() {}

  // The device's notification interface of one link: opening starts the thread that listens
  // on it, closing stops that thread first. A device without one refuses to open it.
  virtual bool OpenNotificationChannel(NotifyLink /*link*/, const std::string& /*path*/) { return false; }
  virtual bool CloseNotificationChannel(NotifyLink /*link*/) { return true; }
  virtual bool NotificationThreadRunning(NotifyLink /*link*/) const { return false; }
  // Stops every thread of the device (both links' notification threads, then the lighting
  // thread); true when all that ran ended in time.
  bool StopThreads();

  // The lighting thread: while the command channel is open and the common animation of
  // synchronised devices does not drive the LEDs, it runs LightingPass on the system tick its
  // last pass asked for, and sleeps in between. Starting stops a running one first; stopping
  // waits up to a second and answers whether it ended in that time (false also when none ran).
  void StartLightingThread();
  bool StopLightingThread();
  bool LightingThreadRunning() const { return lightingThread_.joinable(); }
  // Passes the lighting thread made since it started (how often it woke to work).
  uint64_t LightingPasses() const { return lightingPasses_.load(); }

  void SetRefreshRequestSink(RefreshRequestSink sink);
  void SetPageRefreshSink(PageRefreshSink sink);
  // The profile data object the device keeps its profile in; null for a device without one.
  virtual CBasicProfiledata* ProfileData() { return nullptr; }
  // A product with DPI stages fills `view` and answers true; the others answer false.
  virtual bool GetDpiStages(DpiStagesView& /*view*/) const { return false; }
  // Stage `stage` of a product with DPI stages, in one write: its slider position (-1 keeps
  // it) and whether it is in the stage cycle (-1 keeps, 0 leaves it, 1 joins it). The active
  // stage cannot leave the cycle. Invalid for a product without stages or a wrong request.
  virtual WriteOutcome ChangeDpiStage(int /*stage*/, int /*position*/, int /*enabled*/) {
    return NoteWrite(WriteOutcome::Of(WriteResult::Invalid));
  }
  // The device's own profile slot that the page's settings are written to.
  virtual int CurrentProfileSlot() const { return 0; }
  // Loads the profile at `profilePath` (the current path when empty) into the device and
  // writes it: LoadProfile, CheckMacroAssignments (when `checkMacros`), RefreshPage,
  // WriteProfileSettings into the current slot, then for a device with a key table
  // GetUsedMacros, WriteMacros and WriteAssignments(0). The first write the device does not
  // take ends it, and the model goes back to the profile it had (reloaded and shown).
  // Invalid for a device without a profile data object.
  ProfileApplyOutcome ApplyProfile(const std::filesystem::path& profilePath, bool checkMacros);
  // Whether the device keeps key assignments and macros that a profile brings along.
  virtual bool HasKeyTable() const { return false; }
  virtual void SetKeyMap(std::vector<uint8_t> map);
  const std::vector<uint8_t>& KeyMap() const { return keyMap_; }

  virtual void SaveProfile() {}
  virtual std::string GetProfileName() { return {}; }
  virtual void Commit() {}
  void SetPageType(int n) { pageType_ = n; }
  int GetPageType() const { return pageType_; }
  virtual void SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  // The audio-reactive colours ("AudioLightInfo") of a device that keeps them in its profile;
  // the others answer false and ignore a new record.
  virtual bool HasAudioColours() const { return false; }
  virtual AudioLightRecord AudioColours() const { return {}; }
  virtual void SetAudioColours(const AudioLightRecord& /*record*/) {}
  virtual void FeedAudioLevels(const int32_t* /*levels*/, int /*count*/) {}
  virtual void FeedAudioBands(const int32_t* /*bands*/, int /*count*/) {}

  // Main window setup.
  void SetKeyCount(int count);
  void SetLightCount(int count);
  int KeyCount() const { return keyCount_; }
  int LightCount() const { return lightCount_; }
  void SetPageRowIndex(int row) { pageRow_ = row; }
  int PageRowIndex() const { return pageRow_; }
  void SetPowerFlag(bool hasPowerPage) { powerFlag_ = hasPowerPage; }
  bool PowerFlag() const { return powerFlag_; }
  void SetPowerState(int value) { if (powerFlag_) powerState_ = value; }
  int PowerState() const { return powerState_; }
  void SetNames(std::string baseName, std::string layoutFile, std::string lightingLibrary, std::string pageName);
  const std::string& BaseName() const { return baseName_; }
  const std::string& PageName() const { return pageName_; }
  const std::string& LightingLibrary() const { return lightingLibrary_; }
  void SetIdentity(const DeviceSlot& identity);
  const DeviceSlot& Identity() const { return identity_; }
  int DeviceTypeValue() const { return deviceType_; }
  int Role() const { return role_; }
  // Stores the setting; switching it on for a keyboard tells the keyboard with command 28.
  void SetSoftwareLighting(bool on);
  bool SoftwareLighting() const { return softwareLighting_; }
  // Stores the type and answers which pages to show.
  FunctionPages SelectFunctionPage(int type);
  int GetFunctionPage() const { return functionPage_; }

  LightInfo& Lighting() { return lighting_; }
  const LightInfo& Lighting() const { return lighting_; }
  // A copy of the record taken under the LED lock, for readers on other threads.
  LightInfo LightingRecord() const {
    std::lock_guard<std::mutex> g(ledLock_);
    return lighting_;
  }

  // Set while the common animation of all synchronised devices drives this device's LEDs;
  // the device's own lighting thread then sleeps, and a change wakes it.
  void SetSynchronised(bool on) {
    synchronised_.store(on);
    WakeLighting();
  }
  bool Synchronised() const { return synchronised_.load(); }

  // The product's named profiles in its user folder: the profile panel shows this list and the
  // device API reads it, with or without a page.
  CProfileList& Profiles() { return profiles_; }
  const CProfileList& Profiles() const { return profiles_; }
  // Reads the list (a first start makes "profile1" from the factory profile) and points the
  // profile data object at the selected profile's file, so the device is read into it.
  void PrepareProfiles(int deviceKind);

  // The product's factory profile: AppFolder()/DefaultData/<page>.Json.
  std::filesystem::path DefaultDataPath() const;
  // UserDataRoot()/<page>/, created when missing.
  std::filesystem::path UserDataFolder() const;

  // The charge in percent from the last power block read, -1 before one was read.
  int BatteryLevel() const { return batteryLevel_.load(); }
  // Whether the last power block said the product charges (its second byte 1).
  bool Charging() const { return charging_.load(); }

  // What changed, for the page and the device API, on the owner's thread.
  CDeviceEvents& Events() { return events_; }
  void Emit(DeviceEventKind kind, int code = 0, DeviceRegion region = DeviceRegion::ProfileRecord) {
    events_.Emit(DeviceEvent{kind, region, code, {}});
  }
  // The modes of the product's lighting as the page's editor offers them; null for a product
  // without its own lighting.
  virtual const LightModeList* LightingModes() const { return nullptr; }

  CCommandChannel& Channel() { return channel_; }
  CCommandChannel& NotificationChannels() { return notifyChannels_; }
  // The regions of the device read since it attached; writes of the others are refused.
  DeviceRegionsRead& RegionsRead() { return regionsRead_; }
  const DeviceRegionsRead& RegionsRead() const { return regionsRead_; }

 protected:
  // The tick count the flashing effects and the stream time themselves by.
  virtual uint32_t Now() const;
  // The stream's back-off: true while this tick is to be skipped after failed sends.
  bool StreamBackingOff(uint32_t now);
  // Records a send: success ends the run of failures, a failure doubles the next back-off.
  void NoteStreamSend(bool ok);
  std::mutex& LedLock() const { return ledLock_; }
  // A power block's charge (its first byte) and charging state (its second byte): observers
  // are told when either changed.
  void NoteBatteryLevel(uint8_t percent, uint8_t chargeState);
  uint8_t BrightnessValue() const { return effects::BrightnessValue(lighting_); }
  // One pass of the lighting thread, `ticks` system ticks after its last one (1 while it keeps
  // up; more when it slept). Answers how many ticks from now the next pass is due: 1 for an
  // effect that moves every tick, more when nothing changes before then, or
  // kLightingWaitForChange when only a change of the effect (WakeLighting) gives it work.
  virtual uint32_t LightingPass(uint32_t /*ticks*/) { return kLightingWaitForChange; }
  static constexpr uint32_t kLightingWaitForChange = UINT32_MAX;
  // The effect changed: the lighting thread takes the next tick, not the one it planned.
  void WakeLighting() { lightingWake_.Set(); }
  // Ticks a pass may sleep before a step `msLeft` milliseconds of tick count away: as many as
  // surely end before it, at least one.
  static uint32_t TicksBefore(uint32_t msLeft);
  // Runs before a lighting thread starts, with none running: a pass's own counters start over.
  virtual void BeforeLightingThread() {}
  // What the lighting thread writes to the debugger output when it ends.
  virtual const char* LightingExitTrace() const { return "MS灯光线程设定退出"; }
  // Hands a re-read (timer kTimerRefresh after `delayMs`) to the page; any thread.
  void RequestRefresh(int delayMs);
  // Asks the page to show the model's settings again.
  void TellPageRefresh();
  // Keeps `outcome` as the last write's and answers it. A write the device did not take is
  // told to the observers (a request the program itself got wrong is only answered).
  WriteOutcome NoteWrite(WriteOutcome outcome, DeviceRegion region = DeviceRegion::ProfileRecord) {
    lastWrite_ = outcome;
    if (!outcome.Done() && outcome.result != WriteResult::Invalid)
      events_.Emit(DeviceEvent{DeviceEventKind::WriteFailed, region, 0, outcome});
    return outcome;
  }

  CCommandChannel channel_;
  CCommandChannel notifyChannels_;
  std::string baseName_, layoutFile_, lightingLibrary_, pageName_;
  int deviceType_;
  int role_ = 0;
  int keyCount_ = 0;
  int lightCount_ = 0;
  int pageRow_ = -1;
  int pageType_ = 0;
  int functionPage_ = 1;
  mutable std::mutex ledLock_;
  std::vector<LedState> leds_;
  std::vector<std::array<uint8_t, 14>> ledExtra_;
  LightInfo lighting_;
  uint32_t effectValues_[4] = {0, 0, 0, 0};
  effects::FrameCounters frames_;
  bool softwareLighting_ = false;
  std::atomic<bool> synchronised_{false};
  bool powerFlag_ = false;
  int powerState_ = 0;
  DeviceSlot identity_;
  std::vector<uint8_t> keyMap_;
  std::vector<uint8_t> lastStreamed_;
  uint32_t lastStreamTick_ = 0;
  DeviceRegionsRead regionsRead_;
  CProfileList profiles_;
  CDeviceEvents events_;
  std::atomic<int> batteryLevel_{-1};
  std::atomic<bool> charging_{false};
  bool streamBackingOff_ = false;
  uint32_t streamFailedTick_ = 0;
  uint32_t streamFailures_ = 0;
  WriteOutcome lastWrite_;
  // Guards the sinks, the base's and those a device class adds.
  std::mutex sinkLock_;

 private:
  void LightingLoop();

  RefreshRequestSink refreshSink_;
  PageRefreshSink pageSink_;
  std::thread lightingThread_;
  CEvent lightingExit_{true};
  CEvent lightingWake_{false};
  std::atomic<uint64_t> lightingPasses_{0};
  CEvent lightingDone_{true};
};

}  // namespace kalven
