#pragma once
// The keyboard's protocol below its page: the full read of key table, LED map and current
// profile record, the writes of profile settings, key assignments, macros and custom masks,
// the power block, the lighting thread that runs the effect engine, and the two threads that
// listen on the consumer-control interfaces for what the keyboard reports by itself.
// Work that must run on the UI thread is handed out through callbacks the page connects.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_model.h"
#include "devices/notification_listener.h"
#include "devices/device_timers.h"
#include "keys/key_code.h"
#include "lighting/effects/keyboard_effects.h"
#include "lighting/light_record.h"
#include "platform/event.h"
#include "profiles/profile_data.h"

namespace kalven {

inline constexpr size_t kKeyboardInfoSize = 34;
inline constexpr size_t kKeyboardTableSize = 512;
inline constexpr size_t kKeyboardProfileRecordSize = 30;
inline constexpr size_t kCustomMaskLayerSize = 21;
inline constexpr size_t kCustomMaskLayers = 10;
inline constexpr size_t kCustomMaskSize = kCustomMaskLayerSize * kCustomMaskLayers;  // 210
inline constexpr size_t kPowerBlockSize = 6;
inline constexpr uint8_t kNoPhysicalKey = 255;
inline constexpr int kMacroBlockHeaderSize = 16;
inline constexpr uint16_t kMacroBlockMagic = 0x55AA;
// Message the power status goes to the main window with (wParam = byte 4 of the block).
inline constexpr int kPowerStatusMessage = 3329;

// Notification usages of the consumer-control interface.
inline constexpr uint16_t kUsageReread = 0x401;
inline constexpr uint16_t kUsageProfileChanged = 0x402;
inline constexpr uint16_t kUsageClick = 0x403;
inline constexpr uint16_t kUsageKeyPressed = 0x500;
inline constexpr uint16_t kUsageKeyReleased = 0x600;

// Keyboard "SystemStages", in the order of the profile.
struct KeyboardSystemOptions {
  uint16_t repeatRate = 0;
  uint16_t repeatDelay = 0;
  uint16_t sixKey = 0;
  uint16_t pollingRate = 0;
  uint16_t wFlag = 0;
  uint16_t winLock = 0;
  friend bool operator==(const KeyboardSystemOptions&, const KeyboardSystemOptions&) = default;
};

// One macro as the block needs it: its events in device encoding (4 bytes each).
struct MacroBlockEntry {
  std::vector<uint8_t> events;
};

// The macro block of command 21: header, offset table, then per macro its event count,
// two reserved bytes and the events.
std::vector<uint8_t> BuildMacroBlock(const std::vector<MacroBlockEntry>& macros);
// 16 + 6 x M + 4 x (sum of event counts).
size_t MacroBlockSize(const std::vector<size_t>& eventCounts);

// Key position j -> physical key k: the first k < keyCount whose 3 bytes in the key table
// equal the default code of position j; kNoPhysicalKey when none.
std::array<uint8_t, kKeyPositionCount> BuildKeyPositionMap(const uint8_t* keyTable, int keyCount);

// The library macros the assignments name, in the order the keys are written (key position
// order, mapped positions only, each macro once). Macro numbers at or above `macroCount`
// are not in the library and are left out.
std::vector<int> MacroDownloadList(const std::vector<KeyRecord>& keys,
                                   const std::array<uint8_t, kKeyPositionCount>& positionMap, int macroCount);

class CKestrovaKeyboardModel : public CKestrovaDeviceModel {
 public:
  // The power block (byte 3 set to the link) and wParam of message 3329.
  using PowerStatusSink = std::function<void(const std::array<uint8_t, kPowerBlockSize>& block, int wParam)>;
  // The lighting read from the device, for the lighting editor; `modeChanged` is true when
  // the mode differs from the one shown before or is the custom mode.
  using LightingReadSink = std::function<void(const LightInfo& info, bool modeChanged)>;

  CKestrovaKeyboardModel();
  ~CKestrovaKeyboardModel() override;

  int SyncFromDevice() override;
  void RefreshFromDevice() override;
  void ReadPowerStatus() override;
  bool IsReceiverLinkUp() override;
  int LoadProfile() override;
  // The factory profile replaces the profile's content (and is saved into it).
  void AfterDefaultsLoaded() override;
  void CheckMacroAssignments() override;
  std::vector<int> GetUsedMacros() override;
  // `keys`: 3 code bytes per key position (position j at 3j); a missing macro falls back to
  // the position's catalogue default.
  int WriteKeyAssignments(int bank, const std::vector<uint8_t>& keys) override;
  int WriteAssignments(int bank) override;
  // 0 when written (or nothing to write); > 0 the 4-byte units the block is too large by;
  // < 0 a command failed.
  int WriteMacros(const std::vector<int>& macros) override;
  int WriteProfileSettings(int profile, int value) override;
  WriteOutcome WriteSettings(int profile, int value) override;
  // The record of the current profile with `info` as its lighting; the model, the effect engine
  // and the profile (saved) take `info` only when the keyboard took the record. A new custom
  // layer also selects that layer's layout.
  WriteOutcome WriteLighting(const LightInfo& info) override;
  bool HasKeyTable() const override { return true; }
  void LoadLibraries() override;
  void SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  void Commit() override;
  void SaveProfile() override;
  // Audio spectrum input: 25 levels of 0-2000.
  void FeedAudioLevels(const int32_t* levels, int count) override;
  // The capture process's short block: six values kept for the audio effects.
  void FeedAudioBands(const int32_t* bands, int count) override;
  bool HasAudioColours() const override { return true; }
  AudioLightRecord AudioColours() const override;
  // Keeps the record in the profile (saved by Commit) and hands its style and colours to the
  // audio mode.
  void SetAudioColours(const AudioLightRecord& record) override;
  const std::array<int32_t, 6>& AudioBands() const { return audioBands_; }

  // The key list form of WriteKeyAssignments; 1 on success.
  int WriteKeyAssignments(int bank, const std::vector<KeyRecord>& keys);
  // Reads 1 byte at 0 (the profile number) and the 30-byte record of that profile.
  int ReadCurrentProfile();
  // Command 26; 1 on success and `block` filled (byte 3 = link).
  int ReadPowerBlock(std::array<uint8_t, kPowerBlockSize>& block);
  // Custom masks of the current layer (mode 22 only).
  int ReadCustomMasks();
  int WriteCustomMasks();
  const std::array<uint8_t, kCustomMaskSize>& CustomMasks() const { return masks_; }

  // The user changed a system option. When one the profile record carries changed (polling
  // rate, W, 6-key and Win-lock flags) the record of the current profile is written first; the
  // model and the profile (saved) take the options only when the keyboard took it. Done when
  // written or nothing needed writing.
  WriteOutcome SetSystemOptions(const KeyboardSystemOptions& options);
  // The repeat rate and delay of the factory profile, the other options as they are.
  WriteOutcome ResetRepeat();
  // Lights (in the lighting colour at the brightness) or clears key positions of the custom
  // layout of the current layer, keeps the layout in the profile and, in the custom mode,
  // writes the masks. 1 when written or nothing needed writing.
  int SetCustomKeys(const std::vector<int>& positions, bool lit);
  int SetAllCustomKeys(bool lit);
  // Whether the key position is lit in the custom layout of the current layer.
  bool CustomKeyLit(int position);
  // Takes layer n (0-9) as the current custom layer: kept in the profile, its layout shown.
  void SelectCustomLayer(int layer);
  // A key report: value = physical key, state 1 pressed, 2 released. Runs on a notification
  // thread; a class that overrides it closes both notification channels in its own destructor.
  virtual void OnDeviceNotice(int value, int state);

  // Notification interfaces, one per link: opening stops the link's thread and closes its
  // interface, opens `path`, and starts the thread; closing stops the thread first. Stopping
  // answers whether the thread ended within its wait (false also when none ran).
  bool OpenNotificationChannel(NotifyLink link, const std::string& path) override;
  bool CloseNotificationChannel(NotifyLink link) override;
  CBasicProfiledata* ProfileData() override { return &profile_; }
  int CurrentProfileSlot() const override { return profileNumber_; }
  bool NotificationChannelOpen(NotifyLink link) const;

  bool NotificationThreadRunning(NotifyLink link) const override;

  void SetPowerStatusSink(PowerStatusSink sink);
  void SetLightingReadSink(LightingReadSink sink);
  // Show the device object's settings on the page; a page class may override it instead of
  // connecting the sink.
  void RefreshPage() override;

  // Audio style of the audio mode (2: key reactions on the beat).
  void SetAudioStyle(int style) { audioStyle_ = style; }
  int AudioStyle() const { return audioStyle_; }

  CKeyboardProfiledata& Profile() { return profile_; }
  const std::array<uint8_t, kKeyboardInfoSize>& InfoBlock() const { return info_; }
  const std::array<uint8_t, kKeyboardTableSize>& KeyTable() const { return keyTable_; }
  const std::array<uint8_t, kKeyboardTableSize>& LedTable() const { return ledTable_; }
  const std::array<uint8_t, kKeyPositionCount>& KeyPositionMap() const { return positionMap_; }
  const std::array<uint8_t, kKeyPositionCount>& LedMap() const { return ledMap_; }
  const std::array<uint8_t, kKeyboardProfileRecordSize>& CurrentProfileRecord() const { return record_; }
  int CurrentProfileNumber() const { return profileNumber_; }
  const KeyboardSystemOptions& SystemOptions() const { return options_; }
  const std::vector<KeyRecord>& KeyList() const { return keyList_; }
  void SetKeyList(std::vector<KeyRecord> keys) { keyList_ = std::move(keys); }
  const LightModeList& ModeList() const { return modeList_; }
  const LightModeList* LightingModes() const override { return &modeList_; }
  void SetModeList(LightModeList list) { modeList_ = std::move(list); }
  int MacroCount() const { return static_cast<int>(macroGuids_.size()); }
  bool ProfileChangedFlag() const { return profileChanged_; }
  LightInfo CurrentLighting() const;

  // Runs f on the effect engine while the lighting thread is kept out of it.
  template <class F>
  auto WithEffects(F&& f) {
    std::lock_guard<std::mutex> g(effectsLock_);
    return f(effects_);
  }

 protected:
  // Hands the lighting settings to the effect engine; resets its state when the mode changed
  // or is the custom mode.
  void ApplyLighting(const LightInfo& info, bool forceReset);
  // Takes lighting, key list and system options from the profile data object's section.
  void TakeProfileSection();
  void TakeAudioColours(const AudioLightRecord& record);
  // Puts the custom layout of the current layer into the effect engine's LEDs.
  void ApplyCustomLayout();

 private:
  void HandleUsage(uint16_t usage);
  // The record of `profile` built from `info` and `values`; nothing of the model changes but the
  // cached record of the current profile once written.
  WriteOutcome WriteRecordOf(int profile, int value, const LightInfo& info, const SixValues& values);
  uint32_t LightingPass(uint32_t ticks) override;
  void BeforeLightingThread() override { pacer_ = effects::FramePacer{}; }
  const char* LightingExitTrace() const override { return "KB灯光线程设定退出"; }
  void RenderEffectLeds();
  std::filesystem::path MacroLibraryPath() const;
  std::vector<std::string> ReadMacroGuids() const;

  std::array<uint8_t, kKeyboardInfoSize> info_{};
  std::array<uint8_t, kKeyboardTableSize> keyTable_{};
  std::array<uint8_t, kKeyboardTableSize> ledTable_{};
  std::array<uint8_t, kKeyPositionCount> positionMap_{};
  std::array<uint8_t, kKeyPositionCount> ledMap_{};
  std::array<uint8_t, kKeyboardProfileRecordSize> record_{};
  int profileNumber_ = 0;
  // Physical keys of the key table as last read; -1 until a read succeeded.
  int tableKeyCount_ = -1;
  // The masks of all ten layers as last read from or written to the keyboard.
  std::array<uint8_t, kCustomMaskSize> masks_{};
  KeyboardSystemOptions options_;
  LightModeList modeList_;
  std::vector<std::string> macroGuids_;
  CKeyboardProfiledata profile_;
  std::vector<KeyRecord> keyList_;
  std::vector<KeyRecord> alternateKeyList_;
  std::array<int32_t, effects::kAudioBandCount> audioLevels_{};
  std::array<int32_t, 6> audioBands_{};
  int audioAccumulator_ = 0;
  std::atomic<int> audioStyle_{0};
  AudioLightRecord audioColours_;  // under effectsLock_

  // The lighting thread runs frames under it; the UI thread takes it to change the engine.
  mutable std::mutex effectsLock_;
  effects::CKeyboardEffects effects_;

  effects::FramePacer pacer_;  // lighting thread only
  std::atomic<bool> profileChanged_{false};

  PowerStatusSink powerSink_;
  LightingReadSink lightingSink_;
  // Last, so its threads stop before anything they call into is destroyed.
  CNotificationListener notify_{notifyChannels_, [this](NotifyLink, uint16_t usage) { HandleUsage(usage); }};
};

}  // namespace kalven
