#include <gtest/gtest.h>

#include <cstdlib>

#include "devices/device_model.h"
#include "scripted_device.h"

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

TEST(PreviewFrames, BreathingAdvancesTheWheelOnEveryWrap) {
  ClockedModel m(kTypeKeyboard);
  m.SetLightCount(4);
  m.Lighting().brightness = 4;
  m.Lighting().direction = 1;
  m.Lighting().colourful = 1;
  m.PreviewBreathing();
  // Counter 1: curve 1 x 255 / 256 = 0.
  EXPECT_EQ(m.GetLedState(3).level, 0);
  for (int i = 1; i < 63; ++i) m.PreviewBreathing();
  // Counter 63: 255 x 255 / 256 = 254, still the first wheel colour.
  EXPECT_EQ(m.GetLedState(0).level, 254);
  EXPECT_EQ(m.GetLedState(0).green, effects::kColourWheel[0].g);
  for (int i = 63; i < 128; ++i) m.PreviewBreathing();
  EXPECT_EQ(m.GetLedState(0).green, effects::kColourWheel[16].g);  // (255, 81, 0)
  for (int wrap = 2; wrap <= 12; ++wrap)
    for (int i = 0; i < 128; ++i) m.PreviewBreathing();
  EXPECT_EQ(m.GetLedState(0), (LedState{255, 1, 0, 0, 0}));

  // Without the colourful flag the user's colour breathes.
  m.Lighting().colourful = 0;
  m.Lighting().red = 10;
  m.Lighting().green = 20;
  m.Lighting().blue = 30;
  m.Lighting().brightness = 1;
  for (int i = 0; i < 63; ++i) m.PreviewBreathing();
  EXPECT_EQ(m.GetLedState(1), (LedState{10, 20, 30, static_cast<uint8_t>(255 * 80 / 256), 0}));
}

TEST(PreviewFrames, SteadySpectrumAndOff) {
  ClockedModel m(kTypeMouse);
  m.SetLightCount(15);
  m.Lighting() = LightInfo{};
  m.Lighting().brightness = 2;
  m.Lighting().red = 1;
  m.PreviewStatic();
  EXPECT_EQ(m.GetLedState(14), (LedState{1, 0, 0, 135, 0}));
  m.Lighting().direction = 0;
  m.PreviewSpectrum();  // 0 steps down to 191
  EXPECT_EQ(m.GetLedState(7), (LedState{255, 0, 0, 135, 0}));
  m.PreviewOff();
  EXPECT_EQ(m.GetLedState(7), LedState{});
  // Out-of-range LED indices are ignored or read as zeros.
  m.SetLedState(15, {9, 9, 9}, 9);
  m.SetLedState(-1, {9, 9, 9}, 9);
  EXPECT_EQ(m.GetLedState(15), LedState{});
  EXPECT_EQ(m.LedSnapshot().size(), 15u);
}

TEST(PreviewFrames, FlashingWaitsItsPeriod) {
  ClockedModel m(kTypeKeyboard);
  m.SetLightCount(2);
  m.Lighting().speed = 4;  // 7 x 200 ms
  m.Lighting().brightness = 4;
  m.Lighting().colourful = 1;
  m.PreviewFlash();
  EXPECT_EQ(m.GetLedState(0).level, 255);  // on, wheel entry 16
  EXPECT_EQ(m.GetLedState(0).green, 81);
  m.now += 1399;
  m.PreviewFlash();
  EXPECT_EQ(m.GetLedState(0).level, 255);
  m.now += 1;
  m.PreviewFlash();
  EXPECT_EQ(m.GetLedState(0), LedState{});
  m.now += 1400;
  m.PreviewFlash();
  EXPECT_EQ(m.GetLedState(1).green, effects::kColourWheel[48].g);
  // The four-colour variant cycles the fixed colours.
  ClockedModel four(kTypeKeyboard);
  four.SetLightCount(1);
  four.Lighting().brightness = 4;
  four.PreviewFlashFour();
  EXPECT_EQ(four.GetLedState(0), (LedState{0, 255, 0, 255, 0}));
}

TEST(Reactions, RingRotatesAndLightsTheFirstNine) {
  CKestrovaDeviceModel m(kTypeKeyboard);
  m.SetRingByte(22, 7);
  m.RotateRing(1);
  EXPECT_EQ(m.RingByte(0), 7);
  m.RotateRing(0);
  EXPECT_EQ(m.RingByte(22), 7);
  m.RotateRing(0);
  EXPECT_EQ(m.RingByte(21), 7);
  m.SetRingByte(3, 1);
  m.ReactDecay();
  EXPECT_EQ(m.ReactionLevel(3), 255);
  EXPECT_EQ(m.ReactionLevel(4), 0);
  m.ReactKey(3, 8);
  EXPECT_EQ(m.ReactionLevel(3), 215);
  m.ResetReactions();
  EXPECT_EQ(m.ReactionLevel(3), 0);
  EXPECT_EQ(m.RingByte(21), 0);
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
