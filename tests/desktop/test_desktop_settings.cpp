// The desktop section: the battery thresholds, the notification switches in main.ini, the
// autostart entry, and the checks of the settings window that set them, clicked as a user does.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_startup.h"
#include "app/autostart.h"
#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "app/settings_feature.h"
#include "shell/dialogs/skin_frame.h"
#include "shell/language.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/event_wait.h"
#include "tests/support/test_home.h"
#include "update/ui/set_wnd.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;

// Reads the file as raw bytes in one go. If the file cannot be opened, nothing is inserted and the
// result is an empty string.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---- the battery thresholds

TEST(BatteryWatch, EachThresholdOncePerDischarge) {
  // One reading given to the watch: level and charging go in, and told is the threshold Take must
  // return, 0 when it reports nothing.
  struct Step {
    int level;
    bool charging;
    int told;
  };
  // Traced through one case, "rising above 20 re-arms the low one": 19 reports 20, 21 arms it
  // again without a report, and 20 reports 20 once more. In the next case a rise only to 20 does
  // not re-arm, so re-arming needs a level strictly above the threshold. The levels -1 and 255
  // neither report nor re-arm.
  const struct {
    const char* what;
    std::vector<Step> steps;
  } cases[] = {
      {"down through both", {{50, false, 0}, {20, false, 20}, {12, false, 0}, {5, false, 5}, {2, false, 0}}},
      {"first reading already low", {{15, false, 20}, {14, false, 0}}},
      {"first reading almost empty: only the lower one", {{3, false, 5}, {5, false, 0}, {4, false, 0}, {19, false, 0}}},
      {"a jump over 20 to 5", {{40, false, 0}, {5, false, 5}, {4, false, 0}}},
      {"rising above 20 re-arms the low one", {{19, false, 20}, {21, false, 0}, {20, false, 20}}},
      {"rising only to 20 does not", {{19, false, 20}, {20, false, 0}, {18, false, 0}}},
      {"rising above 5 re-arms the lower one only", {{4, false, 5}, {6, false, 0}, {5, false, 5}, {3, false, 0}}},
      {"charging re-arms both", {{4, false, 5}, {4, true, 0}, {4, false, 5}}},
      {"nothing while charging", {{50, true, 0}, {10, true, 0}, {3, true, 0}, {3, false, 5}}},
      {"unknown levels change nothing", {{-1, false, 0}, {255, false, 0}, {19, false, 20}, {-1, false, 0}, {18, false, 0}}},
  };
  for (const auto& c : cases) {
    // A fresh watch for each case, so what one case armed or fired cannot leak into the next.
    CBatteryWatch watch;
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(watch.Take(c.steps[i].level, c.steps[i].charging), c.steps[i].told) << c.what << ", step " << i;
  }
}

// ---- the switches in main.ini

class NoticeSettingsTest : public ::testing::Test {
 protected:
  TestHome home_{"notice-settings"};
  // The notice switches live in the same file that SkinChoicePath names for the skin choice.
  fs::path MainIni() const { return SkinChoicePath().toStdString(); }
};

// The defaults are battery, link and update on, profile off. The two writes then change only link
// and profile and leave the other two as they were.
TEST_F(NoticeSettingsTest, DefaultsThenEachSwitchStoredOnItsOwn) {
  NoticeSettings s = ReadNoticeSettings();
  EXPECT_TRUE(s.On(NoticeKind::Battery));
  EXPECT_TRUE(s.On(NoticeKind::Link));
  EXPECT_FALSE(s.On(NoticeKind::Profile));
  EXPECT_TRUE(s.On(NoticeKind::Update));

  ASSERT_TRUE(WriteNoticeSetting(NoticeKind::Link, false));
  ASSERT_TRUE(WriteNoticeSetting(NoticeKind::Profile, true));
  s = ReadNoticeSettings();
  EXPECT_TRUE(s.On(NoticeKind::Battery));
  EXPECT_FALSE(s.On(NoticeKind::Link));
  EXPECT_TRUE(s.On(NoticeKind::Profile));
  EXPECT_TRUE(s.On(NoticeKind::Update));
  // Beside the other settings of the file, which stay.
  ASSERT_TRUE(WriteSkinChoice(true, QStringLiteral("bg.png")));
  QSettings ini(SkinChoicePath(), QSettings::IniFormat);
  // Switches are stored as the strings "0" and "1".
  EXPECT_EQ(ini.value(QStringLiteral("NOTIFY/LINK")).toString(), QStringLiteral("0"));
  EXPECT_EQ(ini.value(QStringLiteral("NOTIFY/PROFILE")).toString(), QStringLiteral("1"));
  EXPECT_EQ(ini.value(QStringLiteral("SKINIMAGE/IMAGE")).toString(), QStringLiteral("bg.png"));
}

TEST_F(NoticeSettingsTest, ValuesThisProgramDoesNotWriteKeepTheDefaults) {
  fs::create_directories(MainIni().parent_path());
  // Only UPDATE=0 is a value that is read: it turns update off. "no", an empty value and "true"
  // are ignored, so battery and link stay on and profile stays off.
  std::ofstream(MainIni()) << "[NOTIFY]\nBATTERY=no\nLINK=\nPROFILE=true\nUPDATE=0\n";
  const NoticeSettings s = ReadNoticeSettings();
  EXPECT_TRUE(s.On(NoticeKind::Battery));
  EXPECT_TRUE(s.On(NoticeKind::Link));
  EXPECT_FALSE(s.On(NoticeKind::Profile));
  EXPECT_FALSE(s.On(NoticeKind::Update));
}

// ---- the autostart entry

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // PATH is saved because the tests replace it, and TearDown puts it back.
    savedPath_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Looked up while PATH is still the caller's own. A missing validator fails the test rather
    // than skipping it.
    validator_ = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    ASSERT_FALSE(validator_.isEmpty()) << "desktop-file-validate is not installed (desktop-file-utils)";
    // A stand-in for the installed program: a real executable file.
    program_ = home_ / "opt" / "kalven-engine";
    fs::create_directories(program_.parent_path());
    std::ofstream(program_) << "#!/bin/sh\n";
    // owner_all gives the owner read, write and execute and no one else anything, so the file is a
    // runnable program.
    fs::permissions(program_, fs::perms::owner_all);
  }
  void TearDown() override { ::setenv("PATH", savedPath_.c_str(), 1); }

  // desktop-file-validate's verdict: empty when the entry is valid, else what it said.
  std::string Validate(const fs::path& entry) const {
    // Waits up to 30 s and reads stdout and stderr together. An entry passes only with exit code 0
    // and no "error" anywhere in that text, so warnings without that word still pass.
    QProcess p;
    p.start(validator_, {QString::fromStdString(entry.string())});
    if (!p.waitForFinished(30000)) return "desktop-file-validate did not run";
    const std::string said = (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    return p.exitCode() == 0 && said.find("error") == std::string::npos ? std::string() : said;
  }

  TestHome home_{"autostart"};
  std::string savedPath_;
  QString validator_;
  fs::path program_;
};

TEST_F(AutostartTest, TheEntryStartsTheProgramInTheTrayAndGoesAgainOnUncheck) {
  const fs::path entry = home_ / "autostart" / "org.kalven.Engine.desktop";
  EXPECT_EQ(AutostartEntryPath(), entry);
  EXPECT_FALSE(AutostartEnabled());
  // The search path finds this very program: the entry names it as an installed program.
  ::setenv("PATH", (program_.parent_path().string() + ":/usr/bin").c_str(), 1);
  std::string why;
  // why carries the failure reason into the assertion message.
  ASSERT_TRUE(SetAutostart(true, program_, &why)) << why;
  EXPECT_TRUE(AutostartEnabled());
  // The program's own folder comes first in PATH, so Exec names it by its bare name followed by
  // --background.
  EXPECT_EQ(ReadAll(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=KALVEN Engine\n"
            "Comment=Configure KALVEN keyboards, mice, mouse pads and headsets\n"
            "Exec=kalven-engine --background\n"
            "Icon=org.kalven.Engine\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(Validate(entry), "");
  // Written whole: no temporary file beside it.
  size_t files = 0;
  // Only regular files are counted. Exactly one means the entry was not left beside a temporary
  // copy.
  for (const auto& f : fs::directory_iterator(entry.parent_path())) files += f.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1u);

  // Unchecking deletes the file, and a second uncheck of an absent file still returns true.
  ASSERT_TRUE(SetAutostart(false, program_, &why)) << why;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(AutostartEnabled());
  // Removing what is not there is no failure.
  EXPECT_TRUE(SetAutostart(false, program_, &why)) << why;
}

TEST_F(AutostartTest, AProgramOutsideTheSearchPathIsNamedByItsPathQuotedForTheEntry) {
  ::setenv("PATH", "/usr/bin:/bin", 1);
  // PATH lacks the program's folder, so the command is the canonical absolute path. Any symbolic
  // links in it are resolved.
  EXPECT_EQ(AutostartCommand(program_), fs::canonical(program_).string());
  // Another program of the same name found first does not stand for this one.
  const fs::path other = home_ / "bin" / "kalven-engine";
  // A different executable with the same name, first in PATH, must not be taken for this program.
  // The bare name is used only when it resolves to this very file.
  fs::create_directories(other.parent_path());
  std::ofstream(other) << "#!/bin/sh\n";
  fs::permissions(other, fs::perms::owner_all);
  ::setenv("PATH", (other.parent_path().string() + ":" + program_.parent_path().string()).c_str(), 1);
  EXPECT_EQ(AutostartCommand(program_), fs::canonical(program_).string());

  // Expected Exec lines as they appear in the file, after the C++ literal's own escaping. A space
  // forces double quotes. $, ` and " each get a backslash inside the quotes, and string escaping
  // doubles that backslash, so the file holds \\$. A backslash in the path becomes four, and % is
  // doubled to %% without any quoting.
  const struct {
    std::string command;
    std::string exec;
  } cases[] = {
      {"/opt/kalven/bin/kalven-engine", "Exec=/opt/kalven/bin/kalven-engine --background\n"},
      {"/home/a b/kalven-engine", "Exec=\"/home/a b/kalven-engine\" --background\n"},
      {"/tmp/$x`y\"z/kalven-engine", "Exec=\"/tmp/\\\\$x\\\\`y\\\\\"z/kalven-engine\" --background\n"},
      {"/tmp/back\\slash/kalven-engine", "Exec=\"/tmp/back\\\\\\\\slash/kalven-engine\" --background\n"},
      {"/tmp/100%/kalven-engine", "Exec=/tmp/100%%/kalven-engine --background\n"},
  };
  for (const auto& c : cases) {
    // An empty optional means the command cannot be written in an entry at all.
    const std::optional<std::string> text = AutostartEntryText(c.command);
    ASSERT_TRUE(text) << c.command;
    EXPECT_NE(text->find(c.exec), std::string::npos) << c.command << "\n" << *text;
    const fs::path entry = home_ / "check" / "org.kalven.Engine.desktop";
    fs::create_directories(entry.parent_path());
    // Each text is written over the same check file and validated on its own.
    std::ofstream(entry, std::ios::trunc) << *text;
    EXPECT_EQ(Validate(entry), "") << c.command;
  }
  // A line break cannot be written in an entry: nothing is written.
  EXPECT_FALSE(AutostartEntryText("/tmp/a\nb/kalven-engine"));
}

TEST_F(AutostartTest, ARelativeConfigHomeIsIgnoredAndALinkInPlaceOfTheEntryIsLeftAlone) {
  // HOME is saved to be put back afterwards. If it was unset, it is put back as an empty string.
  const char* savedHome = std::getenv("HOME");
  const std::string home = savedHome ? savedHome : "";
  ::setenv("HOME", (home_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // A relative XDG_CONFIG_HOME is ignored, and the entry falls under $HOME/.config/autostart.
  EXPECT_EQ(AutostartEntryPath(), home_ / "home" / ".config" / "autostart" / "org.kalven.Engine.desktop");
  ::setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
  ::setenv("HOME", home.c_str(), 1);

  const fs::path entry = AutostartEntryPath();
  fs::create_directories(entry.parent_path());
  const fs::path target = home_ / "elsewhere.desktop";
  std::ofstream(target) << "mine\n";
  // A symbolic link stands at the entry path and points at a file outside the autostart folder.
  fs::create_symlink(target, entry);
  std::string why;
  // Enabling fails with a reason and does not write through the link, so the target keeps its
  // "mine" line.
  EXPECT_FALSE(SetAutostart(true, program_, &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(ReadAll(target), "mine\n");
  // Unchecking removes the link, never what it points to.
  ASSERT_TRUE(SetAutostart(false, program_, &why)) << why;
  EXPECT_FALSE(fs::is_symlink(entry));
  EXPECT_EQ(ReadAll(target), "mine\n");
}

// ---- the settings window

class DesktopSettingsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // KALVEN_UPDATE_SERVER is set empty before the main window is created. SetUp then waits up to
    // 15 s for the window to be activated at least once.
    ASSERT_TRUE(root_.Valid());
    ::setenv("KALVEN_UPDATE_SERVER", "", 1);
    wnd_ = std::make_unique<CMainWnd>(nullptr);
    ASSERT_TRUE(wnd_->Create());
    ASSERT_TRUE(RunEventsUntil([&] { return wnd_->ActivationCount() >= 1; }, 15000));
  }
  void TearDown() override {
    // The language is reset to 0 before shutdown, so a test that switched to language 1 cannot
    // hand it on to the next test.
    CLanguageSwitch::Instance().ApplyLanguage(0);
    if (wnd_) {
      EXPECT_TRUE(wnd_->Shutdown());
    }
    wnd_.reset();
    ::unsetenv("KALVEN_UPDATE_SERVER");
  }

  // Opens the settings window and runs drive on it while it is shown.
  void WithSettings(const std::function<void(CSetWnd&)>& drive) {
    // The timer fires only while events are processed. Expecting ran after OpenSettingsWindow
    // returns therefore relies on that call running events until the window closes, and
    // RequestClose at the end of the timer's work is what lets it return.
    bool ran = false;
    QTimer::singleShot(10, [&] {
      ran = true;
      CSetWnd* s = OpenSettings(*wnd_);
      ASSERT_NE(s, nullptr);
      // drive runs only once the window is visible, with a limit of 5 s.
      ASSERT_TRUE(RunEventsUntil([&] { return s->isVisible(); }, 5000));
      drive(*s);
      s->RequestClose();
    });
    OpenSettingsWindow(*wnd_, false);
    EXPECT_TRUE(ran);
  }
  static QCheckBox* Check(CSetWnd& s, const char* name) {
    // Looks the box up by object name under the window's root. The result is null if no such box
    // exists.
    return s.Root()->findChild<QCheckBox*>(QString::fromLatin1(name));
  }
  // A click where the user would click: the middle of the box's indicator.
  static void ClickCheck(QCheckBox* box) {
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(box->isVisible());
    // The point (h/2, h/2) is the middle of a square of the box's height at its left edge, where
    // the indicator is taken to be.
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(box->height() / 2, box->height() / 2));
  }

  sim::VirtualHidRoot root_;
  // Members are built in the order they are declared, so root_ must come before home_, which uses
  // its path.
  TestHome home_{"desktop-settings", root_.Path()};
  std::unique_ptr<CMainWnd> wnd_;
};

constexpr const char* kChecks[] = {"autostart_check", "notify_battery_check", "notify_link_check",
                                   "notify_profile_check", "notify_update_check"};

// The boxes start as the stored defaults: autostart off, profile off, and the other notices on.
TEST_F(DesktopSettingsWindowTest, TheChecksShowTheSettingsAndStoreEachClick) {
  WithSettings([&](CSetWnd& s) {
    for (const char* name : kChecks) ASSERT_NE(Check(s, name), nullptr) << name;
    EXPECT_FALSE(Check(s, "autostart_check")->isChecked());
    EXPECT_TRUE(Check(s, "notify_battery_check")->isChecked());
    EXPECT_TRUE(Check(s, "notify_link_check")->isChecked());
    EXPECT_FALSE(Check(s, "notify_profile_check")->isChecked());
    EXPECT_TRUE(Check(s, "notify_update_check")->isChecked());

    // A click writes the entry at once, while the window is still open.
    ClickCheck(Check(s, "autostart_check"));
    EXPECT_TRUE(fs::is_regular_file(AutostartEntryPath()));
    EXPECT_NE(ReadAll(AutostartEntryPath()).find(" --background\n"), std::string::npos);
    ClickCheck(Check(s, "notify_link_check"));
    ClickCheck(Check(s, "notify_profile_check"));
    // Read back while the window is open, so each click is stored as it happens and not when the
    // window closes. Battery, never clicked, keeps its default.
    const NoticeSettings stored = ReadNoticeSettings();
    EXPECT_FALSE(stored.On(NoticeKind::Link));
    EXPECT_TRUE(stored.On(NoticeKind::Profile));
    EXPECT_TRUE(stored.On(NoticeKind::Battery));
  });
  // The next opening shows what was stored; unchecking removes the entry.
  WithSettings([&](CSetWnd& s) {
    // The second window reads the stored state anew. Unchecking autostart deletes the entry and
    // leaves the box unchecked.
    EXPECT_TRUE(Check(s, "autostart_check")->isChecked());
    EXPECT_FALSE(Check(s, "notify_link_check")->isChecked());
    EXPECT_TRUE(Check(s, "notify_profile_check")->isChecked());
    ClickCheck(Check(s, "autostart_check"));
    EXPECT_FALSE(fs::exists(AutostartEntryPath()));
    EXPECT_FALSE(Check(s, "autostart_check")->isChecked());
  });
}

TEST_F(DesktopSettingsWindowTest, AnEntryThatCannotBeWrittenLeavesTheCheckAsItWas) {
  // A folder where the entry goes: neither written over nor removed.
  fs::create_directories(AutostartEntryPath() / "keep");
  WithSettings([&](CSetWnd& s) {
    // A folder there counts as an entry the program did not write: shown as present.
    QCheckBox* box = Check(s, "autostart_check");
    ASSERT_NE(box, nullptr);
    // The starting state of the box is not assumed. The click must simply leave it unchanged and
    // leave the folder in place.
    const bool before = box->isChecked();
    ClickCheck(box);
    EXPECT_EQ(box->isChecked(), before);
    EXPECT_TRUE(fs::is_directory(AutostartEntryPath() / "keep"));
  });
}

TEST_F(DesktopSettingsWindowTest, TheChecksFitBesideTheLanguageInBothLanguages) {
  for (int language : {0, 1}) {
    // Both languages go through the same checks, and each uses a new settings window.
    CLanguageSwitch::Instance().ApplyLanguage(language, wnd_.get());
    WithSettings([&](CSetWnd& s) {
      const QRect window = s.Root()->rect();
      std::vector<QWidget*> others;
      for (const char* name : {"Language_combox_info", "lang_caption", "update_caption", "get_update_tab_layout", "closebtn", "minbtn"})
        if (QWidget* w = s.FindControl(QString::fromLatin1(name)); w && w->isVisible()) others.push_back(w);
      // At least four of the six neighbouring controls must be found and visible, so that the
      // overlap checks test something.
      ASSERT_GE(others.size(), 4u);
      for (const char* name : kChecks) {
        QCheckBox* box = Check(s, name);
        ASSERT_NE(box, nullptr) << name;
        EXPECT_FALSE(box->text().isEmpty()) << name;
        // The accessible name follows the visible text in each language.
        EXPECT_EQ(box->accessibleName(), box->text()) << name;
        const QRect place(box->mapTo(s.Root(), QPoint(0, 0)), box->size());
        EXPECT_TRUE(window.contains(place)) << name;
        // A box narrower or lower than its size hint would cut its text.
        EXPECT_GE(box->width(), box->sizeHint().width()) << name << ": its text is cut";
        EXPECT_GE(box->height(), box->sizeHint().height()) << name << ": its text is cut";
        for (QWidget* other : others) {
          const QRect theirs(other->mapTo(s.Root(), QPoint(0, 0)), other->size());
          EXPECT_FALSE(place.intersects(theirs)) << name << " covers " << other->objectName().toStdString();
        }
        // Nothing covers it where the user clicks it.
        const QPoint middle = box->mapTo(s.Root(), QPoint(box->height() / 2, box->height() / 2));
        // At the point ClickCheck uses, the topmost child must be the box itself and not something
        // drawn over it.
        EXPECT_EQ(s.Root()->childAt(middle), box) << name;
      }
      if (language == 1) {
        // For language 1 the exact autostart text is checked as well.
        EXPECT_EQ(Check(s, "autostart_check")->text(), QStringLiteral("随桌面启动，驻留托盘"));
      }
      // Run on a real display (QT_QPA_PLATFORM=xcb under Xvfb), the screen can be kept to look at.
      if (const char* shots = std::getenv("KALVEN_DESKTOP_SHOTS"); shots && s.screen()) {
        // Events are processed first, so the latest paint is on the screen before it is grabbed.
        // Window 0 grabs the whole screen, saved as settings-0.png or settings-1.png in the given
        // folder.
        QCoreApplication::processEvents();
        s.screen()->grabWindow(0).save(QString::fromLocal8Bit(shots) + QStringLiteral("/settings-%1.png").arg(language));
      }
    });
  }
}

}  // namespace
}  // namespace kalven
