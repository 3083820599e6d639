// Every skin file builds, and every control the code relies on is in it with its class.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <memory>
#include <set>

#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/skin_loader.h"

using namespace kalven;

namespace {

// Builds one skin file with a default loader and owns the result. A null widget fails the test
// with the loader's reason. Any tag the loader refused also fails it, so a file that builds but
// silently drops a control is caught. The pointer is returned even after a failure, so callers
// still ASSERT on it.
std::unique_ptr<QWidget> LoadSkin(const QString& file) {
  CSkinLoader loader;
  std::unique_ptr<QWidget> w(loader.Load(file));
  EXPECT_TRUE(w) << file.toStdString() << ": " << loader.LastError().toStdString();
  EXPECT_TRUE(loader.RefusedTags().isEmpty())
      << file.toStdString() << " left out: " << loader.RefusedTags().join(QLatin1Char(',')).toStdString();
  return w;
}

// Both ends are included: Numbered("key_", 0, 2) gives key_0, key_1 and key_2. A from greater than
// to gives an empty list.
QStringList Numbered(const QString& prefix, int from, int to) {
  QStringList out;
  for (int i = from; i <= to; ++i) out << prefix + QString::number(i);
  return out;
}

// One skin file and the object names the shell looks up in it. An empty names list, as for
// VirtualSet.ui, only checks that the file builds without refused tags.
struct SkinFileCase {
  const char* file;
  QStringList names;
};

std::vector<SkinFileCase> SkinCases() {
  // The five title-bar buttons shared by the dialogs with a full title bar: palette, settings and
  // about.
  const QStringList titleFull = {"closebtn", "maxbtn", "restorebtn", "minbtn", "menubtn"};
  QStringList main = {"root", "closebtn", "minbtn", "maxbtn", "restorebtn", "skinbtn", "setbtn", "logo_btn",
                      "gamemodebtn", "cloudbtn", "smarteyesbtn", "device_select_layout", "device_select_prev",
                      "device_select_next", "device_switch", "device_power_switch", "No_device_Link",
                      "control_light_status", "nodevice_ok_btn", "setting_progress", "str_test"};
  QStringList light = {"light_combo_modeSelect", "light_combo_custommodeSelect", "light_combo_ZZCCmodeSelect",
                       "light_combo_ZZCCmodeSelectLayout", "light_combo_audiomodeSelect",
                       "light_combo_AudiomodeSelectLayout", "deng_light_slider", "deng_light_layout",
                       "deng_speed_slider", "deng_speed_layout", "deng_FXL_check", "deng_FXR_check", "deng_fx_layout",
                       "deng_7color_check", "deng_edit_R", "deng_edit_G", "deng_edit_B", "deng_color_layout",
                       "deng_Color_Pallet", "colorpallet_layout", "deng_colordp_btn", "lighteffect_layout",
                       "lightcustom_layout", "light_color_layout", "light_color_tablayout", "deng_same_mode",
                       "deng_7audiocolor_check", "deng_audioedit_R", "deng_audioedit_G", "deng_audioedit_B",
                       "audio_BkColor_check", "audio_FgColor_check", "deng_audioColor_Pallet",
                       "light_audiocolor_layout", "audiocolorpallet_layout", "deng_audiocolordp_btn",
                       "music_setting_btn", "Close_bkColor_btn", "custom_bright_color_btn", "custom_off_color_btn",
                       "R_light_slider", "G_light_slider", "B_light_slider"};
  // Sixteen more names: color_option_0 to color_option_7 and audiocolor_option_0 to
  // audiocolor_option_7.
  light << Numbered("color_option_", 0, 7) << Numbered("audiocolor_option_", 0, 7);
  QStringList profile = {"device_profile_combo", "device_profile_name_edit", "profile_menu_layout", "key_Op_tab",
                         "macro_Op_tab", "system_Op_tab", "cursor_Op_tab", "deng_Op_tab", "6533_voice_Op_tab",
                         "magic_Op_tab", "Virtual7.1_Op_tab", "device_add_btn", "device_sub_btn", "device_copy_btn",
                         "device_import_btn", "device_export_btn", "device_reset_btn",
                         "device_profile_edit_save_btn", "profile_fun_spread_btn"};
  QStringList keyset = {"keyset_layout", "keyset_function_combo", "key_butt_keydefalut", "key_butt_keysave",
                        "key_butt_keycancel", "key_butt_prosave", "function_switch_tablayout",
                        "keyset_mousekey_combo", "keyset_mouseswing_combo", "keyset_mouseswing_num_edit",
                        "keyset_mouseswing_delay_edit", "keyset_mouseswing_speed_edit", "keyset_mousewheel_combo",
                        "keyset_mousewheel_num_edit", "keyset_mousewheel_delay_edit", "keyset_mousewheel_speed_edit",
                        "keyset_mousedpi_combo", "keyset_mousefire_interval_edit", "keyset_mousefire_num_edit",
                        "keyset_keyboard_text_edit", "keyset_media_combo", "keyset_system_combo",
                        "keyset_macro_combo", "keyset_macro_over_combo", "keyset_macro_cycle_layout",
                        "keyset_macro_cycle_edit", "keyset_gunkey_combo", "keyset_combokey_combo"};
  // Four check boxes, key_ComBox_check_0 to key_ComBox_check_3.
  keyset << Numbered("key_ComBox_check_", 0, 3);
  QStringList macro = {"macro_name_list", "macro_action_list", "macro_edit_macroname", "macro_action_layout",
                       "mouse_move_layout", "macro_name_tab", "macro_tab_macroaction_edit",
                       "macro_tab_macrodelay_edit", "macro_btn_starredio", "macro_btn_stopredio", "macro_check_time",
                       "macro_fixed_time_edit", "mouse_x_left_edit", "mouse_x_right_edit", "mouse_y_up_edit",
                       "mouse_y_down_edit", "macro_btn_export", "macro_btn_name_sub", "macro_btn_name_edit",
                       "macro_label_down_style", "macro_label_up_style", "macro_label_text_style",
                       "macro_label_keyboard_style", "macro_label_mouse_style", "macro_btn_name_add",
                       "macro_btn_save", "macro_btn_cancel", "macro_btn_import", "macro_btn_up", "macro_btn_down",
                       "macro_btn_uptop", "macro_btn_downbottom", "macro_btn_delete", "macro_btn_deleteall",
                       "macro_inset_moveleftkey_btn", "macro_inset_moverightkey_btn", "macro_inset_moveupkey_btn",
                       "macro_inset_movedownkey_btn"};
  QStringList shoot = {"shootdate_import_btn", "shootdate_export_btn", "shootdate_save_btn", "shootdate_reset_btn",
                       "shoot_image_display_switch", "bullet_edit_layout", "bullet_select_index",
                       "bullet_selected_prev", "bullet_selected_next", "bullet_x_check", "bullet_y_check",
                       "bullet_x_eidt", "bullet_y_eidt", "bullet_delay_eidt"};
  // Four gun options (0 to 3) and thirty bullet options (0 to 29).
  shoot << Numbered("shoot_gun_op_", 0, 3) << Numbered("bullet_op_", 0, 29);
  QStringList voice = {"custom_eq_option_layout", "custom_eq_name_combo", "custom_eq_name_edit", "6533_MicIn_option",
                       "6533_MicIn_slider", "6533_MicMoniter_option", "6533_MicMoniter_slider", "hs_EQ_btn_save",
                       "hs_EQ_btn_delete"};
  // The slider numbering starts at 0 (ten sliders), but the option numbering starts at 1 (thirteen
  // options, 1 to 13).
  voice << Numbered("6533_eq_hz_slider_", 0, 9) << Numbered("6533_eq_option_", 1, 13);
  QStringList magic = {"magic_enable_option", "magic_option_layout"};
  magic << Numbered("magic_option_", 1, 4);
  // deng_light_slider and device_profile_combo are controls of the embedded LightControl and
  // DeviceProfile layouts. Listing them here requires them to be found from the page's own root.
  QStringList keyboard = {"device_key_light", "DeviceProfileItem", "LightControlItem", "MacroControlItem",
                          "KeySetControlItem", "device_function_switch", "device_key_function_switch",
                          "winlockflag_option", "wflag_option", "6flag_option", "repeat_rate_slider",
                          "repeat_input_richedit", "repeat_delay_time_label1", "reset_repeat_btn",
                          "windowdeviceset_0", "default_btn", "deng_light_slider", "device_profile_combo"};
  // key_0 to key_169 are 170 keys, the same count the select-panel test checks on this page.
  keyboard << Numbered("key_", 0, 169) << Numbered("polling_rate_option_", 0, 3)
           << Numbered("repeat_delay_check_", 0, 3);
  QStringList mouse = {"mouse_device_seting_layout", "mouse_option_layout", "mouse_device_key_light",
                       "DeviceProfileItem", "LightControlItem", "MacroControlItem", "KeySetControlItem",
                       "ShootControlItem", "device_function_switch", "device_key_function_switch",
                       "pointer_speed_slider", "pointer_precision_check", "scrolls_page_check",
                       "scroll_speed_slider", "double_click_slider", "windowdeviceset_1", "device_tishi_info",
                       "default_btn"};
  // Eleven keys, fifteen lights, two setting options, five of each DPI control (0 to 4) and four
  // polling-rate options.
  mouse << Numbered("key_", 0, 10) << Numbered("light_", 0, 14) << Numbered("mouse_device_seting_option_", 0, 1)
        << Numbered("DPI_layout_", 0, 4) << Numbered("DPI_enable_check_", 0, 4) << Numbered("DPI_select_check_", 0, 4)
        << Numbered("DPI_slider_", 0, 4) << Numbered("DPI_edit_", 0, 4) << Numbered("DPI_color_option_", 0, 4)
        << Numbered("polling_rate_option_", 0, 3);
  QStringList pad = {"mousepad_device_key_light", "DeviceProfileItem", "LightControlItem", "device_function_switch"};
  pad << Numbered("light_", 0, 14);
  QStringList headset = {"do6533_device_key_light", "DeviceProfileItem", "LightControlItem", "MagicControlItem",
                         "Voice6533ControlItem", "device_function_switch", "device_key_function_switch",
                         "6533_eq_hz_slider_0", "magic_enable_option"};
  headset << Numbered("light_", 0, 12);
  QStringList palette = {"color_edit_r", "color_edit_g", "color_edit_b", "color_show_btn", "7color", "7color_layout",
                         "okbtn", "Pallet", "laterbtn"};
  // Twenty colour options (0 to 19) and ten collected colours (0 to 9), plus the full title bar.
  palette << titleFull << Numbered("color_option_", 0, 19) << Numbered("collect_color_option_", 0, 9);
  QStringList music = {"audio_r_slider", "audio_g_slider", "audio_b_slider", "okbtn", "closebtn"};
  music << Numbered("audio_select_tab", 1, 4) << Numbered("audio_edit_name", 1, 4);
  QStringList settings = {"laterbtn", "device_update_list_info", "Language_combox_info", "homepage_btn",
                          "get_update_tab_layout", "update_OK_btn", "set_in_update_wnd_btn", "update_tishi_layout",
                          "Update_Status_text", "update_status_ring", "update_status_image"};
  settings << titleFull;
  QStringList about = {"software_ver_label", "text_test", "homepage_btn"};
  about << titleFull;
  // The paths are relative to the skin folder and use '/', in the same form the folder scan in the
  // first loader test produces, so the two can be compared as strings.
  return {
      {"XML/main.ui", main},
      {"XML/msgwnd.ui", {"MessageTitle", "MessageText", "confirm_btn", "cancel_btn", "closebtn"}},
      {"XML/AboutWnd.ui", about},
      {"XML/setwnd.ui", settings},
      {"XML/skin.ui", {"skin_image_btn", "skin_color_btn", "skin_color", "skin_image", "skin_tab", "skin_reset",
                       "skin_Custom"}},
      {"XML/music.ui", music},
      {"XML/PalletDialog.ui", palette},
      {"XML/DeviceXml/keyboarddevice.ui", keyboard},
      {"XML/DeviceXml/mousedevice.ui", mouse},
      {"XML/DeviceXml/mousepaddevice.ui", pad},
      {"XML/DeviceXml/do6533device.ui", headset},
      {"XML/CustomControlXML/DeviceOption.ui", {"device_select", "synchro_device_select"}},
      {"XML/CustomControlXML/MpDevicePower.ui", {"device_power_Layout", "device_power_value", "device_wuxian_logo",
                                                 "device_Power_progress", "device_power_status",
                                                 "device_phone_type"}},
      {"XML/CustomControlXML/DeviceProfile.ui", profile},
      {"XML/CustomControlXML/LightControl.ui", light},
      {"XML/CustomControlXML/KeySetControl.ui", keyset},
      {"XML/CustomControlXML/MacroControl.ui", macro},
      {"XML/CustomControlXML/ShootControl.ui", shoot},
      {"XML/CustomControlXML/Voice6533Control.ui", voice},
      {"XML/CustomControlXML/MagicControl.ui", magic},
      {"XML/CustomControlXML/VirtualSet.ui", {}},
      {"XML/CustomControlXML/ComboEditElementItem.ui", {"text1", "text2", "delay_edit"}},
      {"XML/CustomControlXML/UpdateInfoListItem.ui", {"update_status_text", "update_status_ing",
                                                      "update_progress_value", "update_status_ok",
                                                      "check_name_select", "updateRev", "OldRev"}},
  };
}

}  // namespace

TEST(SkinLoader, EverySkinFileBuildsWithTheControlsTheCodeNames) {
  std::set<QString> covered;
  for (const SkinFileCase& c : SkinCases()) {
    SCOPED_TRACE(c.file);
    // Each listed file is recorded before it is loaded, so a file that fails to build still counts
    // as covered and is not reported twice.
    covered.insert(QString::fromLatin1(c.file));
    auto root = LoadSkin(QString::fromLatin1(c.file));
    ASSERT_TRUE(root);
    for (const QString& name : c.names) {
      // A name that is absent fails only its own EXPECT, so every missing control of a file is
      // reported in one run.
      EXPECT_TRUE(FindControlByName(root.get(), name)) << "missing control " << name.toStdString();
    }
  }
  // Every layout file of the skin is on the list above.
  QDirIterator it(SkinFolder() + QStringLiteral("/XML"), {QStringLiteral("*.ui")}, QDir::Files,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    // relativeFilePath turns the iterator's full path into the "XML/DeviceXml/mousedevice.ui"
    // form, which matches the entries of the covered set.
    const QString rel = QDir(SkinFolder()).relativeFilePath(it.next());
    EXPECT_TRUE(covered.count(rel)) << rel.toStdString() << " is not checked";
  }
}

TEST(SkinLoader, KeyboardPageHas170KeysMappedToTheirLights) {
  auto page = LoadSkin(QStringLiteral("XML/DeviceXml/keyboarddevice.ui"));
  ASSERT_TRUE(page);
  // FindControlAs returns null when the control is missing or has another class, so the ASSERT
  // catches both.
  auto* panel = FindControlAs<CSelectPanelUI>(page.get(), QStringLiteral("device_key_light"));
  ASSERT_TRUE(panel);
  EXPECT_EQ(SkinClassOf(panel), QStringLiteral("SelectPanel"));
  int keys = 0;
  std::vector<QRect> placed;
  for (QObject* child : panel->children()) {
    // Only direct children that are CDeviceKeyButtonUI are counted and checked. Any other child of
    // the panel is skipped by the failed cast.
    auto* key = qobject_cast<CDeviceKeyButtonUI*>(child);
    if (!key) continue;
    ++keys;
    EXPECT_EQ(SkinClassOf(key), QStringLiteral("DeviceKeyButton"));
    // mid(4) drops the first four characters, the "key_" of a name such as key_12. So key_12 must
    // carry the userdata "light_12".
    const QString n = key->objectName().mid(4);
    EXPECT_EQ(key->property("userdata").toString(), QStringLiteral("light_") + n);
    // Keys sit inside the panel and never on top of one another.
    EXPECT_TRUE(panel->rect().contains(key->geometry())) << key->objectName().toStdString();
    // Each key is compared with every key placed before it, so each pair is checked once: 170 keys
    // give 170*169/2 = 14,365 comparisons.
    for (const QRect& other : placed) {
      EXPECT_FALSE(other.intersects(key->geometry())) << key->objectName().toStdString();
    }
    placed.push_back(key->geometry());
  }
  EXPECT_EQ(keys, 170);
}

TEST(SkinLoader, EditorsAndPagesAnswerToTheirClassNames) {
  auto page = LoadSkin(QStringLiteral("XML/DeviceXml/mousedevice.ui"));
  ASSERT_TRUE(page);
  // The page and its embedded editors report their skin class names through SkinClassOf: the page
  // gives KestrovaMouseDevice, and the editor items give LightControl and DeviceProfile.
  EXPECT_EQ(SkinClassOf(page.get()), QStringLiteral("KestrovaMouseDevice"));
  EXPECT_EQ(SkinClassOf(FindControlByName(page.get(), QStringLiteral("LightControlItem"))),
            QStringLiteral("LightControl"));
  EXPECT_EQ(SkinClassOf(FindControlByName(page.get(), QStringLiteral("DeviceProfileItem"))),
            QStringLiteral("DeviceProfile"));
  // The sub-layout's own children came along with it.
  EXPECT_TRUE(FindControlAs<QSlider>(page.get(), QStringLiteral("deng_light_slider")));
  auto* layout = FindControlByName(page.get(), QStringLiteral("mouse_device_seting_layout"));
  ASSERT_TRUE(layout);
  int panels = 0;
  // Only direct children of the layout count, so a SelectPanel nested deeper is not included.
  // Exactly two are expected.
  for (QWidget* w : layout->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (SkinClassOf(w) == QStringLiteral("SelectPanel")) ++panels;
  }
  EXPECT_EQ(panels, 2);
}

class LoaderFixture : public ::testing::Test {
 protected:
  // Each test in the fixture gets an empty temporary folder as the skin folder. Every relative
  // path it loads then resolves to files the test writes itself.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    SetSkinFolder(dir.path());
  }
  // The shipped skin folder is put back, so tests that run later load the real files again.
  void TearDown() override { SetSkinFolder(QStringLiteral(KALVEN_TEST_SKIN_DIR)); }
  void Write(const QString& rel, const QByteArray& text) {
    // Parent folders are made first, so rel may hold subfolders such as XML/CustomControlXML.
    QDir(dir.path()).mkpath(QFileInfo(rel).path());
    QFile f(dir.filePath(rel));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  }
  // Wraps the given widget markup in a minimal .ui file whose root is a QWidget named root.
  static QByteArray Ui(const QByteArray& inner) {
    return "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"root\">" + inner + "</widget></ui>";
  }
  QTemporaryDir dir;
};

TEST_F(LoaderFixture, UnlistedClassIsLeftOutAndReported) {
  // QCalendarWidget is a Qt class that the loader does not accept. Only that control is left out:
  // the label beside it is still built, and the refused tag is named exactly once.
  Write("a.ui", Ui("<widget class=\"QCalendarWidget\" name=\"cal\"/><widget class=\"QLabel\" name=\"ok\"/>"));
  CSkinLoader loader;
  std::unique_ptr<QWidget> root(loader.Load(QStringLiteral("a.ui")));
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("cal")));
  EXPECT_TRUE(root->findChild<QLabel*>(QStringLiteral("ok")));
  EXPECT_EQ(loader.RefusedTags(), QStringList{QStringLiteral("QCalendarWidget")});
  // A lookup of the missing control is a null result, not a crash.
  EXPECT_EQ(FindControlByName(root.get(), QStringLiteral("cal")), nullptr);
}

TEST_F(LoaderFixture, DesignerDeclaredCustomClassIsNotCreatedFromItsBase) {
  // Designer writes <customwidgets> with an "extends" base; that must not smuggle in a control.
  Write("e.ui", "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"root\">"
                "<widget class=\"NoSuchControl\" name=\"ghost\"/></widget><customwidgets><customwidget>"
                "<class>NoSuchControl</class><extends>QWidget</extends><header>x.h</header></customwidget>"
                "</customwidgets></ui>");
  CSkinLoader loader;
  std::unique_ptr<QWidget> root(loader.Load(QStringLiteral("e.ui")));
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->findChild<QWidget*>(QStringLiteral("ghost")));
  EXPECT_TRUE(loader.RefusedTags().contains(QStringLiteral("NoSuchControl")));
}

TEST_F(LoaderFixture, TagsAreMatchedWithoutRegardToCaseAndTheWindowCallbackComesFirst) {
  // The lowercase "circleprogress" still produces a CCircleProgressUI, so the loader's own class
  // lookup ignores case.
  Write("b.ui", Ui("<widget class=\"circleprogress\" name=\"ring\"/><widget class=\"MyTag\" name=\"mine\"/>"));
  int asked = 0;
  // The callback is asked before the loader's own classes and returns null for tags it does not
  // make. At least three calls are expected: the root QWidget, circleprogress and MyTag.
  CSkinLoader loader([&asked](const QString& tag, QWidget* parent) -> QWidget* {
    ++asked;
    if (tag == QStringLiteral("MyTag")) return new QLabel(parent);
    return nullptr;
  });
  std::unique_ptr<QWidget> root(loader.Load(QStringLiteral("b.ui")));
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->findChild<CCircleProgressUI*>(QStringLiteral("ring")));
  EXPECT_TRUE(root->findChild<QLabel*>(QStringLiteral("mine")));
  EXPECT_GE(asked, 3);
}

TEST_F(LoaderFixture, SubLayoutIsBuiltWithTheSameCallbackAndTakesTheTagsName) {
  // The sub-layout file is written where the loader looks for the MagicSetControlUI tag's content.
  // Its MyTag child can only become a QLabel through the callback.
  Write("XML/CustomControlXML/MagicControl.ui",
        Ui("<widget class=\"MyTag\" name=\"inner\"/><widget class=\"QSlider\" name=\"magic_slider\"/>"));
  Write("c.ui", Ui("<widget class=\"MagicSetControlUI\" name=\"MagicControlItem\"/>"));
  CSkinLoader loader([](const QString& tag, QWidget* parent) -> QWidget* {
    return tag == QStringLiteral("MyTag") ? new QLabel(parent) : nullptr;
  });
  std::unique_ptr<QWidget> root(loader.Load(QStringLiteral("c.ui")));
  ASSERT_TRUE(root);
  QWidget* item = root->findChild<QWidget*>(QStringLiteral("MagicControlItem"));
  ASSERT_TRUE(item);
  // The built item takes the tag's name, MagicControlItem, rather than the sub-layout's root name.
  // The MyTag inside it was made by the same callback.
  EXPECT_TRUE(item->findChild<QLabel*>(QStringLiteral("inner")));
  EXPECT_TRUE(item->findChild<QSlider*>(QStringLiteral("magic_slider")));
}

TEST_F(LoaderFixture, MissingOrBrokenFileFailsWithAReason) {
  CSkinLoader loader;
  // A missing file and a file whose root element is never closed both return null with a non-empty
  // LastError, from the same loader.
  EXPECT_EQ(loader.Load(QStringLiteral("nothere.ui")), nullptr);
  EXPECT_FALSE(loader.LastError().isEmpty());
  Write("broken.ui", "<ui version=\"4.0\"><widget class=\"QWidget\" name=\"root\">");
  EXPECT_EQ(loader.Load(QStringLiteral("broken.ui")), nullptr);
  EXPECT_FALSE(loader.LastError().isEmpty());
}

TEST_F(LoaderFixture, LaterRegistrationReplacesThePlaceholder) {
  Write("d.ui", Ui("<widget class=\"ShootControl\" name=\"shoot\"/>"));
  // Registering ShootControl again replaces the factory the loader uses for that tag, so the tag
  // now builds a QLabel.
  CControlRegistry::Instance().RegisterControl(QStringLiteral("ShootControl"), QStringLiteral("ShootControl"),
                                               [](QWidget* p) { return new QLabel(p); });
  CSkinLoader loader;
  std::unique_ptr<QWidget> root(loader.Load(QStringLiteral("d.ui")));
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->findChild<QLabel*>(QStringLiteral("shoot")));
  // A repeated registration of the defaults keeps the real class.
  RegisterShellControls();
  std::unique_ptr<QWidget> again(loader.Load(QStringLiteral("d.ui")));
  EXPECT_TRUE(again->findChild<QLabel*>(QStringLiteral("shoot")));
  // The registry is one shared instance, so this factory, which makes a plain QWidget, stays in
  // effect for every later ShootControl tag in the process.
  CControlRegistry::Instance().RegisterControl(QStringLiteral("ShootControl"), QStringLiteral("ShootControl"),
                                               [](QWidget* p) { return new QWidget(p); });
}
