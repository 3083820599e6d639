// The option tabs of each device page's profile panel switch the page's function pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QStackedWidget>

#include <string>
#include <vector>

#include "devices/device_factory.h"
#include "devices/ui/usb_device_page.h"
#include "mouse/ui/mouse_routes.h"
#include "shell/notify.h"
#include "shell/notify_routes.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

struct TabCase {
  const char* tab;
  const char* page;  // the page shown on the function switch, or on the key function switch
};

struct PageCase {
  const char* layout;
  std::vector<TabCase> tabs;  // the tabs the product shows
};

// The page a user sees: the function switch's page, or within its key functions page the
// key function switch's page.
std::string ShownPage(QWidget* page) {
  auto* functions = page->findChild<QStackedWidget*>(QStringLiteral("device_function_switch"));
  auto* keyFunctions = page->findChild<QStackedWidget*>(QStringLiteral("device_key_function_switch"));
  if (!functions || !functions->currentWidget()) return "(no function switch)";
  QWidget* shown = functions->currentWidget();
  if (keyFunctions && shown->isAncestorOf(keyFunctions)) shown = keyFunctions->currentWidget();
  return shown ? shown->objectName().toStdString() : std::string();
}

TEST(PageTabs, EachTabShowsItsOwnFunctionPageOnEveryDevicePage) {
  const PageCase pages[] = {
      {"XML/DeviceXml/keyboarddevice.ui",
       {{"key_Op_tab", "kb_keyset_page"},
        {"macro_Op_tab", "fn_macro"},
        {"system_Op_tab", "kb_system_page"},
        {"deng_Op_tab", "fn_light"},
        {"key_Op_tab", "kb_keyset_page"}}},
      {"XML/DeviceXml/mousedevice.ui",
       {{"key_Op_tab", "ms_keyset_page"},
        {"cursor_Op_tab", "ms_cursor_page"},
        {"macro_Op_tab", "fn_macro"},
        {"deng_Op_tab", "fn_light"},
        {"system_Op_tab", "ms_performance_page"}}},
      {"XML/DeviceXml/mousepaddevice.ui", {{"deng_Op_tab", "fn_light"}}},
      {"XML/DeviceXml/do6533device.ui",
       {{"Virtual7.1_Op_tab", "fn_virtual"},
        {"magic_Op_tab", "hd_magic_page"},
        {"deng_Op_tab", "fn_light"},
        {"6533_voice_Op_tab", "hd_voice_page"}}},
  };
  for (const PageCase& pc : pages) {
    SCOPED_TRACE(pc.layout);
    const std::string layout = pc.layout;
    const uint16_t kind = layout.find("keyboard") != std::string::npos ? kKindKeyboardCable
                          : layout.find("mousepad") != std::string::npos ? kKindMousePad
                          : layout.find("mouse") != std::string::npos    ? kKindMouseCable
                                                                         : kKindHeadset;
    // Made before the window: the page lets go of it when the window goes.
    std::unique_ptr<CKestrovaDeviceModel> model = MakeDeviceModel(kind);
    QWidget window;
    AttachNotifications(&window, [](const TNotifyUI&) {});
    CSkinLoader loader;
    auto* page = qobject_cast<CKestrovaUSBDevice*>(loader.Load(QString::fromLatin1(pc.layout), &window));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->Bind(*model));
    page->InitPage();
    ConnectControls(page);
    // The mouse pad has one tab; it must move the page off another one.
    auto* functions = page->findChild<QStackedWidget*>(QStringLiteral("device_function_switch"));
    ASSERT_NE(functions, nullptr);
    functions->setCurrentIndex(functions->count() - 1);
    for (const TabCase& tc : pc.tabs) {
      auto* tab = page->findChild<QAbstractButton*>(QString::fromLatin1(tc.tab));
      ASSERT_NE(tab, nullptr) << tc.tab;
      tab->click();
      EXPECT_TRUE(tab->isChecked()) << tc.tab;
      EXPECT_EQ(ShownPage(page), tc.page) << tc.tab;
    }
  }
}

// Two pages of the same product in one window: a tab of one switches only its own page.
TEST(PageTabs, ATabSwitchesOnlyItsOwnPage) {
  std::unique_ptr<CKestrovaDeviceModel> models[] = {MakeDeviceModel(kKindMouseCable), MakeDeviceModel(kKindMouseCable)};
  QWidget window;
  AttachNotifications(&window, [](const TNotifyUI&) {});
  CSkinLoader loader;
  auto* first = qobject_cast<CKestrovaUSBDevice*>(loader.Load(QStringLiteral("XML/DeviceXml/mousedevice.ui"), &window));
  auto* second = qobject_cast<CKestrovaUSBDevice*>(loader.Load(QStringLiteral("XML/DeviceXml/mousedevice.ui"), &window));
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->Bind(*models[0]) && second->Bind(*models[1]));
  for (CKestrovaUSBDevice* p : {first, second}) {
    p->InitPage();
    ConnectControls(p);
  }
  second->findChild<QAbstractButton*>(QStringLiteral("macro_Op_tab"))->click();
  first->findChild<QAbstractButton*>(QStringLiteral("cursor_Op_tab"))->click();
  EXPECT_EQ(ShownPage(first), "ms_cursor_page");
  EXPECT_EQ(ShownPage(second), "fn_macro");
  EXPECT_TRUE(second->findChild<QAbstractButton*>(QStringLiteral("macro_Op_tab"))->isChecked());
}

// The recoil editor has no tab of its own in the panel: the performance page's button opens it,
// no tab stays marked, and any tab, the performance tab too, leads back.
TEST(PageTabs, TheMousePerformancePageOpensTheRecoilEditorAndEveryTabLeadsBack) {
  std::unique_ptr<CKestrovaDeviceModel> model = MakeDeviceModel(kKindMouseCable);
  QWidget window;
  CNotifyRoutes routes;
  RegisterMouseRoutes(routes);
  AttachNotifications(&window, [&routes](const TNotifyUI& msg) {
    const auto kind = msg.sType == QStringLiteral("click") ? CNotifyRoutes::Kind::Click : CNotifyRoutes::Kind::Other;
    if (routes.Find(kind, msg.SenderName())) routes.Dispatch(kind, msg);
  });
  CSkinLoader loader;
  auto* page = qobject_cast<CKestrovaUSBDevice*>(loader.Load(QStringLiteral("XML/DeviceXml/mousedevice.ui"), &window));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->Bind(*model));
  page->InitPage();
  ConnectControls(page);
  window.show();
  const char* tabs[] = {"cursor_Op_tab", "key_Op_tab", "macro_Op_tab", "deng_Op_tab", "system_Op_tab"};
  auto* open = page->findChild<QAbstractButton*>(QStringLiteral("recoil_open_btn"));
  ASSERT_NE(open, nullptr);
  for (const char* back : {"system_Op_tab", "cursor_Op_tab", "key_Op_tab", "deng_Op_tab"}) {
    SCOPED_TRACE(back);
    page->findChild<QAbstractButton*>(QStringLiteral("system_Op_tab"))->click();
    ASSERT_TRUE(open->isVisible()) << "the button is on the performance page";
    open->click();
    EXPECT_EQ(ShownPage(page), "ms_shoot_page");
    for (const char* tab : tabs) EXPECT_FALSE(page->findChild<QAbstractButton*>(QString::fromLatin1(tab))->isChecked()) << tab;
    auto* tab = page->findChild<QAbstractButton*>(QString::fromLatin1(back));
    tab->click();
    EXPECT_TRUE(tab->isChecked());
    EXPECT_NE(ShownPage(page), "ms_shoot_page");
  }
}

}  // namespace
}  // namespace kalven
