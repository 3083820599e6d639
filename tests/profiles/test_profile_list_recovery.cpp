// A profile list that cannot be used is rebuilt from the profile documents beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <vector>

#include "profiles/json_file.h"
#include "profiles/profile_list.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;

// Fixture for list recovery. It holds an empty user folder and a factory document. No list object
// is built until a test calls Init.
class ProfileListRecoveryTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    folder_ = Root() / "user";
    fs::create_directories(folder_);
    WriteText(DefaultFolder() / "keyboard.Json", R"({"Device": [{"LightInfo": {"SelectItem": 1}}]})");
  }
  // Init rebuilds list_ and repeats a start. A second call shows what the next start reads from
  // disk.
  void Init() {
    list_ = CProfileList();
    list_.SetDeviceType(1);
    list_.SetProfileFolders(folder_, DefaultFolder() / "keyboard.Json");
    list_.InitProfiles();
  }
  // The document's file name is its identifier plus ".Json", so file and identifier match unless
  // the test renames the file.
  void Profile(const std::string& id, const std::string& name, int mode) {
    Json::Value doc(Json::objectValue);
    doc["profilename"] = name;
    doc["profileUUID"] = id;
    doc["Device"][0]["LightInfo"]["SelectItem"] = mode;
    ASSERT_EQ(WriteJsonDocument(folder_ / (id + ".Json"), doc), 0);
  }
  // Only names are collected here, not contents.
  std::set<std::string> Files() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_)) names.insert(e.path().filename().string());
    return names;
  }
  fs::path folder_;
  CProfileList list_;
};

TEST_F(ProfileListRecoveryTest, UnusableListIsRebuiltFromTheDocumentsThatStillParse) {
  // The damaged lists are a cut-off list, an empty array, and a number in place of the array. With
  // nullptr, the loop pass writes no list file at all.
  const char* lists[] = {"{ \"profilelist\": [ broken", R"({"profilelist": []})", R"({"profilelist": 5})", nullptr};
  for (const char* damaged : lists) {
    // The folder is cleared each pass so the previous pass's rebuilt list and "<list>.bad" are
    // gone.
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove(e.path());
    Profile("2024_05_02_10_00_00_000", "Work", 3);
    Profile("2023_01_01_09_00_00_000", "Game", 7);
    Profile("2024_06_01_10_00_00_000", "game", 2);  // same name but for case
    // This document stops mid-object and cannot parse.
    WriteText(folder_ / "2024_07_01_10_00_00_000.Json", "{\"profilename\": \"Torn\", ");
    Profile("2024_08_01_10_00_00_000", "Moved", 1);
    // After the rename, the document's identifier no longer matches its file name.
    fs::rename(folder_ / "2024_08_01_10_00_00_000.Json", folder_ / "elsewhere.Json");  // names another file
    if (damaged) WriteText(folder_ / kProfileListFile, damaged);
    const std::set<std::string> before = Files();

    Init();
    const std::string what = damaged ? damaged : "(no list)";
    // The three usable documents come back in identifier order: 2023…, 2024_05…, 2024_06…. "game"
    // differs from "Game" only by case and becomes "game copy". "Torn" and "Moved" are left out.
    EXPECT_EQ(list_.Names(), (std::vector<std::string>{"Game", "Work", "game copy"})) << what;
    // The selection falls on the first entry, Game's identifier.
    EXPECT_EQ(list_.GetSelectedProfileId(), "2023_01_01_09_00_00_000") << what;
    // Entry 1 is Work, and its path leads to the document with SelectItem 3.
    EXPECT_EQ(JsonInt(ReadJsonDocument(list_.GetProfileFilePath(1))["Device"][0]["LightInfo"]["SelectItem"]), 3)
        << what;
    // No fresh profile document joins them.
    std::set<std::string> after = Files();
    // The list and its ".bad" copy may be written or replaced. Every other file, including the
    // torn and moved documents, must remain, and none may be added.
    after.erase(kProfileListFile);
    after.erase(std::string(kProfileListFile) + ".bad");
    std::set<std::string> expected = before;
    expected.erase(kProfileListFile);
    EXPECT_EQ(after, expected) << what;

    // The rebuilt list is the one the next start reads.
    Init();
    // The second Init reads the rebuilt list and still finds three entries.
    EXPECT_EQ(list_.Names().size(), 3u) << what;
  }
}

// When nothing parses, one fresh "profile1" is made, and its document carries that name.
TEST_F(ProfileListRecoveryTest, WithoutDocumentsAFreshProfileIsMade) {
  WriteText(folder_ / kProfileListFile, "garbage");
  WriteText(folder_ / "2024_07_01_10_00_00_000.Json", "{");
  Init();
  EXPECT_EQ(list_.Names(), std::vector<std::string>{"profile1"});
  EXPECT_EQ(ReadJsonDocument(list_.GetSelectedProfilePath())["profilename"].asString(), "profile1");
}

// A list that parses but has another shape, and a list the program may not read, are set
// aside as "<list>.bad" with what they held before a new list takes their place; the new list
// is one the program can read at its next start.
TEST_F(ProfileListRecoveryTest, AWrongShapedOrUnreadableListIsSetAsideBeforeItIsReplaced) {
  const std::string list = std::string(kProfileListFile);
  // Each shape parses but is not an object with a profilelist array: an array, a string, and an
  // object in place of the array.
  for (const char* shape : {"[1,2,3]", "\"profilelist\"", R"({"profilelist": {"a": 1}})"}) {
    for (const auto& e : fs::directory_iterator(folder_)) fs::remove(e.path());
    WriteText(folder_ / list, shape);
    Init();
    EXPECT_EQ(list_.Names(), std::vector<std::string>{"profile1"}) << shape;
    // The replaced list is kept byte for byte as "<list>.bad".
    EXPECT_EQ(ReadText(folder_ / (list + ".bad")), shape);
  }

  for (const auto& e : fs::directory_iterator(folder_)) fs::remove(e.path());
  Profile("2024_05_02_10_00_00_000", "Work", 3);
  Init();
  const std::string stored = ReadText(folder_ / list);
  // Mode 0 takes away read permission from the list written by the previous Init.
  ASSERT_EQ(::chmod((folder_ / list).c_str(), 0), 0);
  // A user with permission to read anything would still read the file, so the unreadable case
  // cannot arise and the test is skipped.
  if (::access((folder_ / list).c_str(), R_OK) == 0) GTEST_SKIP() << "running with the power to read anything";
  Init();
  EXPECT_EQ(list_.Names(), std::vector<std::string>{"Work"}) << "rebuilt from the document beside it";
  struct stat st {};
  // stat only proves the set-aside file exists.
  ASSERT_EQ(::stat((folder_ / (list + ".bad")).c_str(), &st), 0);
  ::chmod((folder_ / (list + ".bad")).c_str(), 0600);
  EXPECT_EQ(ReadText(folder_ / (list + ".bad")), stored);
  // The replacement list must be readable, not left with mode 0.
  EXPECT_EQ(::access((folder_ / list).c_str(), R_OK), 0) << "the new list is readable";
  Init();
  EXPECT_EQ(list_.Names(), std::vector<std::string>{"Work"});
}

}  // namespace
}  // namespace kalven
