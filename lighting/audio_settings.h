#pragma once
// The four named audio styles and their colours, kept in "AudioFile.json".
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

#include <json/json.h>

namespace kalven {

struct AudioLightInfo {
  uint8_t style = 0;  // 0-3
  std::array<std::string, 4> names;
  // Colour levels 0-9 per style: red, green, blue.
  std::array<std::array<uint8_t, 3>, 4> colours{};
  friend bool operator==(const AudioLightInfo&, const AudioLightInfo&) = default;
};

// Reads "AudioLightInfo" of a "Device" object; absent members leave the fields empty, values
// out of range are brought into range.
AudioLightInfo AudioLightInfoFromJson(const Json::Value& device);
void AudioLightInfoToJson(const AudioLightInfo& info, Json::Value& device);

// The "Device" object of the user's file; when that is missing or null, the default file's,
// which is then written as the user's file.
Json::Value LoadAudioDevice(const std::filesystem::path& userFile, const std::filesystem::path& defaultFile);
// Replaces the "Device" member of the user's file (other members stay). 0 on success.
int StoreAudioDevice(const std::filesystem::path& userFile, const Json::Value& device);

// The 40-byte block sent to the capture helper: the selected style's red, green and blue as
// 32-bit little-endian integers (a green of 0 sent as 1), the rest zero.
std::array<uint8_t, 40> AudioStyleColourBlock(const AudioLightInfo& info);

}  // namespace kalven
