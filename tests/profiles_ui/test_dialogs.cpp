// The message window, formatted language texts, the about window and the file dialogs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>

#include "shell/dialogs/file_dialogs.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"

namespace kalven {
namespace {

// What a hook saw of the window before it answered.
struct Seen {
  bool confirmShown = false;
  bool cancelShown = false;
  QString title;
  QString text;
  QString textId;
  // The DPI the window reports using, which can differ from the one asked for.
  int dpi = 0;
  // The window size, used to compare scaling between DPI values.
  QSize size;
};

class MessageBoxTest : public ::testing::Test {
 protected:
  // The hook captures `this`, so it is cleared before the fixture goes away.
  void TearDown() override { SetMessageBoxHook({}); }
  // Shows a message and answers it by clicking `button`.
  int Answer(const QString& button, const QString& title, const QString& text, int dpi, bool isId, int mode) {
    // The hook runs on the built window before ShowMessageBox returns. It records the window's
    // state and then clicks, so no one has to answer.
    SetMessageBoxHook([this, button](CMsgWnd& w) {
      seen_.confirmShown = !w.FindControl(QStringLiteral("confirm_btn"))->isHidden();
      seen_.cancelShown = !w.FindControl(QStringLiteral("cancel_btn"))->isHidden();
      seen_.title = w.FindControl<QLabel>(QStringLiteral("MessageTitle"))->text();
      auto* label = w.FindControl<QLabel>(QStringLiteral("MessageText"));
      seen_.text = label->text();
      seen_.textId = label->property("textid").toString();
      seen_.dpi = w.MessageDPI();
      seen_.size = w.size();
      w.FindControl<QAbstractButton>(button)->click();
    });
    // As the tests use them, isId true makes text a language id, mode 0 shows confirm only and
    // mode 1 shows both buttons.
    return ShowMessageBox(nullptr, title, text, dpi, isId, mode);
  }
  Seen seen_;
};

TEST_F(MessageBoxTest, ConfirmOnlyModeAnswersOneForConfirmAndZeroForClose) {
  // Confirm answers 1. The id is shown through CLanguage, and the id itself is kept in the label's
  // "textid" property.
  EXPECT_EQ(Answer(QStringLiteral("confirm_btn"), QString(), QStringLiteral("message_text_7"), 96, true, 0), 1);
  EXPECT_TRUE(seen_.confirmShown);
  EXPECT_FALSE(seen_.cancelShown);
  EXPECT_EQ(seen_.text, CLanguage::Instance().Text(QStringLiteral("message_text_7")));
  EXPECT_EQ(seen_.textId, QStringLiteral("message_text_7"));
  // An empty title keeps the skin's.
  EXPECT_EQ(seen_.title, CLanguage::Instance().Text(QStringLiteral("message_title_text")));

  // Closing by the title bar button answers 0, the same answer cancel gives.
  EXPECT_EQ(Answer(QStringLiteral("closebtn"), QString(), QStringLiteral("message_text_7"), 96, true, 0), 0);
}

TEST_F(MessageBoxTest, BothButtonsModeAnswersByTheButton) {
  // With isId false the text is shown as given, and no textid is set.
  EXPECT_EQ(Answer(QStringLiteral("cancel_btn"), QStringLiteral("Title"), QStringLiteral("plain words"), 96, false, 1),
            0);
  EXPECT_TRUE(seen_.confirmShown);
  EXPECT_TRUE(seen_.cancelShown);
  EXPECT_EQ(seen_.title, QStringLiteral("Title"));
  EXPECT_EQ(seen_.text, QStringLiteral("plain words"));
  EXPECT_TRUE(seen_.textId.isEmpty());
  EXPECT_EQ(Answer(QStringLiteral("confirm_btn"), QString(), QStringLiteral("message_text_22"), 96, true, 1), 1);
}

TEST_F(MessageBoxTest, UnsupportedDpiFallsBackTo96) {
  // The 96 DPI size is the base for the comparisons below.
  Answer(QStringLiteral("confirm_btn"), QString(), QStringLiteral("x"), 96, false, 0);
  const QSize base = seen_.size;
  // DPI 110 is not supported, so the window falls back to 96 at the same size.
  Answer(QStringLiteral("confirm_btn"), QString(), QStringLiteral("x"), 110, false, 0);
  EXPECT_EQ(seen_.dpi, 96);
  EXPECT_EQ(seen_.size, base);
  Answer(QStringLiteral("confirm_btn"), QString(), QStringLiteral("x"), 144, false, 0);
  EXPECT_EQ(seen_.dpi, 144);
  // At 144 DPI the size is 3/2 of the base.
  EXPECT_EQ(seen_.size, base * 3 / 2);
  Answer(QStringLiteral("confirm_btn"), QString(), QStringLiteral("x"), 48, false, 0);
  // DPI 48 is kept as asked. Its size is not checked.
  EXPECT_EQ(seen_.dpi, 48);
}

TEST(FormatTextTest, OnlyIntegerConversionsReadValues) {
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"remove %d actions", "remove 3 actions"},
      {"%d and %ld, 100%%", "3 and 42, 100%"},
      {"%s stays, %d reads", "%s stays, 3 reads"},
      {"%d %d %d", "3 42 %d"},  // more conversions than values
      {"trailing %", "trailing %"},
      {"%x %X", "3 2A"},
  };
  // With values {3, 42}, %d, %ld, %x and %X each take the next value; 42 in hex is 2A. %s takes
  // none and stays as written. A conversion left after the values run out stays too, as do "%%"
  // (as "%") and a lone trailing "%".
  for (const Case& c : cases) EXPECT_EQ(FormatText(QString::fromLatin1(c.format), {3, 42}), QString::fromLatin1(c.expected));
  // The expectation assumes the language text's only conversions are %d.
  EXPECT_EQ(FormatLanguageText(QStringLiteral("message_text_16"), {5}),
            CLanguage::Instance().Text(QStringLiteral("message_text_16")).replace(QStringLiteral("%d"), QStringLiteral("5")));
}

TEST(AboutWindowTest, ShowsTheLanguagePrefixAndTheVersion) {
  CAboutWnd about;
  ASSERT_TRUE(about.Create());
  const QString text = about.FindControl<QLabel>(QStringLiteral("software_ver_label"))->text();
  // The label is the language prefix followed by the test version string.
  EXPECT_EQ(text, CLanguage::Instance().Text(QStringLiteral("software_rev_text")) + QStringLiteral(KALVEN_TEST_VERSION));
  // A language reload must not put the bare prefix back.
  CLanguage::Instance().ApplyTexts(&about);
  EXPECT_EQ(about.FindControl<QLabel>(QStringLiteral("software_ver_label"))->text(), text);
}

TEST(FileDialogTest, AnswersThroughTheHookWithTheCallersFilter) {
  QString seenFilter;
  FileDialogKind seenKind = FileDialogKind::Open;
  // The hook receives the dialog kind and filter, and answers a path, or nullopt when nothing is
  // chosen.
  SetFileDialogHook([&](FileDialogKind kind, const QString& filter) -> std::optional<QString> {
    seenKind = kind;
    seenFilter = filter;
    return QStringLiteral("/tmp/chosen.json");
  });
  QString path;
  EXPECT_EQ(ShowSaveFileDialog(nullptr, QString::fromLatin1(kProfileFileFilter), &path), 1);
  EXPECT_EQ(path, QStringLiteral("/tmp/chosen.json"));
  EXPECT_EQ(seenKind, FileDialogKind::Save);
  // kProfileFileFilter reads "Profile Files(*.json)".
  EXPECT_EQ(seenFilter, QStringLiteral("Profile Files(*.json)"));

  // A name typed without an extension is saved with the filter's, so opening shows it again;
  // a name with one of its own keeps it.
  const struct {
    const char* typed;
    const char* filter;
    const char* saved;
  } names[] = {
      {"/tmp/game", kProfileFileFilter, "/tmp/game.json"},
      {"/tmp/my.profile", kProfileFileFilter, "/tmp/my.profile"},
      {"/tmp/burst", kMacroFileFilter, "/tmp/burst.mac"},
      {"/tmp/spray", kShootFileFilter, "/tmp/spray.shoot"},
  };
  for (const auto& n : names) {
    SetFileDialogHook([&](FileDialogKind, const QString&) -> std::optional<QString> { return QString::fromUtf8(n.typed); });
    EXPECT_EQ(ShowSaveFileDialog(nullptr, QString::fromLatin1(n.filter), &path), 1);
    EXPECT_EQ(path, QString::fromUtf8(n.saved)) << n.typed;
    EXPECT_EQ(ShowOpenFileDialog(nullptr, QString::fromLatin1(n.filter), &path), 1);
    // Opening answers the name exactly as the hook gave it, with nothing added.
    EXPECT_EQ(path, QString::fromUtf8(n.typed)) << "opening names the file as chosen";
  }

  SetFileDialogHook([](FileDialogKind, const QString&) -> std::optional<QString> { return std::nullopt; });
  // Cleared first, so an empty path after nullopt shows that nothing was written to it.
  path.clear();
  EXPECT_EQ(ShowOpenFileDialog(nullptr, QString::fromLatin1(kProfileFileFilter), &path), 0);
  EXPECT_TRUE(path.isEmpty());

  SetFileDialogHook([](FileDialogKind, const QString&) -> std::optional<QString> {
    // A path one character over kMaxDialogPath is refused with 0.
    return QString(kMaxDialogPath + 1, QLatin1Char('a'));
  });
  EXPECT_EQ(ShowOpenFileDialog(nullptr, QString::fromLatin1(kProfileFileFilter), &path), 0);
  // The hook is cleared so later tests see the real dialogs.
  SetFileDialogHook({});
}

}  // namespace
}  // namespace kalven
