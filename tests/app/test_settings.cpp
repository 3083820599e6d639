// The settings window, the language choice, the skin picker and the about window, opened
// from the main window as a user does, with the virtual devices and a local update server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QSettings>
#include <QStackedWidget>
#include <QThread>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "app/settings_feature.h"
#include "devices/device_table.h"
#include "devices/ui/usb_device_page.h"
#include "platform/folders.h"
#include "shell/controls/device_controls.h"
#include "shell/controls/list_items.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/dialogs/skin_frame.h"
#include "shell/language.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/update/local_update_server.h"
#include "tests/support/event_wait.h"
#include "update/ui/set_wnd.h"

namespace kalven {

// Takes the pages the desktop would open in a browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Every address handed to Open, in arrival order; its size tells how many pages the desktop was
  // asked to open.
  QList<QUrl> urls;
 public Q_SLOTS:
  // QDesktopServices calls this slot by the name given to setUrlHandler, so the name Open must
  // stay as registered; it only records the address and opens nothing.
  void Open(const QUrl& url) { urls << url; }
};

namespace {

using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;
namespace fs = std::filesystem;

// Built from KALVEN_SOURCE_DIR, so it points into the source tree wherever the test binary runs;
// LocalUpdateServer gets it together with the answers config.
const fs::path kScript = fs::path(KALVEN_SOURCE_DIR) / "tests" / "update" / "update_test_server.py";

// Pumps events until cond holds or the timeout passes, 15 seconds unless given, and returns
// RunEventsUntil's result so callers can assert on it.
bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 15000) { return RunEventsUntil(cond, timeoutMs); }

// Runs `drive` once the modal window `open` shows is up; `open` returns when drive closed it.
void WhileModal(const std::function<void()>& open, const std::function<void()>& drive) {
  // Read after open returns: if open never spins an event loop the timer cannot fire, drive never
  // runs, and the check below fails.
  bool ran = false;
  // A timer event, not a posted one: answers posted while drive waits must still arrive.
  QTimer::singleShot(10, [&] {
    // Set before drive, so an ASSERT that returns early from drive still counts as having run.
    ran = true;
    drive();
  });
  // Blocks in the modal loop; the timer fires inside that loop, and drive must close the window or
  // open never returns.
  open();
  EXPECT_TRUE(ran);
}

// Looks a text id up in the language currently applied, so expectations follow whichever language
// a test has switched to.
QString Lang(const char* id) { return CLanguage::Instance().Text(QString::fromLatin1(id)); }

// Whether the label named `name` shows its whole text: on its lines when it wraps, else on one.
::testing::AssertionResult ShownWhole(QWidget* root, const char* name) {
  // A null root, a missing control or a control that is not a QLabel all end in a failure that
  // names the label.
  auto* label = qobject_cast<QLabel*>(root ? FindControlByName(root, QString::fromLatin1(name)) : nullptr);
  if (!label) return ::testing::AssertionFailure() << "no label " << name;
  // contentsRect leaves out margins and frame, so an unwrapped label is measured against the width
  // its text really gets.
  const QRect room = label->contentsRect();
  // A wrapped label needs the height it reports for its present width, an unwrapped one the pixel
  // advance of its text. Example: an unwrapped label with 300 px of room and a text advancing 320
  // px fails with 320 px needed.
  const int needed = label->wordWrap() ? label->heightForWidth(label->width())
                                       : label->fontMetrics().horizontalAdvance(label->text());
  // The message prints the needed size and the given box, so a cut text can be told from a box
  // that is too small.
  if (label->wordWrap() ? needed > label->height() : needed > room.width())
    return ::testing::AssertionFailure() << name << " cuts \"" << label->text().toStdString() << "\" (" << needed
                                         << " px needed, " << room.width() << "x" << room.height() << " given)";
  return ::testing::AssertionSuccess();
}

// Returns the shown text of a named label or button below root; any other kind of control, a
// missing one or a null root gives an empty string, which then fails the caller's comparison.
QString TextOf(QWidget* root, const char* name) {
  auto* w = root ? FindControlByName(root, QString::fromLatin1(name)) : nullptr;
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return {};
}

// Each test gets a fresh main window on a virtual HID root, with its own data, config and cache
// folders, so settings one test writes do not reach the next.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test before any variable points at a HID root that failed to set up.
    ASSERT_TRUE(root_.Valid());
    // All the XDG folders below are placed under this per-test home, which TearDown deletes.
    home_ = testing::MakeTempFolder("settings");
    ::setenv("KALVEN_HID_ROOT", root_.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("KALVEN_UPDATE_SERVER", "", 1);
    // Filled by LoadDeviceTable on failure and printed with the assertion.
    std::string error;
    // Plug needs this table to build each virtual product.
    ASSERT_TRUE(LoadDeviceTable(DeviceTablePath(), table_, &error)) << error;
    // Made after the environment is set, so the window reads this test's folders, HID root and the
    // empty update server.
    wnd_ = std::make_unique<CMainWnd>(nullptr);
    ASSERT_TRUE(wnd_->Create());
    // Tests start only once the window has been activated at least once.
    ASSERT_TRUE(WaitFor([&] { return wnd_->ActivationCount() >= 1; }));
  }
  void TearDown() override {
    // Clears any hook a test set, so no canned dialog answer reaches the next test.
    SetFileDialogHook({});
    // Returns to the first language entry, whose texts later tests expect; done while the window
    // still exists.
    CLanguageSwitch::Instance().ApplyLanguage(0);
    if (wnd_) {
      // EXPECT rather than ASSERT, so the rest of the cleanup still runs when shutdown fails.
      EXPECT_TRUE(wnd_->Shutdown());
    }
    // The window goes before the virtual devices, so its pages are gone while the devices still
    // exist.
    wnd_.reset();
    devices_.clear();
    // KALVEN_UPDATE_SERVER is among these because one test points it at its local server.
    for (const char* v : {"KALVEN_HID_ROOT", "KALVEN_UPDATE_SERVER", "XDG_CACHE_HOME"}) ::unsetenv(v);
    fs::remove_all(home_);
  }

  // Creates a virtual product in root_, keeps it in devices_ so it stays present until TearDown,
  // and plugs it by cable.
  VirtualDevice& Plug(ProductKind kind) {
    std::string error;
    auto d = VirtualDevice::Create(root_, kind, table_, &error);
    EXPECT_TRUE(d) << error;
    devices_.push_back(std::move(d));
    EXPECT_TRUE(devices_.back()->Plug(LinkKind::Cable));
    return *devices_.back();
  }
  // True once any page of the window whose model has this kind holds an open channel; used to wait
  // until plugged products are taken up by the window.
  bool ChannelOpen(uint16_t kind) {
    for (CKestrovaUSBDevice* p : wnd_->Pages())
      if (p->Model().Identity().kind == kind && p->Model().Channel().IsOpen()) return true;
    return false;
  }
  // Delivers the skin's click notification to a named control, the way the notify routes receive a
  // user's click.
  void Click(QWidget* window, const char* name) {
    QWidget* w = FindControlByName(window, QString::fromLatin1(name));
    ASSERT_NE(w, nullptr) << name;
    SendNotify(w, QStringLiteral("click"));
  }
  // Where the settings window keeps its files, such as updatetime.config.
  fs::path DataFile(const char* name) const { return UserDataRoot() / name; }

  // Exported as KALVEN_HID_ROOT; products plugged through Plug appear in it.
  sim::VirtualHidRoot root_;
  fs::path home_;
  // Loaded in SetUp; VirtualDevice::Create takes it to build each product.
  std::vector<DeviceSlot> table_;
  std::unique_ptr<CMainWnd> wnd_;
  // Owns the plugged products; cleared in TearDown after the window is gone.
  std::vector<std::unique_ptr<VirtualDevice>> devices_;
};

// The local server answers so that only the keyboard has a newer version; the update is then
// started in the window and carried to its end by relayed upgrader status.
TEST_F(SettingsTest, TheUpdateListShowsConnectedProductsAndFollowsTheUpdateToTheEnd) {
  Plug(ProductKind::Keyboard);
  Plug(ProductKind::Mouse);
  // Both channels must be open before targets are collected, since their current versions are read
  // next.
  ASSERT_TRUE(WaitFor([&] { return ChannelOpen(kKindKeyboardCable) && ChannelOpen(kKindMouseCable); }));
  // The indexes below follow this order: answers are set for targets 0, 1 and 3, and none for 2.
  const std::vector<UpdateTarget> targets = CollectUpdateTargets(*wnd_);
  Json::Value config;
  // Answers are stored under the key BuildUpdateQueryKey gives for a target, so the config lines
  // up with the queries the window sends.
  config["answers"][BuildUpdateQueryKey(targets[0])]["json"]["name"] = "m";
  ASSERT_NE(targets[0].currentVersion, 0);
  ASSERT_NE(targets[1].currentVersion, 0);
  char newer[8];
  // Four lowercase hex digits of the keyboard's version plus one, for example 0x0102 gives "0103";
  // eight bytes hold them and the terminator.
  std::snprintf(newer, sizeof newer, "%04x", static_cast<unsigned>(targets[1].currentVersion + 1));
  // What the keyboard's OldRev shows before the update.
  const QString current = QString::fromStdString(CurrentVersionText(targets[1]));
  // What updateRev shows, and what OldRev shows once the update is done.
  const QString offered = QStringLiteral("V") + QString::fromLatin1(newer);
  // The first character of the current version text is dropped, so the mouse is answered with its
  // own version and counts as up to date.
  config["answers"][BuildUpdateQueryKey(targets[0])]["json"]["version"] = CurrentVersionText(targets[0]).substr(1);
  config["answers"][BuildUpdateQueryKey(targets[1])]["json"]["name"] = "k";
  config["answers"][BuildUpdateQueryKey(targets[1])]["json"]["version"] = newer;
  config["answers"][BuildUpdateQueryKey(targets[3])]["json"]["name"] = "ap";
  config["answers"][BuildUpdateQueryKey(targets[3])]["json"]["version"] = "100";
  config["answers"][BuildUpdateQueryKey(targets[3])]["json"]["version_name"] = "V1.0.0";
  // Exported only after Running is checked, so the window never queries a server that did not
  // start.
  testing::LocalUpdateServer server(kScript, config);
  ASSERT_TRUE(server.Running());
  ::setenv("KALVEN_UPDATE_SERVER", server.Url().c_str(), 1);
  // The check file is absent here and present once the window is open, which shows that opening it
  // writes the file.
  ASSERT_FALSE(fs::exists(DataFile("updatetime.config")));
  // Compared after the window closes: the count must come back to this, so nothing the settings
  // window queued is left behind.
  const int pendingBefore = wnd_->PendingRoutes();

  // The click on setbtn opens the settings window modally; the second lambda runs inside its loop.
  WhileModal([&] { SendNotify(wnd_->FindControl(QStringLiteral("setbtn")), QStringLiteral("click")); }, [&] {
    CSetWnd* s = OpenSettings(*wnd_);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isVisible());
    // Opened from "setbtn": 30 pixels in from the main window's right edge, 60 below its top.
    const QRect g = wnd_->frameGeometry();
    EXPECT_EQ(s->x() + s->width(), g.x() + g.width() - 30);
    EXPECT_EQ(s->y(), g.y() + 60);
    EXPECT_TRUE(fs::exists(DataFile("updatetime.config")));
    // Items are read only after every answer has come back.
    ASSERT_TRUE(WaitFor([&] { return s->CheckDone(); }));
    // The mouse pad is not connected: it is not listed and not asked about.
    ASSERT_EQ(s->Items().size(), 3u);
    CUpdateInfoListItemUI* mouse = s->Items()[0];
    CUpdateInfoListItemUI* keyboard = s->Items()[1];
    CUpdateInfoListItemUI* program = s->Items()[2];
    EXPECT_EQ(TextOf(mouse, "check_name_select"), QStringLiteral("KALVEN Mouse"));
    EXPECT_EQ(TextOf(keyboard, "check_name_select"), QStringLiteral("KALVEN Keyboard"));
    EXPECT_EQ(TextOf(program, "check_name_select"), QStringLiteral("KALVEN Engine"));
    // Up-to-date items start unticked and the item with an offer ticked.
    EXPECT_EQ(mouse->GetState(), kUpdateUpToDate);
    EXPECT_FALSE(mouse->GetTick());
    EXPECT_EQ(keyboard->GetState(), kUpdateNeeded);
    EXPECT_TRUE(keyboard->GetTick());
    EXPECT_EQ(TextOf(keyboard, "OldRev"), current);
    EXPECT_EQ(TextOf(keyboard, "updateRev"), offered);
    EXPECT_EQ(program->GetState(), kUpdateUpToDate);
    EXPECT_EQ(s->OverallStatus(), kUpdateStatusAvailable);
    // No query carries MOUSEPAD in its app_key, and there are exactly three, one for each listed
    // item.
    for (const Json::Value& r : server.Requests())
      EXPECT_EQ(r["app_key"].asString().find("MOUSEPAD"), std::string::npos);
    EXPECT_EQ(server.Requests().size(), 3u);

    QWidget* update = s->FindControl(QStringLiteral("update_fw_and_ap"));
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->isVisible());
    // Unticking the only offered item hides the update button; ticking shows it again.
    auto* tick = qobject_cast<QAbstractButton*>(FindControlByName(keyboard, QStringLiteral("check_name_select")));
    ASSERT_NE(tick, nullptr);
    tick->click();
    EXPECT_FALSE(update->isVisible());
    tick->click();
    EXPECT_TRUE(update->isVisible());

    // update_fw_and_ap moves this stack to page 1; update_OK_btn moves it back to page 0 and
    // starts the update.
    auto* tab = s->FindControl<QStackedWidget>(QStringLiteral("get_update_tab_layout"));
    ASSERT_NE(tab, nullptr);
    Click(s, "update_fw_and_ap");
    EXPECT_EQ(tab->currentIndex(), 1);
    Click(s, "update_OK_btn");
    EXPECT_EQ(tab->currentIndex(), 0);
    EXPECT_EQ(keyboard->GetState(), kUpdateDownloadWaiting);
    EXPECT_EQ(s->OverallStatus(), kUpdateStatusUpdating);
    // Nothing downloads until an outside upgrader takes the item: the status says so.
    EXPECT_EQ(TextOf(s, "Update_Status_text"), Lang("UpdateWaitingUpgraderText"));
    EXPECT_TRUE(ShownWhole(s, "Update_Status_text"));
    // Waiting for an upgrader does not hold the window.
    EXPECT_TRUE(s->CanClose());
    // The outside upgrader reports through the bus message the main window relays.
    RelayUpgradeStatus(*wnd_, 4, 40);
    // The relayed status reaches the item through events, so the progress is waited for before the
    // state is checked.
    EXPECT_TRUE(WaitFor([&] { return keyboard->GetProgress() == 40; }));
    EXPECT_EQ(keyboard->GetState(), kUpdateDownloading);
    EXPECT_EQ(TextOf(s, "Update_Status_text"), Lang("ISUpdateINGText"));
    // Busy: neither the close button nor "later" closes it.
    Click(s, "closebtn");
    Click(s, "laterbtn");
    QTest::keyClick(s, Qt::Key_Escape);
    EXPECT_TRUE(s->isVisible());
    // While downloading, CanClose stays false, which is why the close button, later and Escape all
    // leave it open.
    EXPECT_FALSE(s->CanClose());
    // The second relay, with 1 and 0, ends the update: the item becomes up to date, is unticked
    // and shows the offered version as its own.
    RelayUpgradeStatus(*wnd_, 1, 0);
    EXPECT_TRUE(WaitFor([&] { return keyboard->GetState() == kUpdateUpToDate; }));
    EXPECT_FALSE(keyboard->GetTick());
    EXPECT_EQ(TextOf(keyboard, "OldRev"), offered);
    EXPECT_EQ(s->OverallStatus(), kUpdateStatusUpToDate);
    EXPECT_EQ(TextOf(s, "Update_Status_text"), Lang("UpdateIsLastText") + s->LastCheckDate());
    EXPECT_TRUE(s->CanClose());
    // Escape closes it as its close button does.
    QTest::keyClick(s, Qt::Key_Escape);
  });
  // Once closed, OpenSettings finds no settings window.
  EXPECT_EQ(OpenSettings(*wnd_), nullptr);
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);
}

// SetUp left KALVEN_UPDATE_SERVER empty and nothing is plugged, so only the program item is listed
// and it cannot be checked.
TEST_F(SettingsTest, WithoutAServerNoItemSaysUpdatedAndTheStatusSaysTheServerCouldNotBeReached) {
  // Set at the end of drive, so it proves drive ran to its end, unlike ran in WhileModal, which is
  // set before drive starts.
  bool checked = false;
  WhileModal([&] { OpenSettingsWindow(*wnd_, false); }, [&] {
    CSetWnd* s = OpenSettings(*wnd_);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(WaitFor([&] { return s->CheckDone(); }));
    ASSERT_EQ(s->Items().size(), 1u);
    EXPECT_EQ(TextOf(s->Items()[0], "check_name_select"), QStringLiteral("KALVEN Engine"));
    EXPECT_EQ(s->Items()[0]->GetState(), kUpdateUnreachable);
    EXPECT_EQ(TextOf(s->Items()[0], "update_status_text"), Lang("UpdateUnreachableItemText"));
    EXPECT_EQ(s->OverallStatus(), kUpdateStatusUnreachable);
    EXPECT_EQ(TextOf(s, "Update_Status_text"), Lang("UpdateUnreachableText"));
    EXPECT_TRUE(ShownWhole(s, "Update_Status_text"));
    EXPECT_FALSE(s->FindControl(QStringLiteral("update_fw_and_ap"))->isVisible());
    checked = true;
    // Ends the modal loop, so the open call returns.
    s->RequestClose();
  });
  EXPECT_TRUE(checked);
}

TEST_F(SettingsTest, TheChosenLanguageIsStoredAsItsIdAndEveryOpenWindowFollows) {
  // The ini file where the chosen language id is stored under LANGUAGE.
  const QString settingsFile = AppSettingsPath();
  ASSERT_EQ(CLanguageSwitch::Instance().CurrentIndex(), 0);
  // Opened before the switch, to show that a window already open follows it.
  CAboutWnd about(wnd_.get());
  ASSERT_TRUE(about.Create());
  about.show();
  EXPECT_TRUE(TextOf(&about, "software_ver_label").startsWith(QStringLiteral("Version ")));
  WhileModal([&] { OpenSettingsWindow(*wnd_, false); }, [&] {
    CSetWnd* s = OpenSettings(*wnd_);
    ASSERT_NE(s, nullptr);
    auto* combo = s->FindControl<QComboBox>(QStringLiteral("Language_combox_info"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("简体中文"));
    EXPECT_EQ(combo->currentIndex(), 0);
    // As the user's choice arrives: the current item changes, then "activated".
    combo->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated in Qt, so the signal is emitted by hand as a
    // user's choice would.
    Q_EMIT combo->activated(1);
    EXPECT_EQ(CLanguageSwitch::Instance().CurrentIndex(), 1);
    // The file holds the entry's id, 2052, not its index 1.
    EXPECT_EQ(QSettings(settingsFile, QSettings::IniFormat).value(QStringLiteral("LANGUAGE")).toInt(), 2052);
    EXPECT_EQ(TextOf(wnd_.get(), "control_light_status"), QStringLiteral("灯光控制：开"));
    EXPECT_EQ(TextOf(s, "laterbtn"), Lang("later_text"));
    // Makes sure the text differs from English, so the check above really shows the switch.
    EXPECT_NE(Lang("later_text"), QStringLiteral("Later"));
    EXPECT_TRUE(TextOf(&about, "software_ver_label").startsWith(QStringLiteral("软件版本：")));
    // Fonts switch with the language: the face becomes kLanguageFontFace and the checked font
    // entries keep their size and style.
    EXPECT_EQ(CFontTable::Instance().Face(), QString::fromLatin1(kLanguageFontFace));
    EXPECT_EQ(CFontTable::Instance().Font(50).pixelSize(), 18);
    EXPECT_TRUE(CFontTable::Instance().Font(50).bold());
    EXPECT_TRUE(CFontTable::Instance().Font(1).underline());
    // The language already shown: nothing happens, nothing is written.
    QFile::remove(settingsFile);
    // Applying the index already shown returns false and, with the file removed first, writes
    // nothing back.
    EXPECT_FALSE(CLanguageSwitch::Instance().ApplyLanguage(1, wnd_.get()));
    EXPECT_FALSE(QFile::exists(settingsFile));
    s->RequestClose();
  });
  // A new main window starts in the stored language.
  CLanguageSwitch::Instance().ApplyLanguage(0);
  // Written after the switch back to index 0, so the file holds 2052 when the second window reads
  // it.
  WriteLanguageId(settingsFile, 2052);
  // Its Create reads the stored id and applies it before any text is shown.
  CMainWnd second(nullptr);
  ASSERT_TRUE(second.Create());
  EXPECT_EQ(CLanguageSwitch::Instance().CurrentIndex(), 1);
  EXPECT_EQ(TextOf(&second, "control_light_status"), QStringLiteral("灯光控制：开"));
  second.Shutdown();
}

TEST(LanguageIndex, TheStoredIdPicksTheEntryAndAMissingValueMeans520) {
  const fs::path dir = testing::MakeTempFolder("lang");
  const QString file = QString::fromStdString((dir / "settings.ini").string());
  // Ids 1033, 520 and 2052 sit at indexes 0, 1 and 2.
  std::vector<LanguageEntry> list(3);
  list[0].id = 1033;
  list[1].id = 520;
  list[2].id = 2052;
  // The same list with 520 left out, so the desktop's language decides.
  std::vector<LanguageEntry> without520 = {list[0], list[2]};
  // No settings file at all: nothing chosen, so the desktop's language, unless 520 is listed.
  EXPECT_EQ(ReadLanguageIndex(list, file, kChineseLanguageId), 1);
  EXPECT_EQ(ReadLanguageIndex(without520, file, kChineseLanguageId), 1);
  EXPECT_EQ(ReadLanguageIndex(without520, file, kEnglishLanguageId), 0);
  EXPECT_EQ(ReadLanguageIndex({list[2]}, file, kEnglishLanguageId), 0);
  {
    // A file that exists but has no LANGUAGE key must act as no file at all.
    QSettings s(file, QSettings::IniFormat);
    s.setValue(QStringLiteral("OTHER"), 1);
  }
  EXPECT_EQ(ReadLanguageIndex(list, file, kEnglishLanguageId), 1);
  EXPECT_EQ(ReadLanguageIndex(without520, file, kChineseLanguageId), 1);
  EXPECT_EQ(ReadLanguageIndex(without520, file, kEnglishLanguageId), 0);
  // A stored choice wins over the desktop's language.
  for (const auto& [id, index] : std::vector<std::pair<int, int>>{{2052, 2}, {1033, 0}, {9999, 0}}) {
    ASSERT_TRUE(WriteLanguageId(file, id));
    // The desktop id passed is the other language, so the stored one must win; the unknown 9999
    // gives index 0.
    EXPECT_EQ(ReadLanguageIndex(list, file, id == 1033 ? kChineseLanguageId : kEnglishLanguageId), index) << id;
  }
  // The folder is made only for this test.
  fs::remove_all(dir);
}

TEST(LanguageIndex, TheDesktopsLanguageComesFromLanguageThenTheLocale) {
  struct Case {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    int id;
  };
  // LANGUAGE comes first, then LC_ALL, LC_MESSAGES and LANG; empty strings count as unset, and
  // LC_ALL set to C.UTF-8 wins over a Chinese LC_MESSAGES. A LANGUAGE list is read by colons and
  // its first entry with a translation wins; a list with none falls through to the locale.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, nullptr, kEnglishLanguageId},
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", kChineseLanguageId},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", kChineseLanguageId},
      {nullptr, nullptr, nullptr, "C", kEnglishLanguageId},
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", kEnglishLanguageId},
      {"", "", "", "zh_CN.UTF-8", kChineseLanguageId},
      {nullptr, nullptr, "zh_CN.UTF-8", "en_GB.UTF-8", kChineseLanguageId},
      {nullptr, "C.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", kEnglishLanguageId},
      {"zh_CN:en", nullptr, nullptr, "C", kChineseLanguageId},
      {"en_US", nullptr, nullptr, "zh_CN.UTF-8", kEnglishLanguageId},
      // Languages without a translation in the list are passed over.
      {"fr:de:zh", nullptr, nullptr, "C", kChineseLanguageId},
      {"fr", nullptr, nullptr, "zh_CN.UTF-8", kChineseLanguageId},
      {"::", nullptr, nullptr, "zh_CN.UTF-8", kChineseLanguageId},
  };
  for (const Case& c : cases) {
    // The failure message prints each variable, with "-" for unset.
    EXPECT_EQ(LanguageIdForLocale(c.language, c.lcAll, c.lcMessages, c.lang), c.id)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
        << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
  }
}

// A first start in a fresh settings folder: the window speaks the desktop's language and
// nothing is written to settings.ini until the user picks a language.
TEST(LanguageAtStart, WithoutAStoredChoiceTheWindowFollowsTheLocaleAndWritesNothing) {
  sim::VirtualHidRoot root;
  ASSERT_TRUE(root.Valid());
  struct Case {
    const char* lang;
    const char* expected;
  };
  const Case cases[] = {{"zh_CN.UTF-8", "灯光控制：开"}, {"C", "Lighting control: ON"}};
  // Saved so LANG is put back after both cases.
  const QByteArray lang = qgetenv("LANG");
  // Unset so that LANG alone decides in each case.
  for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) ::unsetenv(v);
  for (const Case& c : cases) {
    // A fresh home per case, so no settings.ini from the previous case is read.
    const fs::path home = testing::MakeTempFolder("lang-start");
    ::setenv("KALVEN_HID_ROOT", root.Path().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("LANG", c.lang, 1);
    {
      // Whatever happens here, the tests after this one read English texts; the reset is
      // stored in this test's own settings folder.
      struct BackToEnglish {
        // Runs on leaving the scope, also when an ASSERT returns early, while this case's folders
        // are still set.
        ~BackToEnglish() { CLanguageSwitch::Instance().ApplyLanguage(0); }
      } backToEnglish;
      CMainWnd wnd(nullptr);
      ASSERT_TRUE(wnd.Create());
      ASSERT_TRUE(WaitFor([&] { return wnd.ActivationCount() >= 1; }));
      EXPECT_EQ(TextOf(&wnd, "control_light_status").toStdString(), c.expected) << c.lang;
      // Starting in the desktop's language must not store a LANGUAGE key.
      EXPECT_FALSE(QSettings(AppSettingsPath(), QSettings::IniFormat).contains(QStringLiteral("LANGUAGE"))) << c.lang;
      EXPECT_TRUE(wnd.Shutdown());
    }
    fs::remove_all(home);
  }
  ::setenv("LANG", lang.constData(), 1);
  // The folders themselves were removed inside the loop.
  for (const char* v : {"KALVEN_HID_ROOT", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) ::unsetenv(v);
}

TEST_F(SettingsTest, TheSkinPickerChangesTheMainWindowsBackgroundAndRecordsPictures) {
  QWidget* skinbtn = wnd_->FindControl(QStringLiteral("skinbtn"));
  ASSERT_NE(skinbtn, nullptr);
  SendNotify(skinbtn, QStringLiteral("click"));
  CSkinFrame* frame = nullptr;
  // The click opens the picker through events, so the visible CSkinFrame among the top-level
  // widgets is waited for.
  ASSERT_TRUE(WaitFor([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* f = qobject_cast<CSkinFrame*>(w); f && f->isVisible()) frame = f;
    return frame != nullptr;
  }));
  // The picker's top-right corner sits on the skin button's bottom-right corner.
  const QPoint corner = skinbtn->mapToGlobal(QPoint(skinbtn->width(), skinbtn->height()));
  EXPECT_EQ(frame->x() + frame->width(), corner.x());
  EXPECT_EQ(frame->y(), corner.y());

  const QList<QWidget*> colours = frame->Root()->findChildren<QWidget*>(QStringLiteral("skin_color_btn"));
  ASSERT_FALSE(colours.isEmpty());
  // The second colour button; its colour is expected in both the root's state and its painted
  // pixels.
  SendNotify(colours[1], QStringLiteral("click"));
  SkinChangedParam p = SkinBackgroundOf(wnd_->Root());
  EXPECT_TRUE(p.colour);
  EXPECT_EQ(QColor::fromRgba(p.bkcolor), QColor(QStringLiteral("#101A2A")));
  // A pixel 2 px in from the left and 3 px up from the bottom of the root, where the background
  // shows.
  EXPECT_EQ(wnd_->Root()->grab().toImage().pixelColor(2, wnd_->Root()->height() - 3), QColor(QStringLiteral("#101A2A")));
  // A colour is recorded as pictures are; a reset records the default.
  EXPECT_EQ(QSettings(SkinChoicePath(), QSettings::IniFormat).value(QStringLiteral("SKINIMAGE/COLOR")).toString(),
            QStringLiteral("#ff101a2a"));

  // skin_color moves this stack to page 1 and skin_image back to page 0.
  auto* tab = frame->FindControl<QStackedWidget>(QStringLiteral("skin_tab"));
  ASSERT_NE(tab, nullptr);
  Click(frame, "skin_color");
  EXPECT_EQ(tab->currentIndex(), 1);
  Click(frame, "skin_image");
  EXPECT_EQ(tab->currentIndex(), 0);
  const QList<QWidget*> pictures = frame->Root()->findChildren<QWidget*>(QStringLiteral("skin_image_btn"));
  ASSERT_GE(pictures.size(), 2);
  // The second picture button is expected to set background_1.svg.
  SendNotify(pictures[1], QStringLiteral("click"));
  p = SkinBackgroundOf(wnd_->Root());
  EXPECT_FALSE(p.colour);
  EXPECT_EQ(p.image, QStringLiteral("common/background_1.svg"));
  const QString ini = SkinChoicePath();
  // FLAGS is "1" while a picture is chosen and "0" after a reset.
  EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("SKINIMAGE/FLAGS")).toString(), QStringLiteral("1"));
  EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("SKINIMAGE/IMAGE")).toString(), p.image);
  Click(frame, "skin_reset");
  EXPECT_EQ(SkinBackgroundOf(wnd_->Root()).image, QString::fromLatin1(kDefaultSkinImage));
  EXPECT_EQ(QSettings(ini, QSettings::IniFormat).value(QStringLiteral("SKINIMAGE/FLAGS")).toString(), QStringLiteral("0"));

  // A cancelled picture dialog leaves the background as it was; a chosen picture is shown.
  SetFileDialogHook([](FileDialogKind, const QString&) -> std::optional<QString> { return std::nullopt; });
  // Watches the frame, since a cancelled picture dialog ends with the frame deleted.
  QPointer<CSkinFrame> guard(frame);
  Click(frame, "skin_Custom");
  EXPECT_EQ(SkinBackgroundOf(wnd_->Root()).image, QString::fromLatin1(kDefaultSkinImage));
  EXPECT_TRUE(WaitFor([&] { return guard.isNull(); }));

  const QString picture = QString::fromStdString((home_ / "mine.png").string());
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(QColor(200, 10, 10));
  ASSERT_TRUE(red.save(picture));
  SetFileDialogHook([&](FileDialogKind, const QString&) -> std::optional<QString> { return picture; });
  // The earlier picker is gone, so a new one is opened on the same button.
  frame = ShowSkinPicker(skinbtn);
  ASSERT_NE(frame, nullptr);
  Click(frame, "skin_Custom");
  EXPECT_EQ(SkinBackgroundOf(wnd_->Root()).image, picture);
  // The custom picture is filled red, so its pixel shows it is painted.
  EXPECT_EQ(wnd_->Root()->grab().toImage().pixelColor(2, wnd_->Root()->height() - 3), QColor(200, 10, 10));
}

// The background the user chose comes back at the next start; one that can no longer be
// shown (a picture file gone, or something that is not a regular file) gives the default.
TEST_F(SettingsTest, TheChosenBackgroundComesBackAtTheNextStart) {
  const QString picture = QString::fromStdString((home_ / "mine.png").string());
  QImage red(40, 30, QImage::Format_RGB32);
  red.fill(QColor(200, 10, 10));
  ASSERT_TRUE(red.save(picture));
  const QString fifo = QString::fromStdString((home_ / "fifo.png").string());
  // A named pipe with a picture-like name, so the stored path exists but is not a regular file.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // Each restart builds a new main window, which reads the stored background while it is created.
  auto restart = [&] {
    EXPECT_TRUE(wnd_->Shutdown());
    wnd_.reset();
    wnd_ = std::make_unique<CMainWnd>(nullptr);
    ASSERT_TRUE(wnd_->Create());
    ASSERT_TRUE(WaitFor([&] { return wnd_->ActivationCount() >= 1; }));
  };
  // A stored colour must come back as a colour background, not a picture.
  ASSERT_TRUE(WriteSkinColour(qRgb(0x10, 0x1a, 0x2a)));
  restart();
  SkinChangedParam shown = SkinBackgroundOf(wnd_->Root());
  EXPECT_TRUE(shown.colour);
  EXPECT_EQ(QColor::fromRgba(shown.bkcolor), QColor(QStringLiteral("#101A2A")));

  ASSERT_TRUE(WriteSkinChoice(true, picture));
  restart();
  EXPECT_EQ(SkinBackgroundOf(wnd_->Root()).image, picture);
  EXPECT_EQ(wnd_->Root()->grab().toImage().pixelColor(2, wnd_->Root()->height() - 3), QColor(200, 10, 10));

  // Both the pipe and a path that was never created must give something other than the stored
  // path.
  for (const QString& gone : {fifo, QString::fromStdString((home_ / "deleted.png").string())}) {
    ASSERT_TRUE(WriteSkinChoice(true, gone));
    restart();
    EXPECT_NE(SkinBackgroundOf(wnd_->Root()).image, gone);
  }
}

TEST_F(SettingsTest, TheAboutWindowAndTheHomePageOpenFromTheirEntries) {
  // The window's one-shot start-up timer (100 ms) routes to a feature not built yet; it runs
  // before the count is taken, so only this test's own routes are counted.
  const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  while (std::chrono::steady_clock::now() < settled) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Taken after the start-up timer has run, so only routes this test causes are compared.
  const int pendingBefore = wnd_->PendingRoutes();
  UrlCatcher catcher;
  // Catches the https address logo_btn asks the desktop to open, instead of starting a browser.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "Open");
  SendNotify(wnd_->FindControl(QStringLiteral("logo_btn")), QStringLiteral("click"));
  // Unset before asserting, so a failed assertion never leaves the catcher registered.
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0], MakerHomePage());
  // Only a web address from settings.ini is opened.
  {
    QSettings s(AppSettingsPath(), QSettings::IniFormat);
    // A file address in HOME_PAGE is not used; the scheme stays https.
    s.setValue(QStringLiteral("HOME_PAGE"), QStringLiteral("file:///etc/passwd"));
  }
  EXPECT_EQ(MakerHomePage().scheme(), QStringLiteral("https"));
  {
    QSettings s(AppSettingsPath(), QSettings::IniFormat);
    s.setValue(QStringLiteral("HOME_PAGE"), QStringLiteral("https://example.org/kalven"));
  }
  // An https address from settings.ini replaces the built-in home page.
  EXPECT_EQ(MakerHomePage(), QUrl(QStringLiteral("https://example.org/kalven")));

  QString version;
  // The about window opens modally; drive finds the visible one, reads its version text, and
  // Close(0) ends the modal loop.
  WhileModal([&] { OpenAboutWindow(*wnd_); }, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* about = qobject_cast<CAboutWnd*>(w);
      if (!about || !about->isVisible()) continue;
      version = TextOf(about, "software_ver_label");
      about->Close(0);
    }
  });
  // The shown text is the translated prefix followed by VersionText.
  EXPECT_EQ(version, Lang("software_rev_text") + CAboutWnd::VersionText());
  // Opening and closing both windows leaves no route pending.
  EXPECT_EQ(wnd_->PendingRoutes(), pendingBefore);
}

}  // namespace
}  // namespace kalven

#include "test_settings.moc"
