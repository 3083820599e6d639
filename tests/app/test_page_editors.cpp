// The keyboard page in the main window as a user meets it: the editors follow the selected
// profile, the colour controls set, show and apply a colour, and a write the keyboard does not
// answer is told to the user while the page keeps showing what the keyboard holds.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QtTest/QTest>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "devices/device_table.h"
#include "devices/ui/keyboard_device_page.h"
#include "profiles/profile_data.h"
#include "profiles/ui/device_profile_ui.h"
#include "shell/controls/basic_controls.h"
#include "shell/dialogs/msg_wnd.h"
#include "shell/language.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/profiles/disk_limit.h"
#include "tests/support/event_wait.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

// Used both as a mode combo index and as a CurrentLighting mode; SetUp waits for more than 5 combo
// entries so this index exists.
constexpr int kSteady = 5;
// Records are this many bytes long, and config byte 0 selects the current one; with byte 0 at 2,
// RecordByte(2) reads offset 30 * 2 + 2 = 62.
constexpr size_t kRecord = 30;

bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) { return RunEventsUntil(cond, timeoutMs); }

// Lets queued page refreshes and timers of the window run for a moment.
void Settle(int ms = 150) {
  // Runs events in slices of up to 10 ms with 2 ms sleeps until the deadline, so timers due in
  // that time fire; it never returns early.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(2);
  }
}

// The lighting a profile file keeps.
std::string ReadFileBytes(const std::filesystem::path& file) {
  // The file's raw bytes, read whole, so a test can compare the file before and after a change.
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh CBasicProfiledata opens the file, so this answers what is on disk, not what the page or
// the keyboard holds.
LightInfo StoredLighting(const std::filesystem::path& file) {
  CBasicProfiledata data;
  data.SetProfilePath(file);
  data.OpenProfile();
  return data.GetLightInfo();
}

class PageEditorsTest : public ::testing::Test {
 protected:
  // The window is created before the keyboard is plugged, so the page can be built either way and
  // the test waits for it rather than expecting it at once.
  void SetUp() override {
    ASSERT_TRUE(root_.Valid());
    home_.emplace("editors", root_.Path());
    std::vector<DeviceSlot> table;
    ASSERT_NO_FATAL_FAILURE(LoadTestDeviceTable(table, DeviceTablePath()));
    wnd_ = std::make_unique<CMainWnd>(nullptr);
    ASSERT_TRUE(wnd_->Create());
    keyboard_ = PlugProduct(root_, ProductKind::Keyboard, table);
    ASSERT_TRUE(keyboard_);
    // The keyboard's page is built once the window is up or its device arrives.
    ASSERT_TRUE(WaitFor([&] {
      page_ = qobject_cast<CKestrovaKeyboardDevice*>(PageNamed(*wnd_, "keyboard"));
      return page_ != nullptr;
    }));
    // Ready only when the option is connected, the key map is read and the mode combo box has
    // filled beyond kSteady; tests before this would act on an empty page.
    ASSERT_TRUE(WaitFor([&] {
      return page_->Option() && page_->Option()->IsConnected() && !page_->Keyboard().KeyMap().empty() &&
             Control<QComboBox>("light_combo_modeSelect")->count() > kSteady;
    }));
    panel_ = page_->findChild<CDeviceProfileUI*>();
    ASSERT_NE(panel_, nullptr);
    Settle();
  }
  // Shutdown must report success; the window goes before the emulated keyboard and the test home.
  void TearDown() override {
    SetMessageBoxHook({});
    if (wnd_) {
      EXPECT_TRUE(wnd_->Shutdown());
    }
    wnd_.reset();
    keyboard_.reset();
    home_.reset();
  }

  template <class T = QWidget>
  T* Control(const char* name) const {
    // A missing control fails the test through EXPECT_NE with its name, but nullptr is still
    // returned to the caller.
    T* w = page_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  uint8_t RecordByte(size_t byte) {
    return keyboard_->WithFirmware(
        [byte](sim::DeviceFirmware& fw) { return fw.ConfigMemory()[kRecord * fw.ConfigMemory()[0] + byte]; });
  }
  // A choice in a combo box as the user makes it.
  static void Choose(QComboBox* combo, int index) {
    combo->setCurrentIndex(index);
    // activated is emitted by name, as a user's choice would emit it; setCurrentIndex alone emits
    // no activated signal.
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
  }
  void ChooseProfile(int index) {
    Choose(Control<QComboBox>("device_profile_combo"), index);
    // Waits until the profile list itself has moved to the index, then lets half of
    // kProfileSelectDelayMs pass so the delayed load can run.
    ASSERT_TRUE(WaitFor([&] { return panel_->List().GetCurrentIndex() == index; }));
    Settle(kProfileSelectDelayMs / 2);
  }
  // The editor shows `info`: mode, brightness, speed and colour.
  void ExpectEditorShows(const LightInfo& info, const char* when) {
    // The mode is compared as the combo index, and the colour as decimal text in each edit.
    EXPECT_EQ(Control<QComboBox>("light_combo_modeSelect")->currentIndex(), info.mode) << when;
    EXPECT_EQ(Control<QAbstractSlider>("deng_light_slider")->value(), info.brightness) << when;
    EXPECT_EQ(Control<QAbstractSlider>("deng_speed_slider")->value(), info.speed) << when;
    EXPECT_EQ(Control<QLineEdit>("deng_edit_R")->text(), QString::number(info.red)) << when;
    EXPECT_EQ(Control<QLineEdit>("deng_edit_G")->text(), QString::number(info.green)) << when;
    EXPECT_EQ(Control<QLineEdit>("deng_edit_B")->text(), QString::number(info.blue)) << when;
  }
  // Profile 1 steady in the first preset's colour; answers that colour.
  QColor MakeFirstProfileSteady() {
    Choose(Control<QComboBox>("light_combo_modeSelect"), kSteady);
    EXPECT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == kSteady; }));
    auto* preset = Control<QAbstractButton>("color_option_0");
    preset->click();
    // The colour comes from the swatch's bkcolor property, the same value the page applies.
    return QColor(preset->property("bkcolor").toString());
  }

  sim::VirtualHidRoot root_;
  std::optional<TestHome> home_;
  std::unique_ptr<CMainWnd> wnd_;
  std::unique_ptr<VirtualDevice> keyboard_;
  CKestrovaKeyboardDevice* page_ = nullptr;
  CDeviceProfileUI* panel_ = nullptr;
};

TEST_F(PageEditorsTest, SwitchingProfilesShowsTheChosenProfileAndLeavesItIntact) {
  const QColor red = MakeFirstProfileSteady();
  Control<QAbstractButton>("device_add_btn")->click();
  ASSERT_TRUE(WaitFor([&] { return panel_->GetProfileCount() == 2; }));
  const std::filesystem::path second = panel_->GetProfileFilePath(1);
  const LightInfo factory = StoredLighting(second);
  // The new profile's stored mode must differ from steady, or switching back could not show which
  // profile the editor follows.
  ASSERT_NE(factory.mode, kSteady);

  ChooseProfile(0);
  ASSERT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == kSteady; }));
  LightInfo first = page_->Keyboard().CurrentLighting();
  EXPECT_EQ(first.red, red.red());
  ExpectEditorShows(first, "back on profile 1");

  ChooseProfile(1);
  ASSERT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == factory.mode; }));
  Settle();
  ExpectEditorShows(factory, "on profile 2");

  // The next change the user makes keeps everything else the new profile has.
  auto* brightness = Control<QAbstractSlider>("deng_light_slider");
  const int before = brightness->value();
  // The step goes down unless brightness is already 0, so the value always changes and stays in
  // range.
  brightness->triggerAction(before > 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
  ASSERT_NE(brightness->value(), before);
  const LightInfo stored = StoredLighting(second);
  EXPECT_EQ(stored.mode, factory.mode);
  EXPECT_EQ(stored.brightness, brightness->value());
  EXPECT_EQ(stored.speed, factory.speed);
  EXPECT_EQ(stored.colourful, factory.colourful);
  EXPECT_EQ(stored.red, factory.red);
  EXPECT_EQ(stored.green, factory.green);
  EXPECT_EQ(stored.blue, factory.blue);
  // Record byte 1 must hold the device code of the second profile's mode, and profile 1's file
  // must still hold steady after all the switching.
  EXPECT_EQ(RecordByte(1), page_->Keyboard().ModeList().DeviceCodeOf(factory.mode).value_or(-1));
  EXPECT_EQ(StoredLighting(panel_->GetProfileFilePath(0)).mode, kSteady);
}

TEST_F(PageEditorsTest, NewAndResetShowTheProfileTheDeviceTook) {
  MakeFirstProfileSteady();
  auto* combo = Control<QComboBox>("device_profile_combo");
  auto* name = Control<QLineEdit>("device_profile_name_edit");
  Control<QAbstractButton>("device_add_btn")->click();
  ASSERT_TRUE(WaitFor([&] { return panel_->GetProfileCount() == 2; }));
  const LightInfo factory = StoredLighting(panel_->GetProfileFilePath(1));
  // The new profile is the selected one everywhere: list, combo box, name field, device, editor.
  EXPECT_EQ(panel_->List().GetCurrentIndex(), 1);
  EXPECT_EQ(combo->currentIndex(), 1);
  EXPECT_EQ(name->text(), combo->itemText(1));
  EXPECT_EQ(page_->Keyboard().Profile().GetProfilePath(), panel_->GetProfileFilePath(1));
  EXPECT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == factory.mode; }));
  Settle();
  ExpectEditorShows(factory, "after New");

  // Reset of a changed profile: the editor shows the factory lighting the device took.
  Choose(Control<QComboBox>("light_combo_modeSelect"), kSteady);
  ASSERT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == kSteady; }));
  // The hook confirms the reset question; it is cleared right after the click, so the test relies
  // on the dialog having run during the click.
  SetMessageBoxHook([](CMsgWnd& w) { w.FindControl<QAbstractButton>(QStringLiteral("confirm_btn"))->click(); });
  Control<QAbstractButton>("device_reset_btn")->click();
  SetMessageBoxHook({});
  EXPECT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == factory.mode; }));
  Settle();
  ExpectEditorShows(factory, "after Reset");
  // The reset writes the factory mode back to profile 2's file as well as to the device.
  EXPECT_EQ(StoredLighting(panel_->GetProfileFilePath(1)).mode, factory.mode);
}

TEST_F(PageEditorsTest, ColourControlsSetShowAndApplyTheColour) {
  Choose(Control<QComboBox>("light_combo_modeSelect"), kSteady);
  ASSERT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == kSteady; }));
  auto* r = Control<QLineEdit>("deng_edit_R");
  auto* g = Control<QLineEdit>("deng_edit_G");
  auto* b = Control<QLineEdit>("deng_edit_B");
  auto* well = Control<QWidget>("deng_colordp_btn");
  auto* palette = Control<CColorPaletteUI>("deng_Color_Pallet");
  // Each colour must agree in seven places: the three edits, the well, the palette, the keyboard's
  // current lighting and record bytes 6 to 8.
  auto expectColour = [&](const QColor& c, const char* source) {
    EXPECT_EQ(r->text(), QString::number(c.red())) << source;
    EXPECT_EQ(g->text(), QString::number(c.green())) << source;
    EXPECT_EQ(b->text(), QString::number(c.blue())) << source;
    EXPECT_EQ(QColor(well->property("bkcolor").toString()).rgb(), c.rgb()) << source;
    EXPECT_EQ(QColor::fromRgb(palette->GetSelectColor()).rgb(), c.rgb()) << source;
    const LightInfo info = page_->Keyboard().CurrentLighting();
    EXPECT_EQ(QColor(info.red, info.green, info.blue).rgb(), c.rgb()) << source;
    EXPECT_EQ(QColor(RecordByte(6), RecordByte(7), RecordByte(8)).rgb(), c.rgb()) << source;
  };

  // A preset swatch, clicked as a user clicks it.
  for (const char* swatch : {"color_option_2", "color_option_5"}) {
    auto* preset = Control<QAbstractButton>(swatch);
    QTest::mouseClick(preset, Qt::LeftButton);
    expectColour(QColor(preset->property("bkcolor").toString()), swatch);
  }

  // The colour square, then the value bar below it: the colour picked, not the one before.
  palette->resize(150, 128);
  QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(40, 30));
  const QColor square = QColor::fromRgb(palette->GetSelectColor());
  expectColour(square, "colour square");
  QTest::mouseClick(palette, Qt::LeftButton, {}, QPoint(60, palette->height() - 5));
  const QColor bar = QColor::fromRgb(palette->GetSelectColor());
  // Only a bar colour that differs from the square's shows the bar's pick, not the earlier colour,
  // reached the keyboard.
  ASSERT_NE(bar.rgb(), square.rgb());
  expectColour(bar, "value bar");

  // Typed values: above 255 reads as 255 and shows so; the well and square follow.
  r->setFocus();
  r->setText(QStringLiteral("300"));
  g->setText(QStringLiteral("10"));
  b->setText(QString());
  page_->setFocus();
  // Focus-out is sent straight to the R edit so its handler runs now; 300 should read as 255 and
  // the empty blue edit as 0.
  QFocusEvent left(QEvent::FocusOut);
  QCoreApplication::sendEvent(r, &left);
  expectColour(QColor(255, 10, 0), "typed");
}

TEST_F(PageEditorsTest, AWriteWithoutAnswerIsToldAndThePageKeepsWhatTheDeviceHolds) {
  auto* brightness = Control<QAbstractSlider>("deng_light_slider");
  auto* winLock = Control<QAbstractButton>("winlockflag_option");
  const LightInfo held = page_->Keyboard().CurrentLighting();
  const uint8_t heldBrightness = RecordByte(2);
  const uint8_t heldWinLock = RecordByte(21);
  const std::filesystem::path file = panel_->List().GetSelectedProfilePath();
  QStringList told;
  SetMessageBoxHook([&](CMsgWnd& w) {
    told.append(w.FindControl<QLabel>(QStringLiteral("MessageText"))->property("textid").toString());
    w.FindControl<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
  });

  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void()> expectHeld;
  };
  const Case cases[] = {
      {"brightness",
       [&] {
         brightness->triggerAction(held.brightness > 0 ? QAbstractSlider::SliderSingleStepSub
                                                       : QAbstractSlider::SliderSingleStepAdd);
       },
       [&] {
         EXPECT_EQ(brightness->value(), held.brightness);
         EXPECT_EQ(page_->Keyboard().CurrentLighting().brightness, held.brightness);
         EXPECT_EQ(StoredLighting(file).brightness, held.brightness);
         EXPECT_EQ(RecordByte(2), heldBrightness);
       }},
      {"win lock",
       [&] { winLock->click(); },
       [&] {
         EXPECT_EQ(winLock->isChecked(), heldWinLock != 0);
         EXPECT_EQ(page_->Keyboard().SystemOptions().winLock, heldWinLock);
         EXPECT_EQ(RecordByte(21), heldWinLock);
       }},
  };
  for (const Case& c : cases) {
    told.clear();
    // One no-reply fault is armed before each change; PendingFaults returning 0 shows the change's
    // write consumed it.
    keyboard_->InjectFault({sim::FaultKind::NoReply, 6, 1});
    c.change();
    Settle();
    EXPECT_EQ(keyboard_->PendingFaults(), 0u) << c.what;
    ASSERT_EQ(told.size(), 1) << c.what;
    // Each timed-out write must produce one message_text_50 box, and the slider, state, profile
    // file and record must still hold the earlier values.
    EXPECT_EQ(told[0], QStringLiteral("message_text_50")) << c.what;
    c.expectHeld();
    // After a time-out the channel holds off the silent device for a while (tested on its
    // own); here the next case starts with a keyboard that answers again.
    page_->Keyboard().Channel().ClearSilence();
  }

  // Once the keyboard answers again the same change goes through without a message.
  told.clear();
  cases[0].change();
  Settle();
  EXPECT_TRUE(told.isEmpty());
  // With no fault armed, the same brightness step reaches the record and no box appears.
  EXPECT_NE(RecordByte(2), heldBrightness);
}

TEST_F(PageEditorsTest, AChangeTheKeyboardTookButTheProfileCouldNotKeepIsToldWithItsReason) {
  auto* brightness = Control<QAbstractSlider>("deng_light_slider");
  const LightInfo held = page_->Keyboard().CurrentLighting();
  const uint8_t heldBrightness = RecordByte(2);
  const std::filesystem::path file = panel_->List().GetSelectedProfilePath();
  const std::string stored = ReadFileBytes(file);
  QStringList told;
  SetMessageBoxHook([&](CMsgWnd& w) {
    told.append(w.FindControl<QLabel>(QStringLiteral("MessageText"))->text());
    w.FindControl<QAbstractButton>(QStringLiteral("confirm_btn"))->click();
  });
  {
    // The disk limit holds only inside this block, so the profile write fails while the keyboard
    // write still goes through.
    const testing::DiskLimit full(0);
    brightness->triggerAction(held.brightness > 0 ? QAbstractSlider::SliderSingleStepSub
                                                  : QAbstractSlider::SliderSingleStepAdd);
    Settle();
  }
  SetMessageBoxHook({});
  // The keyboard holds the change and the page shows it; the profile file holds what it held.
  EXPECT_NE(RecordByte(2), heldBrightness);
  EXPECT_EQ(brightness->value(), page_->Keyboard().CurrentLighting().brightness);
  // The profile file keeps its earlier bytes, while the slider shows the brightness the keyboard
  // holds.
  EXPECT_EQ(ReadFileBytes(file), stored);
  ASSERT_EQ(told.size(), 1);
  // The message begins with the message_text_47 text and carries the system text for EFBIG as its
  // reason.
  EXPECT_TRUE(told[0].startsWith(CLanguage::Instance().Text(QStringLiteral("message_text_47")))) << told[0].toStdString();
  EXPECT_TRUE(told[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << told[0].toStdString();
}

}  // namespace
}  // namespace kalven
