/*
 * Builds the macro recorder's hook binding: install wraps the recorder's sink in a HookSink whose
 * callbacks convert each key or mouse record to the recorder's form, then hooks the widget's
 * native window; uninstall removes that hook.
 */
#include "app/macro_hook_binding.h"

#include <QWidget>
#include <QWindow>

#include "macros/hook_records.h"
#include "macros/ui/input_hook.h"

namespace kalven {

MacroHookBinding MakeMacroHookBinding() {
  MacroHookBinding binding;
  binding.install = [](QWidget* window, uint32_t mode, IHookRecordSink* sink) {
    // Without a widget, its native window or a sink, nothing is hooked and false is returned.
    if (!window || !window->windowHandle() || !sink) return false;
    HookSink hookSink;
    hookSink.key = [sink](uint32_t m, int message, const KeyboardHookRecord& r) {
      // A mode with no keyboard message drops the record; the record's last field is passed as 0.
      if (const auto hm = KeyboardMessageOfMode(m))
        sink->OnHookKey(*hm, static_cast<uint32_t>(message), HookKeyRecord{r.vkCode, r.scanCode, r.flags, r.time, 0});
    };
    hookSink.mouse = [sink](uint32_t m, int message, const MouseHookRecord& r) {
      // As for keys, a mode with no mouse message drops the record.
      if (const auto hm = MouseMessageOfMode(m))
        sink->OnHookMouse(*hm, static_cast<uint32_t>(message), HookMouseRecord{r.x, r.y, r.mouseData});
    };
    return InstallHook(window->windowHandle(), mode, std::move(hookSink));
  };
  binding.uninstall = [](QWidget* window) {
    if (window && window->windowHandle()) UnInstallHook(window->windowHandle());
  };
  return binding;
}

void BindMacroRecorderToInputHook() { SetMacroHookBinding(MakeMacroHookBinding()); }

}  // namespace kalven
