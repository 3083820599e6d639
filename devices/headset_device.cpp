/*
 * Implements the headset model. It streams LEDs as twelve HID reports over the wired interface and
 * drives the microphone, monitoring, voice changer and equaliser through IHeadsetAudio. A sync
 * reads the lighting block, loads and sanitises the profile, then reads the live audio state, so
 * driver answers that pass parsing and range checks override profile values. Audio operations
 * check AudioAvailable, write to the driver, mirror the value into settings_ or bands_, and save
 * the profile. Custom equaliser names, their bands and the selected index are kept in step in both
 * the model and the profile section.
 */
#include "devices/headset_device.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

#include "platform/trace.h"
#include "profiles/json_file.h"
#include "profiles/shared_config.h"

namespace kalven {

namespace {

namespace prop = audio_property;
constexpr char kTraceName[] = "headset";
// Each component's low and high reports are sent once under each of these two copy codes.
constexpr uint8_t kFirstCopy = 0x22;
constexpr uint8_t kSecondCopy = 0x44;
// LEDs 0 to 6 go in the low report and the rest of kHeadsetLightCount go in the high one.
constexpr int kLowGroupLeds = 7;
constexpr uint32_t kLedReportTimeoutMs = 1000;
// Group codes of the low (LEDs 0-6) and high (LEDs 7-12) half, by colour component.
constexpr uint8_t kLowGroup[3] = {0xAA, 0xAB, 0xAC};
constexpr uint8_t kHighGroup[3] = {0xAD, 0xAE, 0xAF};

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // The length runs from the first non-blank character to the last one; text that is all blank
  // gives an empty string.
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The driver's decimal text; nullopt for anything else (a garbled answer is a failed read).
std::optional<int32_t> ParseInt(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string t = Trim(*text);
  int32_t value = 0;
  // from_chars refuses a leading '+' and leftover text, so " 42\n" gives 42 while "42dB", "+42"
  // and "" give nullopt.
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseFraction(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string t = Trim(*text);
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  // This accepts only finite values from 0 to 1: "0.25" passes, while "1.2" and "nan" are refused.
  if (!std::isfinite(value) || value < 0 || value > 1) return std::nullopt;
  return value;
}

std::optional<int32_t> ParseFlag(const std::optional<std::string>& text) {
  const std::optional<int32_t> v = ParseInt(text);
  if (!v || (*v != 0 && *v != 1)) return std::nullopt;
  return v;
}

size_t Utf8Length(const std::string& text) {
  size_t n = 0;
  // Only bytes that are not continuation bytes (10xxxxxx) are counted, so "é", which is two bytes,
  // counts as one character.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// Letter case aside, for the letters that have a case in ASCII.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // Only A to Z are folded; every other byte, including non-ASCII bytes, must match
           // exactly.
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

EqBands PresetBands(int preset) {
  // Presets are numbered from 1, so preset 1 reads row 0. The caller must keep the value between 1
  // and kEqPresetCount.
  const auto& gains = kEqPresetGains[static_cast<size_t>(preset - 1)];
  return EqBands(gains.begin(), gains.end());
}

}  // namespace

std::array<LedReport, kLedReportCount> BuildLedReports(std::span<const LedState> leds) {
  std::array<LedReport, kLedReportCount> reports{};
  auto value = [&](size_t led, int component) -> uint8_t {
    if (led >= leds.size()) return 0;
    const LedState& s = leds[led];
    const uint8_t c = component == 0 ? s.red : component == 1 ? s.green : s.blue;
    // Each value is the colour scaled by the level over 256 and then capped. For example, red 200
    // at level 128 gives 100 before the cap. LEDs past the end of the snapshot send 0.
    return static_cast<uint8_t>(std::min<int>(c * s.level / 256, kLedReportValueCap));
  };
  size_t n = 0;
  // The reports are ordered by component; within each, the 0x22 copy comes first and then the 0x44
  // copy, each as a low half followed by a high half.
  for (int component = 0; component < 3; ++component) {
    for (uint8_t copy : {kFirstCopy, kSecondCopy}) {
      for (int half = 0; half < 2; ++half) {
        LedReport& r = reports[n++];
        r[0] = kLedReportId;
        r[1] = copy;
        r[2] = half == 0 ? kLowGroup[component] : kHighGroup[component];
        const int first = half == 0 ? 0 : kLowGroupLeds;
        const int count = half == 0 ? kLowGroupLeds : kHeadsetLightCount - kLowGroupLeds;
        for (int i = 0; i < count; ++i) r[kLedReportValues + static_cast<size_t>(i)] = value(static_cast<size_t>(first + i), component);
      }
    }
  }
  return reports;
}

CKestrovaDO6533Model::CKestrovaDO6533Model() : CLightingBlockModel(kTypeHeadset, kHeadsetPageIndex, kTraceName) {
  SetLightCount(kHeadsetLightCount);
  profile_.SetSectionIndex(0);
}

CKestrovaDO6533Model::~CKestrovaDO6533Model() {
  // The threads read the profile object; they end before it goes.
  StopThreads();
}

// ---- device

bool CKestrovaDO6533Model::OpenNotificationChannel(NotifyLink link, const std::string& path) {
  // Given an interface of its own, the headset leaves it alone when it syncs.
  listensOnCommandInterface_ = false;
  // The flag is cleared first, so a later sync does not reopen the notification channel on the
  // command interface over this dedicated one.
  return CLightingBlockModel::OpenNotificationChannel(link, path);
}

int CKestrovaDO6533Model::SyncFromDevice() {
  // The headset's notification collection is its command collection, and no notification slot
  // comes and goes with it: the headset opens the channel itself. A sync follows every attach,
  // and a connection opened before a detach went with the headset when it was pulled out, so
  // the channel is opened anew on the connection's successor.
  if ((!NotificationChannelOpen() || listensOnCommandInterface_) && channel_.IsOpen() &&
      !channel_.WiredInterface().Path().empty())
    listensOnCommandInterface_ =
        CLightingBlockModel::OpenNotificationChannel(NotifyLink::Cable, channel_.WiredInterface().Path());
  // The block is read so that writes send back the bytes the firmware owns as it holds them.
  const int r = ReadLightingBlock();
  // The profile is loaded before the driver is read, so live driver values replace the profile
  // values where the driver answers.
  LoadProfile();
  ReadAudioState();
  RefreshPage();
  StartLightingThread();
  return r;
}

int CKestrovaDO6533Model::LoadProfile() {
  // This answers 1 whatever the base loader returned.
  CLightingBlockModel::LoadProfile();
  TakeAudioSection();
  return 1;
}

void CKestrovaDO6533Model::AfterDefaultsLoaded() {
  // The factory section at the profile's section index replaces the current one; lighting and
  // audio are then taken from it, saved and shown.
  const Json::Value factory = ReadJsonDocument(DefaultDataPath());
  profile_.SetCurrentSection(JsonElement(JsonMember(factory, "Device"), profile_.GetSectionIndex()));
  ApplyLighting(profile_.GetLightInfo());
  TakeAudioSection();
  profile_.Save();
  RefreshPage();
}

void CKestrovaDO6533Model::TakeAudioSection() {
  settings_ = profile_.GetAudioSettings();
  customNames_ = profile_.GetCustomEQNames();
  // Extra names are dropped first, so SanitiseSettings checks the selected index against the count
  // that is actually kept.
  if (customNames_.size() > static_cast<size_t>(kMaxCustomEqNames)) customNames_.resize(kMaxCustomEqNames);
  SanitiseSettings();
  // Missing bands become 0 and out-of-range gains are clamped; for example, a stored gain above
  // kEqGainMax becomes kEqGainMax.
  bands_ = settings_.eqType == kCustomEqType ? profile_.GetCustomEQValues(settings_.customEqSelectIndex)
                                              : profile_.GetEQValues(settings_.eqType);
  bands_.resize(kEqBandCount, 0);
  for (int32_t& b : bands_) b = std::clamp(b, kEqGainMin, kEqGainMax);
}

void CKestrovaDO6533Model::SanitiseSettings() {
  // The work is done on a copy so the limited settings can be compared with the originals and
  // traced once. A flag other than 1 becomes 0. A magicType of 0 is kept. With no custom names,
  // only index 0 is allowed.
  AudioSettings s = settings_;
  auto flag = [](int32_t v) { return v == 1 ? 1 : 0; };
  s.magicEnable = flag(s.magicEnable);
  if (s.magicType < 0 || s.magicType > kVoiceEffectCount) s.magicType = 0;
  if (s.eqType < 1 || s.eqType > kCustomEqType) s.eqType = 1;
  const int names = static_cast<int>(customNames_.size());
  if (s.customEqSelectIndex < 0 || s.customEqSelectIndex >= std::max(names, 1)) s.customEqSelectIndex = 0;
  s.micInSelect = flag(s.micInSelect);
  s.micMonitorSelect = flag(s.micMonitorSelect);
  s.micInValue = std::clamp(s.micInValue, 0, kLevelMax);
  s.micMonitorValue = std::clamp(s.micMonitorValue, 0, kLevelMax);
  if (!(s == settings_)) TraceF("%s: audio settings of the profile out of range, limited", kTraceName);
  settings_ = s;
}

int CKestrovaDO6533Model::StreamLeds() {
  // The window's lighting-control switch is not passed to the headset, so its LEDs are streamed
  // while the common animation of synchronised products drives them.
  if (!channel_.IsOpen() || !(SoftwareLighting() || Synchronised())) return 0;
  const uint32_t now = Now();
  // While backing off after failed sends, nothing goes to the device.
  if (StreamBackingOff(now)) return kCmdNotOpenOrNoReply;
  const std::array<LedReport, kLedReportCount> reports = BuildLedReports(LedSnapshot());
  std::vector<uint8_t> all;
  for (const LedReport& r : reports) all.insert(all.end(), r.begin(), r.end());
  // A frame the headset already shows is sent again only now and then.
  if (all == lastReports_ && now - lastReportTick_ < kStreamRepeatMs) return kCmdSuccess;
  bool ok = true;
  {
    // The I/O lock is held across the whole frame so no other exchange interleaves with it; the
    // first failed write ends the frame.
    std::lock_guard<std::mutex> g(channel_.IoLock());
    CHidDevice& hid = channel_.WiredInterface();
    for (const LedReport& r : reports) {
      if (!hid.WriteReport(r.data(), static_cast<uint32_t>(r.size()), nullptr, kLedReportTimeoutMs)) {
        ok = false;
        break;
      }
    }
  }
  NoteStreamSend(ok);
  if (!ok) {
    // Clearing the last frame forces the next frame out even if it is identical.
    lastReports_.clear();
    return kCmdWriteFailed;
  }
  lastReports_ = std::move(all);
  lastReportTick_ = now;
  return kCmdSuccess;
}

// ---- audio start-up and state

AudioStartResult CKestrovaDO6533Model::StartAudio() {
  AudioStartResult result;
  // The audio side is set up once per page; the endpoints found now serve until the end.
  if (audioStarted_) {
    // Only availability is remembered, so a repeat call after an init failure or a missing device
    // answers kAudioNoLibrary.
    result.state = AudioAvailable() ? AudioStartUp::kAudioReady : AudioStartUp::kAudioNoLibrary;
    return result;
  }
  audioStarted_ = true;
  if (!audio_) audio_ = CreateHeadsetAudio();
  if (!audio_) {
    TraceF("%s: no audio library: lighting only", kTraceName);
    return result;
  }
  result = audio_->StartUp(identity_.vendorId, identity_.productId);
  // On any state other than ready, settings keep their profile values.
  if (result.state == AudioStartUp::kAudioReady) ReadAudioState();
  else TraceF("%s: audio start-up ended without a device (%d)", kTraceName, static_cast<int>(result.state));
  return result;
}

void CKestrovaDO6533Model::ReadAudioState() {
  if (!AudioAvailable()) return;
  IHeadsetAudio& a = *audio_;
  const AudioEndpoint rec = AudioEndpoint::Recording;
  auto text = [&](const char* property, int channel, std::string& out) {
    // The parsed number is formatted again, so " 007" is shown as "7"; a failed read leaves the
    // earlier text in place.
    if (const std::optional<int32_t> v = ParseInt(a.Read(rec, property, channel))) out = std::to_string(*v);
  };
  text(prop::kGetMaxVol, kNoChannel, display_.maxVolume);
  text(prop::kGetMinVol, kNoChannel, display_.minVolume);
  text(prop::kGetVolStep, kNoChannel, display_.volumeStep);
  text(prop::kVolumeControl, -1, display_.volume);
  // The driver's mute of 1 means muted, while micInSelect 1 means on, so the value is inverted.
  if (const auto muted = ParseFlag(a.Read(rec, prop::kMuteControl))) settings_.micInSelect = *muted == 0 ? 1 : 0;
  if (const auto level = ParseFraction(a.Read(rec, prop::kVolumeScalarControl, -1)))
    settings_.micInValue = static_cast<int32_t>(std::lround(*level * kLevelMax));

  // The monitoring values and the equaliser bands are read only when GetAAMaxVol answers a number;
  // otherwise the bands keep their profile values.
  if (const auto max = ParseInt(a.Read(rec, prop::kGetAAMaxVol))) {
    display_.monitorMaxVolume = std::to_string(*max);
    text(prop::kGetAAMinVol, kNoChannel, display_.monitorMinVolume);
    text(prop::kGetAAVolStep, kNoChannel, display_.monitorVolumeStep);
    text(prop::kAAVolumeControl, 0, display_.monitorVolume);
    if (const auto muted = ParseFlag(a.Read(rec, prop::kAAMuteControl)))
      settings_.micMonitorSelect = *muted == 0 ? 1 : 0;
    if (const auto level = ParseFraction(a.Read(rec, prop::kAAVolumeScalarControl, 0)))
      settings_.micMonitorValue = static_cast<int32_t>(std::lround(*level * kLevelMax));
    for (int band = 0; band < kEqBandCount; ++band) {
      const auto gain = ParseInt(a.Read(AudioEndpoint::Playback, prop::EqSlider(band)));
      // Gains out of range are ignored and the profile's band is kept.
      if (gain && *gain >= kEqGainMin && *gain <= kEqGainMax) bands_[static_cast<size_t>(band)] = *gain;
    }
  }

  // The voice changer is read only when the recording feature mask has its bit.
  if (a.RecordingFeatureMask() & kFeatureMagicVoice) {
    if (const auto on = ParseFlag(a.Read(rec, prop::kEnableMagicVoice))) settings_.magicEnable = *on;
    const auto selection = ParseInt(a.Read(rec, prop::kMagicVoiceSelection));
    // The driver's selection counts from 0 and magicType counts from 1, so a driver value of 2
    // gives effect 3.
    if (selection && *selection >= 0 && *selection < kVoiceEffectCount) settings_.magicType = *selection + 1;
  }
}

// ---- audio operations

void CKestrovaDO6533Model::StoreSettings() {
  profile_.SetAudioSettings(settings_);
  profile_.Save();
}

void CKestrovaDO6533Model::WriteBands() {
  // The equaliser is switched on before all ten sliders are written from bands_.
  audio_->WriteInt(AudioEndpoint::Playback, prop::kEnableEq, 1);
  for (int band = 0; band < kEqBandCount; ++band)
    audio_->WriteInt(AudioEndpoint::Playback, prop::EqSlider(band), bands_[static_cast<size_t>(band)]);
}

int CKestrovaDO6533Model::SetVoiceChanger(int enabled) {
  if (!AudioAvailable() || (enabled != 0 && enabled != 1)) return 0;
  audio_->WriteInt(AudioEndpoint::Recording, prop::kEnableMagicVoice, enabled);
  // The echo would run over the changed voice.
  if (enabled == 1) audio_->WriteInt(AudioEndpoint::Recording, prop::kEnableMicEcho, 0);
  settings_.magicEnable = enabled;
  StoreSettings();
  return 1;
}

int CKestrovaDO6533Model::SetVoiceEffect(int effect) {
  if (!AudioAvailable() || effect < 1 || effect > kVoiceEffectCount) return 0;
  audio_->WriteInt(AudioEndpoint::Recording, prop::kMagicVoiceSelection, effect - 1);
  settings_.magicType = effect;
  StoreSettings();
  return 1;
}

int CKestrovaDO6533Model::ToggleMute(bool monitor) {
  if (!AudioAvailable()) return 0;
  int32_t& select = monitor ? settings_.micMonitorSelect : settings_.micInSelect;
  // On (select 1) becomes muted (1), and the other way round.
  const int32_t mute = select == 1 ? 1 : 0;
  if (!audio_->WriteInt(AudioEndpoint::Recording, monitor ? prop::kAAMuteControl : prop::kMuteControl, mute)) {
    WarnF("%s: the driver refused the %s mute", kTraceName, monitor ? "monitoring" : "microphone");
    return 0;
  }
  // The select value changes only after the driver accepted the write.
  select = 1 - mute;
  StoreSettings();
  return 1;
}

int CKestrovaDO6533Model::SetLevel(bool monitor, int level) {
  if (!AudioAvailable() || level < 0 || level > kLevelMax) return 0;
  const int channel = monitor ? 0 : -1;
  if (!audio_->WriteFloat(AudioEndpoint::Recording, monitor ? prop::kAAVolumeScalarControl : prop::kVolumeScalarControl,
                          static_cast<float>(level) / kLevelMax, channel)) {
    WarnF("%s: the driver refused the %s level", kTraceName, monitor ? "monitoring" : "microphone");
    return 0;
  }
  // After the write, the driver's own volume reading updates the display. If that read fails, the
  // old text stays, but the new level is still stored.
  const auto volume = ParseInt(audio_->Read(AudioEndpoint::Recording, monitor ? prop::kAAVolumeControl : prop::kVolumeControl, channel));
  if (volume) (monitor ? display_.monitorVolume : display_.volume) = std::to_string(*volume);
  (monitor ? settings_.micMonitorValue : settings_.micInValue) = level;
  StoreSettings();
  return 1;
}

int CKestrovaDO6533Model::ToggleMicMute() { return ToggleMute(false); }
int CKestrovaDO6533Model::ToggleMonitorMute() { return ToggleMute(true); }
int CKestrovaDO6533Model::SetMicLevel(int level) { return SetLevel(false, level); }
int CKestrovaDO6533Model::SetMonitorLevel(int level) { return SetLevel(true, level); }

int CKestrovaDO6533Model::SelectEqPreset(int preset, int selectedCustom) {
  if (!AudioAvailable()) return 0;
  if (preset == kCustomEqType) {
    // eqType becomes custom and the settings are saved whether or not ApplyCustomEq accepts the
    // index.
    settings_.eqType = kCustomEqType;
    ApplyCustomEq(selectedCustom);
    StoreSettings();
    return 1;
  }
  if (preset < 1 || preset > kEqPresetCount) return 0;
  bands_ = PresetBands(preset);
  WriteBands();
  settings_.eqType = preset;
  // The preset's gains are also written into the profile's stored values for that preset.
  profile_.SetEQValues(preset, bands_);
  StoreSettings();
  return 1;
}

int CKestrovaDO6533Model::SetEqBand(int band, int gain) {
  if (!AudioAvailable() || band < 0 || band >= kEqBandCount || gain < kEqGainMin || gain > kEqGainMax) return 0;
  // Editing a band switches the selection to custom. Only that switch saves the settings; the band
  // value itself is kept in bands_ alone.
  const bool switched = settings_.eqType != kCustomEqType;
  if (switched) settings_.eqType = kCustomEqType;
  audio_->WriteInt(AudioEndpoint::Playback, prop::EqSlider(band), gain);
  bands_[static_cast<size_t>(band)] = gain;
  if (switched) StoreSettings();
  return 1;
}

int CKestrovaDO6533Model::ApplyCustomEq(int selectedCustom) {
  // The index must name an existing custom equaliser.
  if (!AudioAvailable() || selectedCustom < 0 || selectedCustom >= static_cast<int>(customNames_.size())) return 0;
  bands_ = profile_.GetCustomEQValues(selectedCustom);
  bands_.resize(kEqBandCount, 0);
  for (int32_t& b : bands_) b = std::clamp(b, kEqGainMin, kEqGainMax);
  WriteBands();
  settings_.customEqSelectIndex = selectedCustom;
  StoreSettings();
  return 1;
}

int CKestrovaDO6533Model::SaveCustomEq(const std::string& rawName, const EqBands& bands, int selectedCustom) {
  // It answers -1 for bad input, 0 for a name that already exists and 1 when saved. An empty name
  // overwrites the bands of the selected custom equaliser, and a new name is appended at index
  // count.
  if (bands.size() != static_cast<size_t>(kEqBandCount)) return -1;
  for (int32_t b : bands)
    if (b < kEqGainMin || b > kEqGainMax) return -1;
  const std::string name = Trim(rawName);
  const int count = static_cast<int>(customNames_.size());
  if (name.empty()) {
    if (selectedCustom < 0 || selectedCustom >= count) return -1;
    bands_ = bands;
    settings_.customEqSelectIndex = selectedCustom;
    profile_.SetAudioSettings(settings_);
    profile_.SetCustomEQValues(selectedCustom, bands_);
    profile_.Save();
    return 1;
  }
  // Length is counted in UTF-8 characters, not bytes.
  if (Utf8Length(name) > kMaxCustomEqNameLength) {
    TraceF("%s: equaliser name longer than %zu characters not saved", kTraceName, kMaxCustomEqNameLength);
    return -1;
  }
  if (count >= kMaxCustomEqNames) return -1;
  for (const std::string& existing : customNames_)
    if (SameName(existing, name)) return 0;
  customNames_.push_back(name);
  bands_ = bands;
  settings_.customEqSelectIndex = count;
  profile_.SetAudioSettings(settings_);
  profile_.SetCustomEQValues(count, bands_);
  profile_.SetCustomEQNames(customNames_);
  profile_.Save();
  return 1;
}

int CKestrovaDO6533Model::DeleteCustomEq(int selectedCustom) {
  const int count = static_cast<int>(customNames_.size());
  if (selectedCustom < 0 || selectedCustom >= count) return 0;
  customNames_.erase(customNames_.begin() + selectedCustom);
  // Every later user equaliser moves down one place and keeps its own bands.
  Json::Value section = profile_.CurrentSection();
  if (section.isObject() && section["CustomEQHzValueInfo"].isArray()) {
    Json::Value removed;
    // Removing the array entry shifts later bands down, keeping them aligned with the shortened
    // name list.
    section["CustomEQHzValueInfo"].removeIndex(static_cast<Json::ArrayIndex>(selectedCustom), &removed);
    profile_.SetCurrentSection(section);
  }
  // With no custom equalisers left, the model falls back to preset 1. Otherwise the first custom
  // one is selected, and eqType is left unchanged.
  if (customNames_.empty()) {
    settings_.eqType = 1;
    settings_.customEqSelectIndex = 0;
    profile_.SetAudioSettings(settings_);
    bands_ = profile_.GetEQValues(1);
  } else {
    settings_.customEqSelectIndex = 0;
    profile_.SetAudioSettings(settings_);
    bands_ = profile_.GetCustomEQValues(0);
  }
  bands_.resize(kEqBandCount, 0);
  profile_.SetCustomEQNames(customNames_);
  profile_.Save();
  return 1;
}

}  // namespace kalven
