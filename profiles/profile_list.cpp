/*
 * Keeps a device page's profiles on disk and in memory: a JSON list file in the user folder holds
 * one entry per profile (name and identifier) plus the stored selection, and each profile's
 * content lives in a separate file named after its identifier. names_ mirrors the list entries in
 * order, current_ is the index the combo box shows, and selectedId_ is the identifier last chosen
 * through SelectProfile. SetProfileFolders must run before InitProfiles, which repairs or creates
 * the list and fills names_. Every later operation rereads the list file, checks it against names_
 * and orders its writes so that a failed write leaves files and names_ matching.
 */
#include "profiles/profile_list.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "platform/folders.h"
#include "platform/safe_file.h"
#include "platform/trace.h"
#include "profiles/json_file.h"

namespace kalven {

namespace fs = std::filesystem;

namespace {

// Compared with deviceType_ in ResetProfile, where it decides whether the user's equaliser entries
// survive the reset.
constexpr int kHeadsetType = 7;

// Only the bytes 'A'-'Z' are folded, so letters outside ASCII, such as the bytes of a UTF-8 'É',
// must match exactly.
char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsBlank(const std::string& text) {
  // Space and the controls '\t' through '\r' count as blank; an empty name is blank too, since
  // all_of over no characters is true.
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); });
}

// The link fields are always written as 0 and an empty text, so every entry made here is a plain
// profile.
Json::Value MakeEntry(const std::string& name, const std::string& id) {
  Json::Value entry(Json::objectValue);
  entry["profilename"] = name;
  entry["profileUUID"] = id;
  entry["profileislink"] = 0;
  entry["profilelinkmame"] = "";
  return entry;
}

}  // namespace

bool SameProfileName(std::string_view a, std::string_view b) {
  // Byte lengths must match before folding, so "Ab" and "ab " never compare equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

bool IsProfileDocument(const Json::Value& document) {
  return document.isObject() && document.isMember("profilename") && document.isMember("profileUUID");
}

void CProfileList::SetProfileFolders(const fs::path& userFolder, const fs::path& factoryProfile) {
  userFolder_ = userFolder;
  factoryPath_ = factoryProfile;
  std::error_code ec;
  // The folder is made up front so the list and profile writes can succeed; an error here is not
  // reported, and an empty folder path is skipped.
  if (!userFolder_.empty()) fs::create_directories(userFolder_, ec);
}

Json::Value CProfileList::ReadList() const { return ReadJsonDocument(ListPath()); }

bool CProfileList::WriteList(const Json::Value& list, std::string* reason) const {
  const FileWriteResult written = StoreJsonDocument(ListPath(), list);
  if (written.Ok()) return true;
  TraceF("profile list %s could not be written", ToUtf8(ListPath()).c_str());
  if (reason) *reason = written.reason;
  return false;
}

bool CProfileList::Fail(std::string reason) {
  TraceF("profile operation failed: %s", reason.c_str());
  // Returns false so that a caller can write "return Fail(...)" and report the failure in one
  // step.
  lastFailure_ = std::move(reason);
  return false;
}

Json::Value CProfileList::ReadFactoryProfile() const {
  Json::Value document = ReadJsonDocument(factoryPath_);
  if (!document.isObject()) {
    TraceF("factory profile %s is missing or unreadable", ToUtf8(factoryPath_).c_str());
    // With no usable factory file, new and reset profiles start as an empty object and carry only
    // the name and identifier written by their caller.
    document = Json::Value(Json::objectValue);
  }
  return document;
}

std::string CProfileList::IdentifierAt(const Json::Value& list, int index) const {
  return JsonText(JsonMember(JsonElement(JsonMember(list, "profilelist"), index), "profileUUID"));
}

int CProfileList::GetSelectedIndex() const {
  if (selectedId_.empty()) return -1;
  const Json::Value list = ReadList();
  // A linear scan of the reread list; a list changed on disk since the last call can move or drop
  // the selected identifier, giving -1.
  const int count = static_cast<int>(JsonMember(list, "profilelist").size());
  for (int i = 0; i < count; ++i)
    if (IdentifierAt(list, i) == selectedId_) return i;
  return -1;
}

int CProfileList::GetProfileCount() const {
  const Json::Value list = ReadList();
  const Json::Value& entries = JsonMember(list, "profilelist");
  // A missing or non-array "profilelist" counts as no profiles.
  return entries.isArray() ? static_cast<int>(entries.size()) : 0;
}

fs::path CProfileList::GetProfileFilePath(int index) const {
  return SafeFilePath(userFolder_, IdentifierAt(ReadList(), index), kProfileExtension);
}

fs::path CProfileList::GetSelectedProfilePath() const {
  return SafeFilePath(userFolder_, selectedId_, kProfileExtension);
}

int CProfileList::GetStoredSelection() const {
  const Json::Value list = ReadList();
  const int count = static_cast<int>(JsonMember(list, "profilelist").size());
  const int64_t stored = JsonInt(JsonMember(list, "profileselect"));
  // Example: a list of 3 entries storing 5 or -1 gives 0, storing 2 gives 2.
  return (stored >= 0 && stored < count) ? static_cast<int>(stored) : 0;
}

bool CProfileList::NameTaken(const std::string& name, int except) const {
  for (size_t i = 0; i < names_.size(); ++i) {
    // except skips one index, so renaming "Game" to "game" at that index is not reported as taken.
    if (static_cast<int>(i) != except && SameProfileName(names_[i], name)) return true;
  }
  return false;
}

void CProfileList::InitProfiles() {
  // A damaged list is kept beside the fresh one, so that it can still be repaired by hand.
  Json::Value list = ReadJsonDocumentForUpdate(
      ListPath(), [](const Json::Value& read) { return JsonMember(read, "profilelist").isArray(); });
  const Json::Value& stored = JsonMember(list, "profilelist");
  // First repair step: a list file without a non-empty "profilelist" array is rebuilt from the
  // profile documents in the folder.
  if (!stored.isArray() || stored.empty()) list = RebuildList();
  // Second step: when the folder held no usable documents either, a fresh list with a single
  // "profile1" entry is made.
  if (!JsonMember(list, "profilelist").isArray() || list["profilelist"].empty()) {
    list = Json::Value(Json::objectValue);
    list["profilelist"] = Json::Value(Json::arrayValue);
    std::string id = MakeTimestampId();
    list["profilelist"].append(MakeEntry("profile1", id));
    list["profileselect"] = 0;
    // The list is written before the profile document here, and a failed list write is only traced
    // by WriteList, not reported.
    WriteList(list);
    Json::Value profile = ReadFactoryProfile();
    profile["profilename"] = "profile1";
    profile["profileUUID"] = id;
    if (WriteJsonDocument(SafeFilePath(userFolder_, id, kProfileExtension), profile) != 0)
      TraceF("profile file of %s could not be written", id.c_str());
  }
  names_.clear();
  // names_ is refilled from whichever list survived the steps above, keeping index i of names_
  // equal to entry i of the list.
  for (const Json::Value& entry : list["profilelist"]) names_.push_back(JsonText(JsonMember(entry, "profilename")));
  // Reset so that current_ stays -1 if SelectProfile returns without choosing.
  current_ = -1;
  // GetStoredSelection rereads the list file, so the selection comes from what was just written or
  // read.
  SelectProfile(GetStoredSelection());
}

Json::Value CProfileList::RebuildList() const {
  // Profile documents that still parse and carry their own file's identifier; identifiers
  // are creation times, so their order is the order the profiles were made in.
  std::vector<std::pair<std::string, std::string>> found;  // identifier, name
  std::error_code ec;
  // Iteration stops at the first error, which leaves found empty when the folder cannot be read.
  for (fs::directory_iterator it(userFolder_, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& file = it->path();
    // Only regular files whose extension equals kProfileExtension exactly are considered.
    if (file.extension() != kProfileExtension || !it->is_regular_file(ec)) continue;
    const std::string id = ToUtf8(file.stem());
    // The file's stem becomes the identifier, so a stem that SafeFilePath could not turn back into
    // a file name is skipped.
    if (!IsSafeFileBase(id)) continue;
    const Json::Value document = ReadJsonDocument(file);
    // A document whose own "profileUUID" differs from its file stem, such as a copy saved under
    // another name, is left out.
    if (!IsProfileDocument(document) || JsonText(document["profileUUID"]) != id) continue;
    found.emplace_back(id, JsonText(document["profilename"]));
  }
  Json::Value list(Json::objectValue);
  if (found.empty()) return list;
  // Pairs sort by identifier first, and by name only when identifiers are equal.
  std::sort(found.begin(), found.end());
  list["profilelist"] = Json::Value(Json::arrayValue);
  std::vector<std::string> names;
  for (auto& entry : found) {
    const std::string& id = entry.first;
    std::string& name = entry.second;
    if (IsBlank(name)) name = "profile";
    // Two documents of one name would make the combo box ambiguous.
    while (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameProfileName(n, name); }))
      name += " copy";
    names.push_back(name);
    list["profilelist"].append(MakeEntry(name, id));
  }
  list["profileselect"] = 0;
  // A failed write is only traced; the rebuilt list is still returned and used for the names.
  WriteList(list);
  TraceF("profile list %s was unusable; rebuilt from %zu profile documents in its folder\n",
         ToUtf8(ListPath()).c_str(), found.size());
  return list;
}

void CProfileList::SetCurrentIndex(int index) {
  // Unlike SelectProfile, this neither writes the list nor changes selectedId_.
  current_ = (index >= 0 && index < static_cast<int>(names_.size())) ? index : -1;
}

void CProfileList::SelectProfile(int index) {
  // An out-of-range index leaves everything as it was.
  if (index < 0 || index >= static_cast<int>(names_.size())) return;
  current_ = index;
  Json::Value list = ReadList();
  // When the list cannot be read, current_ has already moved but selectedId_ and the stored
  // selection stay unchanged.
  if (!JsonMember(list, "profilelist").isArray()) return;
  list["profileselect"] = index;
  selectedId_ = IdentifierAt(list, index);
  WriteList(list);
}

bool CProfileList::AddProfile(const std::string& name, Json::Value document, bool select) {
  Json::Value list = ReadList();
  if (!list.isObject()) list = Json::Value(Json::objectValue);
  Json::Value& entries = JsonMemberRef(list, "profilelist");
  if (!entries.isArray()) entries = Json::Value(Json::arrayValue);
  // The names mirror the list file entry by entry; a list that no longer matches them (not
  // written at start, or changed by hand since) is not extended from a guess.
  if (entries.size() != names_.size())
    return Fail("the profile list " + ToUtf8(ListPath()) + " no longer matches the profiles shown");
  // Identifiers come from the clock in milliseconds: two profiles made within one
  // millisecond would share a file, so a taken identifier waits for the next one.
  std::string id;
  // Up to 100 identifiers are tried, each checked against both existing files and list entries,
  // with a one-millisecond wait between attempts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    id = MakeTimestampId();
    bool taken = fs::exists(SafeFilePath(userFolder_, id, kProfileExtension));
    for (const Json::Value& e : entries) taken = taken || JsonText(JsonMember(e, "profileUUID")) == id;
    if (!taken) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const fs::path file = SafeFilePath(userFolder_, id, kProfileExtension);
  // SafeFilePath gives an empty path for an identifier it will not use as a file name.
  if (file.empty()) return Fail("no file name could be made for the new profile");
  document["profilename"] = name;
  document["profileUUID"] = id;
  // The document goes first, so that the list never names a profile without one.
  const FileWriteResult written = StoreJsonDocument(file, document);
  if (!written.Ok()) return Fail("the new profile could not be saved: " + written.reason);
  // The new entry's index, taken before appending: with 3 entries it is 3.
  const int at = static_cast<int>(entries.size());
  entries.append(MakeEntry(name, id));
  if (select) list["profileselect"] = at;
  std::string reason;
  if (!WriteList(list, &reason)) {
    std::error_code ec;
    // The document written above is removed, so no file is left that the list does not name.
    fs::remove(file, ec);
    return Fail("the profile list could not be saved: " + reason);
  }
  // names_ grows only after both writes succeeded; current_ is not moved, even with select set.
  names_.push_back(name);
  return true;
}

bool CProfileList::NewProfile() {
  lastFailure_.clear();
  // The limit counts names_, which includes copies and imports, so with 50 profiles of any kind no
  // new one is made.
  if (static_cast<int>(names_.size()) >= kMaxNewProfiles) return false;
  int n = 1;
  std::string name = "profile1";
  while (NameTaken(name)) name = "profile" + std::to_string(++n);
  return AddProfile(name, ReadFactoryProfile(), true);
}

bool CProfileList::CopyProfile() {
  lastFailure_.clear();
  if (current_ < 0) return false;
  const fs::path source = GetProfileFilePath(current_);
  if (source.empty()) return false;
  // Example: copying "Game" gives "Game copy", or "Game copy copy" when that is taken as well.
  std::string name = names_[static_cast<size_t>(current_)] + " copy";
  while (NameTaken(name)) name += " copy";
  Json::Value document = ReadJsonDocument(source);
  // A source that cannot be read gives the copy the factory content instead.
  if (!document.isObject()) document = ReadFactoryProfile();
  return AddProfile(name, std::move(document), false);
}

bool CProfileList::DeleteProfile() {
  lastFailure_.clear();
  // The last remaining profile cannot be deleted.
  if (current_ < 0 || names_.size() <= 1) return false;
  Json::Value list = ReadList();
  Json::Value& entries = JsonMemberRef(list, "profilelist");
  if (!entries.isArray() || current_ >= static_cast<int>(entries.size())) return false;
  // The file path is taken before the entry is removed, since GetProfileFilePath rereads the list
  // by index.
  const fs::path file = GetProfileFilePath(current_);
  Json::Value removed;
  entries.removeIndex(static_cast<Json::ArrayIndex>(current_), &removed);
  // Example: deleting index 2 selects index 1; deleting index 0 selects the new index 0, which was
  // index 1.
  const int selection = current_ == 0 ? 0 : current_ - 1;
  list["profileselect"] = selection;
  // The entry goes before its document: a document without an entry is only a stray file,
  // an entry without its document a profile that cannot be used.
  std::string reason;
  if (!WriteList(list, &reason)) return Fail("the profile list could not be saved: " + reason);
  std::error_code ec;
  // A file that is already gone makes remove return false with no error code, so only real errors
  // are traced.
  if (!file.empty() && !fs::remove(file, ec) && ec)
    TraceF("profile file %s could not be removed: %s", ToUtf8(file).c_str(), ec.message().c_str());
  names_.erase(names_.begin() + current_);
  current_ = selection;
  return true;
}

int CProfileList::RenameProfile(const std::string& name) {
  lastFailure_.clear();
  // A blank name is reported before anything else; with nothing shown the result is kRenameTaken.
  if (IsBlank(name)) return kRenameBlank;
  if (current_ < 0) return kRenameTaken;
  if (NameTaken(name, current_)) return kRenameTaken;
  // The unchanged list is kept so it can be written back if the document write fails.
  const Json::Value before = ReadList();
  Json::Value list = before;
  Json::Value& entries = JsonMemberRef(list, "profilelist");
  // When the list has no entry at current_, only the profile document and names_ are renamed.
  const bool listed = entries.isArray() && current_ < static_cast<int>(entries.size());
  std::string reason;
  if (listed) {
    entries[current_]["profilename"] = name;
    if (!WriteList(list, &reason)) {
      Fail("the profile list could not be saved: " + reason);
      return kRenameFailed;
    }
  }
  const fs::path file = GetProfileFilePath(current_);
  if (!file.empty()) {
    Json::Value document = ReadJsonDocument(file);
    // A document that cannot be read is left as it is, and the rename still completes in the list
    // and names_.
    if (document.isObject()) {
      document["profilename"] = name;
      const FileWriteResult written = StoreJsonDocument(file, document);
      if (!written.Ok()) {
        // The list goes back to the name its document still carries.
        if (listed && !WriteList(before)) TraceF("profile list %s keeps the new name", ToUtf8(ListPath()).c_str());
        Fail("the renamed profile could not be saved: " + written.reason);
        return kRenameFailed;
      }
    }
  }
  names_[static_cast<size_t>(current_)] = name;
  return kRenameDone;
}

bool CProfileList::ResetProfile() {
  lastFailure_.clear();
  if (current_ < 0) return false;
  const Json::Value list = ReadList();
  // The entry is read by current_ from the list on disk, so its name and identifier come from the
  // file, not from names_.
  const Json::Value& entry = JsonElement(JsonMember(list, "profilelist"), current_);
  const std::string id = JsonText(JsonMember(entry, "profileUUID"));
  const fs::path file = SafeFilePath(userFolder_, id, kProfileExtension);
  if (file.empty()) return false;
  Json::Value document = ReadFactoryProfile();
  document["profilename"] = JsonText(JsonMember(entry, "profilename"));
  document["profileUUID"] = id;
  // For the headset type only, the two custom equaliser members of the current file's first
  // "Device" element replace the factory ones; a member missing from the current file keeps the
  // factory value.
  if (deviceType_ == kHeadsetType) {
    const Json::Value current = ReadJsonDocument(file);
    const Json::Value& section = JsonElement(JsonMember(current, "Device"), 0);
    Json::Value& target = JsonElementRef(JsonMemberRef(document, "Device"), 0);
    for (const char* key : {"CustomEQNameInfo", "CustomEQHzValueInfo"}) {
      if (section.isObject() && section.isMember(key)) JsonMemberRef(target, key) = section[key];
    }
  }
  const FileWriteResult written = StoreJsonDocument(file, document);
  // Fail returns false, so the expression is true only when the write succeeded.
  return written.Ok() || Fail("the profile could not be reset: " + written.reason);
}

bool CProfileList::ImportProfile(const fs::path& file) {
  // The document is data only: its own name and identifier are replaced below, so nothing
  // in it decides where a file is written.
  lastFailure_.clear();
  // Unlike the other reads here, links are followed for the imported file.
  Json::Value document = ReadJsonDocument(file, FileLinks::kFollow);
  if (!IsProfileDocument(document)) {
    TraceF("%s is not a profile document, not imported", ToUtf8(file).c_str());
    return false;
  }
  // The added suffixes accumulate: "Game" becomes "Game(1)", then "Game(1)(2)" if that is taken as
  // well.
  std::string name = FileTitleOf(file);
  int k = 1;
  while (NameTaken(name)) name += "(" + std::to_string(k++) + ")";
  return AddProfile(name, std::move(document), false);
}

bool CProfileList::ImportDocument(Json::Value document, const std::string& name) {
  lastFailure_.clear();
  // A blank or taken name is refused rather than changed, unlike ImportProfile.
  if (!IsProfileDocument(document) || IsBlank(name) || NameTaken(name)) return false;
  return AddProfile(name, std::move(document), false);
}

bool CProfileList::ExportProfile(const fs::path& target) const {
  if (current_ < 0 || target.empty()) return false;
  // The program's own files are never overwritten with an export, whichever way the path
  // reaches them (the folder is compared with its links resolved; a link as the file itself
  // is refused by the writer).
  for (const fs::path& own : {UserDataRoot(), UserConfigFolder(), AppFolder()}) {
    // Each folder of the program is checked in turn, and a match refuses the export before the
    // source is read.
    if (PathLiesIn(target, own)) {
      TraceF("profile not exported to %s: it lies in the program's folder %s", ToUtf8(target).c_str(),
             ToUtf8(own).c_str());
      return false;
    }
  }
  const fs::path source = GetProfileFilePath(current_);
  if (source.empty()) return false;
  const FileReadResult read = ReadRegularFile(source, kMaxJsonFileSize);
  // Bytes that do not parse as JSON are not exported.
  if (!read.Ok() || ParseJsonText(read.bytes).isNull()) return false;
  // The stored bytes go out unchanged, and an existing file is replaced whole or not at all.
  const FileWriteResult written = WriteFileAtomically(target, read.bytes);
  if (!written.Ok()) {
    TraceF("profile could not be exported: %s", written.reason.c_str());
    return false;
  }
  return true;
}

}  // namespace kalven
