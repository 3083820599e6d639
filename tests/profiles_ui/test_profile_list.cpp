// The profile list without widgets: list file, profile files and the names the combo shows.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <set>

#include "profiles/json_file.h"
#include "profiles/profile_list.h"
#include "ui_test_folder.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;

// Every test starts after SetUp has run Init for device type 1 with the keyboard factory profile,
// so the first-start list already exists in folder_.
class ProfileListTest : public testing::UserDataTest {
 protected:
  void SetUp() override {
    UserDataTest::SetUp();
    folder_ = root_ / "data" / "KALVEN Engine" / "keyboard";
    Init(1, SourceDefaults() / "keyboard.Json");
  }
  // A fresh CProfileList replaces the old one, so calling Init again acts like a new start reading
  // the same folder. The type and the folders are set before InitProfiles.
  void Init(int type, const fs::path& factory) {
    list_ = CProfileList();
    list_.SetDeviceType(type);
    list_.SetProfileFolders(folder_, factory);
    list_.InitProfiles();
  }
  Json::Value List() const { return ReadJsonDocument(folder_ / "ProfileList.ini"); }
  Json::Value ProfileAt(int index) const { return ReadJsonDocument(list_.GetProfileFilePath(index)); }
  int IndexOf(const std::string& name) const {
    for (size_t i = 0; i < list_.Names().size(); ++i)
      if (list_.Names()[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Gives the profile at `index` a name through the rename command.
  void Name(int index, const std::string& name) {
    // This leaves the current index at `index`; tests that go on to act on another profile set the
    // index again afterwards.
    list_.SetCurrentIndex(index);
    ASSERT_EQ(list_.RenameProfile(name), kRenameDone);
  }
  std::vector<std::string> Names() const { return list_.Names(); }

  fs::path folder_;
  CProfileList list_;
};

// A first start creates the folder and a list with one unlinked entry named profile1, selected at
// 0. Its profile file carries the same identifier and a Device copied from the factory file.
TEST_F(ProfileListTest, FirstStartCreatesProfile1FromTheFactoryProfile) {
  ASSERT_TRUE(fs::is_directory(folder_));
  const Json::Value list = List();
  ASSERT_EQ(list["profilelist"].size(), 1u);
  const Json::Value& entry = list["profilelist"][0];
  EXPECT_EQ(entry["profilename"].asString(), "profile1");
  EXPECT_EQ(entry["profileislink"].asInt(), 0);
  EXPECT_EQ(entry["profilelinkmame"].asString(), "");
  EXPECT_EQ(list["profileselect"].asInt(), 0);
  EXPECT_EQ(Names(), std::vector<std::string>{"profile1"});
  EXPECT_EQ(list_.GetCurrentIndex(), 0);
  EXPECT_EQ(list_.GetSelectedProfileId(), entry["profileUUID"].asString());

  const Json::Value profile = ProfileAt(0);
  const Json::Value factory = ReadJsonDocument(SourceDefaults() / "keyboard.Json");
  EXPECT_EQ(profile["profilename"].asString(), "profile1");
  EXPECT_EQ(profile["profileUUID"].asString(), entry["profileUUID"].asString());
  EXPECT_EQ(profile["Device"], factory["Device"]);
  // The profile file is named after the identifier with the ".Json" suffix.
  EXPECT_EQ(list_.GetProfileFilePath(0), folder_ / (entry["profileUUID"].asString() + ".Json"));

  // A second start reads the same list and keeps its selection.
  list_.NewProfile();
  list_.SelectProfile(1);
  Init(1, SourceDefaults() / "keyboard.Json");
  EXPECT_EQ(Names().size(), 2u);
  EXPECT_EQ(list_.GetCurrentIndex(), 1);
}

TEST_F(ProfileListTest, ADamagedListStartsAFreshOneAndIsKeptAside) {
  // The damaged text must be kept unchanged in ProfileList.ini.bad while a fresh list holding only
  // profile1 is started.
  WriteText(folder_ / "ProfileList.ini", "{ \"profilelist\": [ broken");
  Init(1, SourceDefaults() / "keyboard.Json");
  EXPECT_EQ(Names(), std::vector<std::string>{"profile1"});
  EXPECT_EQ(ReadText(folder_ / "ProfileList.ini.bad"), "{ \"profilelist\": [ broken");
  // A stored selection outside the list selects the first profile.
  Json::Value list = List();
  // Index 9 is far past the single entry.
  list["profileselect"] = 9;
  ASSERT_EQ(WriteJsonDocument(folder_ / "ProfileList.ini", list), 0);
  Init(1, SourceDefaults() / "keyboard.Json");
  EXPECT_EQ(list_.GetCurrentIndex(), 0);
  EXPECT_FALSE(list_.GetSelectedProfileId().empty());
}

// After the rename, "Profile2" holds the second name. The next automatic name "profile2" matches
// it when case is ignored, so the third profile becomes profile3.
TEST_F(ProfileListTest, NewProfileNamesIgnoreCaseAndSelectTheNewEntryInTheFile) {
  ASSERT_TRUE(list_.NewProfile());
  Name(1, "Profile2");
  list_.SetCurrentIndex(0);
  ASSERT_TRUE(list_.NewProfile());
  EXPECT_EQ(Names(), (std::vector<std::string>{"profile1", "Profile2", "profile3"}));
  const Json::Value list = List();
  EXPECT_EQ(list["profilelist"][2]["profilename"].asString(), "profile3");
  EXPECT_EQ(list["profileselect"].asInt(), 2);
  // The panel's selection and the device's profile stay until the user selects the new one.
  EXPECT_EQ(list_.GetCurrentIndex(), 0);
  EXPECT_EQ(list_.GetSelectedProfileId(), list["profilelist"][0]["profileUUID"].asString());
  const Json::Value profile = ProfileAt(2);
  EXPECT_EQ(profile["profilename"].asString(), "profile3");
  EXPECT_EQ(profile["Device"], ReadJsonDocument(SourceDefaults() / "keyboard.Json")["Device"]);
}

// The copy name appends " copy" to the name of the current profile. The current index stays 0, so
// the second copy of "A" finds "A copy" taken and becomes "A copy copy".
TEST_F(ProfileListTest, CopyNamesChainAndCopyTheSourceContent) {
  Name(0, "A");
  Json::Value source = ProfileAt(0);
  source["Device"][0]["LightInfo"]["SelectItem"] = 9;
  ASSERT_EQ(WriteJsonDocument(list_.GetProfileFilePath(0), source), 0);
  list_.SetCurrentIndex(0);
  ASSERT_TRUE(list_.CopyProfile());
  ASSERT_TRUE(list_.CopyProfile());
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "A copy", "A copy copy"}));
  const Json::Value copy = ProfileAt(2);
  EXPECT_EQ(copy["profilename"].asString(), "A copy copy");
  EXPECT_EQ(copy["profileUUID"].asString(), List()["profilelist"][2]["profileUUID"].asString());
  // The copy keeps the source's changed SelectItem 9 but gets its own name and the identifier from
  // its list entry.
  EXPECT_EQ(copy["Device"][0]["LightInfo"]["SelectItem"].asInt(), 9);
  EXPECT_EQ(List()["profileselect"].asInt(), 0);  // a copy does not change the selection
  // "a COPY" taken in other letter case is still taken.
  Name(1, "a COPY");
  list_.SetCurrentIndex(0);
  // Entry 2 is renamed to "x" so that "A copy copy" is free again; "A copy" is still taken by "a
  // COPY".
  Name(2, "x");
  list_.SetCurrentIndex(0);
  ASSERT_TRUE(list_.CopyProfile());
  EXPECT_EQ(Names().back(), "A copy copy");
}

// The imported name comes from the file name "A" and not from the document. "A" is taken by entry
// 0 and "A(1)" by entry 1, so the test expects "A(1)(2)".
TEST_F(ProfileListTest, ImportNamesAfterTheFileAndReplacesNameAndIdentifier) {
  Name(0, "A");
  list_.NewProfile();
  Name(1, "A(1)");
  const fs::path outside = root_ / "exchange";
  fs::create_directories(outside);
  Json::Value doc = ReadJsonDocument(SourceDefaults() / "keyboard.Json");
  doc["profilename"] = "whatever";
  // An identifier with "../" parts must be replaced: the new file stays in folder_ and nothing
  // appears at the escaped paths.
  doc["profileUUID"] = "../../../escaped";
  ASSERT_EQ(WriteJsonDocument(outside / "A.json", doc), 0);
  list_.SetCurrentIndex(0);
  ASSERT_TRUE(list_.ImportProfile(outside / "A.json"));
  EXPECT_EQ(Names().back(), "A(1)(2)");
  const Json::Value imported = ProfileAt(2);
  EXPECT_EQ(imported["profilename"].asString(), "A(1)(2)");
  EXPECT_TRUE(IsSafeFileBase(imported["profileUUID"].asString()));
  EXPECT_EQ(list_.GetProfileFilePath(2).parent_path(), folder_);
  EXPECT_FALSE(fs::exists(root_ / "escaped.Json"));
  EXPECT_FALSE(fs::exists(folder_ / "../../../escaped.Json"));

  // Documents that are not profiles add nothing.
  WriteText(outside / "notjson.json", "not json");
  Json::Value noId(Json::objectValue);
  noId["profilename"] = "x";
  ASSERT_EQ(WriteJsonDocument(outside / "noid.json", noId), 0);
  WriteText(outside / "array.json", "[1, 2]");
  // Text that is not JSON, an object with no profileUUID, an array and a missing file must each
  // return false and leave three entries both in memory and in the file.
  for (const char* f : {"notjson.json", "noid.json", "array.json", "missing.json"})
    EXPECT_FALSE(list_.ImportProfile(outside / f)) << f;
  EXPECT_EQ(Names().size(), 3u);
  EXPECT_EQ(List()["profilelist"].size(), 3u);
}

// Only spaces gives kRenameBlank. Another profile's name in other letter case gives kRenameTaken
// and leaves the name as it was. With no selection (-1) the rename also returns kRenameTaken.
TEST_F(ProfileListTest, RenameResults) {
  list_.NewProfile();
  list_.SetCurrentIndex(1);
  EXPECT_EQ(list_.RenameProfile("  "), kRenameBlank);
  EXPECT_EQ(list_.RenameProfile("PROFILE1"), kRenameTaken);
  EXPECT_EQ(Names()[1], "profile2");
  // The selected profile may change the case of its own name.
  list_.SetCurrentIndex(0);
  EXPECT_EQ(list_.RenameProfile("PROFILE1"), kRenameDone);
  EXPECT_EQ(Names()[0], "PROFILE1");
  EXPECT_EQ(List()["profilelist"][0]["profilename"].asString(), "PROFILE1");
  EXPECT_EQ(ProfileAt(0)["profilename"].asString(), "PROFILE1");
  list_.SetCurrentIndex(-1);
  EXPECT_EQ(list_.RenameProfile("free"), kRenameTaken);
}

// Deleting index 0 removes its file and leaves the selection at 0. Deleting index 1 of the
// remaining two keeps 0 selected. The last profile is refused and its file kept, and so is a
// delete with no selection.
TEST_F(ProfileListTest, DeleteMovesTheSelectionAndNeverRemovesTheLastProfile) {
  list_.NewProfile();
  list_.NewProfile();
  const fs::path first = list_.GetProfileFilePath(0);
  const fs::path third = list_.GetProfileFilePath(2);
  list_.SetCurrentIndex(0);
  ASSERT_TRUE(list_.DeleteProfile());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_EQ(Names(), (std::vector<std::string>{"profile2", "profile3"}));
  EXPECT_EQ(List()["profileselect"].asInt(), 0);
  EXPECT_EQ(List()["profilelist"].size(), 2u);

  list_.SetCurrentIndex(1);
  ASSERT_TRUE(list_.DeleteProfile());
  EXPECT_FALSE(fs::exists(third));
  EXPECT_EQ(List()["profileselect"].asInt(), 0);

  list_.SetCurrentIndex(0);
  const fs::path last = list_.GetProfileFilePath(0);
  EXPECT_FALSE(list_.DeleteProfile());
  EXPECT_TRUE(fs::exists(last));
  EXPECT_EQ(Names().size(), 1u);
  list_.NewProfile();
  list_.SetCurrentIndex(-1);
  EXPECT_FALSE(list_.DeleteProfile());
}

TEST_F(ProfileListTest, TheLimitStopsNewProfilesButNotCopiesOrImports) {
  // The loop starts at 1 because profile1 already exists; with every call succeeding, the size
  // check shows kMaxNewProfiles is 50.
  for (int i = 1; i < kMaxNewProfiles; ++i) ASSERT_TRUE(list_.NewProfile());
  ASSERT_EQ(Names().size(), 50u);
  EXPECT_FALSE(list_.NewProfile());
  EXPECT_EQ(Names().size(), 50u);
  // Fifty profiles made in quick succession still have fifty files.
  std::set<std::string> ids;
  const Json::Value list = List();
  for (const Json::Value& e : list["profilelist"]) ids.insert(e["profileUUID"].asString());
  EXPECT_EQ(ids.size(), 50u);
  for (const std::string& id : ids) EXPECT_TRUE(fs::exists(folder_ / (id + ".Json")));

  list_.SetCurrentIndex(0);
  EXPECT_TRUE(list_.CopyProfile());
  // Importing profile 3's own file and one copy both succeed past the limit, taking the count to
  // 52 in memory and in the file.
  EXPECT_TRUE(list_.ImportProfile(list_.GetProfileFilePath(3)));
  EXPECT_EQ(Names().size(), 52u);
  EXPECT_EQ(List()["profilelist"].size(), 52u);
}

TEST_F(ProfileListTest, ResetKeepsTheHeadsetEqualisersOnly) {
  struct Case {
    int type;
    const char* page;
    bool keepsEq;
  };
  // Device type 7 on the "HD" page must keep the custom equaliser names and values through a
  // reset. Type 1 on the "keyboard" page must get the whole factory Device back.
  for (const Case& c : {Case{7, "HD", true}, Case{1, "keyboard", false}}) {
    SCOPED_TRACE(c.page);
    folder_ = root_ / "data" / "KALVEN Engine" / c.page;
    const fs::path factoryPath = SourceDefaults() / (std::string(c.page) + ".Json");
    Init(c.type, factoryPath);
    Name(0, "mine");
    Json::Value profile = ProfileAt(0);
    Json::Value names(Json::arrayValue);
    names.append("Bass");
    Json::Value values(Json::arrayValue);
    values.append(Json::Value(Json::arrayValue));
    // Ten band values from -5 to 4.
    for (int b = 0; b < 10; ++b) values[0].append(b - 5);
    profile["Device"][0]["CustomEQNameInfo"] = names;
    profile["Device"][0]["CustomEQHzValueInfo"] = values;
    profile["Device"][0]["LightInfo"]["SelectItem"] = 17;
    ASSERT_EQ(WriteJsonDocument(list_.GetProfileFilePath(0), profile), 0);

    list_.SetCurrentIndex(0);
    ASSERT_TRUE(list_.ResetProfile());
    const Json::Value reset = ProfileAt(0);
    Json::Value factory = ReadJsonDocument(factoryPath);
    // Both kinds keep the name "mine" and the selected identifier, and both restore LightInfo from
    // the factory file.
    EXPECT_EQ(reset["profilename"].asString(), "mine");
    EXPECT_EQ(reset["profileUUID"].asString(), list_.GetSelectedProfileId());
    EXPECT_EQ(reset["Device"][0]["LightInfo"], factory["Device"][0]["LightInfo"]);
    if (c.keepsEq) {
      EXPECT_EQ(reset["Device"][0]["CustomEQNameInfo"], names);
      EXPECT_EQ(reset["Device"][0]["CustomEQHzValueInfo"], values);
    } else {
      EXPECT_EQ(reset["Device"], factory["Device"]);
    }
  }
}

// Export must copy the stored text byte for byte over an existing file. It must return false when
// the target folder does not exist and when nothing is selected.
TEST_F(ProfileListTest, ExportWritesTheStoredFileUnchanged) {
  const std::string stored = ReadText(list_.GetProfileFilePath(0));
  const fs::path target = root_ / "out" / "mine.json";
  fs::create_directories(target.parent_path());
  WriteText(target, "old");
  list_.SetCurrentIndex(0);
  ASSERT_TRUE(list_.ExportProfile(target));
  EXPECT_EQ(ReadText(target), stored);
  EXPECT_FALSE(list_.ExportProfile(root_ / "no-such-folder" / "x.json"));
  list_.SetCurrentIndex(-1);
  EXPECT_FALSE(list_.ExportProfile(target));
}

// Export writes only a new file or a regular file of the user's: a link planted at the target
// or at any name beside it never carries the profile into the program's folders, nothing but a
// regular file is replaced, and the program's data and config folders are refused outright.
TEST_F(ProfileListTest, ExportNeverWritesThroughLinksOrIntoTheProgramsFolders) {
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  // With XDG_CONFIG_HOME moved under root_, this file sits in the program's config folder, which
  // export must refuse.
  const fs::path settings = root_ / "config" / "KALVEN Engine" / "settings.ini";
  WriteText(settings, "[General]\nLANGUAGE=1033\n");
  const fs::path listFile = folder_ / "ProfileList.ini";
  const std::string listBefore = ReadText(listFile);
  const fs::path out = root_ / "out";
  fs::create_directories(out);
  list_.SetCurrentIndex(0);

  // The name the export once used for its temporary file, pointing at the list.
  fs::create_symlink(listFile, out / "planted.json.kalven-tmp");
  // Export succeeds here, and the list file is unchanged afterwards, so the link at that name was
  // not followed.
  EXPECT_TRUE(list_.ExportProfile(out / "planted.json"));
  EXPECT_EQ(ReadText(listFile), listBefore);

  // A link to the list, a dangling link into folder_ and a FIFO are each refused and left in
  // place; the dangling link's target is never created.
  fs::create_symlink(listFile, out / "link.json");
  EXPECT_FALSE(list_.ExportProfile(out / "link.json"));
  EXPECT_TRUE(fs::is_symlink(out / "link.json"));
  fs::create_symlink(folder_ / "INJECTED.Json", out / "dangling.json");
  EXPECT_FALSE(list_.ExportProfile(out / "dangling.json"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder_ / "INJECTED.Json")));
  ASSERT_EQ(::mkfifo((out / "fifo.json").c_str(), 0600), 0);
  EXPECT_FALSE(list_.ExportProfile(out / "fifo.json"));
  EXPECT_TRUE(fs::is_fifo(out / "fifo.json"));
  EXPECT_EQ(ReadText(listFile), listBefore);

  // Both an existing file and a new name inside the config folder are refused.
  EXPECT_FALSE(list_.ExportProfile(settings));
  EXPECT_FALSE(list_.ExportProfile(root_ / "config" / "KALVEN Engine" / "new.json"));
  // A folder of the user's that links into the program's data folder is seen through.
  fs::create_directory_symlink(folder_, out / "shortcut");
  EXPECT_FALSE(list_.ExportProfile(out / "shortcut" / "ProfileList.ini"));
  EXPECT_EQ(ReadText(settings), "[General]\nLANGUAGE=1033\n");
  EXPECT_EQ(ReadText(listFile), listBefore);
  ::unsetenv("XDG_CONFIG_HOME");
}

// "../../victim" from folder_ would resolve to root_/data/victim.Json. After reloading, that entry
// has an empty path: selecting it gives an empty selected path and reset fails. Delete still
// succeeds, yet the outside file keeps its text "{}".
TEST_F(ProfileListTest, AListEntryCannotNameAFileOutsideTheFolder) {
  WriteText(root_ / "data" / "victim.Json", "{}");
  Json::Value list = List();
  list_.NewProfile();
  list = List();
  list["profilelist"][1]["profileUUID"] = "../../victim";
  ASSERT_EQ(WriteJsonDocument(folder_ / "ProfileList.ini", list), 0);
  Init(1, SourceDefaults() / "keyboard.Json");
  EXPECT_TRUE(list_.GetProfileFilePath(1).empty());
  list_.SelectProfile(1);
  EXPECT_TRUE(list_.GetSelectedProfilePath().empty());
  list_.SetCurrentIndex(1);
  EXPECT_FALSE(list_.ResetProfile());
  EXPECT_TRUE(list_.DeleteProfile());
  EXPECT_EQ(ReadText(root_ / "data" / "victim.Json"), "{}");
}

}  // namespace
}  // namespace kalven
