#pragma once
// The program's start and end: single instance on the session bus, fonts, skin folder,
// control registration, the main window and the message loop, then everything released
// in the reverse order.
#include <vector>

namespace kalven {

// The four fonts of the "Font" folder, in registration order; files that are missing or do
// not load are skipped. Returns the font ids to remove at the end.
std::vector<int> RegisterAppFonts();
void RemoveAppFonts(const std::vector<int>& ids);

// Registers every control class and page class the skins name.
void RegisterProgramControls();

// The whole run; the process's exit code.
int RunEngine(int argc, char** argv);

}  // namespace kalven
