// The mouse pad's lighting block, its threads and its writes against the mouse pad emulator.
#include <condition_variable>
#include <mutex>

#include "block_device_fixture.h"
#include "devices/mousepad_device.h"
#include "platform/tick.h"
#include "profiles/json_file.h"

namespace kalven {
namespace {

using namespace testing_blocks;

class MousePadTest : public BlockDeviceTest<CKestrovaMousePadModel> {
 protected:
  MousePadTest() : BlockDeviceTest(sim::ProductKind::MousePad, kKindMousePad, 4) {}
};

// The record of onboard profile 2, with bytes the firmware owns set to values of their own.
const std::vector<uint8_t> kRecordTwo = {0x5A, 6, 3, 1, 0x44, 1, 9, 8, 7, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95,
                                         0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE,
                                         0xEE, 0xEE, 0xEE};

TEST_F(MousePadTest, SyncReadsInformationThenTheRecordOfTheOnboardProfile) {
  PutMemory(60, kRecordTwo);
  Firmware([](DeviceFirmware& fw) { fw.SetCurrentProfile(2); });
  ASSERT_TRUE(Attach());
  device_->ClearFrameLog();
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);

  const std::vector<std::array<int, 3>> expected = {{1, 0, 0}, {3, 0, 34}, {2, 0, 0}, {5, 0, 1}, {5, 60, 30}};
  const auto commands = Commands();
  ASSERT_GE(commands.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(commands[i], expected[i]) << "frame " << i;
  EXPECT_EQ(model_->OnboardProfileIndex(), 2);
  EXPECT_TRUE(model_->LightingThreadRunning());
}

TEST_F(MousePadTest, ReadBlockTranslatesTheModeCodeAndTheSpeed) {
  PutMemory(60, kRecordTwo);
  Firmware([](DeviceFirmware& fw) { fw.SetCurrentProfile(2); });
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->ReadLightingBlock(), kCmdSuccess);
  const LightingBlock b = model_->Block();
  // Code 6 is the ripple, seventh in the pad's mode list; device speed byte 1 is speed 3.
  EXPECT_EQ(b[1], kBlockRowRipple);
  EXPECT_EQ(b[3], 3);
  EXPECT_EQ(b[0], 0x5A);
  EXPECT_EQ(b[20], 0x9B);
  // A code not in the list is kept as the index.
  PutMemory(61, {0x33});
  ASSERT_EQ(model_->ReadLightingBlock(), kCmdSuccess);
  EXPECT_EQ(model_->Block()[1], 0x33);
}

TEST_F(MousePadTest, WriteGoesToOffsetZeroWithTheFirmwareBytesAsRead) {
  PutMemory(60, kRecordTwo);
  Firmware([](DeviceFirmware& fw) { fw.SetCurrentProfile(2); });
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  LightInfo info;
  info.mode = kBlockSteady;
  info.brightness = 3;
  info.speed = 1;
  info.colourful = 0;
  info.red = 10;
  info.green = 20;
  info.blue = 30;
  GiveLighting(info);
  const std::vector<uint8_t> before61 = Memory(60, 30);
  ASSERT_EQ(model_->WriteProfileSettings(model_->CurrentProfileSlot(), 0), kCmdSuccess);

  // Steady has code 4; speed 1 goes as 3; bytes 0, 4 and 9-20 as read from the record at 60.
  const std::vector<uint8_t> expected = {0x5A, 4, 3, 3, 0x44, 0, 10, 20, 30, 0x90, 0x91,
                                         0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B};
  EXPECT_EQ(Memory(0, 21), expected);
  EXPECT_EQ(Memory(60, 30), before61);
  // The cache keeps the mode index, not the code.
  EXPECT_EQ(model_->Block()[1], kBlockSteady);
}

// A lighting write the pad refuses or does not answer leaves the pad's block, the cached block,
// the model's record and the profile document as they were.
TEST_F(MousePadTest, ALightingWriteThePadDoesNotTakeChangesNothing) {
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  model_->StopThreads();
  model_->SaveProfile();
  struct Fault {
    sim::FaultKind kind;
    WriteOutcome expected;
  };
  for (const Fault& fault : {Fault{sim::FaultKind::StatusFF, {WriteResult::Refused, 0xFF}},
                             Fault{sim::FaultKind::NoReply, WriteOutcome::Of(WriteResult::NoReply)}}) {
    SCOPED_TRACE(sim::FaultName(fault.kind));
    const std::vector<uint8_t> heldMemory = Memory(0, kLightingBlockSize);
    const LightingBlock heldBlock = model_->Block();
    const LightInfo heldLighting = model_->CurrentLighting();
    const Json::Value heldDocument = ReadJsonDocument(profile_);
    LightInfo info = heldLighting;
    info.red = static_cast<uint8_t>(info.red ^ 0x44);
    info.mode = info.mode == kBlockSteady ? kBlockBreathing : kBlockSteady;

    device_->InjectFault({fault.kind, 6, 1});
    const WriteOutcome outcome = model_->WriteLighting(info);
    device_->ClearFaults();
    // A device that missed a reply counts as silent for a while; this one answers again.
    model_->Channel().ClearSilence();
    EXPECT_EQ(outcome, fault.expected) << WriteOutcomeText(outcome);
    EXPECT_EQ(Memory(0, kLightingBlockSize), heldMemory);
    EXPECT_EQ(model_->Block(), heldBlock);
    EXPECT_EQ(model_->CurrentLighting(), heldLighting);
    EXPECT_EQ(ReadJsonDocument(profile_), heldDocument);

    ASSERT_TRUE(model_->WriteLighting(info).Done());
    EXPECT_EQ(Memory(6, 1)[0], info.red);
    EXPECT_EQ(model_->CurrentLighting(), info);
    EXPECT_NE(ReadJsonDocument(profile_), heldDocument);
  }
}

TEST_F(MousePadTest, ModesPastTheListAreWrittenAsModeZero) {
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  struct Case {
    uint8_t mode;
    uint8_t code;
  };
  for (const Case c : {Case{9, 1}, Case{200, 1}, Case{8, 0}, Case{7, 6}, Case{0, 1}, Case{5, 8}}) {
    LightInfo info;
    info.mode = c.mode;
    GiveLighting(info);
    ASSERT_EQ(model_->WriteProfileSettings(0, 0), kCmdSuccess);
    EXPECT_EQ(Memory(1, 1)[0], c.code) << "mode " << int{c.mode};
  }
}

TEST_F(MousePadTest, NothingIsWrittenBeforeTheBlockWasRead) {
  ASSERT_TRUE(Attach());
  device_->ClearFrameLog();
  const std::vector<uint8_t> before = Memory(0, 64);
  EXPECT_NE(model_->WriteProfileSettings(0, 0), kCmdSuccess);
  EXPECT_FALSE(LogHasCommand(6));
  EXPECT_EQ(Memory(0, 64), before);
  // A failed read leaves the region unread.
  device_->InjectFault({sim::FaultKind::StatusFF, 5, 1});
  EXPECT_NE(model_->ReadLightingBlock(), kCmdSuccess);
  EXPECT_NE(model_->WriteProfileSettings(0, 0), kCmdSuccess);
  EXPECT_FALSE(LogHasCommand(6));
}

TEST_F(MousePadTest, RereadNoticeAsksForARefreshThatReportsTheProfileIndex) {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<int, int>> requests;
  int readIndex = -1;
  model_->SetRefreshRequestSink([&](int timer, int delay) {
    std::lock_guard<std::mutex> g(lock);
    requests.emplace_back(timer, delay);
    changed.notify_all();
  });
  model_->SetLightingReadSink([&](int p, const LightInfo&) { readIndex = p; });
  ASSERT_TRUE(Attach());
  ASSERT_TRUE(model_->OpenNotificationChannel(NotifyLink::Cable, PathOf(3)));
  EXPECT_FALSE(model_->OpenNotificationChannel(NotifyLink::Receiver, PathOf(3)));
  // The node takes the new reader on its own thread: repeat the notice until it is heard.
  bool heard = false;
  for (int i = 0; i < 25 && !heard; ++i) {
    ASSERT_TRUE(device_->SendNotice(sim::kNoticeClick));
    ASSERT_TRUE(device_->SendNotice(sim::kNoticeReread));
    std::unique_lock<std::mutex> g(lock);
    heard = changed.wait_for(g, 200ms, [&] { return !requests.empty(); });
  }
  ASSERT_TRUE(heard);
  {
    std::lock_guard<std::mutex> g(lock);
    // Other usages have no effect: only the re-read asks, with the refresh timer after 500 ms.
    for (const auto& r : requests) EXPECT_EQ(r, std::make_pair(int{kTimerRefresh}, kRereadDelayMs));
  }
  PutMemory(90, {0, 5});
  Firmware([](DeviceFirmware& fw) { fw.SetCurrentProfile(3); });
  model_->RefreshFromDevice();
  EXPECT_EQ(readIndex, 3);
  EXPECT_EQ(model_->Block()[1], kBlockFlash);
  EXPECT_TRUE(model_->StopThreads());
  EXPECT_FALSE(model_->NotificationThreadRunning());
}

TEST_F(MousePadTest, FramesOfTheModesReachTheLedState) {
  struct Case {
    uint8_t mode;
    bool lit;
  };
  LightInfo info;
  info.brightness = 4;
  info.red = 10;
  info.green = 20;
  info.blue = 30;
  info.direction = 1;
  for (const Case c : {Case{kBlockSteady, true}, Case{kBlockOff, false}, Case{kBlockRowWave, true},
                       Case{kBlockBreathing, true}, Case{kBlockRowRipple, true}}) {
    info.mode = c.mode;
    GiveLighting(info);
    // Breathing starts dark and the ripple lights a run of LEDs: a few frames each.
    for (int i = 0; i < 8; ++i) model_->RenderBlockFrame();
    bool anyLit = false;
    for (const LedState& led : model_->LedSnapshot()) anyLit = anyLit || (led.level > 0 && (led.red || led.green || led.blue));
    EXPECT_EQ(anyLit, c.lit) << "mode " << int{c.mode};
  }
  info.mode = kBlockSteady;
  GiveLighting(info);
  model_->RenderBlockFrame();
  for (const LedState& led : model_->LedSnapshot()) EXPECT_EQ(led, (LedState{10, 20, 30, 255, 0}));
}

TEST_F(MousePadTest, LightingThreadAndStreamShowTheEffectOnTheDevice) {
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  LightInfo info;
  info.mode = kBlockSteady;
  info.brightness = 4;
  info.speed = 4;
  info.red = 200;
  GiveLighting(info);
  ASSERT_TRUE(Eventually([&] { return model_->GetLedState(14).red == 200; }));
  ASSERT_EQ(model_->StreamLeds(), kCmdSuccess);
  const std::vector<uint8_t> frame = Firmware([](DeviceFirmware& fw) { return fw.LastLedFrame(); });
  ASSERT_EQ(frame.size(), 45u);
  EXPECT_EQ(frame[0], 199);
  EXPECT_EQ(frame[3 * 14], 199);
  EXPECT_TRUE(model_->StopLightingThread());
}

// The effect steps every 28 ticks at speed 0: the thread wakes for those steps, not for each
// of the ticks between them; a change of the effect is taken on the next tick all the same.
TEST_F(MousePadTest, TheLightingThreadWakesForTheEffectsStepsNotEveryTick) {
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  LightInfo info;
  info.mode = kBlockBreathing;
  info.brightness = 4;
  info.speed = 0;
  info.red = 200;
  GiveLighting(info);
  model_->StartLightingThread();
  const uint64_t start = TickIndex();
  constexpr uint64_t kSteps = 6;
  const uint64_t threshold = static_cast<uint64_t>(kBlockFrameThresholds[0]);
  while (TickIndex() - start < kSteps * threshold) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const uint64_t passes = model_->LightingPasses();
  const uint64_t ticks = TickIndex() - start;
  EXPECT_GE(passes, 1u);
  // A pass per step, one more for the step under way.
  EXPECT_LE(passes, ticks / threshold + 1) << ticks << " ticks";
  // Steady now: its frame shows without waiting out the breathing's 28 ticks.
  info.mode = kBlockSteady;
  info.speed = 4;
  info.red = 90;
  GiveLighting(info);
  EXPECT_TRUE(Eventually([&] { return model_->GetLedState(0).red == 90; }));
  EXPECT_TRUE(model_->StopLightingThread());
}

TEST_F(MousePadTest, ApplyingAProfileWritesItsLightingToTheDevice) {
  ASSERT_TRUE(Attach());
  ASSERT_EQ(model_->SyncFromDevice(), kCmdSuccess);
  // Another profile document holding the breathing mode in red.
  const std::filesystem::path other = home_ / "other.Json";
  Json::Value document = ReadJsonDocument(model_->DefaultDataPath());
  ASSERT_FALSE(document.isNull());
  document["Device"][0]["LightInfo"]["SelectItem"] = kBlockBreathing;
  document["Device"][0]["LightInfo"]["Red"] = 250;
  ASSERT_EQ(WriteJsonDocument(other, document), 0);
  model_->ApplyProfile(other, false);
  EXPECT_EQ(model_->CurrentLighting().mode, kBlockBreathing);
  EXPECT_EQ(Memory(1, 1)[0], 3);  // breathing's code
  EXPECT_EQ(model_->ProfileData()->GetProfilePath(), other);
}

}  // namespace
}  // namespace kalven
