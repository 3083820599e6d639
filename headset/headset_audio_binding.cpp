/*
 * Drives the headset's audio configuration library: StartUp loads and initialises it, builds the
 * device list, picks one playback and one recording endpoint matching the headset's USB
 * identifier, reads both endpoints' feature fields and writes 0 to each listed property the
 * library cannot read. Read, WriteInt and WriteFloat all go through Call, which turns the property
 * name into UTF-16, builds the parameter block, calls PropertyControl on the chosen endpoint,
 * traces the call and hands it to the observer. endpointsChosen_ gates every property call, and
 * ready_ turns true only at the end of a full start-up.
 */
#include "headset/headset_audio_binding.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "headset/osconf/osconf_text.h"
#include "platform/trace.h"

namespace kalven {
namespace {

// The library's device kinds a playback endpoint may have, in order of preference.
constexpr int32_t kPlaybackKinds[] = {1, 12, 7, 4};
constexpr int32_t kRecordingKind = 2;
constexpr int32_t kActive = 1;
// ReadFeatures refuses an answer with fewer fields than this, since it reads up to field 6.
constexpr int kSupportFeatureFields = 7;
// The surround property's parameter block: its size in 32-bit values, a channel, a mode.
constexpr int32_t kSurroundParameter[3] = {4, -1, 0};

const char* EndpointName(AudioEndpoint e) { return e == AudioEndpoint::Recording ? "recording" : "playback"; }

// Bands count from 0 but names from 1: band 0 gives EQ_Slider1, band 9 EQ_Slider10.
std::string EqSliderName(int band) { return "EQ_Slider" + std::to_string(band + 1); }

struct PropertyDefault {
  AudioEndpoint endpoint;
  std::string name;
  int channel;
};

// Every property the program uses, in the order the start-up makes sure of them.
std::vector<PropertyDefault> PropertiesToEnsure() {
  using E = AudioEndpoint;
  // The finished list holds 24 entries: these four, ten equaliser sliders, then ten more.
  std::vector<PropertyDefault> list = {
      {E::Playback, "VirtualSurroundEffectControl", kNoChannel},
      {E::Recording, "Enable_ENC_LFX", kNoChannel},
      {E::Recording, "VolumeControl", -1},
      {E::Playback, "Enable_EQ_GFX", kNoChannel},
  };
  for (int band = 0; band < 10; ++band) list.push_back({E::Playback, EqSliderName(band), kNoChannel});
  const PropertyDefault rest[] = {
      {E::Playback, "Enable_RFX_GFX", kNoChannel},    {E::Playback, "RFX_ENVIRONMENT", kNoChannel},
      {E::Playback, "RFX_ROOMSIZE", kNoChannel},      {E::Recording, "MuteControl", kNoChannel},
      {E::Recording, "VolumeScalarControl", -1},      {E::Recording, "AAVolumeControl", 0},
      {E::Recording, "AAMuteControl", kNoChannel},    {E::Recording, "AAVolumeScalarControl", 0},
      {E::Recording, "Enable_MAGICVOICE", kNoChannel}, {E::Recording, "MagicVoice_Selection", kNoChannel},
  };
  list.insert(list.end(), std::begin(rest), std::end(rest));
  return list;
}

// Splits at every comma and keeps empty fields: "a,,b" gives three fields, a trailing comma an
// empty last one, and "" one empty field.
std::vector<std::string> SplitFields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

}  // namespace

std::optional<int32_t> ParseAudioInt(std::string_view text) {
  const std::string s(text);
  // An empty string is refused first because strtoll would stop at once on the terminator and give
  // 0; leading space is refused because strtoll would skip it. So " 5" is nullopt, "-5" is -5 and
  // "12abc" fails the end check.
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // errno catches values beyond long long; the bounds catch ones that fit long long but not
  // int32_t, such as 3000000000.
  if (errno != 0 || *end != '\0' || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  return static_cast<int32_t>(v);
}

std::optional<double> ParseAudioNumber(std::string_view text) {
  const std::string s(text);
  if (s.empty() || std::isspace(static_cast<unsigned char>(s[0]))) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // strtod accepts "inf" and "nan", which isfinite turns away.
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

CHeadsetAudio::CHeadsetAudio(std::filesystem::path libraryFile) : libraryFile_(std::move(libraryFile)) {}

CHeadsetAudio::~CHeadsetAudio() = default;

AudioStartResult CHeadsetAudio::StartUp(uint16_t vendorId, uint16_t productId) {
  AudioStartResult result;
  // Both flags are cleared first, so a start-up that fails part way leaves every property call
  // refused.
  ready_ = false;
  endpointsChosen_ = false;
  if (!library_.Load(libraryFile_)) {
    result.state = AudioStartUp::kAudioNoLibrary;
    return result;
  }
  if (const int init = library_.Init(); init != 0) {
    TraceF("ConfLibInit answered %d", init);
    result.state = AudioStartUp::kAudioInitFailed;
    return result;
  }
  library_.CreateDeviceList();
  int count = 0;
  if (library_.GetDeviceCount(kOsConfClassPlayback, &count) != 0 || count < 1) {
    Trace("the audio library lists no playback device");
    result.state = AudioStartUp::kAudioNoDevice;
    return result;
  }
  if (!ChooseEndpoints(vendorId, productId)) {
    result.state = AudioStartUp::kAudioNoDevice;
    return result;
  }
  // Set before ReadFeatures and EnsureProperties because Read and the writes do nothing while it
  // is false.
  endpointsChosen_ = true;
  const bool recordingFeatures = ReadFeatures(AudioEndpoint::Recording);
  const bool playbackFeatures = ReadFeatures(AudioEndpoint::Playback);
  // Missing feature fields do not stop the start-up; they are only reported, and those values stay
  // zero.
  result.supportFeatureFailed = !recordingFeatures || !playbackFeatures;
  EnsureProperties();
  ready_ = true;
  result.state = AudioStartUp::kAudioReady;
  return result;
}

bool CHeadsetAudio::ChooseEndpoints(uint16_t vendorId, uint16_t productId) {
  // The library's third value is the card's USB identifier; 0 asks for no particular card.
  const uint32_t usbId = (uint32_t{vendorId} << 16) | productId;
  auto devicesOf = [this, usbId](int deviceClass) {
    std::vector<OsConfDevice> devices;
    int count = 0;
    if (library_.GetDeviceCount(deviceClass, &count) != 0) return devices;
    for (int i = 0; i < count; ++i) {
      OsConfDevice d{};
      if (library_.GetDeviceById(deviceClass, i, &d) != 0) continue;
      if (usbId != 0 && static_cast<uint32_t>(d.usbId) != usbId) continue;
      devices.push_back(d);
    }
    return devices;
  };
  bool havePlayback = false;
  const std::vector<OsConfDevice> playback = devicesOf(kOsConfClassPlayback);
  // Kinds are tried in preference order and the first device of a kind wins; only kind 1 must also
  // be active, the later kinds are taken in any state.
  for (size_t k = 0; k < std::size(kPlaybackKinds) && !havePlayback; ++k) {
    for (const OsConfDevice& d : playback) {
      if (d.kind != kPlaybackKinds[k] || (k == 0 && d.state != kActive)) continue;
      playback_ = d;
      havePlayback = true;
      break;
    }
  }
  bool haveRecording = false;
  // The first recording device of kind 2 is taken whatever its state.
  for (const OsConfDevice& d : devicesOf(kOsConfClassRecording)) {
    if (d.kind != kRecordingKind) continue;
    recording_ = d;
    haveRecording = true;
    break;
  }
  if (!havePlayback || !haveRecording)
    TraceF("the headset %04x:%04x has no %s endpoint in the audio library", vendorId, productId,
           havePlayback ? "recording" : "playback");
  return havePlayback && haveRecording;
}

bool CHeadsetAudio::ReadFeatures(AudioEndpoint endpoint) {
  auto& values = endpoint == AudioEndpoint::Recording ? recordingFeatures_ : playbackFeatures_;
  // Cleared first so a failed read leaves zeros, not an earlier start-up's values.
  values = {};
  const std::optional<std::string> text = Read(endpoint, "GetSupportFeature");
  const std::vector<std::string> fields = SplitFields(text.value_or(""));
  if (!text || fields.size() < kSupportFeatureFields) {
    TraceF("GetSupportFeature of the %s endpoint has fewer than %d fields", EndpointName(endpoint),
           kSupportFeatureFields);
    return false;
  }
  // Fields 0, 4 and 6 land in values[0], [1] and [2]; a field that is not a number is traced and
  // stored as 0 without failing the read.
  const size_t used[3] = {0, 4, 6};
  for (size_t i = 0; i < 3; ++i) {
    const std::optional<int32_t> v = ParseAudioInt(fields[used[i]]);
    if (!v) TraceF("GetSupportFeature field %zu of the %s endpoint is not a number", used[i], EndpointName(endpoint));
    values[i] = static_cast<uint32_t>(v.value_or(0));
  }
  return true;
}

void CHeadsetAudio::EnsureProperties() {
  for (const PropertyDefault& p : PropertiesToEnsure()) {
    // A property the library can read is left alone; any other gets 0, and a failed write is not
    // reported.
    if (Read(p.endpoint, p.name, p.channel)) continue;
    WriteInt(p.endpoint, p.name, 0, p.channel);
  }
}

int CHeadsetAudio::Call(AudioEndpoint endpoint, std::string_view property, void* value, int channel, int direction,
                        const std::string& written, std::string* text) {
  const std::u16string name = osconf::ToUtf16(std::string(property));
  int32_t parameter[3] = {channel, 0, 0};
  // A channel goes to the library as the first value of a three-value block; kNoChannel sends no
  // block.
  void* parameterBuffer = channel == kNoChannel ? nullptr : parameter;
  // The surround property always gets its fixed block, whatever channel was asked for.
  if (property == "VirtualSurroundEffectControl") {
    std::memcpy(parameter, kSurroundParameter, sizeof parameter);
    parameterBuffer = parameter;
  }
  const int result = library_.PropertyControl(Endpoint(endpoint), name.c_str(), value, parameterBuffer, direction);
  AudioPropertyCall call{endpoint, std::string(property), direction == kOsConfWrite, written, result};
  // Only a successful read fills text, so writes may pass null for it; the buffer is read as at
  // most 512 UTF-16 units.
  if (direction == kOsConfRead && result == 0) {
    *text = osconf::FromUtf16(static_cast<const char16_t*>(value), kOsConfBufferBytes / sizeof(char16_t));
    call.value = *text;
  }
  TraceF("PropertyControl %s %s %s %s -> %d", direction == kOsConfWrite ? "set" : "get", EndpointName(endpoint),
         call.property.c_str(), call.value.c_str(), result);
  if (observer_) observer_(call);
  return result;
}

std::optional<std::string> CHeadsetAudio::Read(AudioEndpoint endpoint, std::string_view property, int channel) {
  if (!endpointsChosen_) return std::nullopt;
  // Aligned so the library can treat it as 32-bit values, and zeroed so bytes it leaves untouched
  // read as zero.
  alignas(int32_t) unsigned char value[kOsConfBufferBytes] = {};
  std::string text;
  if (Call(endpoint, property, value, channel, kOsConfRead, {}, &text) != 0) return std::nullopt;
  return text;
}

bool CHeadsetAudio::WriteInt(AudioEndpoint endpoint, std::string_view property, int32_t value, int channel) {
  if (!endpointsChosen_) return false;
  alignas(int32_t) unsigned char buffer[kOsConfBufferBytes] = {};
  // The integer's bytes sit at the start and the rest stays zero; its decimal text goes only to
  // the trace and the observer.
  std::memcpy(buffer, &value, sizeof value);
  return Call(endpoint, property, buffer, channel, kOsConfWrite, std::to_string(value), nullptr) == 0;
}

bool CHeadsetAudio::WriteFloat(AudioEndpoint endpoint, std::string_view property, float value, int channel) {
  // Infinities and NaN are refused before any call; %g gives the trace a short text such as 0.5.
  if (!endpointsChosen_ || !std::isfinite(value)) return false;
  alignas(int32_t) unsigned char buffer[kOsConfBufferBytes] = {};
  std::memcpy(buffer, &value, sizeof value);
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return Call(endpoint, property, buffer, channel, kOsConfWrite, text, nullptr) == 0;
}

std::unique_ptr<IHeadsetAudio> MakeHeadsetAudio() { return std::make_unique<CHeadsetAudio>(); }

}  // namespace kalven
