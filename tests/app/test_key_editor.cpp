// The key assignment editor on the keyboard page built from the skin, over the keyboard
// emulator, driven through the editor's own routes as the main window dispatches them: what
// the user chooses lands in the key list, the profile and the keyboard's key table and macro
// memory at once.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStackedWidget>
#include <QThread>
#include <QWindow>

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "devices/device_factory.h"
#include "devices/device_links.h"
#include "devices/device_table.h"
#include "devices/ui/keyboard_device_page.h"
#include "devices/ui/mouse_device_page.h"
#include "devices/ui/page_routes.h"
#include "keys/ui/key_editor_routes.h"
#include "keys/ui/key_set_control_ui.h"
#include "macros/ui/input_hook.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "profiles/json_file.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "shell/notify.h"
#include "shell/notify_routes.h"
#include "shell/skin_loader.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::DeviceFirmware;
using sim::LinkKind;
using KeyTable = std::array<uint8_t, sim::kKeyTableSize>;

// Key positions of the page and their factory codes.
constexpr int kKey9 = 30;   // 20 00 26
constexpr int kKeyQ = 43;   // 20 00 14
constexpr int kKeyA = 64;   // 20 00 04
constexpr int kKeyFn = 110; // A0 01 00

// A keyboard page in a window whose notifications go through the routing table.
struct EditorWindow : PageOnModel<CKestrovaKeyboardDevice> {
  CNotifyRoutes routes;
  std::vector<QString> notifications;

  explicit EditorWindow(const std::filesystem::path& profile)
      : PageOnModel(kKindKeyboardCable, "XML/DeviceXml/keyboarddevice.ui") {
    RegisterDevicePageRoutes(routes);
    RegisterKeyEditorRoutes(routes);
    if (!page) return;
    page->Model().SetNames("keyboard", "XML/DeviceXml/keyboarddevice.ui", "imbra_light", "keyboard");
    page->Keyboard().Profile().SetProfilePath(profile);
    page->InitPage();
    AttachNotifications(window.get(), [this](const TNotifyUI& msg) {
      notifications.push_back(msg.sType + QLatin1Char(' ') + msg.SenderName());
      routes.Dispatch(msg.sType == QStringLiteral("click") ? CNotifyRoutes::Kind::Click : CNotifyRoutes::Kind::Other,
                      msg);
    });
  }
  template <class T = QWidget>
  T* Control(const char* name) const {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
  CKeySetControlUI* Editor() const { return page->findChild<CKeySetControlUI*>(); }
  void Click(const char* name) {
    auto* b = Control<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  void ClickKey(int position) { page->KeyButton(position)->click(); }
  // A user's choice in a list: the item becomes current and the list says it was chosen.
  void Choose(const char* name, int index) {
    auto* combo = Control<QComboBox>(name);
    ASSERT_NE(combo, nullptr) << name;
    ASSERT_LT(index, combo->count()) << name;
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
  }
  void ChooseGroup(int group) {
    auto* combo = Control<QComboBox>("keyset_function_combo");
    ASSERT_NE(combo, nullptr);
    Choose("keyset_function_combo", combo->findData(group));
  }
  void Type(const char* name, const QString& text) {
    auto* edit = Control<QLineEdit>(name);
    ASSERT_NE(edit, nullptr) << name;
    edit->setText(text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QCoreApplication::sendEvent(edit, &out);
  }
  // A key as the desktop delivers it to the program's window.
  void PressKey(int key, quint32 keysym = 0) {
    QWindow* handle = window->windowHandle();
    ASSERT_NE(handle, nullptr);
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, Qt::NoModifier, 0, keysym, 0);
      QCoreApplication::sendEvent(handle, &event);
    }
  }
};

class KeyEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("keyedit", root_.Path());
    device_ = PlugProduct(root_, sim::ProductKind::Keyboard);
    ASSERT_NE(device_, nullptr);
    profile_ = *home_ / "profile.Json";
    ASSERT_TRUE(CLanguage::Instance().LoadLanguage(QStringLiteral("lang/lan_en.xml")));
    w_ = std::make_unique<EditorWindow>(profile_);
    ASSERT_NE(w_->page, nullptr);
    ASSERT_NE(w_->Editor(), nullptr) << "the KeySetControl tag does not build the editor";
    SetMessageBoxHook([this](CMsgWnd& box) {
      auto* label = box.FindControl<QLabel>(QStringLiteral("MessageText"));
      messages_.push_back(label->text());
      box.FindControl<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
    });
    ASSERT_TRUE(AttachAndRead());
    // The key assignment tab: a key click opens the editor.
    w_->page->SelectFunctionPage(2);
  }
  void TearDown() override {
    SetMessageBoxHook({});
    UnInstallHook(nullptr);
    w_.reset();
    device_.reset();
    home_.reset();
  }

  bool AttachAndRead() {
    if (!AttachCommandAsScan(w_->page->Model(), *device_, LinkKind::Cable, kKindKeyboardCable)) return false;
    if (w_->page->Keyboard().SyncFromDevice() != kCmdSuccess) return false;
    SettleEvents();
    return true;
  }

  KeyTable DeviceKeys() {
    return device_->WithFirmware([](DeviceFirmware& fw) { return fw.KeyTable(); });
  }
  int Physical(int position) { return w_->page->Keyboard().KeyPositionMap()[static_cast<size_t>(position)]; }
  KeyCode Listed(int position) {
    return w_->page->Keyboard().KeyList()[static_cast<size_t>(position)].assignment.code;
  }
  int64_t Stored(int position) {
    return ReadJsonDocument(profile_)["Device"][0]["KeyList"][position]["Assignment"].asInt64();
  }
  // The device's table after the write: the one before with `position`'s key holding `code`.
  KeyTable Expected(KeyTable before, int position, KeyCode code) {
    const size_t k = static_cast<size_t>(Physical(position));
    before[3 * k] = code.type;
    before[3 * k + 1] = code.a;
    before[3 * k + 2] = code.b;
    return before;
  }
  void WriteMacros(int count, int eventsEach) {
    const std::filesystem::path folder = w_->page->Model().UserDataFolder();
    std::vector<MacroEntry> entries;
    for (int m = 0; m < count; ++m) {
      const std::string guid = "macro" + std::to_string(m);
      Json::Value events(Json::arrayValue);
      for (int e = 0; e < eventsEach; ++e) events.append(MakeMacroEvent(e % 2 == 0, 0x04 + m, kMacroKey, 10 + m));
      ASSERT_EQ(WriteMacroFile(folder, guid, "Macro " + std::to_string(m), events), 0);
      entries.push_back({"Macro " + std::to_string(m), guid});
    }
    ASSERT_EQ(WriteMacroLibrary(folder / "macro.config", entries), 0);
  }

  sim::VirtualHidRoot root_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::optional<TestHome> home_;
  std::filesystem::path profile_;
  std::unique_ptr<EditorWindow> w_;
  std::vector<QString> messages_;
};

TEST_F(KeyEditorTest, AMediaFunctionReachesTheKeysThreeBytes) {
  EditorWindow& w = *w_;
  CKeySetControlUI& editor = *w.Editor();
  const KeyTable before = DeviceKeys();
  ASSERT_NE(Physical(kKey9), 255);

  w.ClickKey(kKey9);
  ASSERT_EQ(editor.Button(), kKey9);
  EXPECT_TRUE(w.Control("keyset_layout")->isVisibleTo(w.page));
  EXPECT_EQ(w.Control<QStackedWidget>("device_key_function_switch")->currentIndex(), 1);
  // The key's own code: the keyboard group with its name and no modifier.
  EXPECT_EQ(w.Control<QComboBox>("keyset_function_combo")->currentData().toInt(), kGroupKeyboard);
  EXPECT_EQ(w.Control<QLineEdit>("keyset_keyboard_text_edit")->text(), QStringLiteral("9"));
  EXPECT_EQ(editor.Modifiers(), 0);
  EXPECT_FALSE(editor.SaveButtonsEnabled());

  w.ChooseGroup(kGroupMedia);
  w.Choose("keyset_media_combo", 1);  // play / pause
  const KeyCode play{0x30, 0xCD, 0x00};
  EXPECT_EQ(Listed(kKey9), play);
  EXPECT_EQ(DeviceKeys(), Expected(before, kKey9, play)) << "the choice is on the keyboard at once";
  EXPECT_EQ(Stored(kKey9), 0x30CD00) << "and in the profile file";
  EXPECT_FALSE(editor.SaveButtonsEnabled()) << "nothing is left to save";
  w.Click("key_butt_keysave");

  w.Click("key_butt_prosave");
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
  EXPECT_EQ(DeviceKeys(), Expected(before, kKey9, play));
  EXPECT_EQ(Stored(kKey9), 0x30CD00) << "the profile file keeps it";
  EXPECT_FALSE(editor.SaveButtonsEnabled());
  // The key's button names its new function.
  EXPECT_FALSE(w.page->KeyButton(kKey9)->toolTip().isEmpty());
  EXPECT_NE(w.page->KeyButton(kKey9)->toolTip(), QStringLiteral("9"));
}

TEST_F(KeyEditorTest, ShortcutsAndOtherKeysShowAgainInTheirGroup) {
  EditorWindow& w = *w_;
  const KeyTable before = DeviceKeys();
  w.ClickKey(kKeyA);
  w.ChooseGroup(kGroupShortcut);
  w.Choose("keyset_combokey_combo", 4);  // copy
  EXPECT_EQ(Listed(kKeyA), (KeyCode{0x20, 0x10, 0x06}));

  w.ClickKey(kKeyQ);
  w.ChooseGroup(kGroupKeyboard);
  EXPECT_EQ(Listed(kKeyQ), (KeyCode{0x20, 0x00, 0x00})) << "choosing the group clears the key";
  w.Click("key_ComBox_check_3");  // Alt
  EXPECT_EQ(Listed(kKeyQ), (KeyCode{0x20, 0x04, 0x00}));

  // Back on A: the shortcut group with Copy, not Ctrl as a modifier.
  w.ClickKey(kKeyA);
  EXPECT_EQ(w.Control<QComboBox>("keyset_function_combo")->currentData().toInt(), kGroupShortcut);
  EXPECT_EQ(w.Control<QComboBox>("keyset_combokey_combo")->currentIndex(), 4);

  w.Click("key_butt_prosave");
  EXPECT_EQ(DeviceKeys(), Expected(Expected(before, kKeyA, {0x20, 0x10, 0x06}), kKeyQ, {0x20, 0x04, 0x00}));
}

TEST_F(KeyEditorTest, AKeyCapturedByPressingIt) {
  EditorWindow& w = *w_;
  w.window->show();
  const KeyTable before = DeviceKeys();
  w.ClickKey(kKeyA);
  auto* name = w.Control<QLineEdit>("keyset_keyboard_text_edit");
  QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(name, &in);
  ASSERT_EQ(InputHookMode(), kHookSingleKey);

  // Right Shift shows the Shift option, is kept as the right Shift and clears the key; B then
  // comes with it.
  w.PressKey(Qt::Key_Shift, 0xFFE2);
  EXPECT_EQ(w.Editor()->Modifiers(), 0x20);
  EXPECT_TRUE(w.Control<QAbstractButton>("key_ComBox_check_2")->isChecked());
  EXPECT_EQ(Listed(kKeyA), (KeyCode{0x20, 0x20, 0x00}));
  w.PressKey(Qt::Key_B);
  EXPECT_EQ(Listed(kKeyA), (KeyCode{0x20, 0x20, 0x05}));
  EXPECT_EQ(name->text(), QStringLiteral("B")) << "the key is named, not typed";
  // A media key is no keyboard key of the list.
  w.PressKey(Qt::Key_MediaPlay);
  EXPECT_EQ(Listed(kKeyA), (KeyCode{0x20, 0x20, 0x05}));

  QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
  QCoreApplication::sendEvent(name, &out);
  EXPECT_EQ(InputHookMode(), kHookOff);
  w.PressKey(Qt::Key_C);
  EXPECT_EQ(Listed(kKeyA), (KeyCode{0x20, 0x20, 0x05})) << "no capture without the focus";

  w.Click("key_butt_prosave");
  EXPECT_EQ(DeviceKeys(), Expected(before, kKeyA, {0x20, 0x20, 0x05}));
}

TEST_F(KeyEditorTest, AMacroWithItsPlayModesIsDownloadedWithTheKeys) {
  WriteMacros(3, 4);
  EditorWindow& w = *w_;
  const KeyTable before = DeviceKeys();
  w.ClickKey(kKeyQ);
  w.ChooseGroup(kGroupMacro);
  ASSERT_EQ(w.Control<QComboBox>("keyset_macro_combo")->count(), 3);
  EXPECT_EQ(w.Control<QComboBox>("keyset_macro_combo")->itemText(2), QStringLiteral("Macro 2"));
  w.Choose("keyset_macro_combo", 2);
  w.Choose("keyset_macro_over_combo", 1);
  EXPECT_EQ(Listed(kKeyQ), (KeyCode{0x70, 0x02, 0x01}));
  EXPECT_FALSE(w.Control("keyset_macro_cycle_layout")->isVisibleTo(w.Editor()));

  w.Choose("keyset_macro_over_combo", 4);
  EXPECT_TRUE(w.Control("keyset_macro_cycle_layout")->isVisibleTo(w.Editor()));
  w.Type("keyset_macro_cycle_edit", QStringLiteral("5"));
  EXPECT_EQ(Listed(kKeyQ), (KeyCode{0x71, 0x02, 0x05}));

  w.Click("key_butt_prosave");
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(Stored(kKeyQ), 0x710205) << "the profile names the library's macro";
  // The keyboard names it by its place in the block: the only macro downloaded.
  EXPECT_EQ(DeviceKeys(), Expected(before, kKeyQ, {0x71, 0x00, 0x05}));
  const sim::MemoryImage image = device_->WithFirmware([](DeviceFirmware& fw) { return fw.MacroImage(); });
  ASSERT_TRUE(image.complete);
  // Header, one offset, then 4 events: down 0x06 10 ms, up 0x06, ...
  const std::vector<uint8_t> expected = {0xAA, 0x55, 38, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 0,
                                         4,    0,    0,  0, 12, 0, 0x8A, 0x06, 12, 0, 0x0A, 0x06,
                                         12,   0,    0x8A, 0x06, 12, 0, 0x0A, 0x06};
  ASSERT_GE(image.bytes.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + static_cast<long>(expected.size())),
            expected);

  // Shown again: macro 2, repeated 5 times.
  w.ClickKey(kKeyA);
  w.ClickKey(kKeyQ);
  EXPECT_EQ(w.Control<QComboBox>("keyset_macro_combo")->currentIndex(), 2);
  EXPECT_EQ(w.Control<QComboBox>("keyset_macro_over_combo")->currentIndex(), 4);
  EXPECT_EQ(w.Control<QLineEdit>("keyset_macro_cycle_edit")->text(), QStringLiteral("5"));
}

TEST_F(KeyEditorTest, MacrosThatDoNotFitLeaveTheKeyboardAsItWas) {
  // 32 units of 128 bytes: a macro of 1100 events (4422 bytes with the header) does not fit.
  WriteMacros(2, 1100);
  EditorWindow& w = *w_;
  const KeyTable before = DeviceKeys();
  w.ClickKey(kKeyQ);
  w.ChooseGroup(kGroupMacro);
  w.Choose("keyset_macro_combo", 1);
  w.Choose("keyset_macro_over_combo", 0);
  w.Click("key_butt_prosave");
  // Each try is told: the choice of the macro, of its play mode and the save.
  ASSERT_EQ(messages_.size(), 3u);
  for (const QString& message : messages_)
    EXPECT_TRUE(message.contains(QStringLiteral("remove 82 "))) << message.toStdString();
  EXPECT_EQ(DeviceKeys(), before) << "keys must not name macros the keyboard does not have";
  // The list and the profile keep what the keyboard holds; the editor keeps the choice.
  EXPECT_EQ(Listed(kKeyQ), (KeyCode{0x20, 0x00, 0x14}));
  EXPECT_EQ(w.Control<QComboBox>("keyset_macro_combo")->currentIndex(), 1);
  EXPECT_TRUE(w.Editor()->SaveButtonsEnabled());
}

TEST_F(KeyEditorTest, DefaultAndCancel) {
  EditorWindow& w = *w_;
  CKeySetControlUI& editor = *w.Editor();
  w.ClickKey(kKey9);
  w.ChooseGroup(kGroupMedia);
  w.Choose("keyset_media_combo", 7);  // mute
  const KeyCode mute{0x30, 0xE2, 0x00};
  ASSERT_EQ(Listed(kKey9), mute);

  // Default shows the factory code without writing it.
  w.Click("key_butt_keydefalut");
  EXPECT_EQ(w.Control<QComboBox>("keyset_function_combo")->currentData().toInt(), kGroupKeyboard);
  EXPECT_EQ(w.Control<QLineEdit>("keyset_keyboard_text_edit")->text(), QStringLiteral("9"));
  EXPECT_EQ(Listed(kKey9), mute);
  EXPECT_TRUE(editor.SaveButtonsEnabled());
  // Cancel shows the current one again.
  w.Click("key_butt_keycancel");
  EXPECT_EQ(w.Control<QComboBox>("keyset_function_combo")->currentData().toInt(), kGroupMedia);
  EXPECT_EQ(w.Control<QComboBox>("keyset_media_combo")->currentIndex(), 7);
  EXPECT_FALSE(editor.SaveButtonsEnabled());
  // Default and apply: the key is itself again.
  w.Click("key_butt_keydefalut");
  w.Click("key_butt_keysave");
  EXPECT_EQ(Listed(kKey9), (KeyCode{0x20, 0x00, 0x26}));
  // So does the default group.
  w.ChooseGroup(kGroupMedia);
  w.Choose("keyset_media_combo", 7);
  w.ChooseGroup(kGroupDefault);
  EXPECT_EQ(Listed(kKey9), (KeyCode{0x20, 0x00, 0x26}));
}

TEST_F(KeyEditorTest, ShowingAKeyRaisesNoNotifications) {
  WriteMacros(3, 2);
  EditorWindow& w = *w_;
  // Keys whose codes fill different groups' controls.
  w.ClickKey(kKeyQ);
  w.ChooseGroup(kGroupMacro);
  w.Choose("keyset_macro_combo", 2);
  w.Choose("keyset_macro_over_combo", 4);
  w.ClickKey(kKeyA);
  w.ChooseGroup(kGroupShortcut);
  w.Choose("keyset_combokey_combo", 2);
  for (int position : {kKeyQ, kKeyA, kKey9, kKeyFn}) {
    w.notifications.clear();
    w.ClickKey(position);
    w.Click("key_butt_keydefalut");
    w.Click("key_butt_keycancel");
    const std::vector<QString> expected = {QStringLiteral("click key_%1").arg(position),
                                           QStringLiteral("click key_butt_keydefalut"),
                                           QStringLiteral("click key_butt_keycancel")};
    EXPECT_EQ(w.notifications, expected) << position;
  }
}

TEST_F(KeyEditorTest, AKeyOfNoGroupAndKeysOutsideKeyMode) {
  EditorWindow& w = *w_;
  const KeyTable before = DeviceKeys();
  // Fn has a function the editor offers no group for: the groups are there to choose from.
  w.ClickKey(kKeyFn);
  EXPECT_EQ(w.Editor()->Button(), kKeyFn);
  EXPECT_EQ(w.Control<QComboBox>("keyset_function_combo")->currentIndex(), -1);
  EXPECT_EQ(Listed(kKeyFn), (KeyCode{0xA0, 0x01, 0x00}));
  // A keyboard has no DPI or recoil groups.
  auto* groups = w.Control<QComboBox>("keyset_function_combo");
  for (int group : {kGroupDpi, kGroupGun}) {
    auto* view = qobject_cast<QListView*>(groups->view());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isRowHidden(groups->findData(group))) << group;
  }

  // In the lighting a key click is the lighting's.
  w.page->SelectFunctionPage(5);
  w.ClickKey(kKeyA);
  EXPECT_EQ(w.Editor()->Button(), kKeyFn);
  w.Click("key_butt_prosave");
  EXPECT_EQ(DeviceKeys(), before);
}

// The mouse page builds the editor over the mouse's own key list.
TEST_F(KeyEditorTest, TheMouseKeepsALeftButton) {
  std::unique_ptr<CKestrovaDeviceModel> model = MakeDeviceModel(kKindMouseCable);
  QWidget window;
  CNotifyRoutes routes;
  RegisterKeyEditorRoutes(routes);
  CSkinLoader loader;
  auto* page = qobject_cast<CKestrovaMouseDevice*>(loader.Load(QStringLiteral("XML/DeviceXml/mousedevice.ui"), &window));
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->Bind(*model));
  page->Model().SetNames("mouse", "XML/DeviceXml/mousedevice.ui", "imbra_light", "mouse");
  page->Mouse().Profile().SetProfilePath(*home_ / "mouse.Json");
  page->Model().SetKeyCount(11);
  page->Model().SetLightCount(15);
  page->InitPage();
  page->Mouse().LoadProfile();
  AttachNotifications(&window, [&routes](const TNotifyUI& msg) {
    routes.Dispatch(msg.sType == QStringLiteral("click") ? CNotifyRoutes::Kind::Click : CNotifyRoutes::Kind::Other, msg);
  });
  page->SelectFunctionPage(2);
  CKeySetControlUI* editor = page->findChild<CKeySetControlUI*>();
  ASSERT_NE(editor, nullptr);
  auto* mouseButton = page->findChild<CDeviceKeyButtonUI*>(QStringLiteral("key_0"));
  ASSERT_NE(mouseButton, nullptr);
  std::vector<KeyRecord> keys = page->Mouse().KeyList();
  ASSERT_GE(keys.size(), 2u);
  ASSERT_EQ(keys[0].assignment.code, (KeyCode{0x10, 0x01, 0x00}));

  mouseButton->click();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], CLanguage::Instance().Text(QStringLiteral("message_text_6")));
  EXPECT_EQ(editor->Button(), -1);
  EXPECT_TRUE(editor->isHidden());
  EXPECT_EQ(editor->DeviceType(), kTypeMouse);

  // With the right button as a second left button the first may change.
  keys[1].assignment.code = {0x10, 0x01, 0x00};
  page->Mouse().SetKeyList(keys);
  mouseButton->click();
  EXPECT_EQ(messages_.size(), 1u);
  EXPECT_EQ(editor->Button(), 0);
  EXPECT_EQ(page->findChild<QComboBox*>(QStringLiteral("keyset_function_combo"))->currentData().toInt(),
            kGroupMouseButton);
  // A mouse lists the DPI and recoil groups.
  auto* groups = page->findChild<QComboBox*>(QStringLiteral("keyset_function_combo"));
  EXPECT_FALSE(qobject_cast<QListView*>(groups->view())->isRowHidden(groups->findData(kGroupDpi)));
}

}  // namespace
}  // namespace kalven
