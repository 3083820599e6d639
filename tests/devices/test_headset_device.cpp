// The headset against the headset emulator: its LED output reports and lighting block; and its
// audio operations over a recording audio side in place of the library.
#include <atomic>
#include <map>
#include <set>

#include "block_device_fixture.h"
#include "devices/headset_device.h"
#include "devices/notification_listener.h"
#include "profiles/json_file.h"

namespace kalven {
namespace {

using namespace testing_blocks;

// The audio side as the model sees it: answers reads from a table of texts and records every
// write in order.
class RecordedAudio : public IHeadsetAudio {
 public:
  // One recorded write; int and float values are both widened to double, so all writes can be
  // compared in one list.
  struct Write {
    AudioEndpoint endpoint;
    std::string property;
    double value;
    int channel;
    bool operator==(const Write&) const = default;
  };
  // Start-up always succeeds and makes the side available; the two identifiers are ignored.
  AudioStartResult StartUp(uint16_t, uint16_t) override {
    started = true;
    return {AudioStartUp::kAudioReady, false};
  }
  bool Available() const override { return started; }
  uint32_t RecordingFeatureMask() const override { return mask; }
  // Looks up only the property name, whatever the endpoint and channel; an unknown property reads
  // as absent.
  std::optional<std::string> Read(AudioEndpoint, std::string_view property, int) override {
    auto it = texts.find(std::string(property));
    if (it == texts.end()) return std::nullopt;
    return it->second;
  }
  // Every write is recorded, even a refused one, so the tests see the attempts; a property listed
  // in refuse makes the write return false.
  bool WriteInt(AudioEndpoint endpoint, std::string_view property, int32_t value, int channel) override {
    writes.push_back({endpoint, std::string(property), static_cast<double>(value), channel});
    return !refuse.count(std::string(property));
  }
  bool WriteFloat(AudioEndpoint endpoint, std::string_view property, float value, int channel) override {
    writes.push_back({endpoint, std::string(property), value, channel});
    return !refuse.count(std::string(property));
  }
  bool started = false;
  // The default mask has the voice changer feature, so start-up reads its properties.
  uint32_t mask = kFeatureMagicVoice;
  std::map<std::string, std::string> texts;
  std::set<std::string> refuse;
  std::vector<Write> writes;
};

class HeadsetTest : public BlockDeviceTest<CKestrovaDO6533Model> {
 protected:
  HeadsetTest() : BlockDeviceTest(sim::ProductKind::Headset, kKindHeadset, 0) {}
  // A headset with a recorded audio side, started, its profile loaded.
  RecordedAudio& WithAudio() {
    // The model takes ownership; the raw pointer stays usable while the model holds the object,
    // and the tests use it to inspect the writes.
    auto audio = std::make_unique<RecordedAudio>();
    RecordedAudio* raw = audio.get();
    model_->SetAudio(std::move(audio));
    model_->LoadProfile();
    EXPECT_EQ(model_->StartAudio().state, AudioStartUp::kAudioReady);
    // Cleared after start-up, so each test sees only the writes made by its own operations.
    raw->writes.clear();
    return *raw;
  }
  // The first Device section as stored in the profile file, so the checks see what was saved and
  // not the model's memory.
  Json::Value StoredSection() { return ReadJsonDocument(profile_)["Device"][0]; }
  // Counts the re-reads the notification thread asks the page for.
  void CountRereadRequests() {
    // Only refresh timer requests with the re-read delay are counted; the counter is atomic
    // because the notification thread calls the sink.
    model_->SetRefreshRequestSink([this](int timer, int delay) {
      if (timer == kTimerRefresh && delay == kRereadDelayMs) ++rereadRequests_;
    });
  }
  // Attached and read as the page does it; the headset has then taken both connections to its
  // one collection (commands and notices), so a notice reaches both.
  void AttachAndSync() {
    ASSERT_TRUE(Attach());
    ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
    // The notification listener has to be open before a notice can be heard.
    ASSERT_TRUE(model_->NotificationChannelOpen());
    // Two host connections on the cable: the command channel and the notification listener.
    ASSERT_TRUE(device_->WaitForHosts(LinkKind::Cable, 2, 2000));
  }
  // A notice the same as the one before is dropped when it follows within the flood gate's
  // repeat window.
  static void PastRepeatWindow() { std::this_thread::sleep_for(CReportFloodGate::kRepeatWindow + 20ms); }

  std::atomic<int> rereadRequests_{0};
};

TEST(HeadsetLedReports, OrderGroupsCopiesAndCap) {
  // All LEDs are white at full level except LED 0 and LED 12, which give the worked numbers below.
  std::vector<LedState> leds(kHeadsetLightCount, LedState{255, 255, 255, 255, 0});
  leds[0] = {200, 100, 50, 128, 0};
  leds[12] = {0, 10, 255, 255, 0};
  // Twelve reports: byte 1 is 0x22 for the first two of each four and 0x44 for the next two, and
  // the group byte pairs a low group with a high one (0xAA with 0xAD, and so on).
  const auto reports = BuildLedReports(leds);
  const uint8_t groups[] = {0xAA, 0xAD, 0xAA, 0xAD, 0xAB, 0xAE, 0xAB, 0xAE, 0xAC, 0xAF, 0xAC, 0xAF};
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i][0], 0xFF) << i;
    EXPECT_EQ(reports[i][1], (i / 2) % 2 ? 0x44 : 0x22) << i;
    EXPECT_EQ(reports[i][2], groups[i]) << i;
    EXPECT_EQ(reports[i][3], 0) << i;
  }
  // LED 0: component x level / 256; the others white at full brightness are capped at 247.
  EXPECT_EQ(reports[0][4], 100);
  // Reports 0 to 3 carry red, 4 to 7 green and 8 to 11 blue: LED 0 gives 200 x 128 / 256 = 100,
  // 100 x 128 / 256 = 50 and 50 x 128 / 256 = 25.
  EXPECT_EQ(reports[4][4], 50);
  EXPECT_EQ(reports[8][4], 25);
  // Bytes 5 to 10 of report 0 are the reds of LEDs 1 to 6: 255 x 255 / 256 = 254, capped at 247.
  for (int i = 5; i < 11; ++i) EXPECT_EQ(reports[0][static_cast<size_t>(i)], 247);
  // The high groups carry LEDs 7-12 in six bytes; the rest of the report is zero.
  EXPECT_EQ(reports[9][4 + 5], 247);  // blue of LED 12
  // 10 x 255 / 256 = 9.96, cut down to 9; the blue 255 gives 254, capped at 247.
  EXPECT_EQ(reports[5][4 + 5], 9);    // green of LED 12
  EXPECT_EQ(reports[1][4 + 5], 0);    // red of LED 12
  for (const LedReport& r : reports)
    for (size_t i = 11; i < kLedReportSize; ++i) EXPECT_EQ(r[i], 0);
}

TEST_F(HeadsetTest, LiveColoursGoAsLedReportsAndNeverAsCommand18) {
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  // The lighting thread is stopped so that only the LED states set by the test go out.
  ASSERT_TRUE(model_->StopLightingThread());
  for (int i = 0; i < kHeadsetLightCount; ++i) model_->SetLedState(i, {255, 255, 255}, 255);
  model_->SetLedState(3, {0, 128, 0}, 255);
  device_->ClearFrameLog();
  // Without live lighting nothing goes out.
  EXPECT_EQ(model_->StreamLeds(), 0);
  EXPECT_TRUE(device_->FrameLog().empty());
  model_->SetSoftwareLighting(true);
  ASSERT_EQ(model_->StreamLeds(), kCmdSuccess);
  ASSERT_TRUE(Eventually([&] { return device_->FrameLog().size() >= kLedReportCount; }));
  // The emulator's assembled frame holds 3 bytes per LED; LED 3's green 128 at level 255 gives 128
  // x 255 / 256 = 127.
  const std::vector<uint8_t> frame = Firmware([](DeviceFirmware& fw) { return fw.LastLedFrame(); });
  ASSERT_EQ(frame.size(), 39u);
  for (int led = 0; led < kHeadsetLightCount; ++led) {
    const std::array<uint8_t, 3> expected = led == 3 ? std::array<uint8_t, 3>{0, 127, 0} : std::array<uint8_t, 3>{247, 247, 247};
    EXPECT_EQ((std::array<uint8_t, 3>{frame[3 * led], frame[3 * led + 1], frame[3 * led + 2]}), expected) << led;
  }
  // No command-18 stream frame may appear; every logged frame must be an LED report of
  // kLedReportSize bytes.
  EXPECT_FALSE(LogHasCommand(18));
  for (const sim::FrameRecord& r : device_->FrameLog()) EXPECT_EQ(r.report.size(), kLedReportSize);
}

TEST_F(HeadsetTest, BlockIsReadAtTheProfileAndWrittenAtZero) {
  // The model reads its block at an address that depends on the current profile; with profile 2
  // the bytes it reads back come from 60.
  PutMemory(60, {0x11, 5, 2, 0, 0x22, 0, 1, 2, 3, 0x33});
  Firmware([](DeviceFirmware& fw) { fw.SetCurrentProfile(2); });
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  EXPECT_EQ(model_->OnboardProfileIndex(), 2);
  LightInfo info;
  info.mode = 9;
  info.brightness = 2;
  info.speed = 4;
  info.colourful = 1;
  info.red = 7;
  GiveLighting(info);
  // Written at address 0 whatever profile was read. Bytes the lighting settings don't set (0x11,
  // 2, 0, 0x22, 0x33) are carried over from the read, the rest are the new lighting, and zeros
  // fill up to 21 bytes.
  ASSERT_EQ(model_->WriteProfileSettings(0, 0), kCmdSuccess);
  const std::vector<uint8_t> expected = {0x11, 1, 2, 0, 0x22, 1, 7, 0, 0, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(Memory(0, 21), expected);
}

TEST_F(HeadsetTest, HearsRereadNoticesOnItsCommandInterface) {
  std::atomic<int> requests{0};
  model_->SetRefreshRequestSink([&](int timer, int delay) {
    if (timer == kTimerRefresh && delay == kRereadDelayMs) ++requests;
  });
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  EXPECT_TRUE(model_->NotificationChannelOpen());
  bool heard = false;
  // A notice sent before the listener is reading can be lost, so it is sent again, up to 25 times,
  // until the sink fires.
  for (int i = 0; i < 25 && !heard; ++i) {
    ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
    heard = Eventually([&] { return requests > 0; });
  }
  EXPECT_TRUE(heard);
  // The command channel still answers while the listener shares its interface.
  EXPECT_EQ(model_->ReadLightingBlock(), kCmdSuccess);
}

TEST_F(HeadsetTest, OneRereadNoticeAsksForOneRereadAndItsRepliesForNone) {
  CountRereadRequests();
  AttachAndSync();
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
  ASSERT_TRUE(Eventually([&] { return rereadRequests_ >= 1; }));
  // The page's timer runs the re-read; its replies come in on the notification connection too.
  device_->ClearFrameLog();
  model_->RefreshFromDevice();
  // The re-read sends these two commands, logged as three numbers each.
  EXPECT_EQ(Commands(), (std::vector<std::array<int, 3>>{{5, 0, 1}, {5, 0, 30}}));
  // A second notice queues behind those replies: once it is heard, they were all seen.
  PastRepeatWindow();
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
  ASSERT_TRUE(Eventually([&] { return rereadRequests_ >= 2; }));
  // The extra 300 ms shows that the replies to the re-read, which also reach the notification
  // connection, asked for no re-read of their own.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(rereadRequests_, 2);
}

TEST_F(HeadsetTest, AfterAReplugARereadNoticeIsHeardAgain) {
  CountRereadRequests();
  AttachAndSync();
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
  ASSERT_TRUE(Eventually([&] { return rereadRequests_ == 1; }));
  // Out and in again, as the device manager follows it: the channel is detached on removal and
  // attached on arrival, and the page reads the headset again.
  device_->Unplug(LinkKind::Cable);
  // The test detaches the channel itself, as the device manager would on removal, before plugging
  // the device in again.
  DetachCommandChannel(*model_);
  ASSERT_TRUE(device_->Plug(LinkKind::Cable));
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  EXPECT_TRUE(model_->NotificationChannelOpen());
  // After the replug both connections, commands and notices, must be open again.
  EXPECT_TRUE(device_->WaitForHosts(LinkKind::Cable, 2, 2000)) << "nobody listens for notices after the replug";
  PastRepeatWindow();
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
  EXPECT_TRUE(Eventually([&] { return rereadRequests_ == 2; }));
}

TEST_F(HeadsetTest, QueuedNoticesNeverBecomeAReply) {
  ASSERT_TRUE(Attach());
  ASSERT_TRUE(device_->WaitForHosts(LinkKind::Cable, 1, 2000));
  PutMemory(64, {1, 2, 3, 4, 5, 6, 7, 8});
  PutMemory(128, {9, 10, 11, 12, 13, 14, 15, 16});
  CCommandChannel& channel = model_->Channel();
  // Two notices wait before the first exchange (more than the one stray reply it passes over),
  // one more between the exchanges.
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeProfileChanged));
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
  std::vector<uint8_t> first(8), second(8);
  EXPECT_EQ(channel.ReadMemory(64, first.data(), 8), kCmdSuccess);
  EXPECT_EQ(first, Memory(64, 8));
  ASSERT_TRUE(device_->SendNotice(sim::kNoticeClick));
  EXPECT_EQ(channel.ReadMemory(128, second.data(), 8), kCmdSuccess);
  EXPECT_EQ(second, Memory(128, 8));
}

TEST_F(HeadsetTest, StartUpReadsTheAudioStateAndIgnoresGarbledAnswers) {
  auto audio = std::make_unique<RecordedAudio>();
  // "abc" and "1e9" are garbled answers. Mute "0" gives micInSelect 1 and AA mute "1" gives
  // micMonitorSelect 0, the scalar 0.5 gives micInValue 50, selection 2 gives magicType 3, and the
  // volume is kept as its text "-12"; the garbled monitor scalar leaves the earlier value.
  audio->texts = {{"MuteControl", "0"},       {"VolumeScalarControl", "0.5"}, {"GetAAMaxVol", "100"},
                  {"AAMuteControl", "1"},     {"AAVolumeScalarControl", "abc"}, {"EQ_Slider1", "4"},
                  {"EQ_Slider2", "1e9"},      {"Enable_MAGICVOICE", "1"},     {"MagicVoice_Selection", "2"},
                  {"VolumeControl", "-12"}};
  RecordedAudio* raw = audio.get();
  model_->SetAudio(std::move(audio));
  model_->LoadProfile();
  const AudioSettings before = model_->Settings();
  ASSERT_EQ(model_->StartAudio().state, AudioStartUp::kAudioReady);
  const AudioSettings& s = model_->Settings();
  EXPECT_EQ(s.micInSelect, 1);
  EXPECT_EQ(s.micInValue, 50);
  EXPECT_EQ(s.micMonitorSelect, 0);
  EXPECT_EQ(s.micMonitorValue, before.micMonitorValue);
  EXPECT_EQ(model_->Bands()[0], 4);
  EXPECT_EQ(s.magicEnable, 1);
  EXPECT_EQ(s.magicType, 3);
  EXPECT_EQ(model_->DisplayValues().volume, "-12");
  // Start-up only reads; it writes nothing to the driver.
  EXPECT_TRUE(raw->writes.empty());
  // Without the voice changer feature its properties are not read.
  raw->texts["MagicVoice_Selection"] = "0";
  // Without the feature bit the selection isn't read again, so magicType keeps its 3 even though
  // the text has changed.
  raw->mask = 0;
  model_->ReadAudioState();
  EXPECT_EQ(model_->Settings().magicType, 3);
}

TEST_F(HeadsetTest, PresetFiveSendsTheFlatGainsInBandOrderAndIsStored) {
  RecordedAudio& audio = WithAudio();
  ASSERT_EQ(model_->SelectEqPreset(5), 1);
  // Eleven writes: the equaliser switch first, then sliders 1 to 10 in order.
  ASSERT_EQ(audio.writes.size(), 11u);
  EXPECT_EQ(audio.writes[0], (RecordedAudio::Write{AudioEndpoint::Playback, "Enable_EQ_GFX", 1, kNoChannel}));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(audio.writes[static_cast<size_t>(i + 1)],
              (RecordedAudio::Write{AudioEndpoint::Playback, "EQ_Slider" + std::to_string(i + 1), 0, kNoChannel}));
  EXPECT_EQ(StoredSection()["SystemSetStages"]["EqType"].asInt(), 5);
  EXPECT_EQ(model_->Bands(), EqBands(10, 0));
  // Preset 12 in full, and numbers that are no preset do nothing.
  ASSERT_EQ(model_->SelectEqPreset(12), 1);
  // The stored presets are indexed by preset number and then by band, so [12][8] is band 9 of
  // preset 12.
  EXPECT_EQ(model_->Bands(), (EqBands{2, 1, -2, -4, -8, 4, 12, 16, 18, 15}));
  EXPECT_EQ(StoredSection()["EQHzValueInfo"][12][8]["value"].asInt(), 18);
  audio.writes.clear();
  // Preset numbers 0 and 14 are refused with 0 and write nothing.
  EXPECT_EQ(model_->SelectEqPreset(0), 0);
  EXPECT_EQ(model_->SelectEqPreset(14), 0);
  EXPECT_TRUE(audio.writes.empty());
}

TEST_F(HeadsetTest, MovingABandLeavesThePresetForTheUserEqualiser) {
  RecordedAudio& audio = WithAudio();
  ASSERT_EQ(model_->SelectEqPreset(3), 1);
  audio.writes.clear();
  // Band index 3 writes EQ_Slider4, since band indices start at 0 and slider names at 1; moving a
  // band switches the preset to kCustomEqType.
  ASSERT_EQ(model_->SetEqBand(3, 7), 1);
  EXPECT_EQ(model_->Settings().eqType, kCustomEqType);
  ASSERT_EQ(audio.writes.size(), 1u);
  EXPECT_EQ(audio.writes[0], (RecordedAudio::Write{AudioEndpoint::Playback, "EQ_Slider4", 7, kNoChannel}));
  EXPECT_EQ(StoredSection()["SystemSetStages"]["EqType"].asInt(), kCustomEqType);
  // Index 10 is past the ten bands and 99 is past the gain range, so both are refused.
  EXPECT_EQ(model_->SetEqBand(10, 0), 0);
  EXPECT_EQ(model_->SetEqBand(0, 99), 0);
}

TEST_F(HeadsetTest, VoiceChangerAndMuteWrites) {
  RecordedAudio& audio = WithAudio();
  using W = RecordedAudio::Write;
  const AudioEndpoint rec = AudioEndpoint::Recording;
  ASSERT_EQ(model_->SetVoiceChanger(1), 1);
  // Enabling writes the voice changer switch and turns the echo off; disabling writes only the
  // switch.
  EXPECT_EQ(audio.writes, (std::vector<W>{{rec, "Enable_MAGICVOICE", 1, kNoChannel}, {rec, "Enable_MICECHO", 0, kNoChannel}}));
  audio.writes.clear();
  ASSERT_EQ(model_->SetVoiceChanger(0), 1);
  EXPECT_EQ(audio.writes, (std::vector<W>{{rec, "Enable_MAGICVOICE", 0, kNoChannel}}));
  audio.writes.clear();
  EXPECT_EQ(model_->SetVoiceEffect(0), 0);
  // Effect 4 is written as selection 3 and stored as 4, the same offset by one as when start-up
  // reads selection 2 as type 3; effect 0 is refused.
  ASSERT_EQ(model_->SetVoiceEffect(4), 1);
  EXPECT_EQ(audio.writes, (std::vector<W>{{rec, "MagicVoice_Selection", 3, kNoChannel}}));
  EXPECT_EQ(StoredSection()["SystemSetStages"]["MagicType"].asInt(), 4);

  // Microphone on: toggling mutes it; a refused mute leaves the setting as it was.
  const int on = model_->Settings().micInSelect;
  audio.refuse.insert("MuteControl");
  // A refused mute write returns 0 and leaves micInSelect unchanged.
  EXPECT_EQ(model_->ToggleMicMute(), 0);
  EXPECT_EQ(model_->Settings().micInSelect, on);
  audio.refuse.clear();
  audio.writes.clear();
  ASSERT_EQ(model_->ToggleMicMute(), 1);
  // The value is 1 when the microphone was on, the opposite of micInSelect, which then flips.
  EXPECT_EQ(audio.writes, (std::vector<W>{{rec, "MuteControl", on == 1 ? 1.0 : 0.0, kNoChannel}}));
  EXPECT_EQ(model_->Settings().micInSelect, 1 - on);

  audio.writes.clear();
  ASSERT_EQ(model_->SetMonitorLevel(40), 1);
  // Level 40 is written as the float 0.4 on channel 0 and stored as 40.
  EXPECT_EQ(audio.writes, (std::vector<W>{{rec, "AAVolumeScalarControl", 0.4f, 0}}));
  EXPECT_EQ(StoredSection()["SystemSetStages"]["MicMoniterValue"].asInt(), 40);
  // 101 is out of range; 30 fails only because its write is refused, and the setting stays as it
  // was.
  EXPECT_EQ(model_->SetMicLevel(101), 0);
  audio.refuse.insert("VolumeScalarControl");
  EXPECT_EQ(model_->SetMicLevel(30), 0);
  EXPECT_NE(model_->Settings().micInValue, 30);
}

TEST_F(HeadsetTest, WithoutAudioEveryAudioOperationDoesNothing) {
  model_->LoadProfile();
  // With no audio side set, start-up reports that the library is missing and every operation below
  // returns 0 and changes nothing.
  EXPECT_EQ(model_->StartAudio().state, AudioStartUp::kAudioNoLibrary);
  const AudioSettings before = model_->Settings();
  EXPECT_EQ(model_->SetVoiceChanger(1), 0);
  EXPECT_EQ(model_->SetVoiceEffect(2), 0);
  EXPECT_EQ(model_->ToggleMicMute(), 0);
  EXPECT_EQ(model_->SetMonitorLevel(10), 0);
  EXPECT_EQ(model_->SelectEqPreset(2), 0);
  EXPECT_EQ(model_->SetEqBand(1, 1), 0);
  EXPECT_EQ(model_->Settings(), before);
}

TEST_F(HeadsetTest, UserEqualiserSaveRules) {
  RecordedAudio& audio = WithAudio();
  const EqBands bands = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // A blank name with index -1 gives -1, a name that differs from an existing one only in case
  // gives 0, and 33 characters or a wrong band count give -1.
  EXPECT_EQ(model_->SaveCustomEq("", bands, -1), -1);
  EXPECT_EQ(model_->SaveCustomEq("   ", bands, -1), -1);
  ASSERT_EQ(model_->SaveCustomEq("Rock", bands, -1), 1);
  EXPECT_EQ(model_->SaveCustomEq("rOCK", bands, -1), 0);
  EXPECT_EQ(model_->SaveCustomEq(std::string(33, 'x'), bands, -1), -1);
  EXPECT_EQ(model_->SaveCustomEq("Bad", EqBands{1, 2}, -1), -1);
  EXPECT_EQ(model_->CustomNames(), (std::vector<std::string>{"Rock"}));
  for (int i = 1; i < kMaxCustomEqNames; ++i) ASSERT_EQ(model_->SaveCustomEq("eq" + std::to_string(i), bands, -1), 1);
  EXPECT_EQ(model_->SaveCustomEq("one too many", bands, -1), -1);
  // The list is full at kMaxCustomEqNames (the stored list holds 20), and the selection follows
  // the last name saved.
  EXPECT_EQ(model_->Settings().customEqSelectIndex, kMaxCustomEqNames - 1);
  // An empty name overwrites the selected one's bands.
  const EqBands other = {-1, -2, -3, -4, -5, -6, -7, -8, -9, -10};
  // An empty name with index 0 overwrites the bands of entry 0 only; entry 1 keeps its 10.
  ASSERT_EQ(model_->SaveCustomEq("", other, 0), 1);
  const Json::Value section = StoredSection();
  EXPECT_EQ(section["CustomEQNameInfo"].size(), 20u);
  EXPECT_EQ(section["CustomEQHzValueInfo"][0][9]["value"].asInt(), -10);
  EXPECT_EQ(section["CustomEQHzValueInfo"][1][9]["value"].asInt(), 10);
  // Saving writes no driver property.
  EXPECT_TRUE(audio.writes.empty());
}

TEST_F(HeadsetTest, DeletingMovesTheLaterEqualisersDownWithTheirOwnBands) {
  RecordedAudio& audio = WithAudio();
  ASSERT_EQ(model_->SaveCustomEq("a", EqBands(10, 1), -1), 1);
  ASSERT_EQ(model_->SaveCustomEq("b", EqBands(10, 2), -1), 1);
  ASSERT_EQ(model_->SaveCustomEq("c", EqBands(10, 3), -1), 1);
  // Index -1 is refused; deleting entry 0 moves b and c down with their bands and applies b's, now
  // at index 0.
  EXPECT_EQ(model_->DeleteCustomEq(-1), 0);
  ASSERT_EQ(model_->DeleteCustomEq(0), 1);
  EXPECT_EQ(model_->CustomNames(), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(model_->Settings().customEqSelectIndex, 0);
  EXPECT_EQ(model_->Bands(), EqBands(10, 2));
  const Json::Value section = StoredSection();
  EXPECT_EQ(section["CustomEQHzValueInfo"].size(), 2u);
  EXPECT_EQ(section["CustomEQHzValueInfo"][1][0]["value"].asInt(), 3);
  // Applying the second one now sends its own bands.
  audio.writes.clear();
  // Entry 1 is now c, so the last of the eleven writes, slider 10, carries its 3.
  ASSERT_EQ(model_->SelectEqPreset(kCustomEqType, 1), 1);
  ASSERT_EQ(audio.writes.size(), 11u);
  EXPECT_EQ(audio.writes[10].value, 3);
}

TEST_F(HeadsetTest, DeletingTheOnlyEqualiserReturnsToPresetOne) {
  WithAudio();
  ASSERT_EQ(model_->SelectEqPreset(1), 1);
  ASSERT_EQ(model_->SaveCustomEq("mine", EqBands(10, 5), -1), 1);
  ASSERT_EQ(model_->SelectEqPreset(kCustomEqType, 0), 1);
  // Deleting the only custom equaliser returns to preset 1 and its bands, and the change is saved,
  // so a model loaded fresh from the same file sees it.
  ASSERT_EQ(model_->DeleteCustomEq(0), 1);
  EXPECT_EQ(model_->Settings().eqType, 1);
  EXPECT_EQ(model_->Bands(), (EqBands{7, 11, 2, -3, -1, 4, 9, 12, 9, 5}));
  CKestrovaDO6533Model reloaded;
  reloaded.ProfileData()->SetProfilePath(profile_);
  reloaded.LoadProfile();
  EXPECT_TRUE(reloaded.CustomNames().empty());
  EXPECT_EQ(reloaded.Settings().eqType, 1);
}

TEST_F(HeadsetTest, OutOfRangeProfileValuesAreLimited) {
  // The values are limited in different ways: magicEnable 7, magicType 9 and index 55 become 0,
  // eqType 40 becomes 1, mic 1000 becomes 100, monitor -4 becomes 0 and band gain 500 becomes
  // kEqGainMax.
  Json::Value document = ReadJsonDocument(model_->DefaultDataPath());
  ASSERT_FALSE(document.isNull());
  Json::Value& s = document["Device"][0]["SystemSetStages"];
  s["MagicEnable"] = 7;
  s["MagicType"] = 9;
  s["EqType"] = 40;
  s["CustomEqSeletIndex"] = 55;
  s["MicInValue"] = 1000;
  s["MicMoniterValue"] = -4;
  document["Device"][0]["EQHzValueInfo"][1][0]["value"] = 500;
  // A result of 0 means the profile file was written.
  ASSERT_EQ(WriteJsonDocument(profile_, document), 0);
  RecordedAudio& audio = WithAudio();
  const AudioSettings& a = model_->Settings();
  EXPECT_EQ(a.magicEnable, 0);
  EXPECT_EQ(a.magicType, 0);
  EXPECT_EQ(a.eqType, 1);
  EXPECT_EQ(a.customEqSelectIndex, 0);
  EXPECT_EQ(a.micInValue, 100);
  EXPECT_EQ(a.micMonitorValue, 0);
  EXPECT_EQ(model_->Bands()[0], kEqGainMax);
  // Loading sends nothing to the driver.
  EXPECT_TRUE(audio.writes.empty());
}

}  // namespace
}  // namespace kalven
