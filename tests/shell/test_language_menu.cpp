// Language files, run-time language switching, menus and the tray icon.
#include <gtest/gtest.h>

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <set>

#include "shell/language.h"
#include "shell/skin_loader.h"
#include "shell/skin_menu.h"

using namespace kalven;

namespace {
// Loads the file into a fresh CLanguage rather than the shared instance, so reading ids never
// changes the running language. A failed load is recorded as a test failure, but the function
// still returns whatever Ids() gives, which callers then check for emptiness or compare.
std::set<QString> IdsOf(const QString& languageFile) {
  CLanguage lang;
  EXPECT_TRUE(lang.LoadLanguage(languageFile));
  const QStringList ids = lang.Ids();
  return std::set<QString>(ids.begin(), ids.end());
}

// Puts English back when the test scope ends, including an early return from a failed ASSERT.
// Without it, later tests that expect English texts such as "OK" would run with whichever file the
// switching test loaded last.
struct RestoreEnglish {
  ~RestoreEnglish() { CLanguage::Instance().LoadLanguage(QStringLiteral("lang/lan_en.xml")); }
};
}  // namespace

TEST(Language, ConfigListsEnglishAndChineseWithTheirFiles) {
  // The shipped config must list exactly two languages, English first. Each entry's file must load
  // and give at least one id. A config path that does not exist yields an empty list rather than
  // an error.
  const auto entries = ReadLanguageConfig(std::string(KALVEN_TEST_APP_DIR) + "/DefaultData/Language.config");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, QStringLiteral("English"));
  EXPECT_EQ(entries[1].text, QStringLiteral("简体中文"));
  for (const auto& e : entries) EXPECT_FALSE(IdsOf(e.file).empty()) << e.file.toStdString();
  EXPECT_TRUE(ReadLanguageConfig("/nonexistent/Language.config").empty());
}

TEST(Language, BrokenConfigGivesNoLanguages) {
  QTemporaryDir dir;
  QFile f(dir.filePath(QStringLiteral("Language.config")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The JSON is cut off in the middle of an object, so it is invalid; reading it must give an
  // empty list, not a partly filled one.
  f.write("{ \"Language\": [ { \"Language_ID\": ");
  f.close();
  EXPECT_TRUE(ReadLanguageConfig(f.fileName().toStdString()).empty());
  // Nesting past the JSON reader's depth limit makes it throw: that must not end the program.
  const std::string deep = "{\"Language\":" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_TRUE(ParseLanguageConfig(deep).empty());
}

TEST(Language, BothLanguagesCoverEveryIdTheSkinUses) {
  const std::set<QString> en = IdsOf(QStringLiteral("lang/lan_en.xml"));
  const std::set<QString> cn = IdsOf(QStringLiteral("lang/lan_cn.xml"));
  // Both files must define exactly the same set of ids. A text added to one language but not the
  // other fails here.
  EXPECT_EQ(en, cn);
  // Ids the code shows besides those in the layout files.
  for (const char* id : {"LessUpdateText", "UpdateFailText", "kb_device_name_text", "unknow_device_name_text",
                         "Phone_type_no_device", "message_text_22", "message_text_16", "software_rev_text",
                         "light_set_anticlockwise_text", "light_control_off_text", "exit_menu_text"}) {
    // These ids are set from code rather than named in layout files, so the scan below would not
    // find them. Each must exist in English, and through the equality check above also in Chinese.
    EXPECT_TRUE(en.count(QString::fromLatin1(id))) << id;
  }
  // idRe takes the single id from a textid, tooltipid or titleid dynamic property in Designer's
  // form, e.g. name="textid" stdset="0"><string>confirm_text<. itemsRe takes an itemids value and
  // splits it on ';', so "a;b" checks both a and b.
  static const QRegularExpression idRe(QStringLiteral("name=\"(?:textid|tooltipid|titleid)\" stdset=\"0\"><string>([^<]+)<"));
  static const QRegularExpression itemsRe(QStringLiteral("name=\"itemids\" stdset=\"0\"><string>([^<]+)<"));
  QDirIterator it(SkinFolder(), {QStringLiteral("*.ui"), QStringLiteral("*.xml")}, QDir::Files,
                  QDirIterator::Subdirectories);
  int checked = 0;
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QStringList ids;
    for (auto m = idRe.globalMatch(text); m.hasNext();) ids << m.next().captured(1);
    for (auto m = itemsRe.globalMatch(text); m.hasNext();) ids << m.next().captured(1).split(QLatin1Char(';'));
    // This catches textid written as an XML attribute, textid="...", as opposed to the property
    // form matched above.
    static const QRegularExpression menuRe(QStringLiteral("textid=\"([^\"]+)\""));
    for (auto m = menuRe.globalMatch(text); m.hasNext();) ids << m.next().captured(1);
    for (const QString& id : ids) {
      ++checked;
      EXPECT_TRUE(en.count(id)) << id.toStdString() << " in " << f.fileName().toStdString();
    }
  }
  // The count stops the test from passing with nothing checked. That would happen if SkinFolder()
  // pointed at an empty folder or the patterns stopped matching the file format.
  EXPECT_GT(checked, 200);
}

TEST(Language, FactoryDataNamesOnlyIdsBothLanguagesHave) {
  const std::set<QString> en = IdsOf(QStringLiteral("lang/lan_en.xml"));
  const std::set<QString> cn = IdsOf(QStringLiteral("lang/lan_cn.xml"));
  // Mode, area and correction names in the factory data are language ids.
  static const QRegularExpression idRe(QStringLiteral("\"((?:light_mode|light_area)_[a-z_]+|correct_[a-z]+_text)\""));
  QDirIterator it(QString::fromUtf8(KALVEN_TEST_APP_DIR) + QStringLiteral("/DefaultData"), QDir::Files);
  int checked = 0;
  while (it.hasNext()) {
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    for (auto m = idRe.globalMatch(text); m.hasNext();) {
      const QString id = m.next().captured(1);
      ++checked;
      EXPECT_TRUE(en.count(id) && cn.count(id)) << id.toStdString() << " in " << f.fileName().toStdString();
    }
  }
  // Same guard against a scan that matches nothing, here at more than 40 ids.
  EXPECT_GT(checked, 40);
}

TEST(Language, SwitchingReResolvesEveryOpenWindow) {
  RestoreEnglish restore;
  CSkinLoader loader;
  std::unique_ptr<QWidget> msg(loader.Load(QStringLiteral("XML/msgwnd.ui")));
  ASSERT_TRUE(msg);
  // show() with WA_DontShowOnScreen makes the message window a shown window without drawing
  // anything on the display.
  msg->setAttribute(Qt::WA_DontShowOnScreen);
  msg->show();
  auto* ok = FindControlAs<QPushButton>(msg.get(), QStringLiteral("confirm_btn"));
  ASSERT_TRUE(ok);
  // Texts are resolved once in English. After the switch only ReloadText is called, so the Chinese
  // text on the same button shows that an already open window was re-resolved.
  CLanguage::Instance().ApplyTexts(msg.get());
  EXPECT_EQ(ok->text(), QStringLiteral("OK"));
  ASSERT_TRUE(CLanguage::Instance().LoadLanguage(QStringLiteral("lang/lan_cn.xml")));
  CLanguage::Instance().ReloadText();
  EXPECT_EQ(ok->text(), QStringLiteral("确定"));
  // A text set by id later follows the language too.
  auto* title = FindControlAs<QLabel>(msg.get(), QStringLiteral("MessageTitle"));
  // SetTextId shows the id's text in the current language at once, here Chinese. The later switch
  // back to English then shows that the id is kept for later reloads.
  SetTextId(title, QStringLiteral("message_text_22"));
  EXPECT_EQ(title->text(), QStringLiteral("确定将此设备恢复出厂设置吗？"));
  ASSERT_TRUE(CLanguage::Instance().LoadLanguage(QStringLiteral("lang/lan_en.xml")));
  CLanguage::Instance().ReloadText();
  EXPECT_EQ(title->text(), QStringLiteral("Restore this device to its factory settings?"));
  // A language file that cannot be loaded keeps the current texts.
  EXPECT_FALSE(CLanguage::Instance().LoadLanguage(QStringLiteral("lang/none.xml")));
  EXPECT_EQ(CLanguage::Instance().Text(QStringLiteral("confirm_text")), QStringLiteral("OK"));
  EXPECT_EQ(CLanguage::Instance().Text(QStringLiteral("no_such_id")), QStringLiteral("no_such_id"));
}

TEST(Menu, TrayMenuItemsHandTheirRecordToTheReceiver) {
  QWidget owner;
  std::vector<MenuItemRecord> chosen;
  std::unique_ptr<QMenu> menu(BuildSkinMenu(QStringLiteral("menu.xml"), &owner,
                                            [&chosen](const MenuItemRecord& r) { chosen.push_back(r); }));
  ASSERT_TRUE(menu);
  QStringList names;
  for (QAction* a : menu->actions()) {
    if (!a->isSeparator()) names << a->objectName();
  }
  // Only non-separator actions are compared, by object name and in order.
  EXPECT_EQ(names, (QStringList{"setwnd_menu", "about_menu", "exit"}));
  // Triggering the last action calls the receiver exactly once with that item's record. The record
  // carries its object name and its English text, since English is loaded here.
  menu->actions().last()->trigger();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].name, QStringLiteral("exit"));
  EXPECT_EQ(chosen[0].text, QStringLiteral("Exit"));

  // A null receiver is accepted. The macro menu has five top-level actions, and the first carries
  // a submenu whose third action is left_click. A menu file that does not exist gives a null menu.
  std::unique_ptr<QMenu> macro(BuildSkinMenu(QStringLiteral("macro_menu.xml"), &owner, nullptr));
  ASSERT_TRUE(macro);
  ASSERT_EQ(macro->actions().size(), 5);
  EXPECT_EQ(macro->actions()[0]->menu()->actions()[2]->objectName(), QStringLiteral("left_click"));
  EXPECT_EQ(BuildSkinMenu(QStringLiteral("no_menu.xml"), &owner, nullptr), nullptr);
}

TEST(Menu, AnchorAlignment) {
  const QSize size(100, 50);
  // MenuPosition moves the anchor by the menu size as the flags say. Left|top keeps (200,300) as
  // the top-left corner. Right subtracts the width, 200-100=100. Bottom subtracts the height,
  // 300-50=250.
  EXPECT_EQ(MenuPosition({200, 300}, kMenuAlignLeft | kMenuAlignTop, size), QPoint(200, 300));
  EXPECT_EQ(MenuPosition({200, 300}, kMenuAlignRight | kMenuAlignBottom, size), QPoint(100, 250));
  EXPECT_EQ(MenuPosition({200, 300}, kMenuAlignLeft | kMenuAlignBottom, size), QPoint(200, 250));
  // Opened with right and bottom alignment, the menu ends at the anchor point.
  QWidget owner;
  std::unique_ptr<QMenu> menu(BuildSkinMenu(QStringLiteral("menu.xml"), &owner, nullptr));
  ASSERT_TRUE(menu);
  PopupSkinMenu(menu.get(), QPoint(600, 500), kMenuAlignRight | kMenuAlignBottom);
  EXPECT_TRUE(menu->isVisible());
  // The same rule with the real menu size: the top-left corner plus the size hint must land
  // exactly on the anchor (600,500).
  EXPECT_EQ(menu->pos() + QPoint(menu->sizeHint().width(), menu->sizeHint().height()), QPoint(600, 500));
  menu->hide();
}

TEST(Tray, IconWithoutATrayIsHarmless) {
  CTrayIcon tray;
  int events = 0;
  tray.Create(QStringLiteral("common/app_icon.svg"), QStringLiteral("KALVEN Engine"), [&events](int) { ++events; });
  // The icon counts as visible exactly when the platform reports a system tray. Remove always
  // leaves it hidden, and creating and removing it fires no event at the callback.
  EXPECT_EQ(tray.IsVisible(), CTrayIcon::IsTrayAvailable());
  tray.Remove();
  EXPECT_FALSE(tray.IsVisible());
  EXPECT_EQ(events, 0);
}

// Off X the tray host can only come through the bus's watcher, whose comings and goings are
// heard: nothing is looked at on a timer, shown or hidden in the tray. A probe standing for a
// desktop that cannot be heard is looked at on a timer until it is taken away.
TEST(Tray, NoTimedLookWhereTheHostsComingsAndGoingsAreHeard) {
  // The expectations only hold off X11, so the test stops at once on the "xcb" platform.
  ASSERT_NE(QGuiApplication::platformName(), QStringLiteral("xcb"));
  CTrayIcon tray;
  tray.Create(QStringLiteral("common/app_icon.svg"), QStringLiteral("KALVEN Engine"), nullptr);
  EXPECT_FALSE(tray.LooksOnTimer());
  tray.SetWatchClosely(true);
  EXPECT_FALSE(tray.LooksOnTimer());
  bool host = false;
  // SetHostProbe is static, so the probe applies to every CTrayIcon; once one is set, the icon
  // looks on a timer. RecheckHost asks the probe at once, so the change of host to true is seen
  // without waiting.
  CTrayIcon::SetHostProbe([&host] { return host; });
  EXPECT_TRUE(tray.LooksOnTimer());
  host = true;
  tray.RecheckHost();
  EXPECT_TRUE(tray.HostPresent());
  // Clearing the probe with an empty function stops the timed look. It also drops the lambda that
  // captures the local host flag before that flag goes out of scope.
  CTrayIcon::SetHostProbe({});
  EXPECT_FALSE(tray.LooksOnTimer());
  tray.SetWatchClosely(false);
  EXPECT_FALSE(tray.LooksOnTimer());
}
