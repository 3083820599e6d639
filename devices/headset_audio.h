#pragma once
// What the headset's model needs from the audio configuration library: the start-up sequence
// and property calls by name on the two endpoints it chose. The implementation lives with the
// library binding; the model only holds one, and none at all means a headset with lighting only.
//
// Contract for implementations:
// - Every call runs on the UI thread. No call throws.
// - Until StartUp() has answered kAudioReady, Available() is false and every property call
//   fails without calling into the library.
// - A read answers the library's decimal text as it came (the model parses it and treats
//   text that is not a number as a failed read); nullopt when the call failed.
// - A write answers true only when the library's PropertyControl answered 0.
// - `channel` is the parameter block of the volume properties: -1 for the recording
//   endpoint's VolumeControl and VolumeScalarControl, 0 for the AA (monitoring) ones;
//   kNoChannel passes no parameter block. VirtualSurroundEffectControl takes the block
//   4, -1, 0, which the implementation supplies itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>


namespace kalven {

enum class AudioEndpoint { Playback, Recording };

// The parameter of a property call without a parameter block.
inline constexpr int kNoChannel = 0x7FFFFFFF;

// Outcome of the start-up sequence. The implementation shows no window: the page shows the
// two messages the user may see.
enum class AudioStartUp {
  kAudioReady,       // library loaded and initialised, both endpoints chosen, properties made sure of
  kAudioNoLibrary,   // library missing or an export missing: lighting only, nothing was called
  kAudioInitFailed,  // ConfLibInit answered non-zero: the page shows "ConfLibInit called failed!"
  kAudioNoDevice,    // no class-0 device: nothing further was called
};
struct AudioStartResult {
  AudioStartUp state = AudioStartUp::kAudioNoLibrary;
  // "GetSupportFeature" of an endpoint had fewer than seven fields: the page shows
  // "UpdateAPOAvailable failed!".
  bool supportFeatureFailed = false;
};

// Property names, with the endpoint, the value and its range each is used with.
namespace audio_property {
// Recording endpoint.
inline constexpr const char* kGetMaxVol = "GetMaxVol";        // read only, decimal text, display only
inline constexpr const char* kGetMinVol = "GetMinVol";        // read only, display only
inline constexpr const char* kGetVolStep = "GetVolStep";      // read only, display only
inline constexpr const char* kVolumeControl = "VolumeControl";  // channel -1, read for display
inline constexpr const char* kMuteControl = "MuteControl";    // int 0 (not muted) / 1 (muted)
inline constexpr const char* kVolumeScalarControl = "VolumeScalarControl";  // float 0 ... 1, channel -1
inline constexpr const char* kGetAAMaxVol = "GetAAMaxVol";    // read only; failing means no monitoring
inline constexpr const char* kGetAAMinVol = "GetAAMinVol";    // read only, display only
inline constexpr const char* kGetAAVolStep = "GetAAVolStep";  // read only, display only
inline constexpr const char* kAAVolumeControl = "AAVolumeControl";  // channel 0, read for display
inline constexpr const char* kAAMuteControl = "AAMuteControl";      // int 0 / 1 (1 = monitoring muted)
inline constexpr const char* kAAVolumeScalarControl = "AAVolumeScalarControl";  // float 0 ... 1, channel 0
inline constexpr const char* kEnableMagicVoice = "Enable_MAGICVOICE";        // int 0 / 1
inline constexpr const char* kMagicVoiceSelection = "MagicVoice_Selection";  // int 0 ... 3 (effect 1 ... 4)
inline constexpr const char* kEnableMicEcho = "Enable_MICECHO";              // int 0 / 1
inline constexpr const char* kEnableNoiseCancelling = "Enable_ENC_LFX";      // int 0 / 1
// Playback endpoint.
inline constexpr const char* kEnableEq = "Enable_EQ_GFX";  // int 0 / 1
// "EQ_Slider1" ... "EQ_Slider10" for band 0 ... 9: int gain, -13 ... 18 for the presets.
std::string EqSlider(int band);
inline constexpr const char* kVirtualSurround = "VirtualSurroundEffectControl";  // int 0 / 1
inline constexpr const char* kEnableRoomEffect = "Enable_RFX_GFX";
inline constexpr const char* kRoomEnvironment = "RFX_ENVIRONMENT";
inline constexpr const char* kRoomSize = "RFX_ROOMSIZE";
}  // namespace audio_property

// Bit of the recording endpoint's feature mask (field 0 of "GetSupportFeature") that says the
// voice changer is there.
inline constexpr uint32_t kFeatureMagicVoice = 0x20000;

class IHeadsetAudio {
 public:
  virtual ~IHeadsetAudio() = default;

  // Once per page: load the library; ConfLibInit; CreateDeviceList; GetDeviceCount(0). When
  // there is a device: choose the playback and recording endpoints, read "GetSupportFeature"
  // of both (fields 0, 4 and 6; field 0 the feature mask), and make sure every property
  // exists: read it, and when the read fails write 0. VirtualSurroundEffectControl (playback,
  // block 4, -1, 0); Enable_ENC_LFX and VolumeControl (-1) on recording; Enable_EQ_GFX,
  // EQ_Slider1-10, Enable_RFX_GFX, RFX_ENVIRONMENT and RFX_ROOMSIZE on playback; MuteControl,
  // VolumeScalarControl (-1), AAVolumeControl (0), AAMuteControl, AAVolumeScalarControl (0),
  // Enable_MAGICVOICE and MagicVoice_Selection on recording. The surround's room and mode
  // settings have no property of their own.
  // `vendorId` and `productId` are the headset's USB identifiers, by which it finds the card.
  virtual AudioStartResult StartUp(uint16_t vendorId, uint16_t productId) = 0;
  // True after StartUp answered kAudioReady.
  virtual bool Available() const = 0;
  // Field 0 of the recording endpoint's "GetSupportFeature"; 0 when unknown.
  virtual uint32_t RecordingFeatureMask() const = 0;

  virtual std::optional<std::string> Read(AudioEndpoint endpoint, std::string_view property,
                                          int channel = kNoChannel) = 0;
  virtual bool WriteInt(AudioEndpoint endpoint, std::string_view property, int32_t value,
                        int channel = kNoChannel) = 0;
  // The volume levels: a 32-bit floating-point value 0 ... 1.
  virtual bool WriteFloat(AudioEndpoint endpoint, std::string_view property, float value, int channel) = 0;
};

// Creates the audio side of a headset; the program registers one at start-up. Without one
// (or when it answers null) headsets have lighting only.
using HeadsetAudioFactory = std::function<std::unique_ptr<IHeadsetAudio>()>;
void SetHeadsetAudioFactory(HeadsetAudioFactory factory);
std::unique_ptr<IHeadsetAudio> CreateHeadsetAudio();

}  // namespace kalven
