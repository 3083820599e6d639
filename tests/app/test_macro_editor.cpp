// The macro editor on a keyboard page built from the skin, over the keyboard emulator:
// recording from Qt input events, editing, saving, assigning and the macro block that reaches
// the keyboard's memory; import and export through the file dialogs; deleting an assigned
// macro.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "devices/device_factory.h"
#include "devices/device_links.h"
#include "devices/device_table.h"
#include "devices/ui/keyboard_device_page.h"
#include "devices/ui/page_routes.h"
#include "keys/key_catalogue.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "macros/ui/macro_control_ui.h"
#include "profiles/json_file.h"
#include "shell/controls/list_items.h"
#include "shell/dialogs/file_dialogs.h"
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

// Stands in for the input hook: while installed the window holds the keyboard and mouse grabs,
// and each key or button event it receives becomes the hook's record for the sink.
class GrabBridge : public QObject {
 public:
  // Installs the filter before taking the grabs, so that the first key or click delivered under
  // the grab already passes through eventFilter.
  GrabBridge(QWidget* window, uint32_t mode, IHookRecordSink* sink) : window_(window), mode_(mode), sink_(sink) {
    window_->installEventFilter(this);
    window_->grabKeyboard();
    window_->grabMouse();
  }
  // Runs when the uninstall callback resets bridge_, which happens when the editor stops
  // recording; the test checks bridge_ is null afterwards to see that this teardown happened.
  ~GrabBridge() override {
    window_->removeEventFilter(this);
    window_->releaseKeyboard();
    window_->releaseMouse();
  }

 protected:
  // Every key and mouse-button event is consumed here. A key missing from kKeys is dropped without
  // a record, and so is the auto-repeat's reason: a repeated press comes through as another
  // KeyPress with the same record, and keeping or skipping it is left to the sink.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      // Virtual key and set-1 scan code of the few keys the tests press.
      static const std::map<int, HookKeyRecord> kKeys = {
          {Qt::Key_A, {'A', 0x1E, 0}},
          {Qt::Key_B, {'B', 0x30, 0}},
          {Qt::Key_Shift, {0xA0, 0x2A, 0}},
          {Qt::Key_VolumeUp, {0xAF, 0x30, kHookKeyExtended}},
      };
      // Lookup is by Qt key code only; Key_VolumeUp gets kHookKeyExtended so the sink sees a key
      // that the test expects to produce no row.
      auto it = kKeys.find(static_cast<QKeyEvent*>(e)->key());
      if (it != kKeys.end())
        sink_->OnHookKey(*KeyboardMessageOfMode(mode_), e->type() == QEvent::KeyPress ? kWmKeyDown : kWmKeyUp,
                         it->second);
      // Returning true for unmapped keys too keeps any key press from reaching the editor's own
      // widgets while recording.
      return true;
    }
    // Buttons other than left and right still reach the sink, with wParam left at 0.
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease) {
      auto* m = static_cast<QMouseEvent*>(e);
      const bool press = e->type() == QEvent::MouseButtonPress;
      uint32_t wParam = 0;
      if (m->button() == Qt::LeftButton) wParam = press ? kWmLButtonDown : kWmLButtonUp;
      if (m->button() == Qt::RightButton) wParam = press ? kWmRButtonDown : kWmRButtonUp;
      // The global position is used because the grab delivers every click to the window, whichever
      // child lies under the pointer.
      const QPoint at = m->globalPosition().toPoint();
      sink_->OnHookMouse(*MouseMessageOfMode(mode_), wParam, HookMouseRecord{at.x(), at.y(), 0});
      return true;
    }
    // Everything else (paint, focus, move) passes through unchanged.
    return false;
  }

 private:
  QWidget* window_;
  uint32_t mode_;
  IHookRecordSink* sink_;
};

// A keyboard page from the skin in a window whose notifications go through the routes the
// main window registers for the device pages and the macro editor.
struct KeyboardWindow : PageOnModel<CKestrovaKeyboardDevice> {
  // Found with findChild after InitPage, so it stays null if the skin built no macro editor; SetUp
  // asserts on it.
  CMacroControlUI* editor = nullptr;
  CNotifyRoutes routes;
  // Sender names of notifications that reached the pending sink, meaning no registered route
  // handled them; the first test expects it to stay empty.
  std::vector<QString> pending;

  explicit KeyboardWindow(const std::filesystem::path& profile)
      : PageOnModel(kKindKeyboardCable, "XML/DeviceXml/keyboarddevice.ui") {
    // A page the skin could not build leaves the window half set up; SetUp stops on the null page
    // before anything else is used.
    if (!page) return;
    page->Model().SetNames("keyboard", "XML/DeviceXml/keyboarddevice.ui", "imbra_light", "keyboard");
    page->InitPage();
    page->Keyboard().Profile().SetProfilePath(profile);
    editor = page->findChild<CMacroControlUI*>();
    routes.SetPendingSink([this](const char*, const TNotifyUI& msg) { pending.push_back(msg.SenderName()); });
    RegisterDevicePageRoutes(routes);
    RegisterMacroRoutes(routes);
    // Only the "click" type is dispatched as a Click route; every other notification type, such as
    // a list selection, goes as Other.
    AttachNotifications(window.get(), [this](const TNotifyUI& msg) {
      routes.Dispatch(msg.sType == QStringLiteral("click") ? CNotifyRoutes::Kind::Click : CNotifyRoutes::Kind::Other,
                      msg);
    });
    window->resize(900, 700);
  }
  // Searches the whole page tree by object name and returns null when the name is absent or the
  // widget is not a T.
  template <class T = QWidget>
  T* Control(const char* name) const {
    return page->findChild<T*>(QString::fromLatin1(name));
  }
  void Click(const char* name) {
    auto* b = Control<QAbstractButton>(name);
    // ASSERT_NE in a void helper only returns from the helper; the calling test goes on.
    ASSERT_NE(b, nullptr) << name;
    b->click();
  }
  // Shows the page's macro function page, where the editor lives.
  void ShowEditor() {
    window->show();
    auto* stack = Control<QStackedWidget>("device_function_switch");
    ASSERT_NE(stack, nullptr);
    // Walks up from the editor to the ancestor that is a direct child of the stack, which is the
    // function page to bring forward.
    for (QWidget* w = editor; w; w = w->parentWidget()) {
      if (w->parentWidget() == stack) stack->setCurrentWidget(w);
    }
    // isVisible holds only when the window is shown and every ancestor, including the stacked
    // page, is visible.
    ASSERT_TRUE(editor->isVisible());
  }
};

// One 4-byte macro event: 16-bit delay low byte first, then the type with bit 0x80 set for a
// press, then the button. Event(120, true, 10, 0x04) gives {0x78, 0x00, 0x8A, 0x04}.
std::vector<uint8_t> Event(uint16_t delay, bool down, uint8_t type, uint8_t button) {
  return {static_cast<uint8_t>(delay), static_cast<uint8_t>(delay >> 8),
          static_cast<uint8_t>(type | (down ? 0x80 : 0)), button};
}

class MacroEditorTest : public ::testing::Test {
 protected:
  // The language is loaded before the window so that control texts and message texts resolve; the
  // home folder exists before the window so the profile path under it is valid.
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    ASSERT_TRUE(CLanguage::Instance().LoadLanguage(QStringLiteral("lang/lan_en.xml")));
    home_.emplace("macroeditor", root_.Path());
    device_ = PlugProduct(root_, sim::ProductKind::Keyboard);
    ASSERT_NE(device_, nullptr);
    w_ = std::make_unique<KeyboardWindow>(*home_ / "profile.Json");
    ASSERT_NE(w_->page, nullptr);
    ASSERT_NE(w_->editor, nullptr);
    // The editor reads time through this hook, so recorded delays come from the timestamps Key and
    // Mouse set, not from the wall clock.
    w_->editor->SetClock([this] { return now_; });
    SetMacroHookBinding({[this](QWidget* window, uint32_t mode, IHookRecordSink* sink) {
                           bridge_ = std::make_unique<GrabBridge>(window, mode, sink);
                           return true;
                         },
                         [this](QWidget*) { bridge_.reset(); }});
    // Each message box is answered at once with the button named answer_, after its text is kept
    // for the test to compare.
    SetMessageBoxHook([this](CMsgWnd& box) {
      auto* label = box.FindControl<QLabel>(QStringLiteral("MessageText"));
      messages_.push_back(label ? label->text() : QString());
      box.FindControl<QAbstractButton>(answer_)->click();
    });
  }
  // The global hooks capture this, so they are cleared before any fixture member they reach is
  // destroyed.
  void TearDown() override {
    SetMacroHookBinding({});
    SetMessageBoxHook({});
    SetFileDialogHook({});
    w_.reset();
    bridge_.reset();
    device_.reset();
    home_.reset();
  }

  // Attaches the emulator the way a scan would, then reads the keyboard; either failing makes the
  // test stop on the returned false.
  bool AttachAndRead() {
    if (!AttachCommandAsScan(w_->page->Model(), *device_, LinkKind::Cable, kKindKeyboardCable)) return false;
    if (w_->page->Keyboard().SyncFromDevice() != kCmdSuccess) return false;
    SettleEvents();
    return true;
  }
  std::filesystem::path Folder() const { return *home_ / "KALVEN Engine" / "keyboard"; }
  // A new macro, selected in the list as a user clicks it.
  void NewAndSelect() {
    // A new macro is appended, so selecting the last row selects it, the same way a user's click
    // would.
    w_->Click("macro_btn_name_add");
    auto* list = w_->Control<QListWidget>("macro_name_list");
    ASSERT_NE(list, nullptr);
    list->setCurrentRow(list->count() - 1);
    ASSERT_EQ(w_->editor->SelectedMacro(), list->count() - 1);
  }
  // now_ is set before the event is sent, so the editor's clock reads t while handling it. A null
  // widget makes QTest deliver to the keyboard grabber, which is the window while GrabBridge is
  // installed.
  void Key(uint32_t t, Qt::Key key, bool press) {
    now_ = t;
    if (press) QTest::keyPress(static_cast<QWidget*>(nullptr), key);
    else QTest::keyRelease(static_cast<QWidget*>(nullptr), key);
  }
  void Mouse(uint32_t t, Qt::MouseButton button, bool press, QWidget* over) {
    now_ = t;
    // The centre of over in window coordinates; sent through the QWindow so Qt's own routing
    // applies the mouse grab.
    const QPoint at = over->mapTo(w_->window.get(), over->rect().center());
    // Through the window system, so that the grab decides who receives it.
    QWindow* handle = w_->window->windowHandle();
    if (press) QTest::mousePress(handle, button, {}, at);
    else QTest::mouseRelease(handle, button, {}, at);
  }
  // Assigns macro m to key position j and writes the key table, as the key assignment panel does.
  void Assign(int position, int m) {
    CKestrovaKeyboardModel& kb = w_->page->Keyboard();
    std::vector<KeyRecord> keys = kb.Profile().GetKeyList();
    ASSERT_GT(keys.size(), static_cast<size_t>(position));
    keys[static_cast<size_t>(position)].assignment.code = {0x70, static_cast<uint8_t>(m), 0};
    kb.Profile().SetKeyList(keys);
    kb.SetKeyList(keys);
    kb.Profile().Save();
    ASSERT_EQ(kb.WriteAssignments(0), kCmdSuccess);
  }
  // The page position is mapped to the device's key index k, and the three bytes at 3k are read
  // under the firmware lock; k = 10 would read bytes 30 to 32.
  std::array<uint8_t, 3> DeviceKey(int position) {
    const uint8_t k = w_->page->Keyboard().KeyPositionMap()[static_cast<size_t>(position)];
    return device_->WithFirmware([k](DeviceFirmware& fw) {
      return std::array<uint8_t, 3>{fw.KeyTable()[3 * k], fw.KeyTable()[3 * k + 1], fw.KeyTable()[3 * k + 2]};
    });
  }
  sim::MemoryImage MacroImage() {
    return device_->WithFirmware([](DeviceFirmware& fw) { return fw.MacroImage(); });
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::unique_ptr<KeyboardWindow> w_;
  std::unique_ptr<GrabBridge> bridge_;
  // The time the editor's clock returns, in the same units as the delays it records.
  uint32_t now_ = 0;
  // The button every message box is answered with; tests switch it to cancel_btn to decline.
  QString answer_ = QStringLiteral("confirm_btn");
  std::vector<QString> messages_;
};

// Each row's delay is the time until the next recorded row. A 1000→1120 gives 120; A up→B down
// 1300 gives 180; the repeat at 1350 adds no row, so B 1300→1400 gives 100; VolumeUp makes none,
// so B up→right press 1500 gives 100; right 1500→1600 gives 100; the last row gets 0.
TEST_F(MacroEditorTest, RecordEditSaveAssignAndDownload) {
  ASSERT_TRUE(AttachAndRead());
  w_->ShowEditor();
  NewAndSelect();
  auto* stop = w_->Control("macro_btn_stopredio");
  ASSERT_NE(stop, nullptr);

  w_->Click("macro_btn_starredio");
  ASSERT_TRUE(w_->editor->IsRecording());
  ASSERT_NE(bridge_, nullptr) << "recording did not install the hook";
  EXPECT_TRUE(stop->isVisible());
  EXPECT_FALSE(w_->Control("macro_btn_starredio")->isVisible());
  EXPECT_FALSE(w_->Control("macro_name_list")->isEnabled());

  Key(1000, Qt::Key_A, true);
  Key(1120, Qt::Key_A, false);
  Key(1300, Qt::Key_B, true);
  Key(1350, Qt::Key_B, true);  // auto-repeat
  Key(1400, Qt::Key_B, false);
  Key(1450, Qt::Key_VolumeUp, true);  // not a keyboard report key: no row
  Mouse(1500, Qt::RightButton, true, w_->Control("macro_action_list"));
  Mouse(1600, Qt::RightButton, false, w_->Control("macro_action_list"));
  // The click on the stop button ends the recording and is not a row.
  Mouse(1700, Qt::LeftButton, true, stop);
  Mouse(1750, Qt::LeftButton, false, stop);
  // Lets the work queued by the stop click run before its outcome is checked.
  QCoreApplication::processEvents();
  ASSERT_FALSE(w_->editor->IsRecording());
  EXPECT_EQ(bridge_, nullptr) << "the hook stayed installed";
  EXPECT_TRUE(w_->Control("macro_name_list")->isEnabled());

  const CMacroEventList& rows = w_->editor->Rows();
  ASSERT_EQ(rows.Count(), 6);
  std::vector<std::string> delays;
  for (int i = 0; i < rows.Count(); ++i) delays.push_back(rows.Event(i)["Delay"].asString());
  EXPECT_EQ(delays, (std::vector<std::string>{"120", "180", "100", "100", "100", "0"}));
  auto* row = w_->editor->RowWidget(1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->objectName(), QStringLiteral("macro_action"));
  EXPECT_EQ(CMacroControlUI::RowName(row)->text(), QStringLiteral("A"));
  const QString right = CLanguage::Instance().Text(QStringLiteral("mouse_key_right_text"));
  // Guards against the check below passing by comparing an unresolved text id with itself.
  EXPECT_NE(right, QStringLiteral("mouse_key_right_text"));
  EXPECT_EQ(CMacroControlUI::RowName(w_->editor->RowWidget(4))->text(), right);
  EXPECT_EQ(CMacroControlUI::RowState(w_->editor->RowWidget(4))->property("macrostyle").toString(),
            QStringLiteral("macro_label_down_style"));
  // Stopping saved the macro.
  const std::string guid = ReadMacroLibrary(Folder() / "macro.config").at(0).guid;
  EXPECT_EQ(ReadMacroFile(Folder(), guid)["Events"].size(), 6u);

  // The user types a delay into the last row and saves.
  QLineEdit* delay = w_->editor->RowWidget(5)->findChild<QLineEdit*>(QStringLiteral("macro_delay"));
  ASSERT_NE(delay, nullptr);
  // Selecting first makes the typed digits replace the old delay instead of being added to it.
  delay->selectAll();
  QTest::keyClicks(delay, QStringLiteral("250"));
  w_->Click("macro_btn_save");
  EXPECT_EQ(ReadMacroFile(Folder(), guid)["Events"][5]["Delay"].asString(), "250");

  // Assigned to key A; the next save downloads the macro block.
  constexpr int kKeyA = 64;
  Assign(kKeyA, 0);
  // The key table already holds the macro code before any macro block is written.
  EXPECT_EQ(DeviceKey(kKeyA), (std::array<uint8_t, 3>{0x70, 0x00, 0x00}));
  w_->Click("macro_btn_save");
  // Byte 2 holds 46, the length of the whole block: 22 header bytes plus six 4-byte events. Byte 4
  // is 1 and byte 18 is 6, the macro and event counts here. The key events use type 10 with
  // buttons 0x04 and 0x05; the right button uses type 1 with button 2. The last delay is the typed
  // 250.
  std::vector<uint8_t> expected = {0xAA, 0x55, 46, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 18, 0, 6, 0, 0, 0};
  for (const auto& e : {Event(120, true, 10, 0x04), Event(180, false, 10, 0x04), Event(100, true, 10, 0x05),
                        Event(100, false, 10, 0x05), Event(100, true, 1, 2), Event(250, false, 1, 2)})
    expected.insert(expected.end(), e.begin(), e.end());
  const sim::MemoryImage image = MacroImage();
  EXPECT_TRUE(image.complete);
  EXPECT_EQ(image.declaredLength, expected.size());
  ASSERT_GE(image.bytes.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + expected.size()), expected);
  // gtest builds the failure message only when the check fails, so front() runs only on a
  // non-empty vector.
  EXPECT_TRUE(messages_.empty()) << messages_.front().toStdString();
  EXPECT_TRUE(w_->pending.empty()) << w_->pending.front().toStdString();
}

// No device is attached here; saving and the limit message work on the files alone.
TEST_F(MacroEditorTest, RowsMouseActionsAndTheEventLimit) {
  w_->ShowEditor();
  NewAndSelect();
  w_->Control<QLineEdit>("macro_fixed_time_edit")->setText(QStringLiteral("30"));
  // 999 is beyond the field's range; the editor writes back 255, which is also the value stored in
  // the event.
  w_->Control<QLineEdit>("mouse_y_up_edit")->setText(QStringLiteral("999"));
  w_->Click("macro_inset_moveupkey_btn");
  w_->editor->OnMenuCommand(QStringLiteral("left_click"));
  w_->Click("macro_btn_uptop");  // the selected release goes first
  // Read with no save click, so the editing steps above wrote the file themselves.
  const Json::Value saved = ReadMacroFile(Folder(), ReadMacroLibrary(Folder() / "macro.config").at(0).guid)["Events"];
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0], MakeMacroEvent(true, 255, kMacroMoveVertical, 30));
  EXPECT_EQ(saved[2], MakeMacroEvent(false, kMacroButtonLeft, kMacroMouseButton, 30));
  EXPECT_EQ(w_->Control<QLineEdit>("mouse_y_up_edit")->text(), QStringLiteral("255"));
  EXPECT_EQ(w_->editor->Rows().Event(0)["Action"].asString(), "up");

  // 251 rows on the keyboard page: nothing is written, the excess is told.
  for (int i = 0; i < 124; ++i) w_->editor->Rows().InsertMouseButton(kMacroButtonLeft, CMacroEventList::ButtonAction::Click, 1);
  ASSERT_EQ(w_->editor->Rows().Count(), 251);
  w_->Click("macro_btn_save");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], FormatLanguageText(QStringLiteral("message_text_17"), {1}));
  // The refused save left the three stored events untouched.
  EXPECT_EQ(ReadMacroFile(Folder(), ReadMacroLibrary(Folder() / "macro.config").at(0).guid)["Events"], saved);
  // Cancel shows the stored macro again.
  w_->Click("macro_btn_cancel");
  EXPECT_EQ(w_->editor->Rows().Count(), 3);
}

TEST_F(MacroEditorTest, ImportExportAndRenameThroughTheDialogs) {
  w_->ShowEditor();
  NewAndSelect();
  w_->editor->OnMenuCommand(QStringLiteral("back_down"));
  const std::filesystem::path exported = *home_ / "exported.mac";
  // The same path answers both the export and the import dialog, so the import reads back exactly
  // what was exported.
  SetFileDialogHook([&](FileDialogKind, const QString& filter) -> std::optional<QString> {
    EXPECT_EQ(filter, QString::fromLatin1(kMacroFileFilter));
    return QString::fromStdString(exported.string());
  });
  w_->Click("macro_btn_export");
  w_->Click("macro_btn_import");
  auto* list = w_->Control<QListWidget>("macro_name_list");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(w_->editor->SelectedMacro(), 1);
  EXPECT_EQ(w_->editor->Rows().Count(), 1);
  EXPECT_EQ(w_->editor->Rows().Event(0), MakeMacroEvent(true, kMacroButtonBack, kMacroMouseButton, 10));

  // A truncated file and a file with an event the device cannot play: told, nothing kept.
  const std::string before = ReadFileText(Folder() / "macro.config");
  std::string text = ReadFileText(exported);
  // Two bad files, each written over the export before its import: the first half of the exported
  // text, and an event whose Type is 99.
  for (const std::string& bad : {text.substr(0, text.size() / 2), std::string(R"({"Events": [{"Action": "down",
      "Button": 4, "Type": 99, "Delay": "1"}]})")}) {
    std::ofstream(exported, std::ios::binary | std::ios::trunc) << bad;
    w_->Click("macro_btn_import");
  }
  EXPECT_EQ(messages_, (std::vector<QString>{CLanguage::Instance().Text(QStringLiteral("message_text_41")),
                                             CLanguage::Instance().Text(QStringLiteral("message_text_42"))}));
  // Compared as bytes: neither failed import touched the library file.
  EXPECT_EQ(ReadFileText(Folder() / "macro.config"), before);

  // Renaming to a name in use (in another case) is refused; a fresh name is kept.
  messages_.clear();
  auto* edit = w_->Control<QLineEdit>("macro_edit_macroname");
  w_->Click("macro_btn_name_edit");
  ASSERT_TRUE(edit->isVisible());
  // Differs only in case from the first macro's name, so the rename is refused, yet the edit still
  // closes.
  edit->setText(QStringLiteral("MACRO_1"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_FALSE(edit->isVisible());
  EXPECT_EQ(messages_, (std::vector<QString>{CLanguage::Instance().Text(QStringLiteral("message_text_5"))}));
  w_->Click("macro_btn_name_edit");
  edit->setText(QStringLiteral("Jump"));
  QTest::keyClick(edit, Qt::Key_Return);
  // Item 1 is the imported macro, still selected after the failed imports.
  EXPECT_EQ(list->item(1)->text(), QStringLiteral("Jump"));
  EXPECT_EQ(ReadMacroLibrary(Folder() / "macro.config").at(1).name, "Jump");
}

TEST_F(MacroEditorTest, DeletingAnAssignedMacroGivesTheKeyItsDefault) {
  ASSERT_TRUE(AttachAndRead());
  w_->ShowEditor();
  NewAndSelect();
  w_->editor->OnMenuCommand(QStringLiteral("left_click"));
  NewAndSelect();
  w_->editor->OnMenuCommand(QStringLiteral("right_click"));
  // Key A takes macro 0 (left click), key B takes macro 1 (right click); macro 0 is the one
  // selected for deletion.
  constexpr int kKeyA = 64, kKeyB = 89;
  Assign(kKeyA, 0);
  Assign(kKeyB, 1);
  w_->editor->SelectMacro(0);

  // Declining the first question must leave both macros in the library.
  answer_ = QStringLiteral("cancel_btn");
  w_->Click("macro_btn_name_sub");
  EXPECT_EQ(ReadMacroLibrary(Folder() / "macro.config").size(), 2u) << "deleted without the user's yes";

  answer_ = QStringLiteral("confirm_btn");
  messages_.clear();
  w_->Click("macro_btn_name_sub");
  // Both questions: delete, and the macro is assigned.
  EXPECT_EQ(messages_.size(), 2u);
  ASSERT_EQ(ReadMacroLibrary(Folder() / "macro.config").size(), 1u);
  EXPECT_EQ(w_->Control<QListWidget>("macro_name_list")->count(), 1);
  // Key A lost its macro and holds the key's default assignment.
  EXPECT_EQ(DeviceKey(kKeyA), (std::array<uint8_t, 3>{0x20, 0x00, 0x04}));
  // Key B's macro moved up to number 0 and is still downloaded, as the only one.
  EXPECT_EQ(DeviceKey(kKeyB), (std::array<uint8_t, 3>{0x70, 0x00, 0x00}));
  const sim::MemoryImage image = MacroImage();
  ASSERT_GE(image.bytes.size(), 26u);
  EXPECT_EQ(image.bytes[4], 1);
  // Bytes 22 to 25 are the first event after the header: the right-button press left over from
  // macro 1.
  EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin() + 22, image.bytes.begin() + 26), Event(10, true, 1, 2));
  EXPECT_FALSE(w_->Control("macro_btn_name_sub")->isEnabled());
}

// Only the route table is looked up; the window is never created or shown.
TEST(MacroRoutes, TheMainWindowSendsMacroControlsToTheEditor) {
  CMainWnd window;
  for (const char* name : {"macro_btn_save", "macro_btn_starredio", "macro_inset_moveupkey_btn"}) {
    const CNotifyRoutes::Route* r = window.Routes().Find(CNotifyRoutes::Kind::Click, QString::fromLatin1(name));
    ASSERT_NE(r, nullptr) << name;
    // An empty handler would mean the control still lands in the pending sink.
    EXPECT_TRUE(r->handler) << name << " still ends in the pending place";
  }
  const CNotifyRoutes::Route* r = window.Routes().Find(CNotifyRoutes::Kind::Other, QStringLiteral("macro_name_list"));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->handler);
}

}  // namespace
}  // namespace kalven
