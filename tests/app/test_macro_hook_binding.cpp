// The recorder's hook binding: the real input hook on a real window, its records reaching
// the recorder's sink under the recording's messages.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "app/macro_hook_binding.h"
#include "macros/hook_records.h"

namespace kalven {
namespace {

struct Recorded : IHookRecordSink {
  std::vector<std::pair<HookMessage, HookKeyRecord>> keys;
  std::vector<std::pair<uint32_t, HookMouseRecord>> mice;
  void OnHookKey(HookMessage message, uint32_t, const HookKeyRecord& r) override { keys.push_back({message, r}); }
  void OnHookMouse(HookMessage, uint32_t wParam, const HookMouseRecord& r) override { mice.push_back({wParam, r}); }
};

TEST(MacroHookBinding, KeysAndButtonsOfTheWindowReachTheRecorderUntilUninstalled) {
  QWidget window;
  window.resize(100, 100);
  window.show();
  ASSERT_NE(window.windowHandle(), nullptr);
  Recorded sink;
  const MacroHookBinding binding = MakeMacroHookBinding();
  ASSERT_TRUE(binding.install && binding.uninstall);
  ASSERT_TRUE(binding.install(&window, kHookModeMacro, &sink));

  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
  QCoreApplication::sendEvent(window.windowHandle(), &press);
  QMouseEvent click(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(105, 205), Qt::RightButton, Qt::RightButton,
                    Qt::NoModifier);
  QCoreApplication::sendEvent(window.windowHandle(), &click);
  ASSERT_EQ(sink.keys.size(), 1u);
  EXPECT_EQ(sink.keys[0].first, HookMessage::KeyMacro);
  EXPECT_EQ(sink.keys[0].second.virtualKey, 0x41u);
  EXPECT_EQ(sink.keys[0].second.scanCode, 0x1Eu);
  ASSERT_EQ(sink.mice.size(), 1u);
  EXPECT_EQ(sink.mice[0].first, kWmRButtonDown);

  binding.uninstall(&window);
  QCoreApplication::sendEvent(window.windowHandle(), &press);
  EXPECT_EQ(sink.keys.size(), 1u);
  // A widget without a window of its own is refused rather than hooked half-way.
  QWidget hidden;
  EXPECT_FALSE(binding.install(&hidden, kHookModeMacro, &sink));
}

}  // namespace
}  // namespace kalven
