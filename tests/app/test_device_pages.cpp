/*
 * Checks how device pages bind the buttons of their panel and how skin files become page classes.
 * PanelPage binds a model to a USB page, sets its names and key and light counts, and gives it a
 * select panel whose buttons each test adds before calling InitPage, where binding is expected to
 * happen. Other tests build the two stacked widgets the keyboard page switches by object name, and
 * load each device skin file to check which class it yields.
 */
#include <gtest/gtest.h>

#include <QStackedWidget>

#include "devices/device_factory.h"
#include "devices/ui/keyboard_device_page.h"
#include "devices/ui/usb_device_page.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

// A page with a key panel as the skin builds it: buttons named by key, user data by LED.
struct PanelPage {
  CKestrovaDeviceModel model{kTypeKeyboard};
  CKestrovaUSBDevice page;
  QWidget* panel = nullptr;

  PanelPage(int keys, int lights) {
    // The page's Model() reads the bound model, so Bind must come before the names and counts are
    // set.
    page.Bind(model);
    page.Model().SetNames("keyboard", "XML/DeviceXml/keyboarddevice.ui", "imbra_light", "keyboard");
    page.Model().SetKeyCount(keys);
    page.Model().SetLightCount(lights);
    // The panel is a child of the page, which deletes it.
    panel = new CSelectPanelUI(&page);
    panel->setProperty("skinclass", QStringLiteral("SelectPanel"));
  }
  CDeviceKeyButtonUI* Add(const char* name, const char* userdata) {
    auto* b = new CDeviceKeyButtonUI(panel);
    b->setObjectName(QString::fromLatin1(name));
    // Without userdata the button can bind only as a key.
    if (userdata) b->setProperty("userdata", QString::fromLatin1(userdata));
    return b;
  }
};

TEST(DevicePage, BindsKeyAndLightButtonsByNameAndUserData) {
  PanelPage p(170, 170);
  // KEY_5 binds key 5 and light 7, key_300 lies past the count of 170, and LIGHT_4 has its prefix
  // in capitals.
  CDeviceKeyButtonUI* k5 = p.Add("KEY_5", "light_7");
  CDeviceKeyButtonUI* k300 = p.Add("key_300", "light_300");
  CDeviceKeyButtonUI* other = p.Add("button_3", "LIGHT_4");
  p.page.InitPage();
  EXPECT_EQ(p.page.KeyButton(5), k5);
  EXPECT_EQ(p.page.LightButton(7), k5);
  // Beyond the counts, and a light prefix in other letter case, bind nothing.
  EXPECT_EQ(p.page.BoundKeyButtons(), 1);
  EXPECT_EQ(p.page.BoundLightButtons(), 1);
  EXPECT_EQ(p.page.LightButton(4), nullptr);
  EXPECT_EQ(p.page.KeyButton(300), nullptr);
  (void)k300;
  (void)other;
  // A bound light button starts white at full level.
  EXPECT_EQ(k5->LightColour(), 0xFFFFFFu);
  EXPECT_EQ(k5->LightLevel(), 255);
  EXPECT_TRUE(k5->IsLightShown());
}

TEST(DevicePage, WithoutABaseNameNothingIsBound) {
  PanelPage p(170, 170);
  // The counts set by the constructor read back as 0 once InitPage has run with an empty base
  // name.
  p.page.Model().SetNames("", "", "", "keyboard");
  p.Add("key_1", "light_1");
  p.page.InitPage();
  EXPECT_EQ(p.page.Model().KeyCount(), 0);
  EXPECT_EQ(p.page.Model().LightCount(), 0);
  EXPECT_EQ(p.page.KeyButton(1), nullptr);
}

TEST(DevicePage, LightButtonsShowTheLedState) {
  PanelPage p(4, 4);
  CDeviceKeyButtonUI* b = p.Add("key_2", "light_2");
  p.page.InitPage();
  p.page.show();
  // LED 2 gets red 0x12, green 0x34, blue 0x56 at level 200; after ShowLedState the button holds
  // them packed as 0x123456.
  p.page.Model().SetLedState(2, {0x12, 0x34, 0x56}, 200);
  p.page.ShowLedState();
  EXPECT_EQ(b->LightColour(), 0x123456u);
  EXPECT_EQ(b->LightLevel(), 200);
}

TEST(DevicePage, FunctionTypesSelectTheirPages) {
  std::unique_ptr<CKestrovaDeviceModel> model = MakeDeviceModel(kKindKeyboardCable);
  CKestrovaKeyboardDevice page;
  ASSERT_TRUE(page.Bind(*model));
  auto* functions = new QStackedWidget(&page);
  functions->setObjectName(QStringLiteral("device_function_switch"));
  auto* keyFunctions = new QStackedWidget(functions);
  keyFunctions->setObjectName(QStringLiteral("device_key_function_switch"));
  for (int i = 0; i < 4; ++i) functions->addWidget(new QWidget);
  for (int i = 0; i < 3; ++i) keyFunctions->addWidget(new QWidget);
  struct Case {
    int type, function, keyFunction;
  };
  // Type 4 on a keyboard is its settings page; a type that names no key function page leaves
  // that one as it was.
  const Case cases[] = {{2, 0, 1}, {3, 1, 1}, {5, 2, 1}, {4, 3, 1}, {7, 0, 2}, {1, 0, 0}};
  // The cases run in order on one page, so each starts from the stacks as the last case left them.
  for (const Case& c : cases) {
    page.SelectFunctionPage(c.type);
    EXPECT_EQ(functions->currentIndex(), c.function) << "type " << c.type;
    EXPECT_EQ(keyFunctions->currentIndex(), c.keyFunction) << "type " << c.type;
    EXPECT_EQ(page.Model().GetFunctionPage(), c.type);
  }
}

TEST(DevicePage, TheSkinTagsBuildThePageClasses) {
  CSkinLoader loader;
  const std::pair<const char*, const char*> files[] = {
      {"XML/DeviceXml/keyboarddevice.ui", "kalven::CKestrovaKeyboardDevice"},
      {"XML/DeviceXml/mousedevice.ui", "kalven::CKestrovaMouseDevice"},
      {"XML/DeviceXml/mousepaddevice.ui", "kalven::CKestrovaMousePadDevice"},
      {"XML/DeviceXml/do6533device.ui", "kalven::CKestrovaDO6533Device"},
  };
  for (const auto& [file, cls] : files) {
    std::unique_ptr<QWidget> w(loader.Load(QString::fromLatin1(file)));
    ASSERT_NE(w, nullptr) << file;
    // Qt reports the class name with its kalven namespace.
    EXPECT_STREQ(w->metaObject()->className(), cls);
  }
}

}  // namespace
}  // namespace kalven
