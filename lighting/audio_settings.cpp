/*
 * Moves the audio styles between AudioLightInfo and the "AudioLightInfo" member of a "Device" JSON
 * object, loads and stores that object in the user's file with the default file as a fallback, and
 * packs the selected style's colours into the capture helper's block. Every number read passes
 * through Level, so the fields stay in range whatever the file holds.
 */
#include "lighting/audio_settings.h"

#include "platform/trace.h"
#include "profiles/json_file.h"

namespace kalven {
namespace {

// Non-numbers, zero, negatives and NaN give 0, and the negated test is what catches NaN. Fractions
// are cut and values from high up give high: with high 9, 4.7 gives 4 and 12 gives 9.
uint8_t Level(const Json::Value& v, uint8_t high) {
  if (!v.isNumeric()) return 0;
  const double d = v.asDouble();
  if (!(d > 0)) return 0;
  return d >= high ? high : static_cast<uint8_t>(d);
}

}  // namespace

AudioLightInfo AudioLightInfoFromJson(const Json::Value& device) {
  AudioLightInfo info;
  if (!device.isObject()) return info;
  const Json::Value& a = device["AudioLightInfo"];
  if (!a.isObject()) return info;
  info.style = Level(a["nAudioStyle"], 3);
  for (int i = 0; i < 4; ++i) {
    // Names are numbered 1-4 and colours 0-3, so style 0 reads "nStyleName1" and "nStyleR0".
    const Json::Value& n = a["nStyleName" + std::to_string(i + 1)];
    if (n.isString()) info.names[static_cast<size_t>(i)] = n.asString();
    const char* keys[3] = {"nStyleR", "nStyleG", "nStyleB"};
    for (int c = 0; c < 3; ++c)
      info.colours[static_cast<size_t>(i)][static_cast<size_t>(c)] = Level(a[keys[c] + std::to_string(i)], 9);
  }
  return info;
}

void AudioLightInfoToJson(const AudioLightInfo& info, Json::Value& device) {
  if (!device.isObject()) device = Json::Value(Json::objectValue);
  Json::Value a(Json::objectValue);
  a["nAudioStyle"] = info.style;
  for (int i = 0; i < 4; ++i) {
    a["nStyleName" + std::to_string(i + 1)] = info.names[static_cast<size_t>(i)];
    const char* keys[3] = {"nStyleR", "nStyleG", "nStyleB"};
    for (int c = 0; c < 3; ++c) a[keys[c] + std::to_string(i)] = info.colours[static_cast<size_t>(i)][static_cast<size_t>(c)];
  }
  // The whole member is replaced, so any key not written above is dropped.
  device["AudioLightInfo"] = a;
}

Json::Value LoadAudioDevice(const std::filesystem::path& userFile, const std::filesystem::path& defaultFile) {
  const Json::Value user = ReadJsonDocument(userFile);
  if (user.isObject() && user.isMember("Device") && !user["Device"].isNull()) return user["Device"];
  const Json::Value defaults = ReadJsonDocument(defaultFile);
  Json::Value device = defaults.isObject() ? defaults["Device"] : Json::Value();
  if (device.isNull()) {
    TraceF("audio styles: neither %s nor %s holds a \"Device\" object", userFile.string().c_str(),
           defaultFile.string().c_str());
    return device;
  }
  // A failed write is only traced, and the default object is still returned.
  if (StoreAudioDevice(userFile, device) != 0) TraceF("audio styles: %s not written", userFile.string().c_str());
  return device;
}

int StoreAudioDevice(const std::filesystem::path& userFile, const Json::Value& device) {
  // A corrupt file is set aside as ".bad" before it is replaced.
  Json::Value doc = ReadJsonDocumentForUpdate(userFile);
  if (!doc.isObject()) doc = Json::Value(Json::objectValue);
  doc["Device"] = device;
  std::error_code ec;
  // ec swallows a failure here, so only WriteJsonDocument's result is returned.
  std::filesystem::create_directories(userFile.parent_path(), ec);
  return WriteJsonDocument(userFile, doc);
}

std::array<uint8_t, 40> AudioStyleColourBlock(const AudioLightInfo& info) {
  std::array<uint8_t, 40> block{};
  // A style past 3 falls back to style 0.
  const auto& c = info.colours[info.style < 4 ? info.style : 0];
  // Example: colours {5, 0, 9} put 5, 1 and 9 in bytes 0, 4 and 8, and bytes 12-39 stay zero.
  const uint32_t rgb[3] = {c[0], c[1] == 0 ? 1u : c[1], c[2]};
  for (int i = 0; i < 3; ++i)
    for (int b = 0; b < 4; ++b) block[static_cast<size_t>(4 * i + b)] = static_cast<uint8_t>(rgb[i] >> (8 * b));
  return block;
}

}  // namespace kalven
