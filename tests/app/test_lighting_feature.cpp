// The window's lighting feature over the four virtual products: the copy of the keyboard's
// effect to every product with their common animation, and the games' temporary effect.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTimer>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <unistd.h>

#include <json/json.h>

#include "app/lighting_feature.h"
#include "app/main_window.h"
#include "devices/device_table.h"
#include "devices/ui/keyboard_device_page.h"
#include "lighting/light_record.h"
#include "lighting/ui/light_control_ui.h"
#include "lighting/ui/music_wnd.h"
#include "platform/folders.h"
#include "shell/controls/device_controls.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) { return RunEventsUntil(cond, timeoutMs); }

class LightingFeatureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("lightfeat", root_.Path());
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table_, DeviceTablePath()));
    wnd_ = std::make_unique<CMainWnd>(nullptr);
    ASSERT_TRUE(wnd_->Create());
  }
  void TearDown() override {
    if (wnd_) {
      EXPECT_TRUE(wnd_->Shutdown());
    }
    wnd_.reset();
    devices_.clear();
    home_.reset();
  }
  VirtualDevice& Plug(ProductKind kind, const char* pageName) {
    devices_.push_back(PlugProduct(root_, kind, table_, std::nullopt));
    EXPECT_TRUE(devices_.back()->Plug(LinkKind::Cable));
    EXPECT_TRUE(WaitFor([&] {
      CKestrovaUSBDevice* p = Page(pageName);
      if (!p || !p->Option() || !p->Option()->IsConnected()) return false;
      auto* modes = p->findChild<QComboBox*>(QStringLiteral("light_combo_modeSelect"));
      if (!modes || modes->count() < 2) return false;
      const DeviceRegionsRead& read = p->Model().RegionsRead();
      return read.WasRead(DeviceRegion::ProfileRecord) || read.WasRead(DeviceRegion::SettingsBlock) ||
             read.WasRead(DeviceRegion::LightingBlock);
    })) << pageName;
    return *devices_.back();
  }
  CKestrovaUSBDevice* Page(const char* pageName) const { return PageNamed(*wnd_, pageName); }
  // The keyboard's lighting as the user sets it in its editor.
  void SetKeyboardLighting(const LightInfo& info) {
    CKestrovaUSBDevice* kb = Page("keyboard");
    auto* editor = kb->findChild<CLightControlUI*>();
    ASSERT_NE(editor, nullptr);
    editor->SetLightInfo(PackLightInfo(info));
    kb->ApplyLightingFromEditor();
  }
  uint8_t KeyboardModeByte(VirtualDevice& keyboard) {
    auto* kb = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
    const size_t profile = static_cast<size_t>(kb->Keyboard().CurrentProfileNumber());
    return keyboard.WithFirmware([&](sim::DeviceFirmware& fw) { return fw.ConfigMemory()[30u * profile + 1]; });
  }
  int KeyboardCodeOf(int mode) {
    auto* kb = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
    return kb->Keyboard().ModeList().DeviceCodeOf(mode).value_or(-1);
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::vector<DeviceSlot> table_;
  std::unique_ptr<CMainWnd> wnd_;
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
};

TEST_F(LightingFeatureTest, CopyingTheKeyboardsEffectSynchronisesEveryProductOnOneColour) {
  VirtualDevice& keyboard = Plug(ProductKind::Keyboard, "keyboard");
  std::vector<VirtualDevice*> products = {&keyboard};
  products.push_back(&Plug(ProductKind::Mouse, "mouse"));
  products.push_back(&Plug(ProductKind::MousePad, "MousePad"));
  products.push_back(&Plug(ProductKind::Headset, "HD"));
  ASSERT_EQ(wnd_->SelectedPage(), Page("keyboard"));
  auto* editor = Page("mouse")->findChild<CLightControlUI*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->SameModeAvailable());

  // Steady red at full brightness: the step's colour is the same on every product.
  LightInfo info;
  info.mode = 5;
  info.brightness = 4;
  info.speed = 4;
  info.red = 200;
  SetKeyboardLighting(info);
  wnd_->Lighting().Synchronise();
  const std::pair<const char*, int> expected[] = {{"keyboard", 5}, {"mouse", 3}, {"MousePad", 3}, {"HD", 3}};
  for (const auto& [name, mode] : expected) {
    CKestrovaUSBDevice* p = Page(name);
    EXPECT_TRUE(p->Model().Synchronised()) << name;
    EXPECT_EQ(p->Model().LightingRecord().mode, mode) << name;
    EXPECT_EQ(p->Model().LightingRecord().red, 200) << name;
  }
  ASSERT_TRUE(WaitFor([&] { return wnd_->Lighting().SyncThread().Steps() >= 2; }));
  // Every LED each product is streamed shows the common colour at the common level.
  const uint8_t lit = static_cast<uint8_t>((200 * 255) >> 8);
  for (VirtualDevice* d : products) {
    EXPECT_TRUE(WaitFor([&] {
      return d->WithFirmware([&](sim::DeviceFirmware& fw) {
        const std::vector<uint8_t>& f = fw.LastLedFrame();
        int litLeds = 0;
        for (size_t i = 0; i + 2 < f.size(); i += 3) {
          const bool off = f[i] == 0 && f[i + 1] == 0 && f[i + 2] == 0;
          const bool on = f[i] == lit && f[i + 1] == 0 && f[i + 2] == 0;
          if (!off && !on) return false;
          litLeds += on ? 1 : 0;
        }
        return litLeds > 0;
      });
    }, 5000)) << d->Name();
  }

  // The headset, which the lighting-control switch does not reach, is streamed while synchronised.
  for (const LedState& led : Page("HD")->Model().LedSnapshot()) EXPECT_EQ(led, (LedState{200, 0, 0, 255, 0}));

  // A change of the mouse's brightness takes only the mouse out of the animation.
  Page("mouse")->Model().SetSynchronised(true);
  TNotifyUI msg{QStringLiteral("valuechanged"), Page("mouse")->findChild<QWidget*>(QStringLiteral("deng_light_slider")), {}, {}};
  ASSERT_NE(msg.pSender, nullptr);
  wnd_->Routes().Dispatch(CNotifyRoutes::Kind::Other, msg);
  EXPECT_FALSE(Page("mouse")->Model().Synchronised());
  EXPECT_TRUE(Page("MousePad")->Model().Synchronised());
}

TEST_F(LightingFeatureTest, AModeWithoutACommonEffectCopiesNothing) {
  Plug(ProductKind::Keyboard, "keyboard");
  Plug(ProductKind::MousePad, "MousePad");
  LightInfo info;
  info.mode = 8;
  SetKeyboardLighting(info);
  const int padMode = Page("MousePad")->Model().LightingRecord().mode;
  wnd_->Lighting().Synchronise();
  EXPECT_FALSE(Page("keyboard")->Model().Synchronised());
  EXPECT_FALSE(Page("MousePad")->Model().Synchronised());
  EXPECT_EQ(Page("MousePad")->Model().LightingRecord().mode, padMode);
}

TEST_F(LightingFeatureTest, AGameEffectWritesItsModeAndTheOldModeComesBack) {
  VirtualDevice& keyboard = Plug(ProductKind::Keyboard, "keyboard");
  LightInfo info;
  info.mode = 8;
  info.brightness = 3;
  SetKeyboardLighting(info);
  ASSERT_EQ(KeyboardModeByte(keyboard), KeyboardCodeOf(8));
  wnd_->Lighting().OnGameMessage(0, 5);
  EXPECT_EQ(KeyboardModeByte(keyboard), KeyboardCodeOf(5));
  EXPECT_EQ(Page("keyboard")->Model().LightingRecord().oldLedMode, 8);
  // Unknown wParam and a mode the keyboard does not have change nothing.
  wnd_->Lighting().OnGameMessage(3, 7);
  wnd_->Lighting().OnGameMessage(1, 250);
  EXPECT_EQ(KeyboardModeByte(keyboard), KeyboardCodeOf(5));
  wnd_->Lighting().OnGameRestore();
  EXPECT_EQ(KeyboardModeByte(keyboard), KeyboardCodeOf(8));
}

// A game that sends several messages (start, then end) gets the user's effect back, whatever it
// is, and never the game's: not "host controlled", not the game's breathing.
TEST_F(LightingFeatureTest, AGamesSecondMessageDoesNotReplaceTheUsersEffect) {
  VirtualDevice& keyboard = Plug(ProductKind::Keyboard, "keyboard");
  for (const uint8_t own : {uint8_t{5}, uint8_t{37}}) {
    SCOPED_TRACE(own);
    LightInfo info = Page("keyboard")->Model().LightingRecord();
    info.mode = own;
    SetKeyboardLighting(info);
    ASSERT_EQ(Page("keyboard")->Model().LightingRecord().mode, own);
    wnd_->Lighting().OnGameMessage(0, 6);  // start: breathing
    EXPECT_EQ(KeyboardModeByte(keyboard), KeyboardCodeOf(6));
    wnd_->Lighting().OnGameMessage(0, 0);  // end: the hidden host-controlled mode is refused
    EXPECT_EQ(KeyboardModeByte(keyboard), KeyboardCodeOf(6));
    wnd_->Lighting().OnGameMessage(0, 9);  // another effect of the same game
    EXPECT_EQ(KeyboardModeByte(keyboard), KeyboardCodeOf(9));
    wnd_->Lighting().OnGameRestore();
    EXPECT_EQ(Page("keyboard")->Model().LightingRecord().mode, own);
    // A restore with no game effect shown changes nothing.
    const std::vector<uint8_t> held = keyboard.WithFirmware([](sim::DeviceFirmware& fw) { return fw.ConfigMemory(); });
    wnd_->Lighting().OnGameRestore();
    EXPECT_EQ(keyboard.WithFirmware([](sim::DeviceFirmware& fw) { return fw.ConfigMemory(); }), held);
    EXPECT_EQ(Page("keyboard")->Model().LightingRecord().mode, own);
  }
}

TEST_F(LightingFeatureTest, TheStyleEditorsOkWritesTheEditedStyleIntoAudioFileJson) {
  Plug(ProductKind::Keyboard, "keyboard");
  auto* open = Page("keyboard")->findChild<QAbstractButton*>(QStringLiteral("music_setting_btn"));
  ASSERT_NE(open, nullptr);
  bool edited = false;
  // The editor runs modally: it is driven from the event loop it runs.
  QTimer driver;
  driver.setInterval(20);
  QObject::connect(&driver, &QTimer::timeout, [&] {
    MusicWnd* music = wnd_->findChild<MusicWnd*>();
    for (QWidget* w : QApplication::topLevelWidgets())
      if (!music) music = qobject_cast<MusicWnd*>(w);
    if (!music || !music->isVisible() || edited) return;
    edited = true;
    music->findChild<QAbstractButton*>(QStringLiteral("audio_select_tab3"))->click();
    // Moved a step at a time, as the user's keys do.
    auto move = [&](const char* name, int to) {
      auto* slider = music->findChild<QAbstractSlider*>(QString::fromLatin1(name));
      while (slider->value() != to)
        slider->triggerAction(to > slider->value() ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
    };
    move("audio_r_slider", 7);
    move("audio_g_slider", 0);
    move("audio_b_slider", 2);
    auto* name = music->findChild<QLineEdit*>(QStringLiteral("audio_edit_name3"));
    name->clear();
    QFocusEvent left(QEvent::FocusOut);
    QApplication::sendEvent(name, &left);
    music->findChild<QAbstractButton*>(QStringLiteral("okbtn"))->click();
  });
  driver.start();
  open->click();
  driver.stop();
  ASSERT_TRUE(edited);

  std::ifstream in(UserDataRoot() / "AudioFile.json");
  Json::Value doc;
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr));
  const Json::Value& info = doc["Device"]["AudioLightInfo"];
  EXPECT_EQ(info["nAudioStyle"].asInt(), 2);
  EXPECT_EQ(info["nStyleR2"].asInt(), 7);
  EXPECT_EQ(info["nStyleG2"].asInt(), 0);
  EXPECT_EQ(info["nStyleB2"].asInt(), 2);
  EXPECT_EQ(info["nStyleName3"].asString(), DefaultStyleName(2).toStdString());
  EXPECT_EQ(wnd_->Lighting().AudioStyles().style, 2);
}

// The keyboard's own audio colours, changed as the user does it: the background/foreground
// choice, a preset, an edit out of range, the "no background" button and the audio list's
// style each end in the profile document and in the audio mode's colours.
TEST_F(LightingFeatureTest, TheKeyboardsAudioColoursReachItsProfileAndItsAudioMode) {
  Plug(ProductKind::Keyboard, "keyboard");
  auto* kb = qobject_cast<CKestrovaKeyboardDevice*>(Page("keyboard"));
  ASSERT_NE(kb, nullptr);
  auto control = [&](const char* name) { return kb->findChild<QWidget*>(QString::fromLatin1(name)); };
  auto button = [&](const char* name) { return qobject_cast<QAbstractButton*>(control(name)); };
  auto stored = [&] {
    std::ifstream in(kb->Keyboard().Profile().GetProfilePath());
    Json::Value doc;
    EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &doc, nullptr));
    for (const Json::Value& section : doc["Device"])
      if (section.isMember("AudioLightInfo")) return section["AudioLightInfo"];
    return Json::Value();
  };
  auto engine = [&] { return kb->Keyboard().WithEffects([](effects::CKeyboardEffects& e) { return e.GetAudioColours(); }); };

  const int pendingBefore = wnd_->PendingRoutes();
  button("audio_BkColor_check")->click();
  EXPECT_FALSE(button("audio_FgColor_check")->isChecked());
  const QColor preset(button("audiocolor_option_3")->property("bkcolor").toString());
  ASSERT_TRUE(preset.isValid());
  button("audiocolor_option_3")->click();
  Json::Value a = stored();
  EXPECT_EQ(a["BkColorR"].asInt(), preset.red());
  EXPECT_EQ(a["BkColorG"].asInt(), preset.green());
  EXPECT_EQ(a["BkColorB"].asInt(), preset.blue());
  EXPECT_EQ(a["7ColorFlags"].asInt(), 1);  // a background colour leaves the colour cycle on
  EXPECT_EQ(qobject_cast<QLineEdit*>(control("deng_audioedit_R"))->text(), QString::number(preset.red()));

  button("audio_FgColor_check")->click();
  auto* green = qobject_cast<QLineEdit*>(control("deng_audioedit_G"));
  green->setText(QStringLiteral("300"));
  QFocusEvent left(QEvent::FocusOut);
  QApplication::sendEvent(green, &left);
  a = stored();
  EXPECT_EQ(a["FgColorG"].asInt(), 255);
  EXPECT_EQ(a["7ColorFlags"].asInt(), 0);
  EXPECT_EQ(a["ColorTypeFlags"].asInt(), 1);
  effects::AudioColours colours = engine();
  EXPECT_EQ(colours.foreground.g, 255);
  EXPECT_EQ(colours.background, (effects::Rgb{static_cast<uint8_t>(preset.red()), static_cast<uint8_t>(preset.green()),
                                               static_cast<uint8_t>(preset.blue())}));
  EXPECT_FALSE(colours.cycle);

  button("Close_bkColor_btn")->click();
  a = stored();
  EXPECT_EQ(a["BkColorR"].asInt() + a["BkColorG"].asInt() + a["BkColorB"].asInt(), 0);
  EXPECT_EQ(engine().background, effects::Rgb{});

  auto* styles = qobject_cast<QComboBox*>(control("light_combo_audiomodeSelect"));
  ASSERT_NE(styles, nullptr);
  // As the user picks it: the list reports the choice it was activated with.
  styles->setCurrentIndex(2);
  Q_EMIT styles->activated(2);
  EXPECT_TRUE(WaitFor([&] { return stored()["AudioMode"].asInt() == 2; }, 3000));
  // A brightness drag still under way is no change yet, and nothing here is left unbuilt.
  wnd_->SendNotify(control("deng_light_slider"), QStringLiteral("movevaluechanged"));
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);
}

// On a scaled screen the style editor is built at the window's scale: the whole skin fits in it.
TEST(MusicWndTest, AtOneAndAHalfTimesTheWindowHoldsAllItsControls) {
  MusicWnd plain(AudioLightInfo{}, 96);
  ASSERT_TRUE(plain.Create());
  MusicWnd wnd(AudioLightInfo{}, 144);
  ASSERT_TRUE(wnd.Create());
  EXPECT_EQ(wnd.size(), plain.size() * 3 / 2);
  for (const char* name : {"okbtn", "audio_select_tab4", "audio_b_slider", "audio_edit_name4"}) {
    auto* control = wnd.findChild<QWidget*>(QString::fromLatin1(name));
    ASSERT_NE(control, nullptr) << name;
    const QRect in(control->mapTo(&wnd, QPoint(0, 0)), control->size());
    EXPECT_TRUE(wnd.rect().contains(in)) << name;
  }
}

}  // namespace
}  // namespace kalven
