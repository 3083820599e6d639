// Journeys through the key assignment editor of the whole window, as a user takes them: mouse
// presses at the places the controls are drawn (lists opened and their items clicked), key
// presses on the window, at 1.0 and 1.5 times the skin; then what the virtual keyboard or mouse
// holds in its key table, and what the page and the editor show.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "devices/ui/keyboard_device_page.h"
#include "devices/ui/mouse_device_page.h"
#include "keys/key_assignment.h"
#include "keys/ui/key_set_control_ui.h"
#include "profiles/ui/device_profile_ui.h"
#include "shell/controls/basic_controls.h"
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

std::string Hex(KeyCode c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", c.type, c.a, c.b);
  return text;
}

// The journeys' window with the key editor of the page under test.
class KeyJourney : public JourneyTest {
 protected:
  // Opens the list with a click and clicks its row `row`, as a user picks an item.
  void Choose(const QWidget* in, const char* name, int row) {
    auto* combo = Control<QComboBox>(in, name);
    ASSERT_NE(combo, nullptr) << name;
    ASSERT_LT(row, combo->count()) << name;
    Click(combo);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(WaitFor([&] { return view->isVisible(); }, 3000)) << name << " does not open";
    // The list ignores a release that comes as quickly as the one that opened it.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex item = view->model()->index(row, combo->modelColumn(), combo->rootModelIndex());
    view->scrollTo(item);
    const QRect rect = view->visualRect(item);
    ASSERT_TRUE(rect.isValid()) << name << " row " << row << " is not shown";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    SettleEvents();
    ASSERT_TRUE(WaitFor([&] { return !view->isVisible(); }, 3000));
    ASSERT_EQ(combo->currentIndex(), row) << name;
  }
  void ChooseGroup(const QWidget* in, int group) {
    auto* combo = Control<QComboBox>(in, "keyset_function_combo");
    ASSERT_NE(combo, nullptr);
    Choose(in, "keyset_function_combo", combo->findData(group));
  }
  // A key pressed and let go on the window; keysym tells a right modifier from a left one.
  void Press(Qt::Key key, quint32 keysym = 0) {
    QWindow* win = wnd_->windowHandle();
    for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
      QKeyEvent event(type, key, Qt::NoModifier, 0, keysym, 0);
      QCoreApplication::sendEvent(win, &event);
    }
    SettleEvents();
  }

  // The three bytes the device holds in its key table at slot k.
  KeyCode Held(int slot) {
    return Device().WithFirmware([slot](DeviceFirmware& fw) {
      const auto& t = fw.KeyTable();
      const size_t k = static_cast<size_t>(slot);
      return KeyCode{t[3 * k], t[3 * k + 1], t[3 * k + 2]};
    });
  }
  bool WaitHeld(int slot, KeyCode code) { return WaitFor([&] { return Held(slot) == code; }, 3000); }
};

// Whether a key button's legend, as it is drawn, fits its button and names `name`: whole, or
// cut short with an ellipsis, never running past its edge.
::testing::AssertionResult LegendFits(const CDeviceKeyButtonUI* button, const QString& name) {
  if (!button) return ::testing::AssertionFailure() << "no button";
  const QString shown = button->LegendShown();
  if (shown.isEmpty()) return ::testing::AssertionFailure() << NameOf(button) << " shows no legend";
  const bool whole = shown == name;
  const bool elided = shown.endsWith(QChar(0x2026)) && name.startsWith(shown.chopped(1));
  if (!whole && !elided)
    return ::testing::AssertionFailure() << NameOf(button) << " shows \"" << shown.toStdString() << "\" for \""
                                         << name.toStdString() << "\"";
  const int width = QFontMetrics(button->LegendFont()).horizontalAdvance(shown);
  if (width > button->LegendArea().width())
    return ::testing::AssertionFailure() << NameOf(button) << ": \"" << shown.toStdString() << "\" is " << width
                                         << " px wide in " << button->LegendArea().width();
  return ::testing::AssertionSuccess();
}

// ---- the keyboard

constexpr int kF12 = 12;   // 20 00 45, the key the user made Volume up
constexpr int kKeyA = 64;  // 20 00 04
constexpr int kKeyB = 89;  // 20 00 05
constexpr KeyCode kF12Code{0x20, 0x00, 0x45};
constexpr KeyCode kVolumeUp{0x30, 0xE9, 0x00};
constexpr int kMediaVolumeUp = 6;

class KeyboardKeyJourney : public KeyJourney {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KeyJourney::SetUp());
    page_ = PlugAndShow<CKestrovaKeyboardDevice>(ProductKind::Keyboard, "keyboard");
    ASSERT_NE(page_, nullptr);
    ClickNamed(page_, "key_Op_tab");
    editor_ = page_->findChild<CKeySetControlUI*>();
    ASSERT_NE(editor_, nullptr);
  }
  int Slot(int position) const { return page_->Keyboard().KeyPositionMap()[static_cast<size_t>(position)]; }
  CDeviceKeyButtonUI* Key(int position) const { return page_->KeyButton(position); }
  int ShownGroup() const {
    auto* groups = Control<QComboBox>(editor_, "keyset_function_combo");
    return groups && groups->currentIndex() >= 0 ? groups->currentData().toInt() : kGroupNone;
  }
  QString ShownKeyName() const {
    auto* edit = Control<QLineEdit>(editor_, "keyset_keyboard_text_edit");
    return edit ? edit->text() : QString();
  }
  // The modifier options shown chosen, 0 (none) to 4 (Win).
  std::vector<int> ShownOptions() const {
    std::vector<int> on;
    for (int k = 0; k < kModifierOptionCount; ++k) {
      auto* b = Control<QAbstractButton>(editor_, ("key_ComBox_check_" + std::to_string(k)).c_str());
      if (b && b->isChecked()) on.push_back(k);
    }
    return on;
  }
  // The profile panel's buttons may sit in its menu, opened by its own button.
  void OpenProfileMenuFor(const char* name) {
    auto* panel = page_->findChild<CDeviceProfileUI*>();
    ASSERT_NE(panel, nullptr);
    if (!Reachable(Control(panel, name))) ClickNamed(panel, "profile_fun_spread_btn");
  }

  CKestrovaKeyboardDevice* page_ = nullptr;
  CKeySetControlUI* editor_ = nullptr;
};

TEST_P(KeyboardKeyJourney, ApplyReachesTheKeyboardAndAProfileSwitchShowsWhatItHolds) {
  const int f12 = Slot(kF12);
  ASSERT_NE(f12, 255);
  ASSERT_EQ(Hex(Held(f12)), Hex(kF12Code));

  // F12 becomes Volume up: the choice reaches the keyboard, Apply has nothing left to do.
  Click(Key(kF12));
  ASSERT_EQ(editor_->Button(), kF12);
  EXPECT_EQ(ShownGroup(), kGroupKeyboard);
  EXPECT_EQ(ShownKeyName(), QStringLiteral("F12"));
  ChooseGroup(editor_, kGroupMedia);
  Choose(editor_, "keyset_media_combo", kMediaVolumeUp);
  ClickNamed(editor_, "key_butt_keysave");
  EXPECT_TRUE(WaitHeld(f12, kVolumeUp)) << "the keyboard holds " << Hex(Held(f12));
  EXPECT_FALSE(Control<QAbstractButton>(editor_, "key_butt_prosave")->isEnabled());
  Shot("keys-applied");

  // A new profile is the factory's: F12 is F12 on the keyboard and in the editor.
  OpenProfileMenuFor("device_add_btn");
  auto* panel = page_->findChild<CDeviceProfileUI*>();
  ClickNamed(panel, "device_add_btn");
  ASSERT_TRUE(WaitFor([&] { return panel->GetProfileCount() == 2; }));
  EXPECT_TRUE(WaitHeld(f12, kF12Code)) << "the keyboard holds " << Hex(Held(f12));
  EXPECT_TRUE(WaitFor([&] { return ShownGroup() == kGroupKeyboard && ShownKeyName() == QStringLiteral("F12"); }, 3000))
      << "the editor still shows group " << ShownGroup();
  EXPECT_EQ(Key(kF12)->toolTip(), QStringLiteral("F12"));

  // Back on the first profile: Volume up again, on the keyboard and in the editor.
  if (!Reachable(Control(panel, "device_profile_combo"))) ClickNamed(panel, "profile_fun_spread_btn");
  Choose(panel, "device_profile_combo", 0);
  EXPECT_TRUE(WaitHeld(f12, kVolumeUp)) << "the keyboard holds " << Hex(Held(f12));
  EXPECT_TRUE(WaitFor([&] { return ShownGroup() == kGroupMedia; }, 3000)) << "the editor shows group " << ShownGroup();
  EXPECT_EQ(Control<QComboBox>(editor_, "keyset_media_combo")->currentIndex(), kMediaVolumeUp);

  // "Default", then "Save to device": F12 is F12 on the keyboard again.
  if (editor_->Button() != kF12) Click(Key(kF12));
  ClickNamed(editor_, "key_butt_keydefalut");
  EXPECT_EQ(ShownGroup(), kGroupKeyboard);
  ClickNamed(editor_, "key_butt_prosave");
  EXPECT_TRUE(WaitHeld(f12, kF12Code)) << "the keyboard holds " << Hex(Held(f12));
  EXPECT_EQ(page_->Keyboard().KeyList()[kF12].assignment.code, kF12Code);
}

TEST_P(KeyboardKeyJourney, ModifiersAreChosenTogetherAndTheKeyIsNamedByThem) {
  const int a = Slot(kKeyA), b = Slot(kKeyB);
  ASSERT_NE(a, 255);
  ASSERT_NE(b, 255);

  // A becomes Ctrl+Alt+Delete: two options clicked, then Delete pressed in the key field.
  Click(Key(kKeyA));
  ChooseGroup(editor_, kGroupKeyboard);
  ClickNamed(editor_, "key_ComBox_check_1");
  ClickNamed(editor_, "key_ComBox_check_3");
  EXPECT_EQ(ShownOptions(), (std::vector<int>{1, 3}));
  ClickNamed(editor_, "keyset_keyboard_text_edit");
  Press(Qt::Key_Delete);
  EXPECT_TRUE(WaitHeld(a, {0x20, 0x05, 0x4C})) << "the keyboard holds " << Hex(Held(a));
  EXPECT_EQ(ShownKeyName(), QStringLiteral("Delete"));
  EXPECT_EQ(Key(kKeyA)->toolTip(), QStringLiteral("Ctrl+Alt+Delete"));
  EXPECT_TRUE(LegendFits(Key(kKeyA), QStringLiteral("Ctrl+Alt+Delete")));

  // Alt off again: Ctrl+Delete; "none" clears them all.
  ClickNamed(editor_, "key_ComBox_check_3");
  EXPECT_TRUE(WaitHeld(a, {0x20, 0x01, 0x4C})) << "the keyboard holds " << Hex(Held(a));
  EXPECT_EQ(ShownOptions(), (std::vector<int>{1}));
  ClickNamed(editor_, "key_ComBox_check_0");
  EXPECT_TRUE(WaitHeld(a, {0x20, 0x00, 0x4C})) << "the keyboard holds " << Hex(Held(a));
  EXPECT_EQ(ShownOptions(), (std::vector<int>{0}));

  // B: the right Shift pressed is kept as the right one, and Win joins it.
  Click(Key(kKeyB));
  ChooseGroup(editor_, kGroupKeyboard);
  ClickNamed(editor_, "keyset_keyboard_text_edit");
  Press(Qt::Key_Shift, 0xFFE2);
  Press(Qt::Key_X);
  ClickNamed(editor_, "key_ComBox_check_4");
  EXPECT_TRUE(WaitHeld(b, {0x20, 0x28, 0x1B})) << "the keyboard holds " << Hex(Held(b));
  EXPECT_EQ(ShownOptions(), (std::vector<int>{2, 4}));
  EXPECT_EQ(Key(kKeyB)->toolTip(), QStringLiteral("RShift+Win+X"));
  EXPECT_TRUE(LegendFits(Key(kKeyB), QStringLiteral("RShift+Win+X")));
  Shot("keys-modifiers");

  // Shown again from the list, A and B keep every modifier.
  Click(Key(kKeyA));
  Click(Key(kKeyB));
  EXPECT_EQ(ShownOptions(), (std::vector<int>{2, 4}));
  EXPECT_EQ(ShownKeyName(), QStringLiteral("X"));
  EXPECT_EQ(Hex(Held(b)), "20 28 1B");
}

INSTANTIATE_TEST_SUITE_P(Scales, KeyboardKeyJourney, ::testing::Values(96, 144));

// ---- the mouse

constexpr int kFireButton = 10;  // 14 78 02
constexpr int kGameMode = 8;     // A0 1B 00
constexpr int kM8 = 9;           // 16 90 01
constexpr int kBackButton = 4;   // 10 08 00

class MouseKeyJourney : public KeyJourney {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(KeyJourney::SetUp());
    page_ = PlugAndShow<CKestrovaMouseDevice>(ProductKind::Mouse, "mouse");
    ASSERT_NE(page_, nullptr);
    ClickNamed(page_, "key_Op_tab");
    editor_ = page_->findChild<CKeySetControlUI*>();
    ASSERT_NE(editor_, nullptr);
  }
  int Slot(int button) const { return page_->Mouse().ButtonMap()[static_cast<size_t>(button)]; }
  CDeviceKeyButtonUI* Button(int n) const {
    return Control<CDeviceKeyButtonUI>(page_, ("key_" + std::to_string(n)).c_str());
  }

  CKestrovaMouseDevice* page_ = nullptr;
  CKeySetControlUI* editor_ = nullptr;
};

TEST_P(MouseKeyJourney, EveryButtonShowsItsOwnFunction) {
  // The page names what each button does.
  EXPECT_EQ(Button(kGameMode)->toolTip(), QStringLiteral("Game mode"));
  EXPECT_EQ(Button(kM8)->toolTip(), QStringLiteral("DPI shift"));

  auto* groups = Control<QComboBox>(editor_, "keyset_function_combo");
  auto* interval = Control<QLineEdit>(editor_, "keyset_mousefire_interval_edit");
  ASSERT_TRUE(groups && interval);
  Click(Button(kFireButton));
  ASSERT_EQ(editor_->Button(), kFireButton);
  EXPECT_EQ(groups->currentData().toInt(), kGroupFire);
  EXPECT_TRUE(interval->isVisible());
  EXPECT_EQ(interval->text(), QStringLiteral("120"));

  // Game mode and DPI shift belong to no group: the list names them, and nothing of the fire
  // button is left on show.
  const struct {
    int button;
    const char* name;
  } specials[] = {{kGameMode, "Game mode"}, {kM8, "DPI shift"}};
  for (const auto& s : specials) {
    SCOPED_TRACE(s.name);
    Click(Button(s.button));
    ASSERT_EQ(editor_->Button(), s.button);
    EXPECT_EQ(groups->currentIndex(), -1);
    EXPECT_EQ(groups->placeholderText(), QString::fromLatin1(s.name));
    EXPECT_FALSE(interval->isVisible()) << "the fire button's interval is still shown";
    Shot(std::string("keys-mouse-") + std::to_string(s.button));
  }
  // Clicked again, the fire button shows its own values.
  Click(Button(kFireButton));
  EXPECT_TRUE(interval->isVisible());
  EXPECT_EQ(groups->placeholderText(), QString());
}

TEST_P(MouseKeyJourney, AShortcutOnAMouseButtonIsWrittenAndNamed) {
  const int back = Slot(kBackButton);
  ASSERT_LT(back, 170);
  Click(Button(kBackButton));
  ChooseGroup(editor_, kGroupKeyboard);
  ClickNamed(editor_, "key_ComBox_check_1");
  ClickNamed(editor_, "key_ComBox_check_2");
  ClickNamed(editor_, "keyset_keyboard_text_edit");
  Press(Qt::Key_Z);
  EXPECT_TRUE(WaitHeld(back, {0x20, 0x03, 0x1D})) << "the mouse holds " << Hex(Held(back));
  EXPECT_EQ(Button(kBackButton)->toolTip(), QStringLiteral("Ctrl+Shift+Z"));
  EXPECT_TRUE(LegendFits(Button(kBackButton), QStringLiteral("Ctrl+Shift+Z")));
  Shot("keys-mouse-shortcut");
}

INSTANTIATE_TEST_SUITE_P(Scales, MouseKeyJourney, ::testing::Values(96, 144));

}  // namespace
}  // namespace kalven
