#pragma once
// "Start with the desktop": an XDG autostart entry that starts the program in the tray when the
// user logs in. The entry's presence is the setting; nothing else records it.
#include <filesystem>
#include <optional>
#include <string>

namespace kalven {

// $XDG_CONFIG_HOME/autostart/org.kalven.Engine.desktop ($XDG_CONFIG_HOME: an absolute path,
// else ~/.config).
std::filesystem::path AutostartEntryPath();

// Whether the entry is there.
bool AutostartEnabled();

// How the entry names the program: its bare name when the search path finds this very file
// under that name (an installed program keeps working across upgrades), else its full path.
std::string AutostartCommand(const std::filesystem::path& executable);

// The entry's text for a command as AutostartCommand gives it: the program started with
// --background. Nothing when the command cannot be written in an entry (a line break in it).
std::optional<std::string> AutostartEntryText(const std::string& command);

// Writes the entry (replacing the file whole, never through a link) or removes it. On failure
// the entry is as it was and error says why.
bool SetAutostart(bool on, const std::filesystem::path& executable, std::string* error = nullptr);

}  // namespace kalven
