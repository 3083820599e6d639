#pragma once
// What the mouse pad and the headset share below their pages: the 21-byte lighting block
// (read from the onboard profile's record at p x 30, written at s x 64), its lighting thread
// with the mode table of these products, and the notification thread that asks for a re-read
// when the device reports a change (usage 0x401).
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/device_model.h"
#include "devices/device_timers.h"
#include "lighting/light_record.h"
#include "platform/event.h"
#include "profiles/profile_data.h"

namespace kalven {

inline constexpr size_t kLightingBlockSize = 21;
// A record is read whole and its first 21 bytes kept.
inline constexpr size_t kLightingRecordReadSize = 30;
inline constexpr int kLightingRecordStride = 30;
inline constexpr int kLightingWriteStride = 64;
// Mode indices above this are written as mode 0.
inline constexpr int kHighestBlockMode = 8;
// The message a re-read of the lighting block goes to the main window with (wParam = p).
inline constexpr int kLightingReadMessage = 3328;
inline constexpr uint16_t kNoticeReread = 0x401;
// The delay between a 0x401 report and the re-read.
inline constexpr int kRereadDelayMs = 500;

using LightingBlock = std::array<uint8_t, kLightingBlockSize>;

// The block's bytes; the others are the firmware's and go back as read.
namespace block_byte {
inline constexpr size_t kMode = 1;
inline constexpr size_t kBrightness = 2;
inline constexpr size_t kSpeed = 3;  // 4 - speed on the device
inline constexpr size_t kMultiColour = 5;
inline constexpr size_t kRed = 6, kGreen = 7, kBlue = 8;
}  // namespace block_byte

// Modes of these products by their position in the mode list.
enum BlockMode : int {
  kBlockRowWave = 0,
  kBlockColourCycle = 1,
  kBlockBreathing = 2,
  kBlockSteady = 3,
  kBlockFlash = 4,
  kBlockReactiveFade = 6,
  kBlockRowRipple = 7,
  kBlockOff = 8,
};

// Passes of the lighting thread per frame for speed 0-4.
inline constexpr std::array<int, 5> kBlockFrameThresholds = {28, 23, 18, 13, 7};

// The block as the device gets it: byte 1 the mode code of the cached mode index (an index
// above 8 counts as 0; a list without that index sends the index itself), byte 3 = 4 - speed.
LightingBlock EncodeLightingBlock(const LightingBlock& cached, const LightModeList& modes);
// The block as the host keeps it: byte 1 the position of the mode code in the list (kept when
// not found), byte 3 = 4 - byte 3 (a value above 4 reads as speed 0).
LightingBlock DecodeLightingBlock(const LightingBlock& device, const LightModeList& modes);

class CLightingBlockModel : public CKestrovaDeviceModel {
 public:
  // A re-read ended: message 3328 with wParam = the onboard profile index, and the lighting now
  // in the block, for the editor.
  using LightingReadSink = std::function<void(int profileIndex, const LightInfo& lighting)>;

  CLightingBlockModel(int deviceType, int pageIndex, const char* traceName);
  ~CLightingBlockModel() override;

  int SyncFromDevice() override;
  // Reads the lighting block and tells the page (message 3328).
  void RefreshFromDevice() override;
  int LoadProfile() override;
  void AfterDefaultsLoaded() override;
  void LoadLibraries() override;
  void RefreshPage() override;
  // Command 1, the 21-byte block at slot x 64 with command 6, command 2. 1 when written.
  int WriteProfileSettings(int slot, int value) override;
  WriteOutcome WriteSettings(int slot, int value) override;
  // The block with `info`'s lighting into slot 0; the model, the cached block and the profile
  // (saved) take `info` only when the device took it.
  WriteOutcome WriteLighting(const LightInfo& info) override;
  void SetEffectColour(uint32_t a, uint32_t b, uint32_t c, uint32_t d) override;
  void Commit() override;
  void SaveProfile() override;
  CBasicProfiledata* ProfileData() override { return &Profile(); }
  // Every caller writes slot 0.
  int CurrentProfileSlot() const override { return 0; }

  bool OpenNotificationChannel(NotifyLink link, const std::string& path) override;
  bool CloseNotificationChannel(NotifyLink link) override;
  bool NotificationChannelOpen() const { return notifyOpen_; }
  bool NotificationThreadRunning() const { return notifyThread_.joinable(); }
  bool NotificationThreadRunning(NotifyLink link) const override;

  // 1 byte at 0 (p), then 30 bytes at p x 30; the first 21 become the cached block.
  int ReadLightingBlock();
  LightingBlock Block() const;
  int OnboardProfileIndex() const { return onboardProfile_; }
  LightInfo CurrentLighting() const;
  const LightModeList& ModeList() const { return modeList_; }
  const LightModeList* LightingModes() const override { return &modeList_; }
  const std::vector<std::string>& AreaNames() const { return areaNames_; }
  const std::vector<std::string>& MacroNames() const { return macroNames_; }

  // One frame of the cached block's mode into the LED state (the lighting thread's work).
  void RenderBlockFrame();
  // Milliseconds of tick count until the user's own effect shows its next step.
  uint32_t CustomStepMsLeft();

  void SetLightingReadSink(LightingReadSink sink);

 protected:
  virtual CBasicProfiledata& Profile() = 0;
  // The profile's lighting into the record, the custom steps and bytes 1-3, 5-8 of the block.
  void ApplyLighting(const LightInfo& info);
  // Command 1, information block, command 2.
  int ReadInformation();
  // Paths of the profile and its light configuration in the device's data folder.
  void SetProfilePaths();
  const char* TraceName() const { return traceName_; }

 private:
  uint32_t LightingPass(uint32_t ticks) override;
  void BeforeLightingThread() override { passes_ = 0; }
  void NotificationLoop();
  LightInfo BlockLighting() const;
  // The cached block with `info`'s bytes, encoded, into `slot`; the cache takes it when written.
  WriteOutcome WriteBlockOf(int slot, const LightInfo& info);

  const int pageIndex_;
  const char* traceName_;
  mutable std::mutex blockLock_;
  LightingBlock block_{};
  int onboardProfile_ = 0;
  std::array<uint8_t, 34> info_{};
  LightModeList modeList_;
  std::vector<std::string> areaNames_;
  std::vector<std::string> macroNames_;

  // Frame state of the lighting thread (and of RenderBlockFrame called directly).
  std::mutex frameLock_;
  uint8_t wavePosition_ = 0;
  std::vector<uint8_t> fadeLevel_;
  std::vector<uint8_t> fadeState_;
  std::vector<uint8_t> fadeHue_;
  std::vector<EffectStep> customSteps_;
  size_t customStep_ = 0;
  uint32_t customStepStart_ = 0;
  int lastMode_ = -1;

  int passes_ = 0;  // lighting thread only
  std::thread notifyThread_;
  CEvent notifyExit_{true};
  CEvent notifyDone_{true};
  std::atomic<bool> notifyOpen_{false};

  LightingReadSink lightingSink_;
};

}  // namespace kalven
