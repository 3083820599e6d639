#pragma once
// Where the program finds its application folder (skin, DefaultData, Font, SDK) and keeps
// the user's data and settings, following the XDG base directory rules.
#include <filesystem>

namespace kalven {

// KALVEN_APP_DIR when set; else ../share/kalven-engine beside the installed executable;
// else the source tree this build came from.
std::filesystem::path AppFolder();

// $XDG_DATA_HOME/KALVEN Engine (default ~/.local/share/KALVEN Engine).
std::filesystem::path UserDataRoot();

// $XDG_CONFIG_HOME/KALVEN Engine (default ~/.config/KALVEN Engine).
std::filesystem::path UserConfigFolder();

// The HID root: KALVEN_HID_ROOT when set, else "/".
std::filesystem::path HidRoot();

}  // namespace kalven
