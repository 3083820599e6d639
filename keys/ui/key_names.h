#pragma once
// The names the user reads for key functions: on the device pages' buttons, in their tooltips
// and in the key assignment editor.
#include <QString>

#include <string_view>
#include <vector>

#include "keys/key_code.h"
#include "macros/macro_files.h"

namespace kalven {

// The language's text for a catalogue text key; failing that the text of the key with
// "_text" appended (the name the skin's own labels use), and failing that the key itself made
// readable ("keyboard_key_Page Up" reads "Page Up").
QString NameOfTextKey(std::string_view textKey);

// What `code` does, as the user reads it: a macro by its name in `macros`, a catalogue
// function by its name, a key with modifiers as "Ctrl+Alt+Delete". Only a code that nothing
// names shows its bytes.
QString KeyFunctionName(KeyCode code, const std::vector<MacroEntry>& macros = {});

}  // namespace kalven
