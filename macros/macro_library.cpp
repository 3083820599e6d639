/*
 * Keeps the macro library file (a list of name and id entries) and each macro's own file in step
 * for the editor's operations. Each public function reads the library afresh from
 * folder/libraryFile and checks its index or limits. Only then does it change the entry list in
 * memory and write it back whole, so a failed check returns before anything is written.
 * ImportMacro runs a foreign document through CheckMacroDocument, which validates it and strips it
 * to the four playable members, before CreateMacro adds an entry. If the macro file then cannot be
 * written, ImportMacro writes back the library it read earlier. ExportMacro copies a macro's file
 * out, or a document with no events when the macro has no readable file.
 */
#include "macros/macro_library.h"

#include <system_error>

#include "macros/macro_event.h"
#include "platform/trace.h"
#include "profiles/json_file.h"

namespace kalven {
namespace fs = std::filesystem;

namespace {

// ASCII letters only; every other byte, including each byte of a UTF-8 sequence, compares as it
// is, so "É" and "é" count as different names.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True for the empty string too, so an empty rename is reported as Blank; only space, tab, CR and
// LF count as blank.
bool IsBlank(const std::string& name) {
  for (char c : name)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Empty text is not digits, so an empty "Delay" string rejects the event instead of reading as 0.
bool IsDecimalDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Every one of the four members must pass. Extra members are not looked at here;
// CheckMacroDocument drops them. A missing member reads as null through operator[], and null fails
// every type test below.
bool IsPlayableEvent(const Json::Value& e) {
  if (!e.isObject()) return false;
  const Json::Value& action = e["Action"];
  if (!action.isString() || (action.asString() != "down" && action.asString() != "up")) return false;
  const Json::Value& type = e["Type"];
  if (!type.isIntegral()) return false;
  switch (type.asLargestInt()) {
    case kMacroMouseButton:
    case kMacroMoveHorizontal:
    case kMacroMoveVertical:
    case kMacroModifierKey:
    case kMacroKey: break;
    default: return false;
  }
  const Json::Value& button = e["Button"];
  // The button must fit one byte, the same range MacroEventTextId accepts.
  if (!button.isIntegral() || button.asLargestInt() < 0 || button.asLargestInt() > 255) return false;
  const Json::Value& delay = e["Delay"];
  if (delay.isString()) {
    // Digits only: a longer text than "65535" with leading zeros is still a delay.
    const std::string text = delay.asString();
    // The 16-character cap bounds the digits before they are parsed: "0000065535" (10 characters)
    // passes as 65535, while "65536" fails the bound.
    return IsDecimalDigits(text) && text.size() <= 16 && ParseDecimalPrefix(text) <= 65535;
  }
  // Integral delays get the same bounds; a negative, fractional or missing delay rejects the
  // event.
  return delay.isIntegral() && delay.asLargestInt() >= 0 && delay.asLargestInt() <= 65535;
}

}  // namespace

// Equal byte length is required first, since Lower maps one byte to one byte.
bool SameMacroName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so "héllo" (6 bytes) has
// length 5.
int MacroNameLength(const std::string& name) {
  int n = 0;
  for (unsigned char c : name)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Tries macro_1, macro_2, ... in order; with N entries at most N+1 names are tried, so the loop
// ends. Entries "Macro_1" and "macro_3" give "macro_2".
std::string NextMacroName(const std::vector<MacroEntry>& entries) {
  for (int n = 1;; ++n) {
    const std::string name = "macro_" + std::to_string(n);
    bool taken = false;
    for (const MacroEntry& e : entries) taken = taken || SameMacroName(e.name, name);
    if (!taken) return name;
  }
}

// Returns added=false and index -1 when the library is full or cannot be written; the new entry
// has no macro file yet.
NewMacroResult CreateMacro(const fs::path& folder, const char* libraryFile) {
  NewMacroResult result;
  const fs::path library = folder / libraryFile;
  std::vector<MacroEntry> entries = ReadMacroLibrary(library);
  if (static_cast<int>(entries.size()) >= kMaxMacros) return result;
  MacroEntry entry{NextMacroName(entries), MakeTimestampId()};
  // Two macros made within one millisecond would share a file.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    bool clash = false;
    for (const MacroEntry& e : entries) clash = clash || e.guid == entry.guid;
    std::error_code ec;
    // The disk check catches an id whose macro file exists although no entry names it; with the
    // error_code form, a failed check counts as no clash instead of throwing.
    clash = clash || fs::exists(MacroFilePath(folder, entry.guid), ec);
    if (!clash) break;
    // A retry takes a fresh timestamp id with the attempt number appended, so the first retry
    // gives "<id>_1".
    entry.guid = MakeTimestampId() + "_" + std::to_string(attempt + 1);
  }
  entries.push_back(entry);
  if (WriteMacroLibrary(library, entries) != 0) {
    TraceF("宏库写入失败: %s", ToUtf8(library).c_str());
    return result;
  }
  result.added = true;
  // The new entry was appended, so its index is the old count.
  result.index = static_cast<int>(entries.size()) - 1;
  result.entry = entry;
  return result;
}

// Checks run in this order: index, blank, length, duplicate. The first failure decides, so an
// out-of-range index reports NoMacro even for a blank name. The name is stored as given, without
// trimming.
RenameOutcome RenameMacro(const fs::path& folder, int index, const std::string& name, const char* libraryFile) {
  const fs::path library = folder / libraryFile;
  std::vector<MacroEntry> entries = ReadMacroLibrary(library);
  if (index < 0 || index >= static_cast<int>(entries.size())) return RenameOutcome::NoMacro;
  if (IsBlank(name)) return RenameOutcome::Blank;
  if (MacroNameLength(name) > kMaxMacroNameLength) return RenameOutcome::TooLong;
  for (int i = 0; i < static_cast<int>(entries.size()); ++i)
    if (i != index && SameMacroName(entries[static_cast<size_t>(i)].name, name)) return RenameOutcome::Taken;
  entries[static_cast<size_t>(index)].name = name;
  return WriteMacroLibrary(library, entries) == 0 ? RenameOutcome::Renamed : RenameOutcome::Failed;
}

// Only the macro's file is written; the library is read just for the entry's id and name and is
// not rewritten.
SaveMacroResult SaveMacroEvents(const fs::path& folder, int index, const Json::Value& events, const char* libraryFile) {
  SaveMacroResult result;
  const std::vector<MacroEntry> entries = ReadMacroLibrary(folder / libraryFile);
  if (index < 0 || index >= static_cast<int>(entries.size())) {
    result.outcome = SaveMacroResult::NoMacro;
    return result;
  }
  // A non-array `events` counts as 0 events and is passed to WriteMacroFile as it is.
  const int n = events.isArray() ? static_cast<int>(events.size()) : 0;
  if (n > kMaxSavedMacroEvents) {
    result.outcome = SaveMacroResult::TooManyEvents;
    result.excess = n - kMaxSavedMacroEvents;
    return result;
  }
  const MacroEntry& entry = entries[static_cast<size_t>(index)];
  result.outcome = WriteMacroFile(folder, entry.guid, entry.name, events) == 0 ? SaveMacroResult::Saved
                                                                               : SaveMacroResult::Failed;
  return result;
}

// Both out-parameters may be null. `events` is set only on Good and `excess` only on
// TooManyEvents. One bad event rejects the whole document.
MacroCheck CheckMacroDocument(const Json::Value& document, Json::Value* events, int* excess) {
  if (!document.isObject() || !document.isMember("Events") || !document["Events"].isArray())
    return MacroCheck::NotAMacro;
  const Json::Value& list = document["Events"];
  const int n = static_cast<int>(list.size());
  if (n > kMaxSavedMacroEvents) {
    if (excess) *excess = n - kMaxSavedMacroEvents;
    return MacroCheck::TooManyEvents;
  }
  Json::Value kept(Json::arrayValue);
  for (const Json::Value& e : list) {
    if (!IsPlayableEvent(e)) return MacroCheck::BadEvent;
    // Only the four members of an event travel on: nothing else of a foreign file is stored.
    Json::Value clean(Json::objectValue);
    clean["Action"] = e["Action"];
    clean["Button"] = e["Button"];
    clean["Type"] = e["Type"];
    // The delay is stored as decimal text whatever form it came in: "00042" becomes "42", and the
    // integer 42 becomes "42".
    clean["Delay"] = e["Delay"].isString() ? std::to_string(ParseDecimalPrefix(e["Delay"].asString()))
                                           : std::to_string(e["Delay"].asLargestInt());
    kept.append(clean);
  }
  if (events) *events = kept;
  return MacroCheck::Good;
}

// The source is checked completely before the library is touched, so a rejected file creates no
// macro.
ImportMacroResult ImportMacro(const fs::path& folder, const fs::path& source, const char* libraryFile) {
  ImportMacroResult result;
  Json::Value events;
  switch (CheckMacroDocument(ReadJsonDocument(source, FileLinks::kFollow), &events, &result.excess)) {
    case MacroCheck::Good: break;
    case MacroCheck::NotAMacro: result.outcome = ImportMacroResult::NotAMacro; return result;
    case MacroCheck::TooManyEvents: result.outcome = ImportMacroResult::TooManyEvents; return result;
    case MacroCheck::BadEvent: result.outcome = ImportMacroResult::BadEvent; return result;
  }
  const fs::path library = folder / libraryFile;
  // Checked here so that a full library reports LibraryFull; CreateMacro's added=false does not
  // say why it failed.
  if (static_cast<int>(ReadMacroLibrary(library).size()) >= kMaxMacros) {
    result.outcome = ImportMacroResult::LibraryFull;
    return result;
  }
  // The entries before the new one, kept so the library can be written back if the macro file
  // fails.
  const std::vector<MacroEntry> before = ReadMacroLibrary(library);
  const NewMacroResult created = CreateMacro(folder, libraryFile);
  // The outcome stays Failed.
  if (!created.added) return result;
  if (WriteMacroFile(folder, created.entry.guid, created.entry.name, events) != 0) {
    // Without its file the new entry would be an empty macro the user did not ask for.
    WriteMacroLibrary(library, before);
    return result;
  }
  result.outcome = ImportMacroResult::Imported;
  result.index = created.index;
  result.entry = created.entry;
  return result;
}

// Returns -1 for a bad index or an empty target; otherwise returns WriteJsonDocument's result.
int ExportMacro(const fs::path& folder, int index, const fs::path& target, const char* libraryFile) {
  const std::vector<MacroEntry> entries = ReadMacroLibrary(folder / libraryFile);
  if (index < 0 || index >= static_cast<int>(entries.size()) || target.empty()) return -1;
  const MacroEntry& entry = entries[static_cast<size_t>(index)];
  Json::Value document = ReadMacroFile(folder, entry.guid);
  // A macro without a readable object document is exported as a minimal one with the entry's name
  // and id and no events.
  if (!document.isObject()) {
    document = Json::Value(Json::objectValue);
    document["MacroName"] = entry.name;
    document["Guid"] = entry.guid;
    document["Events"] = Json::Value(Json::arrayValue);
    document["Version"] = kMacroFileVersion;
  }
  return WriteJsonDocument(target, document);
}

}  // namespace kalven
