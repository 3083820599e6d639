/*
 * Reads and writes the macro library list and the per-macro files in a page's folder. A macro's
 * number is its index in "MacroInfo". Deleting one therefore renumbers every later macro in each
 * profile's key list and in the device's list before the entry is dropped.
 */
#include "macros/macro_files.h"

#include <system_error>

#include "macros/macro_event.h"
#include "platform/trace.h"
#include "profiles/json_file.h"

namespace kalven {
namespace fs = std::filesystem;

std::vector<MacroEntry> ReadMacroLibrary(const fs::path& library) {
  std::vector<MacroEntry> entries;
  const Json::Value document = ReadJsonDocument(library);
  const Json::Value& list = JsonMember(document, "MacroInfo");
  // A "MacroInfo" that is not an array gives an empty list.
  if (list.isArray()) {
    for (const Json::Value& e : list) {
      entries.push_back({JsonText(JsonMember(e, "MacroName")), JsonText(JsonMember(e, "Guid"))});
    }
  }
  return entries;
}

int WriteMacroLibrary(const fs::path& library, const std::vector<MacroEntry>& entries) {
  // The document is read first so that keys other than "MacroInfo" are written back unchanged.
  Json::Value document = ReadJsonDocumentForUpdate(library);
  Json::Value list(Json::arrayValue);
  for (const MacroEntry& entry : entries) {
    Json::Value e(Json::objectValue);
    e["MacroName"] = entry.name;
    e["Guid"] = entry.guid;
    list.append(e);
  }
  JsonMemberRef(document, "MacroInfo") = list;
  return WriteJsonDocument(library, document);
}

fs::path MacroFilePath(const fs::path& folder, const std::string& guid) {
  return SafeFilePath(folder, guid, ".mac");
}

Json::Value ReadMacroFile(const fs::path& folder, const std::string& guid) {
  const fs::path path = MacroFilePath(folder, guid);
  // A refused "Guid" yields a null value without touching the disk.
  if (path.empty()) return Json::Value();
  return ReadJsonDocument(path);
}

int WriteMacroFile(const fs::path& folder, const std::string& guid, const std::string& name,
                   const Json::Value& events) {
  const fs::path path = MacroFilePath(folder, guid);
  if (path.empty()) return -1;
  Json::Value document(Json::objectValue);
  document["MacroName"] = name;
  document["Guid"] = guid;
  // An "Events" that is not an array is stored as an empty array.
  document["Events"] = events.isArray() ? events : Json::Value(Json::arrayValue);
  document["Version"] = kMacroFileVersion;
  return WriteJsonDocument(path, document);
}

bool IsMacroCode(KeyCode code) { return code.type == 0x70 || code.type == 0x71; }

bool KeysUseMacro(const std::vector<KeyRecord>& keys, int m) {
  for (const KeyRecord& key : keys) {
    if (IsMacroCode(key.assignment.code) && key.assignment.code.a == m) return true;
  }
  return false;
}

// Deleting macro 2: a key naming 1 is untouched, one naming 2 takes its default code, and one
// naming 5 now names 4. This must run exactly once per list for each deletion.
bool RemoveMacroReferences(std::vector<KeyRecord>& keys, int m) {
  bool changed = false;
  for (KeyRecord& key : keys) {
    KeyCode& code = key.assignment.code;
    if (!IsMacroCode(code) || code.a < m) continue;
    if (code.a == m) {
      code = key.defaultAssignment.code;
    } else {
      --code.a;
    }
    changed = true;
  }
  return changed;
}

MacroDeletion DeleteMacro(const fs::path& folder, int m, CBasicProfiledata& profile,
                          std::vector<KeyRecord>& deviceKeys, const char* libraryFile) {
  MacroDeletion result;
  const fs::path library = folder / libraryFile;
  std::vector<MacroEntry> entries = ReadMacroLibrary(library);
  // An out-of-range m changes nothing and reports removed as false.
  if (m < 0 || m >= static_cast<int>(entries.size())) return result;

  // Every profile's assignments, including those of macros after m: their numbers shift
  // down with the library entries whether or not the profile also used m.
  const Json::Value profileList = ReadJsonDocument(folder / "ProfileList.ini");
  const Json::Value& profiles = JsonMember(profileList, "profilelist");
  if (profiles.isArray()) {
    for (const Json::Value& entry : profiles) {
      const fs::path path =
          SafeFilePath(folder, JsonText(JsonMember(entry, "profileUUID")), ".Json");
      std::error_code ec;
      if (path.empty() || !fs::is_regular_file(path, ec)) continue;
      // The alternate section is reused for each profile file, and a file is saved only when its
      // keys changed.
      profile.OpenAlternate(path);
      std::vector<KeyRecord> keys = profile.GetAlternateKeyList();
      if (!RemoveMacroReferences(keys, m)) continue;
      profile.SetAlternateKeyList(keys);
      profile.SaveAlternate(path);
      ++result.profilesChanged;
    }
  }

  // The corrected device list is stored only in the current section; deviceKeysChanged tells the
  // caller it still has to reach the device.
  if (RemoveMacroReferences(deviceKeys, m)) {
    result.deviceKeysChanged = true;
    profile.SetKeyList(deviceKeys);
  }

  // The file is removed before the entry is erased because its name comes from entries[m]. A
  // failed removal is ignored through ec.
  const fs::path file = MacroFilePath(folder, entries[m].guid);
  if (!file.empty()) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  entries.erase(entries.begin() + m);
  // removed is true only when the library write returns 0.
  result.removed = WriteMacroLibrary(library, entries) == 0;
  return result;
}

}  // namespace kalven
