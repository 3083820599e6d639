#pragma once
// The macro editor's operations on a page's macro library and macro files: new macro and its
// name, rename, save with the event limit, import (checked before anything is stored) and
// export. Each leaves the library as it was when it does not succeed.
#include <filesystem>
#include <string>
#include <vector>

#include <json/json.h>

#include "macros/macro_files.h"

namespace kalven {

// Longest macro name, in characters: longer names do not fit the editor's and the key
// assignment panel's lists.
inline constexpr int kMaxMacroNameLength = 32;

// "macro_<n>" with the smallest n >= 1 that no entry's name equals without regard to case.
std::string NextMacroName(const std::vector<MacroEntry>& entries);
// Whether two names are equal without regard to case (ASCII letters; other bytes as they are).
bool SameMacroName(const std::string& a, const std::string& b);
// Characters of a UTF-8 name.
int MacroNameLength(const std::string& name);

struct NewMacroResult {
  bool added = false;  // false: the library holds kMaxMacros macros, or it could not be written
  int index = -1;
  MacroEntry entry;
};
// Appends a new macro (no file yet) to the library and writes it.
NewMacroResult CreateMacro(const std::filesystem::path& folder, const char* libraryFile = "macro.config");

enum class RenameOutcome { Renamed, Blank, TooLong, Taken, NoMacro, Failed };
RenameOutcome RenameMacro(const std::filesystem::path& folder, int index, const std::string& name,
                          const char* libraryFile = "macro.config");

struct SaveMacroResult {
  enum Outcome { Saved, TooManyEvents, NoMacro, Failed } outcome = Failed;
  int excess = 0;  // TooManyEvents: events above kMaxSavedMacroEvents
};
// Writes macro `index`'s file with `events` (delays normalised by the caller's list).
SaveMacroResult SaveMacroEvents(const std::filesystem::path& folder, int index, const Json::Value& events,
                                const char* libraryFile = "macro.config");

// Why a macro document from outside cannot be taken.
enum class MacroCheck { Good, NotAMacro, TooManyEvents, BadEvent };
// The "Events" of a macro document when every event is one the devices can play: an object
// with "Action" "down" or "up", "Type" 1, 4, 5, 9 or 10, "Button" 0-255 and "Delay" decimal
// digits (or an integer) within 0-65535. At most kMaxSavedMacroEvents events.
MacroCheck CheckMacroDocument(const Json::Value& document, Json::Value* events = nullptr, int* excess = nullptr);

struct ImportMacroResult {
  enum Outcome { Imported, NotAMacro, TooManyEvents, BadEvent, LibraryFull, Failed } outcome = Failed;
  int index = -1;
  MacroEntry entry;
  int excess = 0;
};
// Checks the file first; then a new macro (named as NewMacro names it) gets the file's events.
ImportMacroResult ImportMacro(const std::filesystem::path& folder, const std::filesystem::path& source,
                              const char* libraryFile = "macro.config");

// Writes macro `index`'s file to `target` (replaced atomically); a macro never saved is
// exported with no events. 0 on success, -1 otherwise.
int ExportMacro(const std::filesystem::path& folder, int index, const std::filesystem::path& target,
                const char* libraryFile = "macro.config");

}  // namespace kalven
