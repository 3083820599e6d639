#pragma once
// Joins the macro editor's recorder to the input hook: the editor asks for a hook by mode
// and receives the hook's key and mouse records in the form it records them.
#include "macros/ui/macro_control_ui.h"

namespace kalven {

// The binding: installing hooks the widget's window in the given mode and hands each record
// on to the recorder's sink.
MacroHookBinding MakeMacroHookBinding();
// Makes it the process's binding.
void BindMacroRecorderToInputHook();

}  // namespace kalven
