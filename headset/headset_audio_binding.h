#pragma once
// The headset's audio side over the audio configuration library: the start-up sequence
// (load, initialise, device list, endpoints, feature values, making sure every property
// exists) and property calls by name on the two endpoints it chose.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "devices/headset_audio.h"
#include "headset/osconf_library.h"

namespace kalven {

// One property call as it went to the library, for the trace and for whoever watches.
struct AudioPropertyCall {
  AudioEndpoint endpoint;
  std::string property;
  bool write = false;
  std::string value;  // the value written, or the text read
  int result = 0;     // the library's answer; 0 = success
};

// Parses the library's decimal text: an integer, or a number for the volume fractions.
// Anything else (garbage, trailing text, out of the type's range) is nullopt.
std::optional<int32_t> ParseAudioInt(std::string_view text);
std::optional<double> ParseAudioNumber(std::string_view text);

class CHeadsetAudio : public IHeadsetAudio {
 public:
  explicit CHeadsetAudio(std::filesystem::path libraryFile = DefaultOsConfLibraryFile());
  ~CHeadsetAudio() override;

  AudioStartResult StartUp(uint16_t vendorId, uint16_t productId) override;
  bool Available() const override { return ready_; }
  uint32_t RecordingFeatureMask() const override { return recordingFeatures_[0]; }

  std::optional<std::string> Read(AudioEndpoint endpoint, std::string_view property,
                                  int channel = kNoChannel) override;
  bool WriteInt(AudioEndpoint endpoint, std::string_view property, int32_t value,
                int channel = kNoChannel) override;
  bool WriteFloat(AudioEndpoint endpoint, std::string_view property, float value, int channel) override;

  // Fields 0, 4 and 6 of an endpoint's "GetSupportFeature".
  const std::array<uint32_t, 3>& FeatureValues(AudioEndpoint endpoint) const {
    return endpoint == AudioEndpoint::Recording ? recordingFeatures_ : playbackFeatures_;
  }
  const OsConfDevice& Endpoint(AudioEndpoint endpoint) const {
    return endpoint == AudioEndpoint::Recording ? recording_ : playback_;
  }
  // Why the library is not there ("" when it loaded).
  const std::string& LibraryError() const { return library_.Error(); }

  void SetCallObserver(std::function<void(const AudioPropertyCall&)> observer) { observer_ = std::move(observer); }

 private:
  // The library's answer; `text` receives the read result.
  int Call(AudioEndpoint endpoint, std::string_view property, void* value, int channel, int direction,
           const std::string& written, std::string* text);
  bool ChooseEndpoints(uint16_t vendorId, uint16_t productId);
  bool ReadFeatures(AudioEndpoint endpoint);
  void EnsureProperties();

  std::filesystem::path libraryFile_;
  COsConfLibrary library_;
  bool ready_ = false;
  // Property calls go out only between choosing the endpoints and the end of the start-up,
  // and once it succeeded.
  bool endpointsChosen_ = false;
  OsConfDevice playback_{};
  OsConfDevice recording_{};
  std::array<uint32_t, 3> playbackFeatures_{};
  std::array<uint32_t, 3> recordingFeatures_{};
  std::function<void(const AudioPropertyCall&)> observer_;
};

// The audio side the program gives each headset.
std::unique_ptr<IHeadsetAudio> MakeHeadsetAudio();

}  // namespace kalven
