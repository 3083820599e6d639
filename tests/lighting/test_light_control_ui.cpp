/*
 * Drives the light-effect editor loaded from its skin XML, checking the controls against the light
 * record and the layout rules. Tests call SetModeList to fill the mode combo and slider ranges,
 * SetLightInfo to show a packed record, and GetLightInfo to read it back. They also call
 * LayoutForMode and SetSameModeAvailable to show, hide and enable groups. Controls are found by
 * object name, so renaming one in the XML breaks these tests. A last test covers an editor with no
 * skin, where missing controls must simply be skipped.
 */
#include "lighting/ui/light_control_ui.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <gtest/gtest.h>

#include <memory>

#include "shell/controls/basic_controls.h"
#include "shell/notify.h"
#include "shell/skin_loader.h"

namespace kalven {
namespace {

// Builds a packed record with brightness 3 and speed 2 fixed, so the slider checks below have
// known values.
PackedLightInfo Record(uint8_t mode, uint8_t direction, uint8_t r, uint8_t g, uint8_t b,
                        uint8_t colourful = 0) {
  LightInfo info;
  info.mode = mode;
  info.brightness = 3;
  info.speed = 2;
  info.direction = direction;
  info.colourful = colourful;
  info.red = r;
  info.green = g;
  info.blue = b;
  return PackLightInfo(info);
}

class LightControlTest : public testing::Test {
 protected:
  // The control classes must be registered before Load so the loader can create the editor and its
  // children from the XML.
  void SetUp() override {
    SetSkinFolder(QStringLiteral(KALVEN_TEST_SKIN_DIR));
    RegisterShellControls();
    RegisterLightControl();
    CSkinLoader loader;
    // root_ owns the whole loaded widget tree, and editor_ is a non-owning pointer to the same
    // object.
    root_.reset(loader.Load(QStringLiteral("XML/CustomControlXML/LightControl.ui")));
    ASSERT_NE(root_, nullptr) << loader.LastError().toStdString();
    editor_ = qobject_cast<CLightControlUI*>(root_.get());
    ASSERT_NE(editor_, nullptr) << "the sub-layout's root is not the editor class";

    std::vector<std::string> names;
    std::vector<bool> visible;
    // Forty-five modes named by their index, with mode 0 hidden and both slider maxima 4.
    for (int i = 0; i < 45; ++i) {
      names.push_back("light_mode_" + std::to_string(i));
      visible.push_back(i != 0);
    }
    editor_->SetModeList(names, visible, 4, 4);
  }

  template <class T>
  T* Control(const char* name) {
    T* control = root_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  bool Hidden(const char* name) { return Control<QWidget>(name)->isHidden(); }
  bool Enabled(const char* name) { return Control<QWidget>(name)->isEnabled(); }

  std::unique_ptr<QWidget> root_;
  CLightControlUI* editor_ = nullptr;
};

TEST_F(LightControlTest, ModeListItemsAndSliderMaxima) {
  auto* combo = Control<QComboBox>("light_combo_modeSelect");
  // Item text is the id itself because no language is loaded. Row 0 is hidden in the popup view
  // because its visible flag was false.
  ASSERT_EQ(combo->count(), 45);
  EXPECT_EQ(combo->itemText(7), "light_mode_7");  // no language loaded: the id itself
  EXPECT_EQ(combo->itemData(7, Qt::SizeHintRole).toSize().height(), 30);
  auto* view = qobject_cast<QListView*>(combo->view());
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->isRowHidden(0));
  EXPECT_FALSE(view->isRowHidden(1));

  // Calling SetModeList again replaces the items. The third argument sets the brightness slider's
  // maximum and the fourth the speed slider's.
  editor_->SetModeList({"a", "b"}, {true, true}, 10, 3);
  EXPECT_EQ(combo->count(), 2);
  EXPECT_EQ(Control<QAbstractSlider>("deng_light_slider")->maximum(), 10);
  EXPECT_EQ(Control<QAbstractSlider>("deng_speed_slider")->maximum(), 3);
}

TEST_F(LightControlTest, ShowsTheRecordAndHandsItBack) {
  // Colour 18, 164, 254 is 0x12, 0xA4, 0xFE, so both the palette selection and the button's
  // bkcolor must be 0xFF12A4FE.
  const PackedLightInfo packed = Record(14, 1, 18, 164, 254, 1);
  editor_->SetLightInfo(packed);
  EXPECT_EQ(Control<QComboBox>("light_combo_modeSelect")->currentIndex(), 14);
  EXPECT_EQ(Control<QAbstractSlider>("deng_light_slider")->value(), 3);
  EXPECT_EQ(Control<QAbstractSlider>("deng_speed_slider")->value(), 2);
  EXPECT_EQ(Control<QLineEdit>("deng_edit_R")->text(), "18");
  EXPECT_EQ(Control<QLineEdit>("deng_edit_G")->text(), "164");
  EXPECT_EQ(Control<QLineEdit>("deng_edit_B")->text(), "254");
  EXPECT_TRUE(Control<QAbstractButton>("deng_7color_check")->isChecked());
  EXPECT_EQ(Control<CColorPaletteUI>("deng_Color_Pallet")->GetSelectColor(), 0xFF12A4FEu);
  EXPECT_EQ(Control<QWidget>("deng_colordp_btn")->property("bkcolor").value<QColor>().rgba(),
            0xFF12A4FEu);

  // Reading back with no edits must reproduce both packed words unchanged.
  const PackedLightInfo back = editor_->GetLightInfo();
  EXPECT_EQ(back.word1, packed.word1);
  EXPECT_EQ(back.word2, packed.word2);
}

TEST_F(LightControlTest, DirectionOptions) {
  auto* left = Control<QAbstractButton>("deng_FXL_check");
  auto* right = Control<QAbstractButton>("deng_FXR_check");
  // Direction 1 checks the left option and direction 0 the right one, and GetLightInfo maps each
  // back.
  editor_->SetLightInfo(Record(1, 1, 0, 0, 0));
  EXPECT_TRUE(left->isChecked());
  EXPECT_FALSE(right->isChecked());
  EXPECT_EQ(UnpackLightInfo(editor_->GetLightInfo()).direction, 1);

  editor_->SetLightInfo(Record(1, 0, 0, 0, 0));
  EXPECT_FALSE(left->isChecked());
  EXPECT_TRUE(right->isChecked());
  EXPECT_EQ(UnpackLightInfo(editor_->GetLightInfo()).direction, 0);
}

// Any notification raised while values are set programmatically counts as a failure, so setters
// must not emit change messages.
TEST_F(LightControlTest, ShowingValuesRaisesNoNotification) {
  int notifications = 0;
  AttachNotifications(root_.get(), [&notifications](const TNotifyUI& msg) {
    ++notifications;
    ADD_FAILURE() << msg.sType.toStdString() << " from " << msg.SenderName().toStdString();
  });
  editor_->SetLightInfo(Record(3, 1, 1, 2, 3, 1));
  editor_->SetLightInfo(Record(22, 0, 200, 100, 50));
  editor_->SetModeList({"x"}, {true}, 4, 4);
  EXPECT_EQ(notifications, 0);
}

TEST_F(LightControlTest, CustomModeAndBack) {
  // Mode 22 shows the custom group in place of the speed group and disables the seven-colour
  // option, while colour editing stays enabled.
  editor_->SetLightInfo(Record(22, 0, 0, 0, 0));
  EXPECT_TRUE(Hidden("deng_speed_layout"));
  EXPECT_FALSE(Hidden("lightcustom_layout"));
  EXPECT_FALSE(Enabled("deng_7color_check"));
  EXPECT_TRUE(Enabled("deng_color_layout"));

  // Switching back to an ordinary mode must restore what mode 22 hid or disabled.
  editor_->SetLightInfo(Record(1, 0, 0, 0, 0));
  EXPECT_TRUE(Hidden("lightcustom_layout"));
  EXPECT_FALSE(Hidden("deng_speed_layout"));
  EXPECT_TRUE(Enabled("deng_speed_layout"));
  EXPECT_TRUE(Enabled("deng_7color_check"));
}

TEST_F(LightControlTest, AudioAndZzccModes) {
  auto* tabs = Control<QStackedWidget>("light_color_tablayout");
  // Mode 37 shows the audio mode selector and colour tab 1. Mode 44 shows the ZZCC selector,
  // disables the light colour group and returns to tab 0.
  editor_->LayoutForMode(kLightDeviceKeyboard, 37);
  EXPECT_FALSE(Hidden("light_combo_AudiomodeSelectLayout"));
  EXPECT_TRUE(Hidden("light_combo_ZZCCmodeSelectLayout"));
  EXPECT_EQ(tabs->currentIndex(), 1);

  editor_->LayoutForMode(kLightDeviceKeyboard, 44);
  EXPECT_TRUE(Hidden("light_combo_AudiomodeSelectLayout"));
  EXPECT_FALSE(Hidden("light_combo_ZZCCmodeSelectLayout"));
  EXPECT_FALSE(Enabled("light_color_layout"));
  EXPECT_EQ(tabs->currentIndex(), 0);
  // The mode list stays usable in every mode.
  EXPECT_TRUE(Enabled("light_combo_modeSelect"));
}

TEST_F(LightControlTest, DirectionLabelsFollowTheMode) {
  auto* left = Control<QAbstractButton>("deng_FXL_check");
  auto* right = Control<QAbstractButton>("deng_FXR_check");
  // The direction labels are set through the textid property. With no language loaded, a button's
  // text is the id, as the check on the right button shows.
  editor_->LayoutForMode(kLightDeviceKeyboard, 3);
  EXPECT_EQ(left->property("textid").toString(), "light_set_outside_to_inside_text");
  EXPECT_EQ(right->property("textid").toString(), "light_set_inside_to_outside_text");
  editor_->LayoutForMode(kLightDeviceKeyboard, 25);
  EXPECT_EQ(left->property("textid").toString(), "light_set_up_to_down_text");
  EXPECT_EQ(right->text(), "light_set_down_to_up_text");
  editor_->LayoutForMode(kLightDeviceKeyboard, 6);
  EXPECT_EQ(left->property("textid").toString(), "light_set_right_to_left_text");
  EXPECT_EQ(right->property("textid").toString(), "light_set_left_to_right_text");
}

TEST_F(LightControlTest, SameModeFollowsAvailability) {
  // Mode 40 shows the same-mode option only once it is available. SetSameModeAvailable reapplies
  // the current layout, which a keyboard mode 5 or a mouse mode 9 then decides.
  editor_->LayoutForMode(kLightDeviceKeyboard, 40);
  EXPECT_TRUE(Hidden("deng_same_mode"));
  editor_->SetSameModeAvailable(true);
  EXPECT_FALSE(Hidden("deng_same_mode"));
  editor_->LayoutForMode(kLightDeviceKeyboard, 5);
  EXPECT_TRUE(Hidden("deng_same_mode"));
  editor_->LayoutForMode(kLightDeviceMouse, 9);
  EXPECT_FALSE(Hidden("deng_same_mode"));
  editor_->SetSameModeAvailable(false);
  EXPECT_TRUE(Hidden("deng_same_mode"));
}

TEST_F(LightControlTest, ColourEditsAreReadAsBytes) {
  // Edit text is read as a byte: 300 becomes 255, and empty or non-numeric text becomes 0.
  editor_->SetLightInfo(Record(1, 0, 10, 20, 30));
  Control<QLineEdit>("deng_edit_R")->setText("300");
  Control<QLineEdit>("deng_edit_G")->setText("");
  Control<QLineEdit>("deng_edit_B")->setText("abc");
  const LightInfo info = UnpackLightInfo(editor_->GetLightInfo());
  EXPECT_EQ(info.red, 255);
  EXPECT_EQ(info.green, 0);
  EXPECT_EQ(info.blue, 0);
}

TEST_F(LightControlTest, ModeOutsideTheListIsKept) {
  editor_->SetModeList({"a", "b", "c"}, {true, true, true}, 4, 4);
  // Mode 30 has no item in a three-item list, so the combo shows nothing (-1), yet the record
  // keeps mode 30 instead of losing it.
  editor_->SetLightInfo(Record(30, 0, 1, 2, 3));
  EXPECT_EQ(Control<QComboBox>("light_combo_modeSelect")->currentIndex(), -1);
  EXPECT_EQ(UnpackLightInfo(editor_->GetLightInfo()).mode, 30);
}

TEST(LightControlWithoutSkin, MissingControlsAreSkipped) {
  // A bare editor has no child controls. The setters must still store the record, and mode 5 keeps
  // speed disabled, as the keyboard layout table gives for that mode.
  CLightControlUI editor;
  editor.SetModeList({"a"}, {true}, 4, 4);
  editor.SetLightInfo(Record(5, 1, 7, 8, 9));
  EXPECT_EQ(UnpackLightInfo(editor.GetLightInfo()).mode, 5);
  EXPECT_FALSE(editor.CurrentLayout().speedEnabled);
}

}  // namespace
}  // namespace kalven
