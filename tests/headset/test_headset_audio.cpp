// The headset's audio side through the real audio library and the virtual sound card.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headset/headset_audio_binding.h"
#include "headset/osconf/osconf_text.h"
#include "sim/vcard/vcard_controls.h"
#include "virtual_card_fixture.h"

namespace kalven {
namespace {

using testing::kHeadsetProduct;
using testing::kHeadsetVendor;
using E = AudioEndpoint;

// One recorded property call. It copies the observer's AudioPropertyCall so the order of calls can
// be checked after start-up. A nonzero result marks a failed call.
struct Seen {
  E endpoint;
  std::string property;
  bool write;
  std::string value;
  int result;
};

// Adds the observer and the call record to the virtual card fixture. The tests also use the
// fixture's CardValues, SetCardValues and WriteConfig to look at and change the card.
class HeadsetAudioTest : public testing::VirtualCardTest {
 protected:
  // The observer is installed before StartUp so that start-up's own reads and writes are recorded.
  // The outcome is handed back only when the caller asks for it.
  std::unique_ptr<CHeadsetAudio> Started(AudioStartResult* result = nullptr) {
    auto audio = std::make_unique<CHeadsetAudio>(KALVEN_OSCONF_LIBRARY);
    // The lambda captures this and appends to calls_, so calls from every instance made in one
    // test go into the same list until it is cleared.
    audio->SetCallObserver([this](const AudioPropertyCall& c) {
      calls_.push_back({c.endpoint, c.property, c.write, c.value, c.result});
    });
    const AudioStartResult r = audio->StartUp(kHeadsetVendor, kHeadsetProduct);
    if (result) *result = r;
    return audio;
  }
  // Shared by every Started() call in a test. Tests that start the library twice clear it between
  // the two starts so each check sees only one start-up.
  std::vector<Seen> calls_;
};

// Fresh card, fresh library state: every property is read; those without a mixer control
// have never been set, so each read fails and 0 is written right after it.
TEST_F(HeadsetAudioTest, StartUpMakesSureOfEveryPropertyInOrder) {
  AudioStartResult result;
  auto audio = Started(&result);
  // Streams the library's error text so a failed start explains itself.
  ASSERT_EQ(result.state, AudioStartUp::kAudioReady) << audio->LibraryError();
  EXPECT_FALSE(result.supportFeatureFailed);
  EXPECT_TRUE(audio->Available());
  EXPECT_EQ(audio->Endpoint(E::Playback).kind, 1);
  EXPECT_EQ(audio->Endpoint(E::Recording).kind, 2);
  // Cast to uint32_t so the comparison against the unsigned literal does not depend on the type of
  // usbId.
  EXPECT_EQ(static_cast<uint32_t>(audio->Endpoint(E::Recording).usbId), 0x4b564801u);

  struct Expected {
    E endpoint;
    const char* property;
    // True means start-up's read of this property is expected to fail and be followed straight
    // away by a write of "0". False means the card has a mixer control for it, so the read
    // succeeds and nothing is written.
    bool kept;  // no mixer control: read fails, 0 written
  };
  // The order matters. GetSupportFeature is read on the recording endpoint first and then on
  // playback, and every later property follows in this exact sequence.
  std::vector<Expected> expected = {
      {E::Recording, "GetSupportFeature", false}, {E::Playback, "GetSupportFeature", false},
      {E::Playback, "VirtualSurroundEffectControl", true}, {E::Recording, "Enable_ENC_LFX", true},
      {E::Recording, "VolumeControl", false}, {E::Playback, "Enable_EQ_GFX", true}};
  static const char* kBands[] = {"EQ_Slider1", "EQ_Slider2", "EQ_Slider3", "EQ_Slider4", "EQ_Slider5",
                                 "EQ_Slider6", "EQ_Slider7", "EQ_Slider8", "EQ_Slider9", "EQ_Slider10"};
  // The ten equaliser bands belong to the playback endpoint and are read in band order.
  for (const char* band : kBands) expected.push_back({E::Playback, band, true});
  const Expected rest[] = {{E::Playback, "Enable_RFX_GFX", true},      {E::Playback, "RFX_ENVIRONMENT", true},
                           {E::Playback, "RFX_ROOMSIZE", true},        {E::Recording, "MuteControl", false},
                           {E::Recording, "VolumeScalarControl", false}, {E::Recording, "AAVolumeControl", false},
                           {E::Recording, "AAMuteControl", false},     {E::Recording, "AAVolumeScalarControl", false},
                           {E::Recording, "Enable_MAGICVOICE", true},  {E::Recording, "MagicVoice_Selection", true}};
  expected.insert(expected.end(), std::begin(rest), std::end(rest));

  // The cursor walks calls_. Each expected entry uses one read, plus one write when it is kept.
  // There are 26 entries and 18 of them are kept (3 in the first list, 10 bands, 5 in rest), so 44
  // calls in all.
  size_t at = 0;
  for (const Expected& e : expected) {
    ASSERT_LT(at, calls_.size()) << e.property;
    const Seen& read = calls_[at++];
    EXPECT_EQ(read.property, e.property);
    EXPECT_EQ(read.endpoint, e.endpoint) << e.property;
    EXPECT_FALSE(read.write) << e.property;
    // A failed read must match the kept case exactly. A property with a control that failed, or a
    // kept one that succeeded, shows up here.
    EXPECT_EQ(read.result != 0, e.kept) << e.property;
    if (!e.kept) continue;
    ASSERT_LT(at, calls_.size()) << e.property;
    const Seen& write = calls_[at++];
    EXPECT_EQ(write.property, e.property);
    EXPECT_TRUE(write.write);
    EXPECT_EQ(write.value, "0");
    EXPECT_EQ(write.result, 0) << e.property;
  }
  // Start-up must make no calls beyond the expected sequence.
  EXPECT_EQ(at, calls_.size());

  // The card has microphone and monitoring controls; nothing else is really applied.
  EXPECT_EQ(audio->RecordingFeatureMask(), kOsConfFeatureVolume | kOsConfFeatureMonitor);
  // The playback endpoint's first feature value is the volume bit. The recording endpoint's second
  // value is compared as it stands.
  EXPECT_EQ(audio->FeatureValues(E::Playback)[0], kOsConfFeatureVolume);
  EXPECT_EQ(audio->FeatureValues(E::Recording)[1], 10u);
}

TEST_F(HeadsetAudioTest, MuteAndLevelsAreTheCardsMixerControls) {
  auto audio = Started();
  ASSERT_TRUE(audio->Available());

  // Muting sets the capture switch to 0, so the switch and MuteControl are inverse. In the same
  // way, AAMuteControl 0 leaves the playback switch at 1.
  ASSERT_TRUE(audio->WriteInt(E::Recording, "MuteControl", 1));
  EXPECT_EQ(CardValues("Mic Capture Switch"), std::vector<long>{0});
  EXPECT_EQ(audio->Read(E::Recording, "MuteControl"), "1");
  ASSERT_TRUE(audio->WriteInt(E::Recording, "AAMuteControl", 0));
  EXPECT_EQ(CardValues("Mic Playback Switch"), std::vector<long>{1});

  // With a maximum of 127, 0.5 gives 63.5, which lands on 64. Channel -1 addresses the whole
  // control.
  ASSERT_TRUE(audio->WriteFloat(E::Recording, "VolumeScalarControl", 0.5f, -1));
  EXPECT_EQ(CardValues("Mic Capture Volume"), std::vector<long>{64});
  // The fraction written reads back as written, not as the card's coarser step.
  EXPECT_EQ(audio->Read(E::Recording, "VolumeScalarControl", -1), "0.5");
  EXPECT_EQ(audio->Read(E::Recording, "VolumeControl", -1), "64");
  EXPECT_EQ(audio->Read(E::Recording, "GetMaxVol"), "127");

  // Channel 0 at 1.0 reaches the top step, 127.
  ASSERT_TRUE(audio->WriteFloat(E::Recording, "AAVolumeScalarControl", 1.0f, 0));
  EXPECT_EQ(CardValues("Mic Playback Volume"), std::vector<long>{127});
  // The speaker is the playback endpoint's; both of its channels move together.
  ASSERT_TRUE(audio->WriteFloat(E::Playback, "VolumeScalarControl", 0.0f, -1));
  EXPECT_EQ(CardValues("Speaker Playback Volume"), (std::vector<long>{0, 0}));

  // Someone else (amixer) moves the card: the library reads the card, not a copy.
  SetCardValues("Mic Capture Volume", {127});
  EXPECT_EQ(audio->Read(E::Recording, "VolumeScalarControl", -1), "1");
  // A capture switch of 1 means not muted, so the read gives "0".
  SetCardValues("Mic Capture Switch", {1});
  EXPECT_EQ(audio->Read(E::Recording, "MuteControl"), "0");

  // Out-of-range values and channels the control lacks are refused and leave the card alone.
  EXPECT_FALSE(audio->WriteFloat(E::Recording, "VolumeScalarControl", 1.5f, -1));
  EXPECT_FALSE(audio->WriteInt(E::Recording, "MuteControl", 7));
  EXPECT_FALSE(audio->WriteFloat(E::Recording, "AAVolumeScalarControl", 0.2f, 3));
  EXPECT_EQ(CardValues("Mic Capture Volume"), std::vector<long>{127});
  EXPECT_EQ(CardValues("Mic Playback Volume"), std::vector<long>{127});
}

// The inner block destroys the first instance before the second one starts. Values can then only
// come back through the library's own kept state.
TEST_F(HeadsetAudioTest, KeptPropertiesReadBackAndOutliveTheProgram) {
  {
    auto audio = Started();
    ASSERT_TRUE(audio->Available());
    ASSERT_TRUE(audio->WriteInt(E::Recording, "Enable_MAGICVOICE", 1));
    ASSERT_TRUE(audio->WriteInt(E::Recording, "MagicVoice_Selection", 2));
    ASSERT_TRUE(audio->WriteInt(E::Playback, "EQ_Slider4", -13));
    ASSERT_TRUE(audio->WriteInt(E::Playback, "VirtualSurroundEffectControl", 1));
    EXPECT_EQ(audio->Read(E::Playback, "EQ_Slider4"), "-13");
    // A value outside the property's range, a property of the other endpoint and a name the
    // library does not know all fail.
    EXPECT_FALSE(audio->WriteInt(E::Recording, "MagicVoice_Selection", 4));
    EXPECT_FALSE(audio->WriteInt(E::Playback, "Enable_MAGICVOICE", 1));
    EXPECT_FALSE(audio->Read(E::Playback, "NoSuchProperty").has_value());
  }
  // Cleared so the loop below sees only the second start-up's calls.
  calls_.clear();
  auto again = Started();
  ASSERT_TRUE(again->Available());
  EXPECT_EQ(again->Read(E::Recording, "Enable_MAGICVOICE"), "1");
  EXPECT_EQ(again->Read(E::Recording, "MagicVoice_Selection"), "2");
  EXPECT_EQ(again->Read(E::Playback, "EQ_Slider4"), "-13");
  // What was set is not overwritten with 0 by the next start-up.
  for (const Seen& c : calls_) {
    if (c.write) {
      EXPECT_NE(c.property, "Enable_MAGICVOICE");
    }
  }
}

TEST_F(HeadsetAudioTest, ACardOfAnotherDeviceOrNoneLeavesNoEndpoints) {
  // A card of another vendor and product gives no endpoints, and writes through the missing
  // endpoint fail.
  WriteConfig(true, "1234:5678");
  AudioStartResult result;
  auto audio = Started(&result);
  EXPECT_EQ(result.state, AudioStartUp::kAudioNoDevice);
  EXPECT_FALSE(audio->Available());
  EXPECT_FALSE(audio->WriteInt(E::Recording, "MuteControl", 1));

  // With no card at all, start-up makes no property calls.
  WriteConfig(false);
  calls_.clear();
  auto none = Started(&result);
  EXPECT_EQ(result.state, AudioStartUp::kAudioNoDevice);
  EXPECT_TRUE(calls_.empty());
}

TEST_F(HeadsetAudioTest, AnUnreadableSoundConfigurationFailsTheInitialisation) {
  // Initialisation fails before any device is looked at, so no property call is made.
  WriteBrokenConfig();
  AudioStartResult result;
  auto audio = Started(&result);
  EXPECT_EQ(result.state, AudioStartUp::kAudioInitFailed);
  EXPECT_FALSE(audio->Available());
  EXPECT_TRUE(calls_.empty());
}

// A file that does not load and a library without the PropertyControl export both end as
// kAudioNoLibrary, with no property call. The error text names the missing export in the second
// case and says "did not load" in the first.
TEST(HeadsetAudioLibrary, MissingLibraryOrExportCallsNothing) {
  for (const char* file : {"/nonexistent/SDK/linux/libosConfLib.so", KALVEN_BAD_OSCONF_LACKING}) {
    CHeadsetAudio audio(file);
    int calls = 0;
    audio.SetCallObserver([&](const AudioPropertyCall&) { ++calls; });
    EXPECT_EQ(audio.StartUp(kHeadsetVendor, kHeadsetProduct).state, AudioStartUp::kAudioNoLibrary) << file;
    EXPECT_FALSE(audio.Available());
    EXPECT_FALSE(audio.Read(E::Recording, "MuteControl").has_value());
    EXPECT_FALSE(audio.WriteInt(E::Recording, "MuteControl", 1));
    EXPECT_EQ(calls, 0);
    EXPECT_NE(audio.LibraryError().find(file == std::string(KALVEN_BAD_OSCONF_LACKING) ? "PropertyControl" : "did not load"),
              std::string::npos)
        << audio.LibraryError();
  }
}

// Garbage text is passed on as it came (the headset parses it); a short "GetSupportFeature"
// is reported, and a read that "succeeded" with garbage is not overwritten with 0.
TEST(HeadsetAudioLibrary, GarbageAnswersAreReportedNotTrusted) {
  // The garbage library reports its two devices for any identifier, so 0, 0 still finds endpoints.
  CHeadsetAudio audio(KALVEN_BAD_OSCONF_GARBAGE);
  const AudioStartResult result = audio.StartUp(0, 0);
  EXPECT_EQ(result.state, AudioStartUp::kAudioReady);
  // The "GetSupportFeature" answer has too few fields, so it is flagged and the recording feature
  // mask stays 0.
  EXPECT_TRUE(result.supportFeatureFailed);
  EXPECT_EQ(audio.RecordingFeatureMask(), 0u);
  // The text is passed on unchanged, and only the strict parser below rejects it.
  EXPECT_EQ(audio.Read(E::Recording, "MuteControl"), "12abc");
  EXPECT_FALSE(ParseAudioInt(*audio.Read(E::Recording, "MuteControl")).has_value());
  // RTLD_NOLOAD returns the copy CHeadsetAudio already loaded, without loading another, so the
  // counter read is the one the library used. A null handle would mean the library is no longer
  // loaded. The dlclose only drops this extra reference.
  void* handle = dlopen(KALVEN_BAD_OSCONF_GARBAGE, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  auto writes = reinterpret_cast<int (*)()>(dlsym(handle, "BadOsConfWrites"));
  ASSERT_NE(writes, nullptr);
  // Every read "succeeded", so start-up never wrote a 0 over any of them.
  EXPECT_EQ(writes(), 0);
  dlclose(handle);
}

// Leading spaces, trailing text, "nan" and empty text are all refused. "0.5" is a number but not
// an integer. 99999999999 is beyond int32 but fits a double. 1e999 overflows a double and is
// refused.
TEST(HeadsetAudioText, NumbersParseStrictly) {
  struct Case {
    const char* text;
    std::optional<int32_t> integer;
    std::optional<double> number;
  };
  const Case cases[] = {
      {"0", 0, 0.0},         {"-13", -13, -13.0},       {"0.5", std::nullopt, 0.5},
      {"", std::nullopt, std::nullopt},                 {"12abc", std::nullopt, std::nullopt},
      {" 1", std::nullopt, std::nullopt},               {"nan", std::nullopt, std::nullopt},
      {"99999999999", std::nullopt, 99999999999.0},     {"1e999", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAudioInt(c.text), c.integer) << c.text;
    EXPECT_EQ(ParseAudioNumber(c.text), c.number) << c.text;
  }
}

TEST(HeadsetAudioText, Utf16RoundTripAndCut) {
  // Mixes ASCII with multi-byte non-ASCII characters, so the round trip covers characters that
  // need one and two UTF-16 units.
  const std::string text = "EQ_Slider1 µ 麦克风 \xF0\x9F\x8E\xA7";
  char16_t buffer[64] = {};
  osconf::ToUtf16Buffer(text, buffer, sizeof buffer);
  EXPECT_EQ(osconf::FromUtf16(buffer, 64), text);
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  // The size is given in bytes (8 for four units). One unit is kept for the terminator, so
  // "abcdef" is cut to "abc".
  osconf::ToUtf16Buffer("abcdef", small, sizeof small);
  EXPECT_EQ(osconf::FromUtf16(small, 4), "abc");
  // An unpaired high surrogate becomes the replacement character, and decoding goes on with the
  // 'a' after it.
  const char16_t lone[] = {0xD800, u'a', 0};
  EXPECT_EQ(osconf::FromUtf16(lone, 3), "\xEF\xBF\xBD" "a");
}

// Lines that cannot apply are skipped and leave the initial value: 200 is out of range, the
// speaker's two channels get one value, a single switch gets two values, and there is an unknown
// name and a line with no '='. The valid "Mic Playback Volume=12" is taken, and format then parse
// gives back the same values.
TEST(VirtualCardState, DamagedLinesKeepTheInitialValues) {
  const vcard::CardValues values = vcard::ParseState(
      "Mic Capture Volume=200\nMic Playback Volume=12\nSpeaker Playback Volume=5\nNo Such=1\ngarbage\n"
      "Mic Capture Switch=0,1\n");
  const vcard::CardValues initial = vcard::InitialValues();
  EXPECT_EQ(values[vcard::FindControl("Mic Capture Volume")], initial[vcard::FindControl("Mic Capture Volume")]);
  EXPECT_EQ(values[vcard::FindControl("Mic Playback Volume")], std::vector<long>{12});
  EXPECT_EQ(values[vcard::FindControl("Speaker Playback Volume")], initial[vcard::FindControl("Speaker Playback Volume")]);
  EXPECT_EQ(values[vcard::FindControl("Mic Capture Switch")], initial[vcard::FindControl("Mic Capture Switch")]);
  EXPECT_EQ(vcard::ParseState(vcard::FormatState(values)), values);
}

}  // namespace
}  // namespace kalven
