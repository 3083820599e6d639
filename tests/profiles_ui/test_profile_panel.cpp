// The profile panel built from its skin file: its buttons, its messages, its option tabs,
// and the selection that reaches a virtual keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include "devices/device_table.h"
#include "devices/keyboard_device.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "profiles/json_file.h"
#include "profiles/ui/device_profile_ui.h"
#include "shell/dialogs/file_dialogs.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "shell/skin_loader.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/profiles/disk_limit.h"
#include "tests/support/product_fixture.h"
#include "ui_test_folder.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;

// Polls `condition`, letting Qt handle events for up to 20 ms and then sleeping 5 ms each round. A
// final check after the deadline still counts a condition that became true during the last round.
template <class F>
bool WaitFor(F&& condition, int ms = 3000) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    if (condition()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// The panel is built from its skin file. qobject_cast returns null if the tag builds something
// else, and the assertion reports that. Notifications are routed back to the panel's HandleNotify.
// Each message box records its "textid" property, or its text when that is empty, and then clicks
// answer_, so no box blocks and tests compare messages_.
class PanelTest : public testing::UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    CSkinLoader loader;
    panel_.reset(qobject_cast<CDeviceProfileUI*>(loader.Load(QStringLiteral("XML/CustomControlXML/DeviceProfile.ui"))));
    ASSERT_TRUE(panel_) << "the DeviceProfile tag does not build the panel";
    CDeviceProfileUI* panel = panel_.get();
    AttachNotifications(panel, [panel](const TNotifyUI& msg) { panel->HandleNotify(msg); });
    SetMessageBoxHook([this](CMsgWnd& w) {
      auto* label = w.FindControl<QLabel>(QStringLiteral("MessageText"));
      messages_.push_back(label->property("textid").toString().isEmpty() ? label->text()
                                                                         : label->property("textid").toString());
      w.FindControl<QAbstractButton>(answer_)->click();
    });
  }
  void TearDown() override {
    // The hooks capture this fixture, so they are cleared before the panel and the base fixture go
    // away.
    SetMessageBoxHook({});
    SetFileDialogHook({});
    panel_.reset();
    UserDataTest::TearDown();
  }
  void SetUpPanel(int type, const char* page, const ProfileTarget& target = {}) {
    // Each page has its own folder, and its factory profile is SourceDefaults()/<page>.Json.
    folder_ = root_ / "data" / "KALVEN Engine" / page;
    panel_->SetUpForDevice(target, type, folder_, SourceDefaults() / (std::string(page) + ".Json"));
  }
  QComboBox* Combo() { return panel_->findChild<QComboBox*>(QStringLiteral("device_profile_combo")); }
  QLineEdit* NameEdit() { return panel_->findChild<QLineEdit*>(QStringLiteral("device_profile_name_edit")); }
  void Click(const char* name) {
    auto* button = panel_->findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_NE(button, nullptr) << name;
    button->click();
  }
  QStringList Items() {
    QStringList out;
    for (int i = 0; i < Combo()->count(); ++i) out << Combo()->itemText(i);
    return out;
  }
  bool TabHidden(const char* name) { return panel_->findChild<QWidget*>(QString::fromLatin1(name))->isHidden(); }
  Json::Value List() { return ReadJsonDocument(folder_ / "ProfileList.ini"); }

  std::unique_ptr<CDeviceProfileUI> panel_;
  fs::path folder_;
  QStringList messages_;
  QString answer_ = QStringLiteral("confirm_btn");
};

TEST_F(PanelTest, SetUpShowsTheListAndTheTabsOfTheDeviceKind) {
  // A keyboard (type 1) hides the cursor tab, shows the key tab and starts with the macro tab
  // checked.
  SetUpPanel(1, "keyboard");
  EXPECT_EQ(Items(), QStringList{QStringLiteral("profile1")});
  EXPECT_EQ(Combo()->itemData(0).toString(), QStringLiteral("profile1"));
  EXPECT_EQ(Combo()->currentIndex(), 0);
  EXPECT_EQ(NameEdit()->text(), QStringLiteral("profile1"));
  EXPECT_EQ(panel_->GetSelectedProfileId(), List()["profilelist"][0]["profileUUID"].asString());
  EXPECT_TRUE(TabHidden("cursor_Op_tab"));
  EXPECT_FALSE(TabHidden("key_Op_tab"));
  EXPECT_TRUE(panel_->findChild<QAbstractButton*>(QStringLiteral("macro_Op_tab"))->isChecked());
  EXPECT_FALSE(panel_->findChild<QAbstractButton*>(QStringLiteral("cursor_Op_tab"))->isChecked());
  // A language change does not bring the skin's sample item back.
  CLanguage::Instance().ApplyTexts(panel_.get());
  EXPECT_EQ(Items(), QStringList{QStringLiteral("profile1")});

  // Index 9 matches none of the four tabs checked below, and each of them ends up unchecked.
  panel_->SelectOptionTab(9);
  for (const char* tab : {"cursor_Op_tab", "macro_Op_tab", "key_Op_tab", "deng_Op_tab"})
    EXPECT_FALSE(panel_->findChild<QAbstractButton*>(QString::fromLatin1(tab))->isChecked()) << tab;
}

TEST_F(PanelTest, AHeadsetShowsItsAudioTabsInsteadOfTheKeyTabs) {
  // A headset (type 7) hides the cursor, macro, system and key tabs and shows its audio tabs with
  // the light tab.
  SetUpPanel(7, "HD");
  for (const char* tab : {"cursor_Op_tab", "macro_Op_tab", "system_Op_tab", "key_Op_tab"}) EXPECT_TRUE(TabHidden(tab)) << tab;
  for (const char* tab : {"6533_voice_Op_tab", "magic_Op_tab", "Virtual7.1_Op_tab", "deng_Op_tab"})
    EXPECT_FALSE(TabHidden(tab)) << tab;
}

TEST_F(PanelTest, ButtonsCreateCopyRenameAndDeleteWithTheirMessages) {
  SetUpPanel(1, "keyboard");
  Click("device_add_btn");
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("profile1"), QStringLiteral("profile2")}));
  // The new profile is the selected one in the list file, the combo box and the name field.
  EXPECT_EQ(Combo()->currentIndex(), 1);
  EXPECT_EQ(NameEdit()->text(), QStringLiteral("profile2"));
  EXPECT_EQ(List()["profileselect"].asInt(), 1);
  // The selection goes back to profile1 so that the rename below acts on it.
  panel_->SelectProfile(0, false);

  // "PROFILE2" matches profile2 when case is ignored and gives message_text_5. Blank text gives
  // message_text_25. "Mine" succeeds and adds no message.
  NameEdit()->setText(QStringLiteral("PROFILE2"));
  Click("device_profile_edit_save_btn");
  NameEdit()->setText(QStringLiteral("   "));
  Click("device_profile_edit_save_btn");
  EXPECT_EQ(messages_, (QStringList{QStringLiteral("message_text_5"), QStringLiteral("message_text_25")}));
  NameEdit()->setText(QStringLiteral("Mine"));
  Click("device_profile_edit_save_btn");
  EXPECT_EQ(messages_.size(), 2);
  EXPECT_EQ(Combo()->itemText(0), QStringLiteral("Mine"));
  EXPECT_EQ(Combo()->itemData(0).toString(), QStringLiteral("Mine"));
  EXPECT_EQ(List()["profilelist"][0]["profilename"].asString(), "Mine");

  Click("device_copy_btn");
  EXPECT_EQ(Items().last(), QStringLiteral("Mine copy"));

  const bool shown = panel_->IsProfileMenuShown();
  // The spread button toggles the profile menu, whatever state it starts in.
  Click("profile_fun_spread_btn");
  EXPECT_NE(panel_->IsProfileMenuShown(), shown);

  // Deleting "Mine" at index 0 leaves profile2 and "Mine copy", with the selection at 0.
  Combo()->setCurrentIndex(0);
  Click("device_sub_btn");
  EXPECT_EQ(Items(), (QStringList{QStringLiteral("profile2"), QStringLiteral("Mine copy")}));
  EXPECT_EQ(List()["profileselect"].asInt(), 0);
  // The deleted profile was the selected one: the panel moved on to a profile that exists.
  EXPECT_TRUE(fs::exists(folder_ / (panel_->GetSelectedProfileId() + ".Json")));
  EXPECT_EQ(NameEdit()->text(), QStringLiteral("profile2"));
}

TEST_F(PanelTest, ImportExportAndResetGoThroughTheirDialogs) {
  SetUpPanel(1, "keyboard");
  const fs::path exchange = root_ / "exchange";
  fs::create_directories(exchange);
  Json::Value doc = ReadJsonDocument(SourceDefaults() / "keyboard.Json");
  doc["profilename"] = "ignored";
  doc["profileUUID"] = "ignored";
  ASSERT_EQ(WriteJsonDocument(exchange / "Work.json", doc), 0);
  WriteText(exchange / "junk.json", "{\"x\": 1}");
  QString nextPath;
  FileDialogKind seenKind = FileDialogKind::Open;
  // The hook stands in for the file dialog. It records the dialog kind and checks the filter, and
  // an empty nextPath returns nullopt, which acts as a cancel.
  SetFileDialogHook([&](FileDialogKind kind, const QString& filter) -> std::optional<QString> {
    seenKind = kind;
    EXPECT_EQ(filter, QStringLiteral("Profile Files(*.json)"));
    if (nextPath.isEmpty()) return std::nullopt;
    return nextPath;
  });
  nextPath = QString::fromStdString(ToUtf8(exchange / "Work.json"));
  Click("device_import_btn");
  EXPECT_EQ(seenKind, FileDialogKind::Open);
  EXPECT_EQ(Items().last(), QStringLiteral("Work"));
  // junk.json has no profileUUID, so the import adds nothing and shows no message.
  nextPath = QString::fromStdString(ToUtf8(exchange / "junk.json"));
  Click("device_import_btn");
  EXPECT_EQ(Combo()->count(), 2);
  EXPECT_TRUE(messages_.isEmpty());

  nextPath = QString::fromStdString(ToUtf8(exchange / "out.json"));
  Click("device_export_btn");
  EXPECT_EQ(seenKind, FileDialogKind::Save);
  EXPECT_EQ(ReadText(exchange / "out.json"), ReadText(panel_->GetProfileFilePath(0)));
  // A cancelled save dialog must write nothing.
  nextPath.clear();
  fs::remove(exchange / "out.json");
  Click("device_export_btn");
  EXPECT_FALSE(fs::exists(exchange / "out.json"));

  const fs::path file = panel_->GetProfileFilePath(0);
  Json::Value changed = ReadJsonDocument(file);
  changed["Device"][0]["LightInfo"]["SelectItem"] = 12;
  ASSERT_EQ(WriteJsonDocument(file, changed), 0);
  // Cancelling the reset question leaves SelectItem at 12. Confirming restores the factory Device
  // and keeps the name profile1.
  answer_ = QStringLiteral("cancel_btn");
  Click("device_reset_btn");
  EXPECT_EQ(messages_, QStringList{QStringLiteral("message_text_22")});
  EXPECT_EQ(ReadJsonDocument(file)["Device"][0]["LightInfo"]["SelectItem"].asInt(), 12);
  answer_ = QStringLiteral("confirm_btn");
  Click("device_reset_btn");
  EXPECT_EQ(ReadJsonDocument(file)["Device"], ReadJsonDocument(SourceDefaults() / "keyboard.Json")["Device"]);
  EXPECT_EQ(ReadJsonDocument(file)["profilename"].asString(), "profile1");
}

TEST_F(PanelTest, OnAFullDiskTheButtonsChangeNothingAndSayWhy) {
  SetUpPanel(1, "keyboard");
  Click("device_add_btn");
  const QStringList items = Items();
  const auto files = [this] {
    std::map<std::string, std::string> contents;
    for (const auto& e : fs::directory_iterator(folder_)) contents[e.path().filename().string()] = ReadText(e.path());
    return contents;
  };
  const auto before = files();
  {
    // The limit holds only inside this block; the files are compared after it.
    const testing::DiskLimit full(0);
    Click("device_add_btn");
    Click("device_copy_btn");
    Click("device_sub_btn");
    NameEdit()->setText(QStringLiteral("Other"));
    Click("device_profile_edit_save_btn");
    Click("device_reset_btn");
  }
  // The combo box shows the names as they were; the name field keeps what was typed, to try again.
  EXPECT_EQ(Items(), items);
  EXPECT_EQ(files(), before);
  // One message for each button (the reset asks first), each with the reason the disk gave.
  const QString notSaved = CLanguage::Instance().Text(QStringLiteral("message_text_46"));
  ASSERT_FALSE(notSaved.isEmpty());
  ASSERT_EQ(messages_.size(), 6) << messages_.join(QStringLiteral(" | ")).toStdString();
  messages_.removeAll(QStringLiteral("message_text_22"));
  ASSERT_EQ(messages_.size(), 5);
  for (const QString& m : messages_) {
    EXPECT_TRUE(m.startsWith(notSaved)) << m.toStdString();
    EXPECT_TRUE(m.contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << m.toStdString();
  }
}

// A virtual keyboard on a virtual HID root, read once, with the panel set up for it.
class PanelKeyboardTest : public PanelTest {
 protected:
  // SetUp makes the HID root valid, points KALVEN_HID_ROOT at it, plugs a keyboard described by
  // the device table, opens the command channel and syncs before the panel is set up for that
  // keyboard.
  void SetUp() override {
    PanelTest::SetUp();
    ASSERT_TRUE(hidRoot_.Valid());
    ::setenv("KALVEN_HID_ROOT", hidRoot_.Path().c_str(), 1);
    std::vector<DeviceSlot> table;
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table, SourceDefaults() / "DeviceTable.json"));
    device_ = PlugProduct(hidRoot_, sim::ProductKind::Keyboard, table);
    ASSERT_TRUE(device_);
    keyboard_ = std::make_unique<CKestrovaKeyboardModel>();
    ASSERT_NO_FATAL_FAILURE(OpenCommandChannel());
    ASSERT_EQ(keyboard_->SyncFromDevice(), kCmdSuccess);
    SetUpPanel(1, "keyboard", ProfileTargetOf(*keyboard_));
  }
  void TearDown() override {
    keyboard_.reset();
    device_.reset();
    ::unsetenv("KALVEN_HID_ROOT");
    PanelTest::TearDown();
  }
  void OpenCommandChannel() {
    // SetUp calls this before SyncFromDevice: it opens the wired interface at the scanned cable
    // path and marks the channel wired and open.
    const std::string path = ScanPathOf(*device_, sim::LinkKind::Cable, "&col04");
    ASSERT_FALSE(path.empty());
    CCommandChannel& channel = keyboard_->Channel();
    ASSERT_TRUE(channel.WiredInterface().Open(path, true, true, true, false));
    channel.SetLinkType(kLinkWired);
    channel.SetOpen(true);
  }
  // Copies `length` bytes starting at `offset` from the firmware's config memory while
  // WithFirmware holds the device.
  std::vector<uint8_t> Memory(size_t offset, size_t length) {
    return device_->WithFirmware([&](sim::DeviceFirmware& fw) {
      return std::vector<uint8_t>(fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset),
                                  fw.ConfigMemory().begin() + static_cast<std::ptrdiff_t>(offset + length));
    });
  }
  // A one-macro library whose macro has `events` key events.
  void WriteMacroLibraryOf(int events) {
    Json::Value list(Json::arrayValue);
    // Even indexes pass true and odd ones false as the first argument, and the last argument
    // counts up from 10.
    for (int e = 0; e < events; ++e) list.append(MakeMacroEvent(e % 2 == 0, 4, kMacroKey, 10u + e));
    ASSERT_EQ(WriteMacroFile(folder_, "m0", "m0", list), 0);
    ASSERT_EQ(WriteMacroLibrary(folder_ / "macro.config", {{"m0", "m0"}}), 0);
  }

  sim::VirtualHidRoot hidRoot_;
  std::unique_ptr<sim::VirtualDevice> device_;
  std::unique_ptr<CKestrovaKeyboardModel> keyboard_;
};

TEST_F(PanelKeyboardTest, SelectingAProfileWritesRecordKeyTableAndMacrosToTheKeyboard) {
  // Before any change, the keyboard's profile is the panel's first profile file.
  EXPECT_EQ(keyboard_->Profile().GetProfilePath(), panel_->GetProfileFilePath(0));
  ASSERT_NO_FATAL_FAILURE(WriteMacroLibraryOf(3));
  Click("device_add_btn");
  const fs::path second = panel_->GetProfileFilePath(1);
  Json::Value doc = ReadJsonDocument(second);
  Json::Value& light = doc["Device"][0]["LightInfo"];
  light["Light"] = 1;
  light["Red"] = 11;
  light["Green"] = 22;
  light["Blue"] = 33;
  const int position = 30;
  // Key position 30 of the second profile gets the macro assignment, and its light gets mode 1
  // with colour 11, 22, 33.
  doc["Device"][0]["KeyList"][position]["Assignment"] = 0x700000;  // macro 0
  ASSERT_EQ(WriteJsonDocument(second, doc), 0);

  // The user's choice reaches the device after the selection delay.
  Combo()->setCurrentIndex(1);
  // QComboBox::setCurrentIndex does not emit activated, so the signal is emitted by hand to act
  // like the user's choice.
  emit Combo()->activated(1);
  ASSERT_TRUE(WaitFor([&] { return keyboard_->Profile().GetProfilePath() == second && Memory(0, 30)[6] == 11; }));
  EXPECT_EQ(List()["profileselect"].asInt(), 1);
  EXPECT_EQ(NameEdit()->text(), QStringLiteral("profile2"));

  const std::vector<uint8_t> record = Memory(0, 30);
  // Bytes 2, 6, 7 and 8 of the record must hold the Light, Red, Green and Blue values written
  // above.
  EXPECT_EQ(record[2], 1);
  EXPECT_EQ(record[6], 11);
  EXPECT_EQ(record[7], 22);
  EXPECT_EQ(record[8], 33);

  // Key position 30 maps to physical key k, whose three key-table entries sit at 3k to 3k+2 and
  // must read {0x70, 0, 0}.
  const int k = keyboard_->KeyPositionMap()[position];
  ASSERT_NE(k, kNoPhysicalKey);
  const auto table = device_->WithFirmware([](sim::DeviceFirmware& fw) { return fw.KeyTable(); });
  EXPECT_EQ((std::array<int, 3>{table[3 * k], table[3 * k + 1], table[3 * k + 2]}), (std::array<int, 3>{0x70, 0, 0}));

  const sim::MemoryImage image = device_->WithFirmware([](sim::DeviceFirmware& fw) { return fw.MacroImage(); });
  ASSERT_TRUE(image.complete);
  // Byte 4 of the macro image is 1, matching the one macro, and the encoded events of m0 must
  // start at byte 22.
  EXPECT_EQ(image.bytes[4], 1);
  const std::vector<uint8_t> events = EncodeMacroEvents(ReadMacroFile(folder_, "m0")["Events"]);
  ASSERT_GE(image.bytes.size(), 22 + events.size());
  EXPECT_EQ(std::vector<uint8_t>(image.bytes.begin() + 22, image.bytes.begin() + 22 + static_cast<std::ptrdiff_t>(events.size())),
            events);
  EXPECT_TRUE(messages_.isEmpty());
}

TEST_F(PanelKeyboardTest, MacroDownloadResultsBecomeMessages) {
  const size_t capacity = device_->WithFirmware([](sim::DeviceFirmware& fw) { return fw.MacroCapacity(); });
  // capacity/4 + 10 events make a library too large for the macro memory, so ApplyToDevice returns
  // a positive overflow and message_text_16 is formatted with that number.
  const int events = static_cast<int>(capacity / 4) + 10;
  ASSERT_NO_FATAL_FAILURE(WriteMacroLibraryOf(events));
  Json::Value doc = ReadJsonDocument(panel_->GetProfileFilePath(0));
  doc["Device"][0]["KeyList"][30]["Assignment"] = 0x700000;
  ASSERT_EQ(WriteJsonDocument(panel_->GetProfileFilePath(0), doc), 0);

  const int overflow = panel_->ApplyToDevice(true);
  EXPECT_GT(overflow, 0);
  EXPECT_EQ(messages_, QStringList{FormatLanguageText(QStringLiteral("message_text_16"), {overflow})});

  messages_.clear();
  ASSERT_NO_FATAL_FAILURE(WriteMacroLibraryOf(3));
  // With the injected fault, the apply returns a negative result and only message_text_7 is shown.
  device_->InjectFault({sim::FaultKind::StatusFF, 21, 1});
  EXPECT_LT(panel_->ApplyToDevice(true), 0);
  EXPECT_EQ(messages_, QStringList{QStringLiteral("message_text_7")});
}

}  // namespace
}  // namespace kalven
