// The input hook's key table, worked out by hand for keys of every block, and the hook on
// the program's own window.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "keys/key_catalogue.h"
#include "macros/ui/input_hook.h"

namespace kalven {
namespace {

// Each row lists the evdev code together with the scan code, extended flag, virtual key and usage
// that the table must hold. The reverse lookup by scan code and extended flag must return the very
// same row.
TEST(InputHookTable, KeysOfEveryBlock) {
  struct Case {
    const char* key;
    uint16_t evdev;
    uint8_t scan;
    bool extended;
    uint16_t vk;
    uint8_t usage;
  };
  const Case cases[] = {
      {"A", 30, 0x1E, false, 0x41, 0x04},          {"Q", 16, 0x10, false, 0x51, 0x14},
      {"M", 50, 0x32, false, 0x4D, 0x10},          {"1", 2, 0x02, false, 0x31, 0x1E},
      {"F1", 59, 0x3B, false, 0x70, 0x3A},         {"F10", 68, 0x44, false, 0x79, 0x43},
      {"F11", 87, 0x57, false, 0x7A, 0x44},        {"F12", 88, 0x58, false, 0x7B, 0x45},
      {"keypad 7", 71, 0x47, false, 0x67, 0x5F},   {"keypad 0", 82, 0x52, false, 0x60, 0x62},
      {"keypad .", 83, 0x53, false, 0x6E, 0x63},   {"keypad *", 55, 0x37, false, 0x6A, 0x55},
      {"keypad Enter", 96, 0x1C, true, 0x0D, 0x58}, {"keypad /", 98, 0x35, true, 0x6F, 0x54},
      {"Num Lock", 69, 0x45, true, 0x90, 0x53},    {"Pause", 119, 0x45, false, 0x13, 0x48},
      {"right Ctrl", 97, 0x1D, true, 0xA3, 0xE4},  {"right Alt", 100, 0x38, true, 0xA5, 0xE6},
      {"Up", 103, 0x48, true, 0x26, 0x52},         {"Delete", 111, 0x53, true, 0x2E, 0x4C},
      {"Print Screen", 99, 0x37, true, 0x2C, 0x46}, {"left Win", 125, 0x5B, true, 0x5B, 0xE3},
      {"left Shift", 42, 0x2A, false, 0xA0, 0xE1}, {"right Shift", 54, 0x36, false, 0xA1, 0xE5},
      {"Ro", 89, 0x73, false, 0xC1, 0x87},         {"play/pause", 164, 0x22, true, 0xB3, 0x00},
  };
  for (const Case& c : cases) {
    const HookKey* row = HookKeyOfEvdev(c.evdev);
    ASSERT_NE(row, nullptr) << c.key;
    EXPECT_EQ(row->scanCode, c.scan) << c.key;
    EXPECT_EQ(row->extended, c.extended) << c.key;
    EXPECT_EQ(row->virtualKey, c.vk) << c.key;
    EXPECT_EQ(row->usage, c.usage) << c.key;
    EXPECT_EQ(HookKeyOfScanCode(c.scan, c.extended), row) << c.key;
  }
  // Codes 0 and 84 have no row, so the lookup gives null for them.
  EXPECT_EQ(HookKeyOfEvdev(0), nullptr);
  EXPECT_EQ(HookKeyOfEvdev(84), nullptr);
}

// First checks that no two evdev rows share a scan code and extended-flag pair, since the reverse
// lookup could then return only one of them. Then checks that each keyboard catalogue entry of
// type 0x20 is reached from some row.
TEST(InputHookTable, EveryKeyboardKeyOfTheCatalogueIsReported) {
  std::set<std::pair<uint32_t, bool>> scanCodes;
  for (uint16_t evdev = 1; evdev < 256; ++evdev) {
    const HookKey* row = HookKeyOfEvdev(evdev);
    if (!row) continue;
    EXPECT_TRUE(scanCodes.insert({row->scanCode, row->extended}).second) << "scan code used twice: evdev " << evdev;
  }
  for (const KeyFunction& entry : KeyCatalogue(KeyCategory::kKeyboard)) {
    // The non-US hash key reaches Linux as the backslash key.
    if (entry.code.type != 0x20 || entry.textKey == "keyboard_key_K42") continue;
    bool found = false;
    // Builds the record the hook would report for each row and stops at the first one that
    // CatalogueKeyOfRecord maps to this entry.
    for (uint16_t evdev = 1; evdev < 256 && !found; ++evdev) {
      const HookKey* row = HookKeyOfEvdev(evdev);
      if (!row) continue;
      KeyboardHookRecord record;
      record.vkCode = row->virtualKey;
      record.scanCode = row->scanCode;
      record.flags = row->extended ? kKeyFlagExtended : 0;
      // The comparison is by address, so the row must resolve to this very catalogue entry and not
      // to an equal copy.
      found = CatalogueKeyOfRecord(record) == &entry;
    }
    EXPECT_TRUE(found) << entry.textKey;
  }
}

// Qt key codes are mapped to evdev codes when no native scan code is available.
TEST(InputHookTable, QtKeysWithoutNativeScanCodes) {
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_A, false), 30);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Z, false), 44);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_0, false), 11);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_F5, false), 63);
  // The second argument selects the keypad's code for the same Qt key: 5 gives 76 and Minus gives
  // 74 with it, but 12 without it.
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_5, true), 76);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Enter, true), 96);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Return, false), 28);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Minus, false), 12);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Minus, true), 74);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Shift, false), 42);
  // With the third argument, the same Qt key gives 54 instead of 42, so that value picks between
  // the two codes of a pair.
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Shift, false, 0xFFE2), 54);
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Control, false, 0xFFE4), 97);
  // A key with no row maps to 0.
  EXPECT_EQ(EvdevOfQtKey(Qt::Key_Exclam, false), 0);
}

// Records every hook report in arrival order, keyed by the message it came with.
struct HookEvents {
  std::vector<std::pair<int, KeyboardHookRecord>> keys;
  std::vector<std::pair<int, MouseHookRecord>> mice;
  // The key callback also checks that the hook passes the mode it was installed with. The mouse
  // callback ignores the mode.
  HookSink Sink(uint32_t expectedMode) {
    HookSink sink;
    sink.key = [this, expectedMode](uint32_t mode, int message, const KeyboardHookRecord& r) {
      EXPECT_EQ(mode, expectedMode);
      keys.push_back({message, r});
    };
    sink.mouse = [this](uint32_t, int message, const MouseHookRecord& r) { mice.push_back({message, r}); };
    return sink;
  }
};

// sendEvent delivers synchronously, so the sink has already run when this returns.
void SendKey(QWindow& window, QEvent::Type type, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent event(type, key, mods);
  QCoreApplication::sendEvent(&window, &event);
}

// In single-key mode, a press, a release and an Alt press are reported. The Alt press arrives as
// the system key-down message.
TEST(InputHook, ReportsAndSwallowsTheKeysOfTheProgramsWindow) {
  QWindow window;
  HookEvents events;
  ASSERT_TRUE(InstallHook(&window, kHookSingleKey, events.Sink(kHookSingleKey)));
  EXPECT_EQ(InputHookMode(), kHookSingleKey);

  SendKey(window, QEvent::KeyPress, Qt::Key_A);
  SendKey(window, QEvent::KeyRelease, Qt::Key_A);
  SendKey(window, QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier);
  SendKey(window, QEvent::KeyPress, Qt::Key_Exclam);  // no key of the table
  // The count is three, not four, because Exclam has no table row and is not reported.
  ASSERT_EQ(events.keys.size(), 3u);
  EXPECT_EQ(events.keys[0].first, kMsgKeyDown);
  EXPECT_EQ(events.keys[0].second.vkCode, 0x41u);
  EXPECT_EQ(events.keys[0].second.scanCode, 0x1Eu);
  EXPECT_EQ(events.keys[1].first, kMsgKeyUp);
  // The release carries the up flag in flags as well as the key-up message.
  EXPECT_EQ(events.keys[1].second.flags & kKeyFlagUp, kKeyFlagUp);
  EXPECT_EQ(events.keys[2].first, kMsgSysKeyDown);
  EXPECT_EQ(events.keys[2].second.vkCode, 0xA4u);

  // The mouse is not the single-key capture's.
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(105, 205), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &click);
  EXPECT_TRUE(events.mice.empty());

  // After removal, the mode reads off and the B press no longer reaches the sink.
  UnInstallHook(&window);
  EXPECT_EQ(InputHookMode(), kHookOff);
  SendKey(window, QEvent::KeyPress, Qt::Key_B);
  EXPECT_EQ(events.keys.size(), 3u);
}

// In macro-append mode, Caps Lock passes on to the window while C is swallowed, and both are still
// reported. Mouse buttons are reported in this mode too.
TEST(InputHook, LockKeysPassAndRecordingModesReportTheMouse) {
  QWindow window;
  HookEvents events;
  ASSERT_TRUE(InstallHook(&window, kHookMacroAppend, events.Sink(kHookMacroAppend)));
  // A filtered event never reaches the window; the lock keys do.
  struct Probe : QObject {
    // Counts the key presses that reach the window. Returning false lets each event continue.
    int seen = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) ++seen;
      return false;
    }
  } probe;
  window.installEventFilter(&probe);
  QKeyEvent caps(QEvent::KeyPress, Qt::Key_CapsLock, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &caps);
  QKeyEvent letter(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &letter);
  EXPECT_EQ(probe.seen, 1);
  EXPECT_EQ(events.keys.size(), 2u);

  QMouseEvent back(QEvent::MouseButtonPress, QPointF(1, 2), QPointF(30, 40), Qt::BackButton, Qt::BackButton,
                   Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &back);
  QMouseEvent right(QEvent::MouseButtonRelease, QPointF(1, 2), QPointF(31, 41), Qt::RightButton, Qt::NoButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(&window, &right);
  ASSERT_EQ(events.mice.size(), 2u);
  EXPECT_EQ(events.mice[0].first, kMsgExtraDown);
  // For the back button, the button number sits in the high 16 bits of mouseData. x and y come
  // from the global position (30, 40), not the local (1, 2).
  EXPECT_EQ(events.mice[0].second.mouseData >> 16, kExtraButtonBack);
  EXPECT_EQ(events.mice[0].second.x, 30);
  EXPECT_EQ(events.mice[0].second.y, 40);
  // A release is reported by the button that changed, right, even though no buttons remain held.
  EXPECT_EQ(events.mice[1].first, kMsgRightUp);
  UnInstallHook(&window);
}

}  // namespace
}  // namespace kalven

int main(int argc, char** argv) {
  // The variable is set only if it is unset, so a platform chosen by the caller wins. The
  // offscreen platform lets QWindow work without a display.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The application object must exist before any test creates a QWindow.
  QGuiApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
