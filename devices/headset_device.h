#pragma once
// The headset below its page. Its lighting (13 LEDs) is the lighting block of the command
// frames; its live colours go out as 17-byte LED output reports, never as command 18. Its
// audio settings (equaliser, microphone, monitoring, voice changer) are properties of the
// audio configuration library, reached through IHeadsetAudio; without one the headset has
// lighting only.
#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "devices/headset_audio.h"
#include "devices/lighting_block_model.h"
#include "headset/headset_editor_target.h"

namespace kalven {

inline constexpr int kHeadsetLightCount = 13;

// LED output report: 0xFF, copy (0x22 or 0x44), group code, 0, the group's values.
inline constexpr size_t kLedReportSize = 17;
inline constexpr uint8_t kLedReportId = 0xFF;
inline constexpr size_t kLedReportValues = 4;
inline constexpr uint8_t kLedReportValueCap = 247;
inline constexpr size_t kLedReportCount = 12;
using LedReport = std::array<uint8_t, kLedReportSize>;

// The twelve reports of one frame in sending order: red 0-6, red 7-12 with 0x22, the same two
// with 0x44, then green, then blue. Each value is component x level / 256, at most 247.
std::array<LedReport, kLedReportCount> BuildLedReports(std::span<const LedState> leds);

// The gains of bands 0-9 of equaliser presets 1-12.
inline constexpr int kEqPresetCount = 12;
inline constexpr std::array<std::array<int8_t, kEqBandCount>, kEqPresetCount> kEqPresetGains = {{
    {7, 11, 2, -3, -1, 4, 9, 12, 9, 5},
    {7, 11, 6, -3, -11, -1, 6, 13, 6, 13},
    {10, 4, 0, -3, -4, -3, -2, -1, 0, 0},
    {2, 1, -2, -3, -5, -7, 0, 4, 9, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {7, 14, -13, -6, -1, 8, 13, 7, 2, 6},
    {14, 10, 4, 0, -4, -3, -1, 1, 2, 3},
    {2, 1, -2, -3, -5, -1, 7, 11, 15, 13},
    {8, 2, -4, -8, 1, 3, 8, 11, 14, 16},
    {-3, 4, 10, 0, -11, 3, 9, 13, 6, 0},
    {18, 14, 8, 2, -3, -6, -1, 2, 5, 6},
    {2, 1, -2, -4, -8, 4, 12, 16, 18, 15},
}};
// Band gains outside this range are not gains a slider or a preset can give: a profile holding
// one is taken as damaged and the gain limited to it.
inline constexpr int kEqGainMin = -20;
inline constexpr int kEqGainMax = 20;
inline constexpr int kMaxCustomEqNames = 20;
inline constexpr int kVoiceEffectCount = 4;
inline constexpr int kLevelMax = 100;

// The texts the driver gives for display (volume ranges and current volumes).
struct AudioDisplayValues {
  std::string maxVolume, minVolume, volumeStep, volume;
  std::string monitorMaxVolume, monitorMinVolume, monitorVolumeStep, monitorVolume;
};

class CKestrovaDO6533Model : public CLightingBlockModel, public IHeadsetEditorTarget {
 public:
  CKestrovaDO6533Model();
  ~CKestrovaDO6533Model() override;

  // The audio side; null leaves the headset with lighting only.
  void SetAudio(std::unique_ptr<IHeadsetAudio> audio) { audio_ = std::move(audio); }
  IHeadsetAudio* Audio() const override { return audio_.get(); }
  bool AudioAvailable() const { return audio_ && audio_->Available(); }
  // Once after the page is built: the library's start-up (a registered factory supplies the
  // audio side when none was set), then the audio state is read.
  AudioStartResult StartAudio();

  // LoadProfile, the lighting block, the audio state, RefreshPage, the lighting thread; the
  // notification interface is the command interface and is opened here, after every attach,
  // unless it was handed over by OpenNotificationChannel.
  int SyncFromDevice() override;
  // A notification interface of its own, handed over by the device manager.
  bool OpenNotificationChannel(NotifyLink link, const std::string& path) override;
  int LoadProfile() override;
  void AfterDefaultsLoaded() override;
  // The LED output reports while live lighting is on; command 18 never.
  int StreamLeds() override;
  CBasicProfiledata& Profile() override { return profile_; }
  CDo6533Profiledata& HeadsetProfile() { return profile_; }

  // Reads the driver's values into the settings record (failed or garbled reads leave a value
  // as it was).
  void ReadAudioState();

  // The audio operations. Each answers 1 when it changed a setting and stored the profile, 0
  // when nothing happened (no audio, a value outside its range, a failed mute or level write).
  int SetVoiceChanger(int enabled) override;
  int SetVoiceEffect(int effect) override;
  int ToggleMicMute() override;
  int SetMicLevel(int level) override;
  int ToggleMonitorMute() override;
  int SetMonitorLevel(int level) override;
  // 1-12 a preset; 13 the user equaliser at `selectedCustom` (-1: none selected).
  int SelectEqPreset(int preset, int selectedCustom = -1) override;
  int SetEqBand(int band, int gain) override;
  int ApplyCustomEq(int selectedCustom) override;
  // 1 saved, 0 the name is already used (letter case aside), -1 nothing saved. `bands` are the
  // ten slider positions; `selectedCustom` the selected user equaliser or -1.
  int SaveCustomEq(const std::string& name, const EqBands& bands, int selectedCustom) override;
  // Removes the user equaliser at `selectedCustom`; 1 when one was removed.
  int DeleteCustomEq(int selectedCustom) override;

  const AudioSettings& Settings() const override { return settings_; }
  const EqBands& Bands() const override { return bands_; }
  const std::vector<std::string>& CustomNames() const override { return customNames_; }
  const AudioDisplayValues& DisplayValues() const { return display_; }

 private:
  void StoreSettings();
  // Enable_EQ_GFX = 1 and the ten bands to the driver.
  void WriteBands();
  int ToggleMute(bool monitor);
  int SetLevel(bool monitor, int level);
  // Settings record, names and band list from the profile's section.
  void TakeAudioSection();
  // Out-of-range values of a loaded profile brought back into range.
  void SanitiseSettings();

  CDo6533Profiledata profile_;
  std::unique_ptr<IHeadsetAudio> audio_;
  AudioSettings settings_;
  EqBands bands_ = EqBands(kEqBandCount, 0);
  std::vector<std::string> customNames_;
  AudioDisplayValues display_;
  bool audioStarted_ = false;
  // The notification channel is the one SyncFromDevice opened on the command interface.
  bool listensOnCommandInterface_ = false;
  std::vector<uint8_t> lastReports_;
  uint32_t lastReportTick_ = 0;
};

}  // namespace kalven
