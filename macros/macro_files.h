#pragma once
// The macro library ("macro.config") and the macro files (identifier + ".mac") of a device
// page's user data folder, and the removal of a macro with the key assignments that name it.
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "profiles/profile_data.h"

namespace kalven {

struct MacroEntry {
  std::string name;  // "MacroName"
  std::string guid;  // "Guid", the macro file's base name
  friend bool operator==(const MacroEntry&, const MacroEntry&) = default;
};

// "MacroInfo" of the library in order; empty when the library is missing.
std::vector<MacroEntry> ReadMacroLibrary(const std::filesystem::path& library);
// Writes the library with "MacroInfo" replaced by `entries`, keeping its other keys.
int WriteMacroLibrary(const std::filesystem::path& library, const std::vector<MacroEntry>& entries);

// folder / (guid + ".mac"); empty when the "Guid" would name a file outside the folder.
std::filesystem::path MacroFilePath(const std::filesystem::path& folder, const std::string& guid);

// The macro file of `guid`, or null (missing, unreadable or a refused "Guid").
Json::Value ReadMacroFile(const std::filesystem::path& folder, const std::string& guid);
// Writes {"MacroName", "Guid", "Events", "Version": 64}; -1 when refused or not written.
int WriteMacroFile(const std::filesystem::path& folder, const std::string& guid,
                   const std::string& name, const Json::Value& events);

// Key codes of type 0x70 and 0x71 name a macro; their A byte is the macro number.
bool IsMacroCode(KeyCode code);
// Whether any key's assignment names macro m.
bool KeysUseMacro(const std::vector<KeyRecord>& keys, int m);

// After macro m leaves the library: keys naming m take their default code back, keys naming
// a later macro name the one before it. Returns whether any key changed.
bool RemoveMacroReferences(std::vector<KeyRecord>& keys, int m);

struct MacroDeletion {
  bool removed = false;            // the library entry was removed
  bool deviceKeysChanged = false;  // `deviceKeys` changed and must be written to the device
  int profilesChanged = 0;         // profile files rewritten
};

// Deletes macro m of the library `libraryFile` in `folder`: every profile of the page's
// profile list ("ProfileList.ini") is opened as the alternate section of `profile` and its
// key list corrected and saved; `deviceKeys` (the device's current list) is corrected the
// same way and, when it changed, also stored into the current section of `profile`; then
// the macro file is deleted and the entry removed from "MacroInfo".
MacroDeletion DeleteMacro(const std::filesystem::path& folder, int m, CBasicProfiledata& profile,
                          std::vector<KeyRecord>& deviceKeys,
                          const char* libraryFile = "macro.config");

}  // namespace kalven
