/*
 * Keeps one device's section of a JSON profile document in memory and converts between its keys
 * and the fixed records in profile_data.h. OpenProfile reads "Device"[section index] from the
 * profile file, or from the factory profile when that element is null, into section_, and copies
 * it to savedSection_. Getters read section_ and cache their result in members. Setters change
 * only section_, or alternate_ for the alternate key list. Save then rereads the whole file,
 * replaces just this device's element and writes it back; if that fails, section_ returns to
 * savedSection_. The keyboard, mouse and headset subclasses reach the same section through
 * Section() and SectionMember(), so set the paths and section index before OpenProfile.
 */
#include "profiles/profile_data.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "platform/trace.h"
#include "profiles/json_file.h"

namespace kalven {
namespace fs = std::filesystem;

namespace {

// Indices that a getter or setter creates in a document are bounded, so that a hostile
// number in a profile cannot make an array grow without limit. Real documents use custom
// layouts 0-9 of 170 colours, at most 20 user equalisers and one device section.
constexpr int kMaxSections = 16;
// SetSectionIndex rejects indices from kMaxSections up. The other three limits only stop Get and
// Set calls from creating elements at or past them. GetCustomColours and GetCustomEQValues can
// still read past them.
constexpr int kMaxCustomLayouts = 32;
constexpr int kMaxCustomColours = 1024;
constexpr int kMaxCustomEqs = 64;

// static_cast narrows JsonInt's result modulo 2^8 or 2^16, so a stored 300 reads back through U8
// as 44.
uint8_t U8(const Json::Value& v) { return static_cast<uint8_t>(JsonInt(v)); }
uint16_t U16(const Json::Value& v) { return static_cast<uint16_t>(JsonInt(v)); }
int32_t I32(const Json::Value& v) { return static_cast<int32_t>(JsonInt(v)); }
// Any value JsonFlag accepts becomes exactly 1, so records hold only 0 or 1.
uint8_t Flag(const Json::Value& v) { return JsonFlag(v) ? 1 : 0; }

const Json::Value& At(const Json::Value& v, const char* key) { return JsonMember(v, key); }

// A section whose "KeyList" is not an array gives an empty list.
std::vector<KeyRecord> ReadKeyList(const Json::Value& section) {
  std::vector<KeyRecord> keys;
  const Json::Value& list = At(section, "KeyList");
  if (!list.isArray()) return keys;
  keys.reserve(list.size());
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    // Both halves of a record take the element's index in "KeyList" as their position.
    const auto position = static_cast<uint16_t>(i);
    KeyRecord key;
    key.assignment = {position, KeyCodeFromInt(JsonInt(At(list[i], "Assignment")))};
    key.defaultAssignment = {position, KeyCodeFromInt(JsonInt(At(list[i], "DefaultAssignment")))};
    keys.push_back(key);
  }
  return keys;
}

// Each key's assignment code is written by array index. "DefaultAssignment" and the records'
// position fields are not written. Elements past keys.size() keep what they held.
void WriteKeyList(Json::Value& section, const std::vector<KeyRecord>& keys) {
  Json::Value& list = JsonMemberRef(section, "KeyList");
  for (size_t i = 0; i < keys.size(); ++i) {
    // KeyCodeToInt packs type, a and b into one integer, e.g. type 2, a 16, b 5 gives 2*65536 +
    // 16*256 + 5 = 135173.
    JsonMemberRef(JsonElementRef(list, static_cast<int>(i)), "Assignment") =
        Json::Int64{KeyCodeToInt(keys[i].assignment.code)};
  }
}

// A user effect's "Guid" names its file relative to the lighting library's folder; it may
// not climb out of that folder.
fs::path EffectFilePath(const fs::path& folder, std::string guid) {
  // Backslashes become slashes so that a Windows-style guid splits into components for the checks
  // below.
  std::replace(guid.begin(), guid.end(), '\\', '/');
  // An empty Guid, or one longer than 400 characters, gives an empty path, which the caller treats
  // as no effect.
  if (guid.empty() || guid.size() > 400) return {};
  const fs::path relative = FromUtf8(guid);
  if (relative.is_absolute()) return {};
  // Every component must be a plain name that IsSafeFileBase accepts. A ".." anywhere rejects the
  // whole Guid.
  for (const fs::path& part : relative) {
    const std::string p = part.string();
    if (p.empty() || p == "." || p == ".." || !IsSafeFileBase(p)) return {};
  }
  // The suffix goes on the original string, so "fx/wave" becomes <folder>/fx/wave.light.
  return folder / FromUtf8(guid + ".light");
}

// The document at path when it is a whole one (a JSON object); null otherwise. One that is
// there but damaged or of another type is set aside as "<file>.bad" first. *existed tells
// whether the path held anything before it was read (an empty file holds nothing to lose).
Json::Value ReadWholeDocument(const fs::path& path, bool* existed) {
  *existed = false;
  // With an empty path nothing is read and *existed stays false.
  if (path.empty()) return {};
  std::error_code ec;
  // symlink_status judges the link itself, not its target. When it fails, the status is "not
  // found" and existed stays false.
  const fs::file_status status = fs::symlink_status(path, ec);
  *existed = fs::exists(status) && !(fs::is_regular_file(status) && fs::file_size(path, ec) == 0 && !ec);
  return ReadJsonDocumentForUpdate(path, [](const Json::Value& read) { return read.isObject(); });
}

}  // namespace

// ---- CBasicProfiledata ----

bool CBasicProfiledata::Save() {
  // The file is written first; memory follows only on success.
  if (StoreDeviceSection(section_, profilePath_)) {
    // savedSection_ moves only on success, so a later failed save rolls back to the last state the
    // file really holds.
    savedSection_ = section_;
    return true;
  }
  // What is kept in memory is what the file holds; the caller reports the change as not saved.
  section_ = savedSection_;
  return false;
}

bool CBasicProfiledata::StoreDeviceSection(const Json::Value& section, const fs::path& path) {
  // Cleared first so that LastSaveProblem describes this call alone.
  saveProblem_.clear();
  // With no path there is nothing to write, and the call counts as a success.
  if (path.empty()) return true;
  bool existed = false;
  Json::Value document = ReadWholeDocument(path, &existed);
  // A file that was absent or empty starts as a new object. A damaged one that held data is
  // refused instead.
  if (!document.isObject()) {
    if (existed) {
      saveProblem_ = "the profile document " + ToUtf8(path) +
                     " is damaged and was not rewritten: it is kept as it is, with a .bad copy; reset the profile "
                     "to start it afresh";
      TraceF("%s\n", saveProblem_.c_str());
      return false;
    }
    document = Json::Value(Json::objectValue);
  }
  // Only this device's element is replaced. Other devices' sections and top-level members keep
  // what was read.
  JsonElementRef(JsonMemberRef(document, "Device"), sectionIndex_) = section;
  return StoreDocument(document, path);
}

// The alternate section goes to the same section index in another file. section_ and savedSection_
// are left untouched.
bool CBasicProfiledata::SaveAlternate(const fs::path& path) { return StoreDeviceSection(alternate_, path); }

bool CBasicProfiledata::StoreDocument(const Json::Value& document, const fs::path& path) {
  if (path.empty()) return true;
  const FileWriteResult written = StoreJsonDocument(path, document);
  if (written.Ok()) return true;
  // written.reason comes from StoreJsonDocument and reaches the user through LastSaveProblem.
  saveProblem_ = "the profile could not be saved: " + written.reason;
  return false;
}

// An empty path is ignored and the previous path is kept. The same holds for the default path
// below.
void CBasicProfiledata::SetProfilePath(const fs::path& path) {
  if (!path.empty()) profilePath_ = path;
}

void CBasicProfiledata::SetDefaultProfilePath(const fs::path& path) {
  if (!path.empty()) defaultProfilePath_ = path;
}

void CBasicProfiledata::SetSectionIndex(int index) {
  // Out-of-range indices are ignored, e.g. 16 keeps the current index.
  if (index >= 0 && index < kMaxSections) sectionIndex_ = index;
}

Json::Value CBasicProfiledata::OpenInto(const fs::path& path, Json::Value& target) {
  bool existed = false;
  Json::Value document = ReadWholeDocument(path, &existed);
  // A damaged, missing or short document gives a null section here.
  Json::Value section = JsonElement(At(document, "Device"), sectionIndex_);
  if (section.isNull()) {
    // The factory section may be null too, e.g. when no default profile path was set.
    const Json::Value factory = ReadJsonDocument(defaultProfilePath_);
    section = JsonElement(At(factory, "Device"), sectionIndex_);
    // The file is written back only if it held a whole object or held nothing at all. A damaged
    // file keeps its bytes, and the factory section stays in memory only.
    if (document.isObject() || !existed) {
      JsonElementRef(JsonMemberRef(document, "Device"), sectionIndex_) = section;
      if (!path.empty()) WriteJsonDocument(path, document);
    }
  }
  target = section;
  return section;
}

Json::Value CBasicProfiledata::OpenProfile() {
  // OpenInto fills section_ through its reference, so the returned copy is not needed here.
  OpenInto(profilePath_, section_);
  // Saving the opened state means a failed Save reverts to exactly what was loaded.
  savedSection_ = section_;
  return section_;
}

Json::Value CBasicProfiledata::OpenAlternate(const fs::path& path) {
  // Opening the alternate leaves section_ and savedSection_ alone.
  return OpenInto(path, alternate_);
}

const Json::Value& CBasicProfiledata::SectionMember(const char* key) const {
  return At(section_, key);
}

LightInfo CBasicProfiledata::GetLightInfo() {
  const Json::Value& v = SectionMember("LightInfo");
  // Without "LightInfo" the cached record becomes zeroLightInfo_ rather than a partly filled one.
  if (v.isNull()) {
    lightInfo_ = zeroLightInfo_;
    return lightInfo_;
  }
  LightInfo info;
  info.mode = U8(At(v, "SelectItem"));
  info.brightness = U8(At(v, "Light"));
  info.speed = U8(At(v, "Speed"));
  info.direction = U8(At(v, "Fx"));
  info.colourful = Flag(At(v, "MultiColor"));
  info.red = U8(At(v, "Red"));
  info.green = U8(At(v, "Green"));
  info.blue = U8(At(v, "Blue"));
  info.zzcc = U8(At(v, "ZZCCLedMode"));
  info.customLayer = U8(At(v, "CustomGroup"));
  info.oldLedMode = U8(At(v, "OldLedmode"));
  // GetCustomEffect later uses the cached mode, so this getter must run before it.
  lightInfo_ = info;
  return info;
}

void CBasicProfiledata::SetLightInfo(const LightInfo& info) {
  lightInfo_ = info;
  // The whole "LightInfo" object is rebuilt. Members other than these eleven keys are dropped from
  // the section.
  Json::Value v(Json::objectValue);
  v["SelectItem"] = info.mode;
  v["Light"] = info.brightness;
  v["Speed"] = info.speed;
  v["Fx"] = info.direction;
  v["MultiColor"] = info.colourful;
  v["Red"] = info.red;
  v["Green"] = info.green;
  v["Blue"] = info.blue;
  v["ZZCCLedMode"] = info.zzcc;
  v["CustomGroup"] = info.customLayer;
  v["OldLedmode"] = info.oldLedMode;
  JsonMemberRef(section_, "LightInfo") = v;
}

AudioLightRecord CBasicProfiledata::GetAudioLightInfo() {
  const Json::Value& v = SectionMember("AudioLightInfo");
  AudioLightRecord r;
  // An absent "AudioLightInfo" leaves every field 0, colourType included.
  if (!v.isNull()) {
    r.audioMode = U8(At(v, "AudioMode"));
    r.bkRed = U8(At(v, "BkColorR"));
    r.bkGreen = U8(At(v, "BkColorG"));
    r.bkBlue = U8(At(v, "BkColorB"));
    r.fgRed = U8(At(v, "FgColorR"));
    r.fgGreen = U8(At(v, "FgColorG"));
    r.fgBlue = U8(At(v, "FgColorB"));
    r.sevenColour = Flag(At(v, "7ColorFlags"));
    // The device always takes colour changes into the second colour after a load.
    r.colourType = 1;
  }
  // The stored "ColorTypeFlags" is never read back: a loaded record always has colourType 1 by the
  // line above.
  audioLightInfo_ = r;
  return r;
}

void CBasicProfiledata::SetAudioLightInfo(const AudioLightRecord& r) {
  audioLightInfo_ = r;
  Json::Value v(Json::objectValue);
  v["AudioMode"] = r.audioMode;
  v["BkColorR"] = r.bkRed;
  v["BkColorG"] = r.bkGreen;
  v["BkColorB"] = r.bkBlue;
  v["FgColorR"] = r.fgRed;
  v["FgColorG"] = r.fgGreen;
  v["FgColorB"] = r.fgBlue;
  v["7ColorFlags"] = r.sevenColour;
  v["ColorTypeFlags"] = r.colourType;
  JsonMemberRef(section_, "AudioLightInfo") = v;
}

std::vector<LightListRecord> CBasicProfiledata::GetLightList() {
  lightList_.clear();
  const Json::Value& list = SectionMember("LightList");
  if (list.isArray()) {
    for (const Json::Value& e : list) {
      LightListRecord r;
      // A null element still adds a record, with present 0, so that record positions match the
      // document's positions.
      if (!e.isNull()) {
        r.mode = U8(At(e, "LEDREGMode"));
        r.brightness = U8(At(e, "LEDBrightness"));
        r.speed = U8(At(e, "LEDSpeed"));
        // Direction and multi-colour pass through Flag here and so hold 0 or 1, unlike EffectStep,
        // which keeps the raw byte.
        r.direction = Flag(At(e, "LEDDirection"));
        r.multiColour = Flag(At(e, "LEDMultiColor"));
        r.red = U8(At(e, "red"));
        r.green = U8(At(e, "green"));
        r.blue = U8(At(e, "blue"));
        r.present = 1;
      }
      lightList_.push_back(r);
    }
  }
  return lightList_;
}

Json::Value CBasicProfiledata::LoadLightLibrary(const fs::path& path) {
  // GetCustomEffect uses this cache. Effect files, however, are resolved against
  // lightLibraryPath_'s folder, not against the path loaded here.
  lightLibrary_ = ReadJsonDocument(path);
  return lightLibrary_;
}

std::vector<EffectStep> CBasicProfiledata::GetCustomEffect() {
  effectSteps_.clear();
  if (lightLibrary_.isNull()) return effectSteps_;
  // Effects are numbered from firstCustomMode_, e.g. mode 12 with first custom mode 10 selects
  // entry 2. A lower mode selects none.
  const int entry = static_cast<int>(lightInfo_.mode) - firstCustomMode_;
  if (entry < 0) return effectSteps_;
  // A page index of -1, the unset value, falls back to the section index.
  const int page = lightLibraryIndex_ >= 0 ? lightLibraryIndex_ : sectionIndex_;
  const Json::Value& effect =
      JsonElement(JsonElement(At(lightLibrary_, "LightInfo"), page), entry);
  const fs::path file = EffectFilePath(lightLibraryPath_.parent_path(),
                                       JsonText(At(effect, "Guid")));
  if (file.empty()) {
    Trace("GetCustomEffect: the effect's Guid names no file inside the user data folder");
    return effectSteps_;
  }
  // A missing or unreadable effect file, or one without an array, yields no steps.
  const Json::Value steps = At(ReadJsonDocument(file), "LEDEffectList");
  if (!steps.isArray()) return effectSteps_;
  for (const Json::Value& s : steps) {
    EffectStep step;
    step.mode = U8(At(s, "LEDREGMode"));
    step.brightness = U8(At(s, "LEDBrightness"));
    step.speed = U8(At(s, "LEDSpeed"));
    step.direction = U8(At(s, "LEDDirection"));
    step.multiColour = U8(At(s, "LEDMultiColor"));
    step.red = U8(At(s, "red"));
    step.green = U8(At(s, "green"));
    step.blue = U8(At(s, "blue"));
    step.time = static_cast<uint32_t>(JsonInt(At(s, "Time")));
    // "Cyle" is the key as stored. Both values are narrowed to 32 bits.
    step.cycle = static_cast<uint32_t>(JsonInt(At(s, "Cyle")));
    effectSteps_.push_back(step);
  }
  return effectSteps_;
}

std::vector<KeyRecord> CBasicProfiledata::GetKeyList() {
  // Each call reparses the section, so edits made through SetKeyList show up again here.
  keyList_ = ReadKeyList(section_);
  return keyList_;
}

void CBasicProfiledata::SetKeyList(const std::vector<KeyRecord>& keys) {
  keyList_ = keys;
  // WriteKeyList writes only the assignment codes; the cache holds the full records given.
  WriteKeyList(section_, keys);
}

std::vector<KeyRecord> CBasicProfiledata::GetAlternateKeyList() {
  alternateKeyList_ = ReadKeyList(alternate_);
  return alternateKeyList_;
}

void CBasicProfiledata::SetAlternateKeyList(const std::vector<KeyRecord>& keys) {
  alternateKeyList_ = keys;
  WriteKeyList(alternate_, keys);
}

// ---- CKeyboardProfiledata ----

namespace {
// The order of these keys is the SixValues index order. Setters and getters both rely on it.
constexpr const char* kKeySettingKeys[6] = {"Repeat", "RepeatDelay", "Key6Flag",
                                            "PollingRate", "WFlag", "WinFlag"};
// Five mouse pointer keys; the sixth value comes from "ReportStages" instead.
constexpr const char* kPointerKeys[5] = {"DoubleClickTime", "MouseSpeed", "PointerPrecision",
                                         "ScorllPage", "WheelScorlllinse"};
}  // namespace

SixValues CKeyboardProfiledata::GetKeySettings() {
  const Json::Value& v = SectionMember("SystemStages");
  SixValues values{};
  // Without "SystemStages" all six values are 0.
  if (!v.isNull()) {
    for (int i = 0; i < 6; ++i) values[i] = U16(At(v, kKeySettingKeys[i]));
  }
  keySettings_ = values;
  return values;
}

void CKeyboardProfiledata::SetKeySettings(const SixValues& values) {
  keySettings_ = values;
  // Members are set one by one, so other members of "SystemStages" survive.
  Json::Value& v = JsonMemberRef(Section(), "SystemStages");
  for (int i = 0; i < 6; ++i) JsonMemberRef(v, kKeySettingKeys[i]) = values[i];
}

std::vector<CustomColour> CKeyboardProfiledata::GetCustomColours(int layout, int count) {
  customColours_.clear();
  // A negative layout or a count of zero or less gives an empty list and creates nothing.
  if (layout < 0 || count <= 0) return customColours_;
  // For example, a count of 2000 reads 1024 colours.
  count = std::min(count, kMaxCustomColours);
  // Layouts from 32 up are read, but their missing colours come back as zeros without being
  // created.
  const bool mayCreate = layout < kMaxCustomLayouts;
  for (int i = 0; i < count; ++i) {
    const Json::Value& colour = JsonElement(
        JsonElement(At(SectionMember("CustomLightMode"), "LightColorInfo"), layout), i);
    CustomColour c;
    if (colour.isNull()) {
      if (mayCreate) {
        Json::Value& ref = JsonElementRef(
            JsonElementRef(JsonMemberRef(JsonMemberRef(Section(), "CustomLightMode"),
                                         "LightColorInfo"),
                           layout),
            i);
        // A created colour is fully transparent black, the same value the record defaults to.
        ref = Json::Value(Json::objectValue);
        ref["Red"] = 0;
        ref["Green"] = 0;
        ref["Blue"] = 0;
        ref["Alpha"] = 0;
      }
    } else {
      c.red = U8(At(colour, "Red"));
      c.green = U8(At(colour, "Green"));
      c.blue = U8(At(colour, "Blue"));
      c.alpha = U8(At(colour, "Alpha"));
    }
    customColours_.push_back(c);
  }
  return customColours_;
}

void CKeyboardProfiledata::SetCustomColours(const std::vector<CustomColour>& colours, int layout) {
  // Layouts rejected here can still be read by GetCustomColours.
  if (layout < 0 || layout >= kMaxCustomLayouts) return;
  // The cache keeps every colour given, even though at most 1024 are written.
  customColours_ = colours;
  Json::Value& list = JsonElementRef(
      JsonMemberRef(JsonMemberRef(Section(), "CustomLightMode"), "LightColorInfo"), layout);
  for (size_t i = 0; i < colours.size() && i < static_cast<size_t>(kMaxCustomColours); ++i) {
    Json::Value& ref = JsonElementRef(list, static_cast<int>(i));
    // Members are set one by one, so other members of an existing colour object remain.
    JsonMemberRef(ref, "Red") = colours[i].red;
    JsonMemberRef(ref, "Green") = colours[i].green;
    JsonMemberRef(ref, "Blue") = colours[i].blue;
    JsonMemberRef(ref, "Alpha") = colours[i].alpha;
  }
}

int CKeyboardProfiledata::GetCustomLayout() {
  customLayout_ =
      static_cast<int>(I32(At(SectionMember("CustomLightMode"), "CustomLightModeGroupIndex")));
  return customLayout_;
}

void CKeyboardProfiledata::SetCustomLayout(int layout) {
  customLayout_ = layout;
  JsonMemberRef(JsonMemberRef(Section(), "CustomLightMode"), "CustomLightModeGroupIndex") = layout;
}

// ---- CMouseProfiledata ----

std::vector<DpiStage> CMouseProfiledata::GetDPIStages() {
  // Without "StageDPIs" the cached stages and active stage are returned unchanged.
  const Json::Value& dpi = SectionMember("DPIStages");
  const Json::Value& list = At(dpi, "StageDPIs");
  if (list.isNull()) return stages_;
  // The active stage is taken even when "StageDPIs" is present but not an array.
  activeStage_ = static_cast<int>(I32(At(dpi, "StageActive")));
  if (!list.isArray()) return stages_;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    const Json::Value& e = list[i];
    DpiStage s;
    // Inside a stage, "StageActive" is that stage's enable flag. At the "DPIStages" level, the
    // same key is the active stage number.
    s.enable = U8(At(e, "StageActive"));
    s.separateAxes = U8(At(e, "StageXY"));
    // SetX stores low byte first, e.g. 1600 (0x640) becomes x = {0x40, 0x06}.
    s.SetX(U16(At(e, "StageDPIX")));
    s.SetY(U16(At(e, "StageDPIY")));
    s.red = U8(At(e, "StageColorR"));
    s.green = U8(At(e, "StageColorG"));
    s.blue = U8(At(e, "StageColorB"));
    // The merge goes by position: with 5 cached stages and 3 in the document, the first 3 are
    // replaced and the last 2 stay.
    if (i < stages_.size()) {
      stages_[i] = s;
    } else {
      stages_.push_back(s);
    }
  }
  return stages_;
}

void CMouseProfiledata::SetDPIStages(const std::vector<DpiStage>& stages) {
  stages_ = stages;
  Json::Value& list = JsonMemberRef(JsonMemberRef(Section(), "DPIStages"), "StageDPIs");
  // Document elements past stages.size() are not removed.
  for (size_t i = 0; i < stages.size(); ++i) {
    const DpiStage& s = stages[i];
    Json::Value& e = JsonElementRef(list, static_cast<int>(i));
    JsonMemberRef(e, "StageActive") = s.enable;
    JsonMemberRef(e, "StageColorB") = s.blue;
    JsonMemberRef(e, "StageColorG") = s.green;
    JsonMemberRef(e, "StageColorR") = s.red;
    JsonMemberRef(e, "StageXY") = s.separateAxes;
    JsonMemberRef(e, "StageDPIX") = s.X();
    JsonMemberRef(e, "StageDPIY") = s.Y();
  }
}

void CMouseProfiledata::SetActiveStage(int stage) {
  activeStage_ = stage;
  // This writes the "DPIStages"-level "StageActive", not any stage's enable flag.
  JsonMemberRef(JsonMemberRef(Section(), "DPIStages"), "StageActive") = stage;
}

SixValues CMouseProfiledata::GetPointerSettings() {
  SixValues values{};
  const Json::Value& system = SectionMember("SystemStages");
  // "ReportStages" is read only when "SystemStages" exists; otherwise all six values are 0.
  if (!system.isNull()) {
    for (int i = 0; i < 5; ++i) values[i] = U16(At(system, kPointerKeys[i]));
    const Json::Value& report = SectionMember("ReportStages");
    if (!report.isNull()) values[5] = U16(At(report, "StageActive"));
  }
  pointerSettings_ = values;
  return values;
}

void CMouseProfiledata::SetPointerSettings(const SixValues& values) {
  pointerSettings_ = values;
  Json::Value& system = JsonMemberRef(Section(), "SystemStages");
  for (int i = 0; i < 5; ++i) JsonMemberRef(system, kPointerKeys[i]) = values[i];
  // Both objects are always written, even when they were absent before.
  JsonMemberRef(JsonMemberRef(Section(), "ReportStages"), "StageActive") = values[5];
}

std::vector<CorrectRecord> CMouseProfiledata::GetCorrectInfo() {
  correctInfo_.clear();
  const Json::Value& list = SectionMember("CorrectInfo");
  // Entries are read in order, and nothing in this class writes them back.
  if (list.isArray()) {
    for (const Json::Value& e : list) {
      CorrectRecord r;
      r.pixThresh = U8(At(e, "CorrectPixThresh"));
      r.minSq = U8(At(e, "CorrectMinSq"));
      r.select = U8(At(e, "CorrectSelect"));
      r.name = JsonText(At(e, "CorrectName"));
      correctInfo_.push_back(std::move(r));
    }
  }
  return correctInfo_;
}

// ---- CDo6533Profiledata ----

namespace {
// This order must match the pointers Fields returns, one key per field.
constexpr const char* kAudioKeys[8] = {"MagicEnable", "MagicType",        "EqType",
                                       "CustomEqSeletIndex", "MicInSelect", "MicInValue",
                                       "MicMoniterSelect",   "MicMoniterValue"};

// The pointers point into `s` and are valid only while it lives.
std::array<int32_t*, 8> Fields(AudioSettings& s) {
  return {&s.magicEnable, &s.magicType,        &s.eqType,     &s.customEqSelectIndex,
          &s.micInSelect, &s.micInValue,       &s.micMonitorSelect, &s.micMonitorValue};
}

// Reads ten bands of `presets`[index]; a missing band is created as {"value": 0} when the
// index is below `createLimit`.
EqBands ReadBands(Json::Value& section, const char* key, int index, int createLimit) {
  EqBands bands;
  for (int band = 0; band < kEqBandCount; ++band) {
    // The path is looked up afresh for each band. A band created in one pass is found in the next.
    const Json::Value& e = JsonElement(JsonElement(JsonMember(section, key), index), band);
    if (e.isNull()) {
      // Past the limit a missing band reads as 0 but is not added to the section.
      if (index < createLimit) {
        JsonMemberRef(JsonElementRef(JsonElementRef(JsonMemberRef(section, key), index), band),
                      "value") = 0;
      }
      bands.push_back(0);
    } else {
      bands.push_back(static_cast<int32_t>(JsonInt(JsonMember(e, "value"))));
    }
  }
  return bands;
}

// At most ten bands are written: 12 values write 10, while 4 values leave bands 4-9 as they were.
void WriteBands(Json::Value& section, const char* key, int index, const EqBands& values) {
  Json::Value& preset = JsonElementRef(JsonMemberRef(section, key), index);
  const int n = std::min<int>(kEqBandCount, static_cast<int>(values.size()));
  for (int band = 0; band < n; ++band) {
    JsonMemberRef(JsonElementRef(preset, band), "value") = values[band];
  }
}
}  // namespace

// Type 13 gives 0. Types 1-12 map to themselves. Anything else, including 0, negatives and 14,
// gives 1.
int EqPresetOfType(int type) {
  if (type == kCustomEqType) return 0;
  if (type >= 1 && type <= 12) return type;
  return 1;
}

AudioSettings CDo6533Profiledata::GetAudioSettings() {
  AudioSettings s;
  const Json::Value& v = SectionMember("SystemSetStages");
  if (!v.isNull()) {
    auto fields = Fields(s);
    // Each key goes through I32 into the field at the same index.
    for (int i = 0; i < 8; ++i) *fields[i] = I32(At(v, kAudioKeys[i]));
  }
  audioSettings_ = s;
  return s;
}

void CDo6533Profiledata::SetAudioSettings(const AudioSettings& settings) {
  audioSettings_ = settings;
  // Fields needs a mutable record, so it works on a copy of the const argument.
  AudioSettings copy = settings;
  auto fields = Fields(copy);
  Json::Value& v = JsonMemberRef(Section(), "SystemSetStages");
  for (int i = 0; i < 8; ++i) JsonMemberRef(v, kAudioKeys[i]) = *fields[i];
}

EqBands CDo6533Profiledata::GetEQValues(int type) {
  const int preset = EqPresetOfType(type);
  // Type 13 has no preset here; its bands are read through GetCustomEQValues.
  if (preset == 0) return {};
  // The preset is always 1-12, below 13, so missing preset bands are always created.
  return ReadBands(Section(), "EQHzValueInfo", preset, 13);
}

void CDo6533Profiledata::SetEQValues(int type, const EqBands& values) {
  const int preset = EqPresetOfType(type);
  if (preset == 0) return;
  WriteBands(Section(), "EQHzValueInfo", preset, values);
}

std::vector<std::string> CDo6533Profiledata::GetCustomEQNames() {
  std::vector<std::string> names;
  const Json::Value& list = SectionMember("CustomEQNameInfo");
  // Without an array the list is empty.
  if (list.isArray()) {
    for (const Json::Value& e : list) names.push_back(JsonText(At(e, "Name")));
  }
  return names;
}

void CDo6533Profiledata::SetCustomEQNames(const std::vector<std::string>& names) {
  // The whole list is rebuilt, so members other than "Name" in the old entries are dropped. An
  // empty input stores an empty array.
  Json::Value list(Json::arrayValue);
  for (const std::string& name : names) {
    Json::Value e(Json::objectValue);
    e["Name"] = name;
    list.append(e);
  }
  JsonMemberRef(Section(), "CustomEQNameInfo") = list;
}

EqBands CDo6533Profiledata::GetCustomEQValues(int custom) {
  if (custom < 0) return {};
  // Indices from kMaxCustomEqs up are read without creating bands.
  return ReadBands(Section(), "CustomEQHzValueInfo", custom, kMaxCustomEqs);
}

void CDo6533Profiledata::SetCustomEQValues(int custom, const EqBands& values) {
  // Writes go only to indices 0-63, unlike reads.
  if (custom < 0 || custom >= kMaxCustomEqs) return;
  WriteBands(Section(), "CustomEQHzValueInfo", custom, values);
}

}  // namespace kalven
