#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/device_model.h"
#include "keys/key_code.h"
#include "scripted_device.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"

namespace kalven {
namespace {

// A model whose clock the test sets.
class ClockedModel : public CKestrovaDeviceModel {
 public:
  using CKestrovaDeviceModel::CKestrovaDeviceModel;
  uint32_t now = 100000;

 protected:
  uint32_t Now() const override { return now; }
};

// The frames are the shared ones; these check that the model draws them into all of its LEDs
// with its own settings, counters and clock.
TEST(PreviewFrames, DrawIntoEveryLedOfTheModel) {
  ClockedModel m(kTypeMouse);
  m.SetLightCount(15);
  m.Lighting().brightness = 2;
  m.Lighting().red = 1;
  m.SetLedState(3, {0, 0, 0}, 0, 77);
  m.PreviewStatic();
  for (const LedState& led : m.LedSnapshot()) EXPECT_EQ(led.level, 135);
  EXPECT_EQ(m.GetLedState(14), (LedState{1, 0, 0, 135, 0}));
  EXPECT_EQ(m.GetLedState(3).value, 77u);  // the device class's own per-LED value stays
  m.Lighting().direction = 0;
  m.PreviewSpectrum();  // 0 steps down to 191
  EXPECT_EQ(m.GetLedState(7), (LedState{255, 0, 0, 135, 0}));

  // Breathing with direction 1: after 12 wraps of the counter the wheel is back at colour 0.
  m.Lighting().direction = 1;
  m.Lighting().colourful = 1;
  m.Lighting().brightness = 4;
  m.PreviewOff();
  for (int i = 0; i < 128; ++i) m.PreviewBreathing();
  EXPECT_EQ(m.GetLedState(0), (LedState{255, 81, 0, 0, 0}));  // wheel entry 16
  for (int i = 0; i < 128 * 11; ++i) m.PreviewBreathing();
  EXPECT_EQ(m.GetLedState(0), (LedState{255, 1, 0, 0, 0}));

  m.PreviewOff();
  EXPECT_EQ(m.GetLedState(7), LedState{});
  // Out-of-range LED indices are ignored or read as zeros.
  m.SetLedState(15, {9, 9, 9}, 9);
  m.SetLedState(-1, {9, 9, 9}, 9);
  EXPECT_EQ(m.GetLedState(15), LedState{});
  EXPECT_EQ(m.LedSnapshot().size(), 15u);
}

TEST(PreviewFrames, FlashingGoesByTheModelsClock) {
  ClockedModel m(kTypeKeyboard);
  m.SetLightCount(2);
  m.Lighting().speed = 4;  // 7 x 200 ms
  m.Lighting().brightness = 4;
  m.PreviewFlash();
  EXPECT_EQ(m.GetLedState(1).level, 255);
  m.now += 1399;
  m.PreviewFlash();
  EXPECT_EQ(m.GetLedState(1).level, 255);
  m.now += 1;
  m.PreviewFlash();
  EXPECT_EQ(m.GetLedState(1), LedState{});
  m.now += 1400;
  m.PreviewFlashFour();
  // The wheel index (32 by now) is past the four colours: the next one is the first.
  EXPECT_EQ(m.GetLedState(0), (LedState{0, 255, 180, 255, 0}));
}

TEST(FunctionPages, ChoiceByTypeAndDevice) {
  struct Case {
    int type, device, page, keyPage;
  };
  const Case cases[] = {{2, 1, 0, 1}, {6, 2, 0, 1}, {3, 1, 1, -1}, {8, 3, 1, -1}, {5, 7, 2, -1},
                        {4, 1, 3, -1}, {4, 6, 3, -1}, {4, 3, 0, 2},  {7, 1, 0, 2},  {1, 1, 0, 0}};
  for (const Case& c : cases) {
    FunctionPages p = FunctionPagesFor(c.type, c.device);
    EXPECT_EQ(p.functionPage, c.page) << c.type << "/" << c.device;
    EXPECT_EQ(p.keyFunctionPage, c.keyPage) << c.type << "/" << c.device;
  }
}

class ModelOnDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(model.Channel().WiredInterface().Open(device.InterfacePath(), true, true, true, false));
    ASSERT_TRUE(device.Node()->WaitForConnections(1, 2000));
    model.Channel().SetLinkType(kLinkWired);
    model.Channel().SetOpen(true);
  }
  sim::VirtualHidRoot root;
  test::ScriptedDevice device{root, test::kVendorDescriptor};
  ClockedModel model{kTypeKeyboard};
};

TEST_F(ModelOnDevice, StreamSendsScaledColoursByCableOnly) {
  model.SetLightCount(15);
  model.SetLedState(0, {255, 128, 10}, 128);
  model.SetLedState(14, {255, 255, 255}, 255);
  EXPECT_EQ(model.StreamLeds(), kCmdSuccess);
  auto frames = device.Received();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][3], 18);
  EXPECT_EQ(frames[0][4], 45);
  // 255 x 128 >> 8 = 127, 128 x 128 >> 8 = 64, 10 x 128 >> 8 = 5; 255 x 255 >> 8 = 254.
  EXPECT_EQ(frames[0][8], 127);
  EXPECT_EQ(frames[0][9], 64);
  EXPECT_EQ(frames[0][10], 5);
  EXPECT_EQ(frames[0][8 + 42], 254);
  EXPECT_EQ(frames[0][8 + 3], 0);

  // The same frame again is not sent until a while has passed; a changed one is.
  device.ClearReceived();
  EXPECT_EQ(model.StreamLeds(), kCmdSuccess);
  EXPECT_TRUE(device.Received().empty());
  model.now += kStreamRepeatMs;
  EXPECT_EQ(model.StreamLeds(), kCmdSuccess);
  EXPECT_EQ(device.Received().size(), 1u);
  model.SetLedState(1, {200, 200, 200}, 255);
  EXPECT_EQ(model.StreamLeds(), kCmdSuccess);
  EXPECT_EQ(device.Received().size(), 2u);

  device.ClearReceived();
  model.Channel().SetLinkType(kLinkReceiver);
  model.SetLedState(2, {200, 200, 200}, 255);
  EXPECT_EQ(model.StreamLeds(), 1);
  model.Channel().SetOpen(false);
  EXPECT_EQ(model.StreamLeds(), 0);
  EXPECT_TRUE(device.Received().empty());
}

TEST_F(ModelOnDevice, SoftwareLightingTellsKeyboardsOnly) {
  model.SetSoftwareLighting(true);
  auto frames = device.Received();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0][3], 28);
  EXPECT_TRUE(model.SoftwareLighting());
  device.ClearReceived();
  model.SetSoftwareLighting(false);
  DeviceSlot mouse;
  mouse.kind = kKindMouseCable;
  model.SetIdentity(mouse);
  model.SetSoftwareLighting(true);
  EXPECT_TRUE(device.Received().empty());
}

// The keyboard emulator by cable, with its command interface opened by the model.
class ModelOnEmulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root.Valid());
    setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
    ASSERT_TRUE(device.Plug(sim::LinkKind::Cable));
    const std::string path = CommandInterfacePath();
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(model.Channel().WiredInterface().Open(path, true, true, true, false));
    model.Channel().SetLinkType(kLinkWired);
    model.Channel().SetOpen(true);
  }
  void TearDown() override { unsetenv("KALVEN_HID_ROOT"); }

  std::string CommandInterfacePath() {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "hid#vid_%04x&pid_%04x&mi_%02x&col04#", kIdentity.vendorId,
                  kIdentity.productId, kIdentity.commandInterface);
    CHidDevice scanner;
    if (!scanner.EnumerateInterfaces()) return {};
    while (auto p = scanner.NextInterfacePath())
      if (p->rfind(prefix, 0) == 0) return *p;
    return {};
  }
  size_t StreamFramesLogged() const {
    size_t n = 0;
    for (const sim::FrameRecord& r : device.FrameLog()) n += r.stream ? 1 : 0;
    return n;
  }

  static constexpr sim::LinkIdentity kIdentity{0x1d57, 0xfa61, 1, 0x0100};
  sim::VirtualHidRoot root;
  sim::VirtualDevice device{root, sim::ProductKind::Keyboard, kIdentity, std::nullopt};
  ClockedModel model{kTypeKeyboard};
};

TEST_F(ModelOnEmulator, StreamSkipsItsTicksAfterAFailedSendForLongerEachTime) {
  // The channel's own hold after a time-out is left out here: this is the stream's back-off.
  model.Channel().SetSilenceHold(0);
  model.SetLightCount(kKeyPositionCount);
  model.SetLedState(0, {255, 0, 0}, 255);
  device.InjectFault({sim::FaultKind::NoReply, 18, 2});
  // Each swallowed first chunk costs the channel's reply time-out, once.
  EXPECT_NE(model.StreamLeds(), kCmdSuccess);
  ASSERT_TRUE(device.WaitForFrames(1, 2000));

  // While the stream backs off its ticks send nothing (so wait for no reply) and say so; a
  // second failure in a row doubles the wait.
  for (uint32_t backoff : {kStreamBackoffMs, 2 * kStreamBackoffMs}) {
    model.now += backoff - 1;
    EXPECT_EQ(model.StreamLeds(), kCmdNotOpenOrNoReply) << backoff;
    model.now += 1;
    if (backoff == kStreamBackoffMs) EXPECT_NE(model.StreamLeds(), kCmdSuccess);
    else EXPECT_EQ(model.StreamLeds(), kCmdSuccess);
  }
  // The two failed chunks and one whole frame in 56-byte chunks: nothing from skipped ticks.
  const size_t chunks = (3 * kKeyPositionCount + 55) / 56;
  EXPECT_EQ(StreamFramesLogged(), 2 + chunks);
  EXPECT_EQ(device.PendingFaults(), 0u);
}

TEST(ModelFolders, DataPathsFollowThePageName) {
  std::string home = testing::TempDir() + "model-data";
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("KALVEN_APP_DIR", "/opt/kalven", 1);
  CKestrovaDeviceModel m(kTypeKeyboard);
  m.SetNames("keyboard", "XML/DeviceXml/keyboarddevice.ui", "imbra_light", "keyboard");
  EXPECT_EQ(m.DefaultDataPath(), std::filesystem::path("/opt/kalven/DefaultData/keyboard.Json"));
  std::filesystem::path folder = m.UserDataFolder();
  EXPECT_EQ(folder, std::filesystem::path(home) / "KALVEN Engine" / "keyboard");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  unsetenv("XDG_DATA_HOME");
  unsetenv("KALVEN_APP_DIR");
}

}  // namespace
}  // namespace kalven
