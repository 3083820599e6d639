// The colour palette dialog and its colour file.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "lighting/ui/color_select_wnd.h"
#include "profiles/json_file.h"
#include "shell/controls/basic_controls.h"
#include "ui_test_folder.h"

namespace kalven {
namespace {

// Fixture on UserDataTest, which supplies root_, SourceDefaults() and UserColourFilePath();
// window_ holds the one dialog a test works with, and UserFile() reads the saved colour file back
// as JSON.
class PaletteTest : public testing::UserDataTest {
 protected:
  // The colour is set before Create(), and the first test expects it in the preview and the edits.
  // The default 0xFF102030 has distinct bytes (0x10, 0x20, 0x30), so each edit's value can be told
  // apart. Because ASSERT_TRUE only leaves this helper, callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void Open(uint32_t colour = 0xFF102030) {
    window_ = std::make_unique<CColorSelectWnd>();
    window_->SetCurrentColour(colour);
    ASSERT_TRUE(window_->Create());
    window_->HideSevenColour();
  }
  QAbstractButton* Button(const QString& name) { return window_->FindControl<QAbstractButton>(name); }
  // Reads the "bkcolor" property of the preview button as a QColor and returns rgba(), so
  // expectations compare against 0xAARRGGBB literals.
  uint32_t Preview() {
    return window_->FindControl(QStringLiteral("color_show_btn"))->property("bkcolor").value<QColor>().rgba();
  }
  Json::Value UserFile() { return ReadJsonDocument(UserColourFilePath()); }

  std::unique_ptr<CColorSelectWnd> window_;
};

// The user file must not exist before the first Open. Afterwards it must equal the default copy
// and lie in root_/data/KALVEN Engine.
TEST_F(PaletteTest, FirstUseCreatesTheUserFileFromTheDefaultCopy) {
  ASSERT_FALSE(std::filesystem::exists(UserColourFilePath()));
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(std::filesystem::exists(UserColourFilePath()));
  EXPECT_EQ(UserFile(), ReadJsonDocument(SourceDefaults() / "color_option_info.config"));
  EXPECT_EQ(UserColourFilePath().parent_path(), root_ / "data" / "KALVEN Engine");
  // The opening colour is shown in the preview and the edits.
  EXPECT_EQ(Preview(), 0xFF102030u);
  // The green byte of 0xFF102030 is 0x20, which is 32 in decimal.
  EXPECT_EQ(window_->FindControl<QLineEdit>(QStringLiteral("color_edit_g"))->text(), QStringLiteral("32"));
  EXPECT_TRUE(window_->FindControl(QStringLiteral("7color_layout"))->isHidden());
  EXPECT_FALSE(window_->FindControl(QStringLiteral("7color"))->isEnabled());
}

// Preset row 7 is changed only in the user file, so the colour after the click can only have come
// from that file and not from the defaults.
TEST_F(PaletteTest, ChoosingAPresetSavesTheWholeRowAndTakesItsColour) {
  Json::Value file = ReadJsonDocument(SourceDefaults() / "color_option_info.config");
  file["coloroptioninfo"]["palletDialogcoloroption"][7]["color"] = "FF123456";
  std::filesystem::create_directories(UserColourFilePath().parent_path());
  ASSERT_EQ(WriteJsonDocument(UserColourFilePath(), file), 0);
  ASSERT_NO_FATAL_FAILURE(Open());
  Button(QStringLiteral("color_option_7"))->click();
  EXPECT_EQ(window_->SelectedPreset(), 7);
  EXPECT_EQ(window_->GetCurrentColour(), 0xFF123456u);
  EXPECT_EQ(Preview(), 0xFF123456u);
  // The red byte of 0xFF123456 is 0x12, which is 18 in decimal.
  EXPECT_EQ(window_->FindControl<QLineEdit>(QStringLiteral("color_edit_r"))->text(), QStringLiteral("18"));
  const Json::Value saved = UserFile()["coloroptioninfo"];
  EXPECT_EQ(saved["palletDialogcoloroption_selectitem"].asInt(), 7);
  // All 20 saved rows must match the buttons shown at the same index, written with ColourHexText.
  ASSERT_EQ(saved["palletDialogcoloroption"].size(), 20u);
  for (int i = 0; i < 20; ++i) {
    const uint32_t shown = Button(QStringLiteral("color_option_%1").arg(i))->property("bkcolor").value<QColor>().rgba();
    EXPECT_EQ(saved["palletDialogcoloroption"][i]["color"].asString(), ColourHexText(shown).toStdString()) << i;
  }
}

TEST_F(PaletteTest, CollectedSlotsFollowTheColourAndEmptyOnesChangeNothing) {
  // The opening colour 0xFF0000FF has only blue set, so any change to red shows up in the result.
  ASSERT_NO_FATAL_FAILURE(Open(0xFF0000FF));
  // An empty slot can be selected but changes nothing.
  Button(QStringLiteral("collect_color_option_3"))->click();
  EXPECT_EQ(window_->SelectedCollected(), 3);
  EXPECT_EQ(Preview(), 0xFF0000FFu);
  // While it is selected, a colour typed into the edits is collected into it.
  auto* red = window_->FindControl<QLineEdit>(QStringLiteral("color_edit_r"));
  // "300" is beyond a byte. The expected 0xFFFF00FF shows red held at 0xFF while green 0x00 and
  // blue 0xFF stay as they were.
  red->setText(QStringLiteral("300"));
  // QLineEdit::setText does not emit textEdited, so the signal is emitted by hand to act like
  // typing.
  emit red->textEdited(red->text());
  EXPECT_EQ(window_->GetCurrentColour(), 0xFFFF00FFu);
  EXPECT_EQ(Preview(), 0xFFFF00FFu);
  QAbstractButton* slot = Button(QStringLiteral("collect_color_option_3"));
  EXPECT_EQ(slot->property("userdata").toString(), QStringLiteral("1"));
  const Json::Value saved = UserFile()["coloroptioninfo"]["palletDialogcollectcoloroption"][3];
  EXPECT_EQ(saved["color"].asString(), "FFFF00FF");
  EXPECT_EQ(saved["UserData"].asString(), "1");

  // A new window restores the slot, and choosing it shows its colour.
  window_.reset();
  ASSERT_NO_FATAL_FAILURE(Open(0xFF000000));
  EXPECT_EQ(Button(QStringLiteral("collect_color_option_3"))->property("userdata").toString(), QStringLiteral("1"));
  // Slot 0 is chosen first, so the click on slot 3 is a change of selection.
  Button(QStringLiteral("collect_color_option_0"))->click();
  Button(QStringLiteral("collect_color_option_3"))->click();
  EXPECT_EQ(Preview(), 0xFFFF00FFu);
  EXPECT_EQ(window_->GetCurrentColour(), 0xFFFF00FFu);
}

TEST_F(PaletteTest, OkAnswersTheChosenColour) {
  uint32_t colour = 0xFF00FF00;
  // ShowColourSelect blocks in its own event loop, so the edit and the OK click are queued with a
  // zero timer and find the visible dialog among the top-level widgets.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* wnd = qobject_cast<CColorSelectWnd*>(w);
      if (!wnd || !wnd->isVisible()) continue;
      auto* blue = wnd->FindControl<QLineEdit>(QStringLiteral("color_edit_b"));
      blue->setText(QStringLiteral("99"));
      emit blue->textEdited(blue->text());
      wnd->FindControl<QAbstractButton>(QStringLiteral("okbtn"))->click();
    }
  });
  EXPECT_EQ(ShowColourSelect(nullptr, 96, &colour), kColourChosen);
  // Blue 99 is 0x63, replacing the 0x00 low byte of 0xFF00FF00 to give 0xFF00FF63.
  EXPECT_EQ(colour, 0xFF00FF63u);
}

// ColourHexText writes eight uppercase hex digits. ParseColourHex accepts lowercase text and
// returns false for non-hex text, for nine digits and for empty text.
TEST(ColourHexTest, TextRoundTrip) {
  EXPECT_EQ(ColourHexText(0xFF00A1B2), QStringLiteral("FF00A1B2"));
  uint32_t v = 0;
  EXPECT_TRUE(ParseColourHex(QStringLiteral("ff00a1b2"), &v));
  EXPECT_EQ(v, 0xFF00A1B2u);
  EXPECT_FALSE(ParseColourHex(QStringLiteral("xyz"), &v));
  EXPECT_FALSE(ParseColourHex(QStringLiteral("123456789"), &v));
  EXPECT_FALSE(ParseColourHex(QString(), &v));
}

}  // namespace
}  // namespace kalven
