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

// Whether the file path lies in folder or one of its sub-folders (or is the folder), comparing
// both with their folders' links resolved. A path whose folder cannot be resolved counts as
// inside, so that a doubtful path is refused rather than written.
bool PathLiesIn(const std::filesystem::path& path, const std::filesystem::path& folder);

// The HID root: KALVEN_HID_ROOT when set, else "/".
std::filesystem::path HidRoot();

}  // namespace kalven
