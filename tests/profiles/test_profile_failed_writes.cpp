// A profile operation whose write fails (a full disk) leaves the list, the documents and the
// names in memory as they were and says so; a document that is damaged or of the wrong type is
// never rewritten from a part of it.
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"
#include "tests/profiles/disk_limit.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;

using testing::DiskLimit;

// Fixture for failed writes. It holds a user folder, an outside folder with one importable
// document, and a factory document in DefaultFolder. The list under test is rebuilt by Init, so
// every test starts from what InitProfiles made of the folder.
class ProfileFailedWriteTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    folder_ = Root() / "user";
    outside_ = Root() / "outside";
    fs::create_directories(folder_);
    fs::create_directories(outside_);
    factory_ = DefaultFolder() / "keyboard.Json";
    // The factory document holds only a Device section with SelectItem 1. It has no name or
    // identifier of its own.
    WriteText(factory_, R"({"Device": [{"LightInfo": {"SelectItem": 1}}]})");
    Json::Value doc(Json::objectValue);
    // The outside document carries its own name "elsewhere", identifier "x" and SelectItem 4. The
    // first test expects its import to be listed as "ro1", named after the file and not after this
    // field.
    doc["profilename"] = "elsewhere";
    doc["profileUUID"] = "x";
    doc["Device"][0]["LightInfo"]["SelectItem"] = 4;
    // WriteJsonDocument answers 0 on success. The ASSERT stops the test here if the import source
    // is missing.
    ASSERT_EQ(WriteJsonDocument(outside_ / "ro1.Json", doc), 0);
    Init();
  }
  // Init replaces list_ with a fresh object and repeats a start in order: device type, folders,
  // then InitProfiles reading the disk. Calling it mid-test stands for a restart.
  void Init() {
    list_ = CProfileList();
    list_.SetDeviceType(1);
    list_.SetProfileFolders(folder_, factory_);
    list_.InitProfiles();
  }
  // Every file of the user folder with its bytes.
  std::map<std::string, std::string> Snapshot() const {
    std::map<std::string, std::string> files;
    // The map is keyed by file name with the bytes as value. Two snapshots differ if a file was
    // added, removed or changed.
    for (const auto& e : fs::directory_iterator(folder_)) files[e.path().filename().string()] = ReadText(e.path());
    return files;
  }
  // Each list entry names a profile document that carries the entry's identifier and name.
  void ExpectEveryEntryHasItsDocument(const std::string& when) const {
    // The list is read from disk rather than from list_. This checks that the stored list and
    // Names() agree in count and order.
    const Json::Value list = ReadJsonDocument(folder_ / kProfileListFile);
    ASSERT_TRUE(list["profilelist"].isArray()) << when;
    ASSERT_EQ(list["profilelist"].size(), list_.Names().size()) << when;
    for (Json::ArrayIndex i = 0; i < list["profilelist"].size(); ++i) {
      const Json::Value& entry = list["profilelist"][i];
      ASSERT_TRUE(entry.isObject()) << when << ": entry " << i << " is " << entry.toStyledString();
      EXPECT_EQ(JsonText(entry["profilename"]), list_.Names()[i]) << when;
      // Each document path is the entry's identifier plus kProfileExtension. A missing or
      // unparsable document fails IsProfileDocument.
      const Json::Value doc = ReadJsonDocument(folder_ / (JsonText(entry["profileUUID"]) + kProfileExtension));
      EXPECT_TRUE(IsProfileDocument(doc)) << when << ": entry " << i;
      EXPECT_EQ(JsonText(doc["profileUUID"]), JsonText(entry["profileUUID"])) << when;
    }
  }

  fs::path folder_;
  fs::path outside_;
  fs::path factory_;
  CProfileList list_;
};

TEST_F(ProfileFailedWriteTest, OnAFullDiskEveryListOperationFailsAndChangesNothing) {
  // InitProfiles on an empty folder makes "profile1", and NewProfile adds "profile2". Selecting
  // index 1 makes delete, rename and reset act on "profile2".
  ASSERT_TRUE(list_.NewProfile());
  list_.SelectProfile(1);
  ASSERT_EQ(list_.Names(), (std::vector<std::string>{"profile1", "profile2"}));
  // Each operation answers true on success. Rename counts as success for any answer but
  // kRenameFailed.
  const struct {
    const char* name;
    std::function<bool(CProfileList&)> run;
  } operations[] = {
      {"new", [](CProfileList& l) { return l.NewProfile(); }},
      {"copy", [](CProfileList& l) { return l.CopyProfile(); }},
      {"import", [this](CProfileList& l) { return l.ImportProfile(outside_ / "ro1.Json"); }},
      {"delete", [](CProfileList& l) { return l.DeleteProfile(); }},
      {"rename", [](CProfileList& l) { return l.RenameProfile("renamed") != kRenameFailed; }},
      {"reset", [](CProfileList& l) { return l.ResetProfile(); }},
  };
  for (const auto& op : operations) {
    // The state is taken before every operation. Each failure is therefore compared with the state
    // left by the previous failures, which must itself be unchanged.
    const auto files = Snapshot();
    const std::vector<std::string> names = list_.Names();
    const int current = list_.GetCurrentIndex();
    {
      // The limit lasts only for this block. Snapshot and the other reads below run without it.
      const DiskLimit full(0);
      EXPECT_FALSE(op.run(list_)) << op.name;
    }
    // The reason names the file's own trouble.
    EXPECT_NE(list_.LastFailure().find(std::strerror(EFBIG)), std::string::npos) << op.name << ": " << list_.LastFailure();
    EXPECT_EQ(list_.Names(), names) << op.name;
    EXPECT_EQ(list_.GetCurrentIndex(), current) << op.name;
    EXPECT_EQ(Snapshot(), files) << op.name;
  }
  // After all six failures, the list file on disk still matches the names in memory.
  ExpectEveryEntryHasItsDocument("after the failed writes");

  // Space returns: the next import is added at the end, answered as done, and a restart sees
  // the same list.
  ASSERT_TRUE(list_.ImportProfile(outside_ / "ro1.Json"));
  // The import is appended after the two existing entries, under the file's name "ro1".
  EXPECT_EQ(list_.Names(), (std::vector<std::string>{"profile1", "profile2", "ro1"}));
  ExpectEveryEntryHasItsDocument("after the import");
  // A restart reads the disk only. Seeing "ro1" again shows the import reached the list file.
  Init();
  EXPECT_EQ(list_.Names(), (std::vector<std::string>{"profile1", "profile2", "ro1"}));
  ExpectEveryEntryHasItsDocument("after a restart");
}

TEST_F(ProfileFailedWriteTest, AListWriteThatFailsAfterTheDocumentWasWrittenTakesTheDocumentBack) {
  // Long names make the list larger than a profile document, so that a limit between the two
  // lets the document through and stops the list.
  const std::string longName(150, 'n');
  // Twelve names of 151 or 152 characters put about 1800 bytes of names into the list alone. A
  // single document stays far smaller.
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(list_.NewProfile());
    list_.SelectProfile(static_cast<int>(list_.Names().size()) - 1);
    ASSERT_EQ(list_.RenameProfile(longName + std::to_string(i)), kRenameDone);
  }
  const auto listSize = fs::file_size(folder_ / kProfileListFile);
  const auto docSize = fs::file_size(list_.GetSelectedProfilePath());
  // With the list over four document sizes, a limit of two documents lets a new document through
  // and stops the list rewrite.
  ASSERT_LT(docSize * 4, listSize);
  const auto files = Snapshot();
  const std::vector<std::string> names = list_.Names();
  for (const char* op : {"new", "copy", "import"}) {
    // A new limit is made for each operation and ends with its loop pass.
    const DiskLimit limit(docSize * 2);
    const bool added = std::string(op) == "new"    ? list_.NewProfile()
                       : std::string(op) == "copy" ? list_.CopyProfile()
                                                   : list_.ImportProfile(outside_ / "ro1.Json");
    EXPECT_FALSE(added) << op;
    EXPECT_EQ(list_.Names(), names) << op;
    // An equal snapshot means the document that did get written was removed again when the list
    // write failed.
    EXPECT_EQ(Snapshot(), files) << op;
  }
}

// Fixture for one profile document. The file name has the form of an identifier, and
// CKeyboardProfiledata points at it with the factory document as its default.
class ProfileDocumentUpdateTest : public testing::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    file_ = Root() / "2024_01_01_00_00_00_000.Json";
    factory_ = DefaultFolder() / "keyboard.Json";
    WriteText(factory_, R"({"Device": [{"LightInfo": {"SelectItem": 1}}]})");
    data_.SetDefaultProfilePath(factory_);
    data_.SetProfilePath(file_);
  }
  LightInfo Lighting(int mode) {
    LightInfo info;
    // Only the mode is set. Mode is what the Save test later finds stored as SelectItem.
    info.mode = static_cast<uint8_t>(mode);
    return info;
  }
  fs::path file_;
  fs::path factory_;
  CKeyboardProfiledata data_;
};

TEST_F(ProfileDocumentUpdateTest, ADamagedOrWrongTypedDocumentIsSetAsideAndNotRewrittenFromAPart) {
  // The texts are a cut-off object, an array, a string and a number. None of them is a whole JSON
  // object.
  const char* damaged[] = {
      R"({"profilename": "Work", "profileUUID": "2024_01_01_00_00_00_000", "Device": [ {"Light)",
      "[1, 2, 3]",
      "\"text\"",
      "17",
  };
  for (const char* text : damaged) {
    // The copy left by the previous pass is removed, so each check reads only this text's copy.
    fs::remove(fs::path(file_.string() + ".bad"));
    WriteText(file_, text);
    data_.OpenProfile();
    // Opening alone must not rewrite the file.
    EXPECT_EQ(ReadText(file_), text) << "opened: " << text;
    data_.SetLightInfo(Lighting(6));
    EXPECT_FALSE(data_.Save()) << text;
    EXPECT_EQ(ReadText(file_), text) << "saved: " << text;
    EXPECT_EQ(ReadText(fs::path(file_.string() + ".bad")), text) << text;
  }
}

TEST_F(ProfileDocumentUpdateTest, ASaveOnAFullDiskFailsAndTheSectionFollowsTheFile) {
  WriteText(file_, R"({"profilename": "Work", "profileUUID": "2024_01_01_00_00_00_000",
                       "Device": [{"LightInfo": {"SelectItem": 2}}]})");
  data_.OpenProfile();
  // The bytes are taken after OpenProfile, so the comparison below covers only the failed Save.
  const std::string before = ReadText(file_);
  data_.SetLightInfo(Lighting(6));
  {
    const DiskLimit full(0);
    EXPECT_FALSE(data_.Save());
  }
  EXPECT_NE(data_.LastSaveProblem().find(std::strerror(EFBIG)), std::string::npos) << data_.LastSaveProblem();
  EXPECT_EQ(ReadText(file_), before);
  // The failed Save leaves the in-memory section matching the file's SelectItem 2, not the unsaved
  // mode 6.
  EXPECT_EQ(data_.GetLightInfo().mode, 2);

  // With space the change is written, identity kept.
  data_.SetLightInfo(Lighting(7));
  EXPECT_TRUE(data_.Save());
  const Json::Value doc = ReadJsonDocument(file_);
  EXPECT_EQ(JsonText(doc["profilename"]), "Work");
  EXPECT_EQ(JsonText(doc["profileUUID"]), "2024_01_01_00_00_00_000");
  // The mode set last is stored as SelectItem, and the name and identifier read at open are
  // written back unchanged.
  EXPECT_EQ(JsonInt(doc["Device"][0]["LightInfo"]["SelectItem"]), 7);
}

}  // namespace
}  // namespace kalven
