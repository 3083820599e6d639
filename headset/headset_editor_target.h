#pragma once
// What the headset editor asks of the headset it edits: the audio operations, each with the
// values the editor's controls hold, and the settings to show afterwards. The headset sets
// itself as the editor's owner when it builds its page.
#include <cstddef>
#include <string>
#include <vector>

#include "devices/headset_audio.h"
#include "profiles/profile_data.h"

namespace kalven {

// Longest user equaliser name (in characters): the editor lets no more be typed, the headset
// refuses longer ones.
inline constexpr size_t kMaxCustomEqNameLength = 32;

class IHeadsetEditorTarget {
 public:
  virtual ~IHeadsetEditorTarget() = default;

  // Each answers 1 when it changed a setting and stored the profile, 0 when nothing happened.
  virtual int SetVoiceChanger(int enabled) = 0;
  virtual int SetVoiceEffect(int effect) = 0;
  virtual int ToggleMicMute() = 0;
  virtual int SetMicLevel(int level) = 0;
  virtual int ToggleMonitorMute() = 0;
  virtual int SetMonitorLevel(int level) = 0;
  // 1-12 a preset; 13 the user equaliser at `selectedCustom` (-1: none selected).
  virtual int SelectEqPreset(int preset, int selectedCustom) = 0;
  virtual int SetEqBand(int band, int gain) = 0;
  virtual int ApplyCustomEq(int selectedCustom) = 0;
  // 1 saved, 0 the name is already used (letter case aside), -1 nothing saved.
  virtual int SaveCustomEq(const std::string& name, const EqBands& bands, int selectedCustom) = 0;
  virtual int DeleteCustomEq(int selectedCustom) = 0;

  virtual const AudioSettings& Settings() const = 0;
  virtual const EqBands& Bands() const = 0;
  virtual const std::vector<std::string>& CustomNames() const = 0;
  // The audio side (surround is the library's own setting); null without one.
  virtual IHeadsetAudio* Audio() const = 0;
};

}  // namespace kalven
