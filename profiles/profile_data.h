#pragma once
// The profile data objects: each device object owns one and keeps in it the device's section
// of the current profile document, translating between its JSON keys and the fixed records
// the device classes send to the device.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "keys/key_code.h"
#include "lighting/light_info.h"

namespace kalven {

// "AudioLightInfo", the audio-reactive lighting record, 9 bytes.
struct AudioLightRecord {
  uint8_t audioMode = 0;
  uint8_t bkRed = 0, bkGreen = 0, bkBlue = 0;  // background (first) colour
  uint8_t fgRed = 0, fgGreen = 0, fgBlue = 0;  // foreground (second) colour
  uint8_t sevenColour = 0;                     // "7ColorFlags"
  uint8_t colourType = 0;                      // "ColorTypeFlags"
  friend bool operator==(const AudioLightRecord&, const AudioLightRecord&) = default;
};
static_assert(sizeof(AudioLightRecord) == 9);

// One "LightList" element, 11 bytes; `present` is 0 for a null element.
struct LightListRecord {
  uint8_t mode = 0, brightness = 0, speed = 0, direction = 0, multiColour = 0;
  uint8_t red = 0, green = 0, blue = 0;
  uint8_t reserved[2] = {0, 0};
  uint8_t present = 0;
  friend bool operator==(const LightListRecord&, const LightListRecord&) = default;
};
static_assert(sizeof(LightListRecord) == 11);

// One half of a key record: the key position and a key code (high, middle, low byte).
struct KeyHalf {
  uint16_t position = 0;
  KeyCode code;
  friend bool operator==(const KeyHalf&, const KeyHalf&) = default;
};

// A key's current assignment ("Assignment") and factory code ("DefaultAssignment").
struct KeyRecord {
  KeyHalf assignment;
  KeyHalf defaultAssignment;
  friend bool operator==(const KeyRecord&, const KeyRecord&) = default;
};

// The 24-bit integer a profile stores for a key code, and back.
inline int64_t KeyCodeToInt(KeyCode code) {
  return int64_t{code.type} * 65536 + int64_t{code.a} * 256 + code.b;
}
inline KeyCode KeyCodeFromInt(int64_t value) {
  return KeyCode{static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                 static_cast<uint8_t>(value)};
}

// One colour of a custom layout: red, green, blue, alpha.
struct CustomColour {
  uint8_t red = 0, green = 0, blue = 0, alpha = 0;
  friend bool operator==(const CustomColour&, const CustomColour&) = default;
};

// A DPI stage record, 9 bytes in the order the mouse's settings block carries it.
struct DpiStage {
  uint8_t enable = 0;        // "StageActive" of the stage
  uint8_t separateAxes = 0;  // "StageXY"
  uint8_t x[2] = {0, 0};     // "StageDPIX", low byte first
  uint8_t y[2] = {0, 0};     // "StageDPIY", low byte first
  uint8_t red = 0, green = 0, blue = 0;
  uint16_t X() const { return static_cast<uint16_t>(x[0] | (x[1] << 8)); }
  uint16_t Y() const { return static_cast<uint16_t>(y[0] | (y[1] << 8)); }
  void SetX(uint16_t v) { x[0] = static_cast<uint8_t>(v); x[1] = static_cast<uint8_t>(v >> 8); }
  void SetY(uint16_t v) { y[0] = static_cast<uint8_t>(v); y[1] = static_cast<uint8_t>(v >> 8); }
  friend bool operator==(const DpiStage&, const DpiStage&) = default;
};
static_assert(sizeof(DpiStage) == 9);

// One "CorrectInfo" entry.
struct CorrectRecord {
  uint8_t pixThresh = 0;  // "CorrectPixThresh"
  uint8_t minSq = 0;      // "CorrectMinSq"
  uint8_t select = 0;     // "CorrectSelect"
  std::string name;       // "CorrectName"
  friend bool operator==(const CorrectRecord&, const CorrectRecord&) = default;
};

// One step of a user lighting effect ("LEDEffectList" element).
struct EffectStep {
  uint8_t mode = 0, brightness = 0, speed = 0, direction = 0, multiColour = 0;
  uint8_t red = 0, green = 0, blue = 0;
  uint32_t time = 0;   // "Time"
  uint32_t cycle = 0;  // "Cyle"
  friend bool operator==(const EffectStep&, const EffectStep&) = default;
};

// Keyboard "SystemStages": "Repeat", "RepeatDelay", "Key6Flag", "PollingRate", "WFlag",
// "WinFlag". Mouse "SystemStages" and "ReportStages": "DoubleClickTime", "MouseSpeed",
// "PointerPrecision", "ScorllPage", "WheelScorlllinse", then "ReportStages" "StageActive".
using SixValues = std::array<uint16_t, 6>;

// The headset's "SystemSetStages".
struct AudioSettings {
  int32_t magicEnable = 0;
  int32_t magicType = 0;
  int32_t eqType = 0;
  int32_t customEqSelectIndex = 0;  // "CustomEqSeletIndex"
  int32_t micInSelect = 0;
  int32_t micInValue = 0;
  int32_t micMonitorSelect = 0;  // "MicMoniterSelect"
  int32_t micMonitorValue = 0;   // "MicMoniterValue"
  friend bool operator==(const AudioSettings&, const AudioSettings&) = default;
};

using EqBands = std::vector<int32_t>;  // ten band gains, or empty

// Equaliser type 13 is the user's own equaliser, kept apart from the presets.
inline constexpr int kCustomEqType = 13;
inline constexpr int kEqBandCount = 10;

class CBasicProfiledata {
 public:
  CBasicProfiledata() = default;
  virtual ~CBasicProfiledata() = default;
  CBasicProfiledata(const CBasicProfiledata&) = delete;
  CBasicProfiledata& operator=(const CBasicProfiledata&) = delete;

  // Writes the current section into "Device"[section index] of the profile file. When that
  // fails, the section goes back to what the file holds (as last opened or saved) and the
  // answer is false, with the reason in LastSaveProblem(). Without a profile file there is
  // nothing to write: true.
  virtual bool Save();
  // Reads the document at `path`, puts `section` at "Device"[section index], writes it back.
  // Only a whole document (a JSON object) is rewritten: one that is damaged or of another type
  // is set aside as "<file>.bad" and left as it is, so that it never loses its name and
  // identifier to a rewrite from a part of it. A missing file is created.
  virtual bool StoreDeviceSection(const Json::Value& section, const std::filesystem::path& path);
  // The alternate section into another profile file.
  virtual bool SaveAlternate(const std::filesystem::path& path);
  virtual bool StoreDocument(const Json::Value& document, const std::filesystem::path& path);
  // Why the last save wrote nothing, in words for the user; empty after a save that worked.
  const std::string& LastSaveProblem() const { return saveProblem_; }

  void SetProfilePath(const std::filesystem::path& path);
  const std::filesystem::path& GetProfilePath() const { return profilePath_; }
  void SetDefaultProfilePath(const std::filesystem::path& path);
  const std::filesystem::path& GetDefaultProfilePath() const { return defaultProfilePath_; }
  void SetSectionIndex(int index);
  int GetSectionIndex() const { return sectionIndex_; }
  // Lighting modes from this number on are the user's own effects.
  void SetFirstCustomMode(int mode) { firstCustomMode_ = mode; }
  int GetFirstCustomMode() const { return firstCustomMode_; }

  // Loads "Device"[section index] of the profile file; a profile file without it takes the
  // factory profile's section and is written back with it (a damaged one is not: the section
  // is the factory's in memory only).
  Json::Value OpenProfile();
  Json::Value OpenAlternate(const std::filesystem::path& path);

  const Json::Value& CurrentSection() const { return section_; }
  const Json::Value& AlternateSection() const { return alternate_; }
  // Replaces the current section (a device loading its factory defaults).
  void SetCurrentSection(const Json::Value& section) { section_ = section; }

  LightInfo GetLightInfo();
  void SetLightInfo(const LightInfo& info);
  AudioLightRecord GetAudioLightInfo();
  void SetAudioLightInfo(const AudioLightRecord& record);
  std::vector<LightListRecord> GetLightList();

  void SetLightLibraryPath(const std::filesystem::path& path) { lightLibraryPath_ = path; }
  // Which "LightInfo" element of the lighting library holds this device's effects: the
  // device page index, as the page's list of user effects reads it. Until it is set the
  // section index is used.
  void SetLightLibraryIndex(int pageIndex) { lightLibraryIndex_ = pageIndex; }
  const std::filesystem::path& GetLightLibraryPath() const { return lightLibraryPath_; }
  Json::Value LoadLightLibrary(const std::filesystem::path& path);
  // The steps of the user effect that the stored lighting mode selects, or none.
  std::vector<EffectStep> GetCustomEffect();

  std::vector<KeyRecord> GetKeyList();
  void SetKeyList(const std::vector<KeyRecord>& keys);
  std::vector<KeyRecord> GetAlternateKeyList();
  void SetAlternateKeyList(const std::vector<KeyRecord>& keys);

 protected:
  Json::Value& Section() { return section_; }
  const Json::Value& SectionMember(const char* key) const;

 private:
  Json::Value OpenInto(const std::filesystem::path& path, Json::Value& target);

  std::filesystem::path profilePath_;
  std::filesystem::path defaultProfilePath_;
  int firstCustomMode_ = 0;
  LightInfo lightInfo_;
  LightInfo zeroLightInfo_;
  AudioLightRecord audioLightInfo_;
  std::vector<LightListRecord> lightList_;
  Json::Value section_;
  // The section as the profile file holds it: what a failed save goes back to.
  Json::Value savedSection_;
  std::string saveProblem_;
  Json::Value alternate_;
  std::filesystem::path lightLibraryPath_;
  Json::Value lightLibrary_;
  int lightLibraryIndex_ = -1;
  std::vector<EffectStep> effectSteps_;
  std::vector<KeyRecord> keyList_;
  std::vector<KeyRecord> alternateKeyList_;
  int sectionIndex_ = 0;
};

class CKeyboardProfiledata : public CBasicProfiledata {
 public:
  SixValues GetKeySettings();
  void SetKeySettings(const SixValues& values);
  // `count` colours of custom layout `layout`; missing colours are created as 0, 0, 0, 0 in
  // the section, so that they reach the file with the next Save.
  std::vector<CustomColour> GetCustomColours(int layout, int count);
  void SetCustomColours(const std::vector<CustomColour>& colours, int layout);
  int GetCustomLayout();
  void SetCustomLayout(int layout);

 private:
  SixValues keySettings_{};
  std::vector<CustomColour> customColours_;
  int customLayout_ = 0;
};

class CMouseProfiledata : public CBasicProfiledata {
 public:
  // Merges the document's stages into the stored list by position; the list never shrinks.
  std::vector<DpiStage> GetDPIStages();
  void SetDPIStages(const std::vector<DpiStage>& stages);
  int GetActiveStage() const { return activeStage_; }
  void SetActiveStage(int stage);
  SixValues GetPointerSettings();
  void SetPointerSettings(const SixValues& values);
  std::vector<CorrectRecord> GetCorrectInfo();

 private:
  std::vector<DpiStage> stages_;
  int activeStage_ = 0;
  SixValues pointerSettings_{};
  std::vector<CorrectRecord> correctInfo_;
};

class CDo6533Profiledata : public CBasicProfiledata {
 public:
  AudioSettings GetAudioSettings();
  void SetAudioSettings(const AudioSettings& settings);
  // Preset 1 for type 0 and types above 13, the type itself for 1-12; type 13 (the user's
  // equaliser) yields an empty list. Missing bands are created as 0.
  EqBands GetEQValues(int type);
  void SetEQValues(int type, const EqBands& values);
  std::vector<std::string> GetCustomEQNames();
  void SetCustomEQNames(const std::vector<std::string>& names);
  EqBands GetCustomEQValues(int custom);
  void SetCustomEQValues(int custom, const EqBands& values);

 private:
  AudioSettings audioSettings_;
};

// The preset number an equaliser type reads and writes; 0 for the user's equaliser.
int EqPresetOfType(int type);

}  // namespace kalven
