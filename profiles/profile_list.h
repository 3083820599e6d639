#pragma once
// The profile list of one device page: the list file "ProfileList.ini" (JSON), the profile
// files named by identifier, and the names the page's profile combo box shows. The panel
// widget mirrors this object; everything here works without widgets so that tests and tools
// can drive it directly.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <json/json.h>

namespace kalven {

inline constexpr const char* kProfileListFile = "ProfileList.ini";
inline constexpr const char* kProfileExtension = ".Json";
// The new-profile command stops here; copies and imports are not limited.
inline constexpr int kMaxNewProfiles = 50;

// Rename results.
inline constexpr int kRenameTaken = 0;
inline constexpr int kRenameDone = 1;
inline constexpr int kRenameBlank = 2;
// The new name could not be stored (see CProfileList::LastFailure); nothing was renamed.
inline constexpr int kRenameFailed = 3;

// Names compare without regard to the case of ASCII letters.
bool SameProfileName(std::string_view a, std::string_view b);
// A document that can be imported as a profile: an object with "profilename" and "profileUUID".
bool IsProfileDocument(const Json::Value& document);

class CProfileList {
 public:
  void SetDeviceType(int type) { deviceType_ = type; }
  int GetDeviceType() const { return deviceType_; }
  void SetProfileFolders(const std::filesystem::path& userFolder, const std::filesystem::path& factoryProfile);
  const std::filesystem::path& UserFolder() const { return userFolder_; }
  const std::filesystem::path& FactoryProfilePath() const { return factoryPath_; }
  std::filesystem::path ListPath() const { return userFolder_ / kProfileListFile; }

  // Reads the list, fills the names and selects the stored selection. A list that is missing,
  // unreadable or empty is rebuilt from the profile documents in the folder; when there are
  // none, a fresh one holds "profile1" made from the factory profile.
  void InitProfiles();

  // The names in combo box order, and the index the combo box shows (-1: none).
  const std::vector<std::string>& Names() const { return names_; }
  int GetCurrentIndex() const { return current_; }
  // The user's choice in the combo box; the selected identifier does not change.
  void SetCurrentIndex(int index);

  // Shows the entry, stores it as "profileselect" and takes its identifier.
  void SelectProfile(int index);
  const std::string& GetSelectedProfileId() const { return selectedId_; }
  // The list position of the selected identifier (-1: not in the list); one read of the list.
  int GetSelectedIndex() const;
  // The profile file of the selected identifier; empty when there is none or it is unusable.
  std::filesystem::path GetSelectedProfilePath() const;

  int GetProfileCount() const;
  // UserFolder / (identifier + ".Json"); empty for an index without a usable identifier.
  std::filesystem::path GetProfileFilePath(int index) const;
  // Index of "profileselect" in the list file, 0 when it is missing or out of range.
  int GetStoredSelection() const;

  // Each answers whether it changed anything. An operation either completes in the files and
  // in memory or, when a write fails, leaves both as they were and answers false with the reason
  // in LastFailure().
  bool NewProfile();
  bool CopyProfile();
  bool DeleteProfile();
  // 0 name taken, 1 renamed, 2 blank name, 3 not stored.
  int RenameProfile(const std::string& name);
  // The factory profile replaces the selected profile's content; a headset keeps its user
  // equaliser names and presets.
  bool ResetProfile();
  // Adds the document of `file` as a new profile named after the file; a file that is not a
  // profile document is ignored.
  bool ImportProfile(const std::filesystem::path& file);
  // Adds `document` as a new profile called `name` (a caller that read and checked the file
  // itself); false for a document that is not a profile or a name already taken.
  bool ImportDocument(Json::Value document, const std::string& name);
  // Copies the selected profile's file unchanged to `target`; false when nothing was written.
  bool ExportProfile(const std::filesystem::path& target) const;
  // Why the last operation that wrote nothing failed to write, in words for the user; empty
  // when it did not fail for a file (a limit reached, a name taken, nothing selected).
  const std::string& LastFailure() const { return lastFailure_; }

 private:
  Json::Value ReadList() const;
  // Writes the list file; on failure the reason goes to *reason when given.
  bool WriteList(const Json::Value& list, std::string* reason = nullptr) const;
  // Records the reason of a failed write for LastFailure(); false.
  bool Fail(std::string reason);
  bool NameTaken(const std::string& name, int except = -1) const;
  std::string IdentifierAt(const Json::Value& list, int index) const;
  // Writes `document` as a new profile file and then appends its list entry; when either write
  // fails, neither stays and the names are unchanged.
  bool AddProfile(const std::string& name, Json::Value document, bool select);
  Json::Value ReadFactoryProfile() const;
  // A list of the profile documents found in the user folder (written when any is found);
  // an empty object when there is none.
  Json::Value RebuildList() const;

  int deviceType_ = 0;
  std::filesystem::path userFolder_;
  std::filesystem::path factoryPath_;
  std::string selectedId_;
  std::vector<std::string> names_;
  int current_ = -1;
  std::string lastFailure_;
};

}  // namespace kalven
