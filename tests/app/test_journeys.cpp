// Journeys through the whole window, as a user takes them: the main window is shown, driven
// with mouse presses and key presses at the places its controls are drawn, at the window's
// scales, and what the virtual products then hold in their memory is checked. A control that
// another one covers cannot be reached here, as it cannot be reached by the user.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/macro_hook_binding.h"
#include "app/main_window.h"
#include "devices/ui/keyboard_device_page.h"
#include "devices/ui/mouse_device_page.h"
#include "lighting/ui/light_control_ui.h"
#include "macros/macro_recorder.h"
#include "macros/ui/macro_control_ui.h"
#include "shell/controls/basic_controls.h"
#include "shell/controls/device_controls.h"
#include "shell/skin_menu.h"
#include "sim/virtual_device.h"
#include "sim/virtual_hid_root.h"
#include "tests/support/event_wait.h"
#include "tests/support/journey_fixture.h"
#include "tests/support/window_fixture.h"

namespace kalven {
namespace {

using sim::DeviceFirmware;
using sim::LinkKind;
using sim::ProductKind;
using sim::VirtualDevice;

bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 10000) { return RunEventsUntil(cond, timeoutMs); }

// ---- the keyboard's custom layer

constexpr int kCustomLayer = 3;
constexpr size_t kMaskLayerSize = 21;

// Whether LED e is lit in layer L of the keyboard's custom masks.
bool MaskLit(const std::array<uint8_t, sim::kKeyMaskSize>& masks, int layer, int led) {
  return (masks[kMaskLayerSize * static_cast<size_t>(layer) + static_cast<size_t>(led) % kMaskLayerSize] &
          (1u << (led / static_cast<int>(kMaskLayerSize)))) != 0;
}

class CustomLayerJourney : public JourneyTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(JourneyTest::SetUp());
    // The keyboard is in its custom mode on layer 3, every key dark.
    page_ = PlugAndShow<CKestrovaKeyboardDevice>(ProductKind::Keyboard, "keyboard", [](DeviceFirmware& fw) {
      fw.ConfigMemory()[1] = 22;
      fw.ConfigMemory()[2] = 4;
      fw.ConfigMemory()[25] = kCustomLayer;
    });
    ASSERT_NE(page_, nullptr);
    ASSERT_TRUE(WaitFor([&] { return page_->Keyboard().CurrentLighting().mode == 22; }));
    ClickNamed(page_, "deng_Op_tab");
    panel_ = Control(page_, "device_key_light");
    ASSERT_NE(panel_, nullptr);
  }
  std::array<uint8_t, sim::kKeyMaskSize> Masks() {
    return Device().WithFirmware([](DeviceFirmware& fw) { return fw.KeyMasks(); });
  }
  CDeviceKeyButtonUI* Key(int position) const {
    return Control<CDeviceKeyButtonUI>(page_, ("key_" + std::to_string(position)).c_str());
  }
  // Whether the picture shows the key at `position` lit.
  bool KeyShownLit(int position) const {
    CDeviceKeyButtonUI* key = Key(position);
    return key && key->IsLightShown() && key->LightLevel() > 0;
  }

  CKestrovaKeyboardDevice* page_ = nullptr;
  QWidget* panel_ = nullptr;
};

// Keys a drag goes over, from the first to the last, and the keys on either side of them. The
// LED numbers are the keyboard's: its LEDs are numbered along the rows from Esc (LED 0),
// ` (21) and Tab (42) on; the key buttons of the page carry the same numbers.
struct DragCase {
  const char* what;
  std::vector<int> keys;       // key positions, each the number of its LED
  std::vector<int> neighbours;
};

TEST_P(CustomLayerJourney, DraggingOverKeysSwitchesThoseKeysOnTheKeyboardAndInThePicture) {
  // "Light all" lights every key, the first of each row too (Esc, `, left Ctrl).
  ClickNamed(page_, "custom_bright_color_btn");
  ASSERT_TRUE(WaitFor([&] {
    const auto m = Masks();
    return MaskLit(m, kCustomLayer, 0) && MaskLit(m, kCustomLayer, 21) && MaskLit(m, kCustomLayer, 105) &&
           MaskLit(m, kCustomLayer, 50);
  }, 3000)) << "LEDs 0, 21 and 105 (Esc, `, left Ctrl) are dark on the keyboard";
  for (int key : {0, 21, 105, 5, 27})
    EXPECT_TRUE(WaitFor([&] { return KeyShownLit(key); }, 3000)) << "key_" << key << " dark in the picture";
  Shot("custom-all-lit");

  const std::vector<DragCase> cases = {
      {"F5-F7", {5, 6, 7}, {4, 8}},
      {"6-8", {27, 28, 29}, {26, 30}},
      {"T-I", {47, 48, 49, 50}, {46, 51}},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.what);
    CDeviceKeyButtonUI* first = Key(c.keys.front());
    CDeviceKeyButtonUI* last = Key(c.keys.back());
    ASSERT_TRUE(first && last);
    ASSERT_TRUE(Reachable(first));
    ASSERT_TRUE(Reachable(last));
    // The drag starts on the first key itself and ends on the last.
    QWindow* win = wnd_->windowHandle();
    const QPoint from = At(first), to = At(last);
    QTest::mousePress(win, Qt::LeftButton, {}, from);
    QTest::mouseMove(win, (from + to) / 2);
    QTest::mouseMove(win, to);
    SettleEvents();
    // While the button is held the selection shows as a rectangle over the keys.
    auto* band = Control(panel_, "device_key_select_band");
    ASSERT_NE(band, nullptr) << "no selection rectangle";
    EXPECT_TRUE(band->isVisible());
    EXPECT_TRUE(InWindow(band).contains(from) && InWindow(band).contains(to));
    EXPECT_EQ(panel_->children().indexOf(band), panel_->children().size() - 1) << "the rectangle is under the keys";
    if (c.keys.front() == 5) Shot("custom-dragging");
    QTest::mouseRelease(win, Qt::LeftButton, {}, to);
    SettleEvents();
    EXPECT_FALSE(band->isVisible());

    // The dragged keys went dark on the keyboard and in the picture; their neighbours did not.
    EXPECT_TRUE(WaitFor([&] {
      const auto m = Masks();
      for (int led : c.keys)
        if (MaskLit(m, kCustomLayer, led)) return false;
      return true;
    }, 3000));
    const auto masks = Masks();
    for (int led : c.neighbours) EXPECT_TRUE(MaskLit(masks, kCustomLayer, led)) << "LED " << led;
    for (int key : c.keys) EXPECT_TRUE(WaitFor([&] { return !KeyShownLit(key); }, 3000)) << "key_" << key;
    for (int key : c.neighbours) EXPECT_TRUE(KeyShownLit(key)) << "key_" << key;
  }
  Shot("custom-dragged");

  // A click on a key without a drag selects nothing.
  const auto before = Masks();
  Click(Key(60));
  EXPECT_EQ(Masks(), before);

  // The keyboard's own masks change (Esc off, F5 on), and it asks to be read again: the page
  // shows what the keyboard holds, Esc included.
  ASSERT_TRUE(Device().WaitForHosts(LinkKind::Cable, 2, 3000));
  Device().WithFirmware([](DeviceFirmware& fw) {
    fw.KeyMasks()[kMaskLayerSize * kCustomLayer + 0] &= static_cast<uint8_t>(~1u);
    fw.KeyMasks()[kMaskLayerSize * kCustomLayer + 5] |= 1u;
  });
  const auto held = Masks();
  Device().ClearFrameLog();
  ASSERT_TRUE(Device().SendNotice(sim::kNoticeReread));
  ASSERT_TRUE(WaitFor([&] {
    for (const sim::FrameRecord& f : Device().FrameLog())
      if (!f.stream && f.report.size() > 3 && f.report[3] == 10) return true;
    return false;
  }));
  SettleEvents();
  EXPECT_TRUE(WaitFor([&] { return !KeyShownLit(0) && KeyShownLit(5); }, 3000)) << "Esc or F5 not as the keyboard holds";
  for (int key : {21, 105, 4, 8}) EXPECT_TRUE(KeyShownLit(key)) << "key_" << key;
  for (int key : {6, 7}) EXPECT_FALSE(KeyShownLit(key)) << "key_" << key;
  EXPECT_EQ(Masks(), held);
}

TEST_P(CustomLayerJourney, TheHintAndTheLayerButtonsLieClearOfTheColourControls) {
  auto* editor = page_->findChild<CLightControlUI*>();
  ASSERT_NE(editor, nullptr);
  Shot("custom-editor");
  for (const char* name : {"custom_hint", "custom_bright_color_btn", "custom_off_color_btn",
                           "deng_Color_Pallet", "deng_edit_R", "color_option_0"})
    EXPECT_TRUE(Reachable(Control(editor, name))) << name;
  EXPECT_TRUE(NothingOverlaps(editor));
}

INSTANTIATE_TEST_SUITE_P(Scales, CustomLayerJourney, ::testing::Values(96, 144));

// ---- recording a macro

class MacroJourney : public JourneyTest {
 protected:
  void SetUp() override {
    // The program's own input hook takes the keys and buttons while a recording runs.
    BindMacroRecorderToInputHook();
    ASSERT_NO_FATAL_FAILURE(JourneyTest::SetUp());
    page_ = PlugAndShow<CKestrovaKeyboardDevice>(ProductKind::Keyboard, "keyboard");
    ASSERT_NE(page_, nullptr);
    ClickNamed(page_, "macro_Op_tab");
    editor_ = page_->findChild<CMacroControlUI*>();
    ASSERT_NE(editor_, nullptr);
    ASSERT_TRUE(editor_->isVisible());
    // A new macro, chosen in the list with a click on its row.
    ClickNamed(editor_, "macro_btn_name_add");
    auto* list = Control<QListWidget>(editor_, "macro_name_list");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(WaitFor([&] { return list->count() == 1; }));
    const QRect row = list->visualItemRect(list->item(0));
    QTest::mouseClick(wnd_->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(wnd_.get(), row.center()));
    SettleEvents();
    ASSERT_EQ(editor_->SelectedMacro(), 0);
  }
  void TearDown() override {
    JourneyTest::TearDown();
    SetMacroHookBinding({});
  }
  void Press(Qt::Key key) {
    QTest::keyClick(wnd_->windowHandle(), key);
    SettleEvents();
  }
  // The rows of the macro as "A down", "A up", ...
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    const CMacroEventList& list = editor_->Rows();
    for (int i = 0; i < list.Count(); ++i)
      rows.push_back(MacroEventTextId(list.Event(i)) + (MacroEventIsDown(list.Event(i)) ? " down" : " up"));
    return rows;
  }
  static std::vector<std::string> Typed(std::initializer_list<const char*> keys) {
    std::vector<std::string> rows;
    for (const char* k : keys) {
      rows.push_back(std::string("keyboard_key_") + k + " down");
      rows.push_back(std::string("keyboard_key_") + k + " up");
    }
    return rows;
  }

  CKestrovaKeyboardDevice* page_ = nullptr;
  CMacroControlUI* editor_ = nullptr;
};

TEST_P(MacroJourney, EveryControlOfTheEditorCanBeReachedAndARecordingIsMadeWithTheMouse) {
  Shot("macro-editor");
  for (const char* name : {"macro_btn_starredio", "macro_btn_recordmode", "macro_action_scroll", "macro_check_time",
                           "macro_btn_save", "macro_btn_cancel", "macro_btn_name_add", "macro_btn_export"})
    EXPECT_TRUE(Reachable(Control(editor_, name))) << name;
  EXPECT_TRUE(NothingOverlaps(editor_));

  ClickNamed(editor_, "macro_btn_starredio");
  ASSERT_TRUE(editor_->IsRecording());
  Press(Qt::Key_A);
  Press(Qt::Key_B);
  // Started with the mouse, the recording takes Escape as any key: it ends with a click.
  Press(Qt::Key_Escape);
  EXPECT_TRUE(editor_->IsRecording());
  Shot("macro-recording");
  auto* stop = Control(editor_, "macro_btn_stopredio");
  ASSERT_NE(stop, nullptr);
  ClickNamed(editor_, "macro_btn_stopredio");
  ASSERT_TRUE(WaitFor([&] { return !editor_->IsRecording(); }, 3000));
  EXPECT_EQ(Rows(), Typed({"A", "B", "Esc"}));
  Shot("macro-recorded");
  // The rows are whole inside the list: their delays are not cut off on the right.
  auto* scroll = Control<QScrollArea>(editor_, "macro_action_scroll");
  ASSERT_NE(scroll, nullptr);
  const QRect view = InWindow(scroll->viewport());
  for (QLineEdit* delay : scroll->findChildren<QLineEdit*>()) {
    const QRect at = InWindow(delay);
    EXPECT_TRUE(at.left() >= view.left() && at.right() <= view.right()) << "a delay is cut off on the right";
    // The rows scrolled into view can be used.
    if (at.top() >= view.top() && at.bottom() <= view.bottom()) {
      EXPECT_TRUE(Reachable(delay));
    }
  }
  EXPECT_TRUE(Reachable(Control(editor_, "macro_btn_starredio")));
}

// A recording started from the keyboard ends from the keyboard: Escape stops it and is not
// recorded.
TEST_P(MacroJourney, ARecordingStartedWithTheKeyboardIsStoppedWithEscape) {
  auto* record = Control<QAbstractButton>(editor_, "macro_btn_starredio");
  ASSERT_NE(record, nullptr);
  for (int i = 0; i < 60 && QApplication::focusWidget() != record; ++i) Press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), record) << "Tab never reaches the Record button";
  Press(Qt::Key_Space);
  ASSERT_TRUE(editor_->IsRecording());
  Press(Qt::Key_A);
  Press(Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !editor_->IsRecording(); }, 3000)) << "no key stops the recording";
  EXPECT_EQ(Rows(), Typed({"A"}));
  // Keys typed after the recording ended go to the window again, not into the macro.
  Press(Qt::Key_B);
  EXPECT_EQ(Rows(), Typed({"A"}));
}

// While a recording runs, neither another device nor another profile can be chosen; the
// keyboard pulled out meanwhile ends the recording as Stop would, keeping what was recorded.
TEST_P(MacroJourney, ARecordingLocksTheProfilePanelAndEndsWhenItsKeyboardIsPulledOut) {
  QWidget* panel = Control(page_, "DeviceProfileItem");
  QWidget* selector = Control(wnd_.get(), "device_select_layout");
  ASSERT_TRUE(panel && selector);
  ASSERT_TRUE(panel->isEnabled());
  ClickNamed(editor_, "macro_btn_starredio");
  ASSERT_TRUE(editor_->IsRecording());
  EXPECT_FALSE(panel->isEnabled()) << "the profile panel can be used during a recording";
  EXPECT_FALSE(selector->isEnabled());
  Press(Qt::Key_A);

  Device().Unplug(LinkKind::Cable);
  ASSERT_TRUE(WaitFor([&] { return !PageShown(page_); }));
  EXPECT_TRUE(WaitFor([&] { return !editor_->IsRecording(); }, 3000)) << "the recording outlived its keyboard";
  EXPECT_EQ(Rows(), Typed({"A"}));
  EXPECT_TRUE(panel->isEnabled());
  EXPECT_TRUE(selector->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Scales, MacroJourney, ::testing::Values(96, 144, 192));

// ---- child windows of a device that goes away

class PaletteJourney : public JourneyTest {};

// The palette of a DPI stage's colour, open when its mouse is pulled out, closes with it and
// changes nothing; hiding the window to the tray closes an open palette too.
TEST_P(PaletteJourney, AnOpenPaletteClosesWhenItsMouseIsPulledOutOrTheWindowIsHidden) {
  auto* page = PlugAndShow<CKestrovaMouseDevice>(ProductKind::Mouse, "mouse");
  ASSERT_NE(page, nullptr);
  ClickNamed(page, "system_Op_tab");
  QWidget* swatch = Control(page, "DPI_color_option_2");
  ASSERT_NE(swatch, nullptr);
  const std::vector<uint8_t> before = Device().WithFirmware([](DeviceFirmware& fw) { return fw.ConfigMemory(); });
  auto openPalette = [&] {
    // A window of the main window's own (isAncestorOf stops at window borders).
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || w == wnd_.get()) continue;
      for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (p == wnd_.get()) return w;
    }
    return static_cast<QWidget*>(nullptr);
  };

  // The click opens the palette and runs it until it closes: the rest happens meanwhile.
  bool sawPalette = false, closed = false;
  QTimer::singleShot(50, [&] {
    sawPalette = WaitFor([&] { return openPalette() != nullptr; }, 3000);
    Device().Unplug(LinkKind::Cable);
    closed = WaitFor([&] { return openPalette() == nullptr; }, 5000);
    // Left open, the palette is closed here so that the click returns and the test fails.
    if (QWidget* w = openPalette()) w->close();
  });
  Click(swatch);
  EXPECT_TRUE(sawPalette) << "the swatch opened no palette";
  EXPECT_TRUE(closed) << "the palette stayed open after its mouse was pulled out";
  EXPECT_EQ(openPalette(), nullptr);
  EXPECT_EQ(Device().WithFirmware([](DeviceFirmware& fw) { return fw.ConfigMemory(); }), before);

  ASSERT_TRUE(Device().Plug(LinkKind::Cable));
  ASSERT_TRUE(WaitFor([&] { return PageShown(page) && wnd_->SelectedPage() == page; }));
  SettleEvents();
  CTrayIcon::SetHostProbe([] { return true; });
  ASSERT_TRUE(WaitFor([&] { return wnd_->TrayHostPresent(); }));
  sawPalette = closed = false;
  QTimer::singleShot(50, [&] {
    sawPalette = WaitFor([&] { return openPalette() != nullptr; }, 3000);
    wnd_->ShowOrHideFromTray();
    closed = WaitFor([&] { return openPalette() == nullptr; }, 5000);
    // Left open, the palette is closed here so that the click returns and the test fails.
    if (QWidget* w = openPalette()) w->close();
  });
  Click(swatch);
  EXPECT_TRUE(sawPalette);
  EXPECT_TRUE(closed) << "the palette stayed on the screen with the window in the tray";
  EXPECT_FALSE(wnd_->isVisible());
  // Without the tray the window comes back to the task bar: the probe goes after the checks.
  CTrayIcon::SetHostProbe({});
}

INSTANTIATE_TEST_SUITE_P(Scales, PaletteJourney, ::testing::Values(96));

// ---- the mouse's lighting colour

class MouseColourJourney : public JourneyTest {
 protected:
  static constexpr int kProfile = 1;
  static constexpr size_t kSlot = static_cast<size_t>(sim::kMouseSlotSize) * kProfile;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(JourneyTest::SetUp());
    // The mouse is on its second profile, whose lighting has the colour cycle on.
    page_ = PlugAndShow<CKestrovaMouseDevice>(ProductKind::Mouse, "mouse", [](DeviceFirmware& fw) {
      fw.SetCurrentProfile(kProfile);
      fw.ConfigMemory()[kSlot + 5] = 1;
    });
    ASSERT_NE(page_, nullptr);
    ClickNamed(page_, "deng_Op_tab");
    editor_ = page_->findChild<CLightControlUI*>();
    ASSERT_NE(editor_, nullptr);
    ASSERT_TRUE(editor_->isVisible());
  }
  std::array<uint8_t, 4> Colour() {
    return Device().WithFirmware([](DeviceFirmware& fw) {
      const auto& m = fw.ConfigMemory();
      return std::array<uint8_t, 4>{m[kSlot + 5], m[kSlot + 6], m[kSlot + 7], m[kSlot + 8]};
    });
  }
  QString EditText(const char* name) const {
    auto* edit = Control<QLineEdit>(editor_, name);
    return edit ? edit->text() : QString();
  }

  CKestrovaMouseDevice* page_ = nullptr;
  CLightControlUI* editor_ = nullptr;
};

TEST_P(MouseColourJourney, ASwatchReachesTheMouseAndTheColourCycleShowsWhatTheMouseHolds) {
  auto* cycle = Control<QAbstractButton>(editor_, "deng_7color_check");
  ASSERT_NE(cycle, nullptr);
  EXPECT_TRUE(cycle->isChecked()) << "the mouse has its colour cycle on";
  Shot("mouse-lighting");

  // Each preset, clicked, becomes the mouse's colour without the cycle, and the page shows it.
  const struct {
    const char* swatch;
    std::array<uint8_t, 4> colour;  // cycle flag, red, green, blue
  } presets[] = {{"color_option_0", {0, 0xFF, 0x17, 0x44}}, {"color_option_5", {0, 0x29, 0x79, 0xFF}}};
  for (const auto& p : presets) {
    SCOPED_TRACE(p.swatch);
    ClickNamed(editor_, p.swatch);
    EXPECT_TRUE(WaitFor([&] { return Colour() == p.colour; }, 3000));
    EXPECT_EQ(EditText("deng_edit_R"), QString::number(p.colour[1]));
    EXPECT_EQ(EditText("deng_edit_G"), QString::number(p.colour[2]));
    EXPECT_EQ(EditText("deng_edit_B"), QString::number(p.colour[3]));
    EXPECT_FALSE(cycle->isChecked());
  }
  Shot("mouse-swatch");

  // The cycle switched on again by its check is the mouse's again.
  Click(cycle);
  EXPECT_TRUE(WaitFor([&] { return Colour()[0] == 1; }, 3000));
  EXPECT_TRUE(cycle->isChecked());
}

INSTANTIATE_TEST_SUITE_P(Scales, MouseColourJourney, ::testing::Values(96, 144));

}  // namespace
}  // namespace kalven
