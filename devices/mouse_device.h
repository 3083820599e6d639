#pragma once
// The mouse's protocol below its page: the button table and its map, the settings block of
// the current onboard profile, macro and recoil images, the power block through the cable or
// the receiver, the lighting thread with the mouse's row effects, and the two threads that
// listen for what the mouse reports by itself (a re-read, a profile or DPI stage switched on
// the mouse, a click). Work for the UI thread is handed out through sinks the page connects.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_model.h"
#include "devices/notification_listener.h"
#include "devices/device_timers.h"
#include "lighting/light_record.h"
#include "mouse/dpi_scale.h"
#include "mouse/mouse_effects.h"
#include "platform/event.h"
#include "profiles/profile_data.h"

namespace kalven {

inline constexpr int kMouseButtonCount = 11;
inline constexpr int kMouseLightCount = kMouseLedCount;
inline constexpr int kMouseStageCount = 5;
inline constexpr int kMousePollingRates = 5;
inline constexpr size_t kMouseInfoSize = 34;
inline constexpr size_t kMouseTableSize = 512;
inline constexpr size_t kMouseBlockReadSize = 71;
inline constexpr size_t kMouseBlockWriteSize = 66;
inline constexpr size_t kMouseSlotSize = 128;
inline constexpr size_t kMousePowerBlockSize = 6;
inline constexpr uint8_t kNoButtonSlot = 0xAA;
inline constexpr uint16_t kMouseUsageReread = 0x401;
inline constexpr uint16_t kMouseUsageClick = 0x403;
inline constexpr int kMousePowerMessage = 3329;

// The buttons' factory assignments, in button order, as three key-table bytes each.
extern const std::array<std::array<uint8_t, 3>, kMouseButtonCount> kMouseButtonDefaults;
extern const std::array<const char*, kMouseButtonCount> kMouseButtonNames;

// Button j -> the first slot k below `slotCount` whose three bytes are button j's factory
// bytes; kNoButtonSlot when none holds them.
std::array<uint8_t, kMouseButtonCount> BuildButtonMap(const uint8_t* keyTable, int slotCount);

// The settings, as the mouse's profile and page keep them, that go into the settings block.
struct MouseBlockSource {
  LightInfo lighting;
  std::vector<DpiStage> stages;
  int activeStage = 0;
  int pollingRate = 0;
  std::vector<CorrectRecord> corrections;
  int byte0 = 0;
  int byte59 = 1;
  int screenWidth = 0;
  int screenHeight = 0;
};
// The 66 bytes written at slot x 128. Modes above 9 go as mode 0; mode codes come from `modes`.
std::array<uint8_t, kMouseBlockWriteSize> BuildSettingsBlock(const MouseBlockSource& source, const LightModeList& modes);

// The system settings record: double-click, pointer speed, precision, page scrolling, wheel
// lines and polling-rate index.
struct MousePointerSettings {
  uint16_t doubleClick = 0;
  uint16_t pointerSpeed = 0;
  uint16_t precision = 0;
  uint16_t scrollPage = 0;
  uint16_t wheelLines = 0;
  uint16_t pollingRate = 0;
  friend bool operator==(const MousePointerSettings&, const MousePointerSettings&) = default;
};

// What the settings block is built from besides the caller's bytes: the model's own state, or
// a change the mouse has not taken yet.
struct MouseSettingsState {
  LightInfo lighting;
  std::vector<DpiStage> stages;
  int activeStage = 0;
  MousePointerSettings pointer;
};

class CKestrovaMouseModel : public CKestrovaDeviceModel {
 public:
  using PowerStatusSink = std::function<void(const std::array<uint8_t, kMousePowerBlockSize>& block, int wParam)>;
  // The mouse switched profile (and stage, -1 when it did not say) by itself; notification thread.
  using DeviceReportSink = std::function<void(int profile, int stage)>;

  CKestrovaMouseModel();
  ~CKestrovaMouseModel() override;

  int SyncFromDevice() override;
  void RefreshFromDevice() override;
  void ReadPowerStatus() override;
  bool IsReceiverLinkUp() override;
  int LoadProfile() override;
  void AfterDefaultsLoaded() override;
  void CheckMacroAssignments() override;
  std::vector<int> GetUsedMacros() override;
  int WriteKeyAssignments(int bank, const std::vector<uint8_t>& keys) override;
  int WriteAssignments(int bank) override;
  // 0 written or nothing to write; -1 failed; n > 0: n events too many for the mouse.
  int WriteMacros(const std::vector<int>& macros) override;
  // The settings block into `profile`'s slot, byte 0 = `value`; 1 written, 0 not.
  int WriteProfileSettings(int profile, int value) override;
  WriteOutcome WriteSettings(int profile, int value) override;
  WriteOutcome WriteLighting(const LightInfo& info) override;
  bool HasKeyTable() const override { return true; }
  void LoadLibraries() override;
  void RefreshPage() override;
  void SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  void Commit() override { profile_.Save(); }
  void SaveProfile() override { profile_.Save(); }
  bool OpenNotificationChannel(NotifyLink link, const std::string& path) override;
  bool CloseNotificationChannel(NotifyLink link) override;
  CBasicProfiledata* ProfileData() override { return &profile_; }
  int CurrentProfileSlot() const override { return profileIndex_; }
  bool GetDpiStages(DpiStagesView& view) const override;

  // 1 and the active onboard profile in `profile` when read; 0 leaves everything as it was.
  int ReadSettingsBlock(int* profile = nullptr);
  // The full form: slot, byte 0, byte 59 and the screen size.
  int WriteSettingsBlock(int slot, int byte0, int byte59, int screenWidth, int screenHeight);
  int WriteKeyAssignments(int bank, const std::vector<KeyRecord>& keys);
  // The four recoil patterns of the device data folder; 0 written (or the channel closed),
  // -1 failed.
  int DownloadRecoilPatterns();

  // The primary screen's size, sent in every settings block.
  void SetScreenSize(int width, int height);

  // Page changes of the DPI stages and the polling rate: the settings block with the change is
  // written to the current slot, and only when the mouse took it do the model and the profile
  // document (saved) take the change. A stage outside 0-4 is Invalid.
  WriteOutcome SetStage(int n, const DpiStage& stage);
  WriteOutcome SetStageX(int n, int position);
  WriteOutcome ChangeDpiStage(int n, int position, int enabled) override;
  WriteOutcome SetStageEnabled(int n, bool enabled);
  WriteOutcome SetStageColour(int n, uint8_t red, uint8_t green, uint8_t blue);
  // The active stage n and the X values of all five stages.
  WriteOutcome SelectStage(int n, const std::array<int, kMouseStageCount>& positions);
  WriteOutcome SetPollingRate(int index);
  // The pointer settings live in the profile only: kept and saved, nothing is sent.
  void SetPointerSettings(const MousePointerSettings& settings);

  // Takes a profile and stage the mouse reported (UI thread).
  void TakeDeviceReport(int profile, int stage);
  // The mouse's click report as the reactive mode takes it.
  void OnClick();

  bool NotificationThreadRunning(NotifyLink link) const override;
  // One pass of the lighting thread's frame, `ticks` ticks after the last (tests drive it
  // directly); answers the ticks until the next pass is due.
  uint32_t RunLightingFrame(uint32_t ticks = 1);
  // The step the user's own effect shows now; -1 without steps.
  int CurrentCustomStep() const;

  void SetPowerStatusSink(PowerStatusSink sink);
  void SetDeviceReportSink(DeviceReportSink sink);

  CMouseProfiledata& Profile() { return profile_; }
  const std::array<uint8_t, kMouseInfoSize>& InfoBlock() const { return info_; }
  const std::array<uint8_t, kMouseTableSize>& KeyTable() const { return keyTable_; }
  const std::array<uint8_t, kMouseButtonCount>& ButtonMap() const { return buttonMap_; }
  std::array<uint8_t, kMouseBlockReadSize> CachedBlock() const;
  const DpiScale& Scale() const { return scale_; }
  const std::vector<DpiStage>& Stages() const { return stages_; }
  int ActiveStage() const { return activeStage_; }
  const MousePointerSettings& PointerSettings() const { return pointer_; }
  const std::vector<KeyRecord>& KeyList() const { return keyList_; }
  void SetKeyList(std::vector<KeyRecord> keys) { keyList_ = std::move(keys); }
  const LightModeList& ModeList() const { return modeList_; }
  const LightModeList* LightingModes() const override { return &modeList_; }
  void SetModeList(LightModeList list) { modeList_ = std::move(list); }
  const std::vector<std::string>& MacroNames() const { return macroNames_; }
  const std::vector<std::string>& AreaNames() const { return areaNames_; }
  LightInfo CurrentLighting() const;

 private:
  void HandleUsage(NotifyLink link, uint16_t usage);
  // On the receiver: the mouse answers through it. Always true by cable.
  bool Reachable();
  void TakeProfileSection();
  void ApplyLighting(const LightInfo& info);
  uint32_t LightingPass(uint32_t ticks) override { return RunLightingFrame(ticks); }
  MouseSettingsState CurrentSettings() const;
  // The block built from `state` into `slot`; nothing of the model changes.
  WriteOutcome WriteBlockOf(int slot, int byte0, int byte59, int screenWidth, int screenHeight,
                            const MouseSettingsState& state);
  // `next` into the current slot; the model and the profile take it when the mouse did.
  WriteOutcome ChangeSettings(const MouseSettingsState& next);
  // Stage n of `state`, grown to n + 1 stages when shorter.
  static DpiStage& StageOf(MouseSettingsState& state, int n);
  // The stage's DPI as slider position `position`, on both axes unless they are separate.
  static void SetStagePosition(DpiStage& stage, int position);
  std::vector<DpiStage> BlockStages(std::vector<DpiStage> stages) const;
  std::vector<std::string> ReadMacroGuids() const;

  std::array<uint8_t, kMouseInfoSize> info_{};
  std::array<uint8_t, kMouseTableSize> keyTable_{};
  std::array<uint8_t, kMouseButtonCount> buttonMap_{};
  int tableSlotCount_ = -1;
  mutable std::mutex blockLock_;
  std::array<uint8_t, kMouseBlockReadSize> block_{};
  std::atomic<int> profileIndex_{0};
  DpiScale scale_;
  std::vector<DpiStage> stages_;
  int activeStage_ = 0;
  MousePointerSettings pointer_;
  std::vector<CorrectRecord> corrections_;
  std::vector<KeyRecord> keyList_;
  LightModeList modeList_;
  std::vector<std::string> macroNames_;
  std::vector<std::string> areaNames_;
  CMouseProfiledata profile_;
  int screenWidth_ = 0;
  int screenHeight_ = 0;

  // The lighting thread computes frames under it; the notification threads' clicks and the UI
  // thread's setting changes take it too.
  mutable std::mutex effectsLock_;
  CMouseEffects effects_;
  LightInfo effectSettings_;
  uint32_t frameCounter_ = 0;
  // The user's own effect (modes past the built-in ones): its steps and where it stands.
  std::vector<EffectStep> customSteps_;
  size_t customStep_ = 0;
  uint32_t customStepStart_ = 0;

  PowerStatusSink powerSink_;
  DeviceReportSink reportSink_;
  // Last, so its threads stop before anything they call into is destroyed.
  CNotificationListener notify_{notifyChannels_, [this](NotifyLink link, uint16_t usage) { HandleUsage(link, usage); }};
};

}  // namespace kalven
