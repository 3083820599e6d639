/*
 * Tests the macro files on disk: one file per macro named by its guid, the library that lists name
 * and guid in order, and deleting a macro. Deletion must reach every profile file, the open
 * profile and the device key list. The fixture writes a library of four macros and profiles in the
 * layout the profile code reads. Assignments reads back each key's current code so the tests can
 * compare it after a deletion. Other tests check that guids and profile ids pointing outside the
 * folder are refused and leave outside files untouched.
 */
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "profiles/json_file.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;
using testing::TempFolderTest;

constexpr KeyCode Macro(int n) { return KeyCode{0x70, static_cast<uint8_t>(n), 0x00}; }
constexpr KeyCode Key(int usage) { return KeyCode{0x20, 0x00, static_cast<uint8_t>(usage)}; }

// Rec pairs a current and a factory assignment at the same position; deleting a macro falls back
// to the factory code.
KeyRecord Rec(int position, KeyCode current, KeyCode factory) {
  return {{static_cast<uint16_t>(position), current}, {static_cast<uint16_t>(position), factory}};
}

class MacroFilesTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    folder_ = UserDataFolder("keyboard");
  }
  // A library of four macros with their files.
  void WriteFourMacros() {
    std::vector<MacroEntry> entries;
    for (int i = 0; i < 4; ++i) {
      // The guids share a prefix and end in the index, so macro i's file is that prefix plus i
      // plus ".mac", which the delete test checks by name.
      const std::string guid = "2026_01_01_00_00_00_00" + std::to_string(i);
      entries.push_back({"macro_" + std::to_string(i + 1), guid});
      Json::Value events(Json::arrayValue);
      events.append(MakeMacroEvent(true, 4 + i, kMacroKey, 10));
      ASSERT_EQ(WriteMacroFile(folder_, guid, entries.back().name, events), 0);
    }
    ASSERT_EQ(WriteMacroLibrary(folder_ / "macro.config", entries), 0);
  }
  // A profile listed in ProfileList.ini with the given key assignments.
  void WriteProfile(const std::string& id, const std::vector<KeyRecord>& keys) {
    // Each call appends one entry, so the list grows across calls; the id serves as name, as UUID
    // and as the profile file's name.
    Json::Value list = ReadJsonDocument(folder_ / "ProfileList.ini");
    Json::Value entry(Json::objectValue);
    entry["profilename"] = id;
    entry["profileUUID"] = id;
    list["profilelist"].append(entry);
    ASSERT_EQ(WriteJsonDocument(folder_ / "ProfileList.ini", list), 0);
    Json::Value doc(Json::objectValue);
    for (size_t i = 0; i < keys.size(); ++i) {
      // Assignments are stored under Device[0].KeyList[i] as the integer form of KeyCode, the same
      // path Assignments reads back.
      doc["Device"][0]["KeyList"][static_cast<int>(i)]["Assignment"] =
          Json::Int64{KeyCodeToInt(keys[i].assignment.code)};
      doc["Device"][0]["KeyList"][static_cast<int>(i)]["DefaultAssignment"] =
          Json::Int64{KeyCodeToInt(keys[i].defaultAssignment.code)};
    }
    ASSERT_EQ(WriteJsonDocument(folder_ / (id + ".Json"), doc), 0);
  }
  std::vector<KeyCode> Assignments(const std::string& id) {
    std::vector<KeyCode> codes;
    const Json::Value document = ReadJsonDocument(folder_ / (id + ".Json"));
    for (const Json::Value& k : JsonMember(JsonElement(JsonMember(document, "Device"), 0), "KeyList")) {
      codes.push_back(KeyCodeFromInt(JsonInt(k["Assignment"])));
    }
    return codes;
  }
  fs::path folder_;
};

// A non-ASCII name survives the write and read, the file carries Version 64 and its guid, and it
// is stored as guid plus ".mac".
TEST_F(MacroFilesTest, MacroFileRoundTrip) {
  Json::Value events(Json::arrayValue);
  events.append(MakeMacroEvent(true, 1, kMacroMouseButton, 20));
  ASSERT_EQ(WriteMacroFile(folder_, "g1", "Makro Größe", events), 0);
  const Json::Value file = ReadMacroFile(folder_, "g1");
  EXPECT_EQ(file["MacroName"].asString(), "Makro Größe");
  EXPECT_EQ(file["Guid"].asString(), "g1");
  EXPECT_EQ(JsonInt(file["Version"]), 64);
  EXPECT_EQ(file["Events"], events);
  EXPECT_TRUE(fs::exists(folder_ / "g1.mac"));
}

TEST_F(MacroFilesTest, GuidThatLeavesTheFolderIsRefused) {
  // A real macro file placed outside the keyboard folder, so a guid reaching it would find
  // something if it were not refused.
  WriteText(Root() / "data" / "KALVEN Engine" / "secret.mac", R"({"Events": []})");
  // Parent steps, absolute paths, subfolders and the empty guid are each refused when building the
  // path, when reading (null) and when writing (-1).
  for (const std::string guid : {"../secret", "../../x", "/tmp/x", "a/b", "..", ""}) {
    EXPECT_TRUE(MacroFilePath(folder_, guid).empty()) << guid;
    EXPECT_TRUE(ReadMacroFile(folder_, guid).isNull()) << guid;
    EXPECT_EQ(WriteMacroFile(folder_, guid, "n", Json::Value(Json::arrayValue)), -1) << guid;
  }
  EXPECT_FALSE(fs::exists(Root() / "x.mac"));
}

TEST_F(MacroFilesTest, LibraryKeepsItsOtherKeys) {
  // WriteMacroLibrary rewrites MacroInfo but keeps unrelated members such as Owner; a missing
  // library reads as empty.
  WriteText(folder_ / "macro.config", R"({"Owner": "kept", "MacroInfo": []})");
  ASSERT_EQ(WriteMacroLibrary(folder_ / "macro.config", {{"a", "1"}, {"b", "2"}}), 0);
  EXPECT_EQ(ReadMacroLibrary(folder_ / "macro.config"),
            (std::vector<MacroEntry>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(ReadJsonDocument(folder_ / "macro.config")["Owner"].asString(), "kept");
  EXPECT_TRUE(ReadMacroLibrary(folder_ / "missing.config").empty());
}

// Removing macro 2 reverts keys that used it to their factory code and renumbers higher macros
// down by one. Lower macros, plain keys and the 0x71 code stay as they were. Once nothing refers
// to 3 any more, removal reports no change.
TEST(MacroReferences, RemovingMacroTwoOfFour) {
  std::vector<KeyRecord> keys = {Rec(0, Macro(0), Key(4)), Rec(1, Macro(1), Key(5)),
                                 Rec(2, Macro(2), Key(6)), Rec(3, Macro(3), Key(7)),
                                 Rec(4, KeyCode{0x71, 2, 0}, Key(8)), Rec(5, Key(9), Key(9))};
  EXPECT_TRUE(KeysUseMacro(keys, 2));
  EXPECT_TRUE(RemoveMacroReferences(keys, 2));
  EXPECT_EQ(keys[0].assignment.code, Macro(0));
  EXPECT_EQ(keys[1].assignment.code, Macro(1));
  EXPECT_EQ(keys[2].assignment.code, Key(6));
  EXPECT_EQ(keys[3].assignment.code, Macro(2));
  EXPECT_EQ(keys[4].assignment.code, Key(8));
  EXPECT_EQ(keys[5].assignment.code, Key(9));
  EXPECT_FALSE(KeysUseMacro(keys, 3));
  EXPECT_FALSE(RemoveMacroReferences(keys, 3));
}

TEST_F(MacroFilesTest, DeletingMacroTwoOfFourAcrossProfilesAndDevice) {
  WriteFourMacros();
  // Only p1 uses macro 2; p3 holds no macro at all, so its file must stay byte for byte the same,
  // not merely equal after a rewrite.
  WriteProfile("p1", {Rec(0, Macro(0), Key(4)), Rec(1, Macro(2), Key(5)), Rec(2, Macro(3), Key(6))});
  // This profile does not use macro 2, but its macro 3 moves to number 2 with the library.
  WriteProfile("p2", {Rec(0, Macro(3), Key(4)), Rec(1, Macro(1), Key(5))});
  WriteProfile("p3", {Rec(0, Key(4), Key(4))});
  const std::string p3Before = ReadText(folder_ / "p3.Json");

  // The open profile is p1 and device holds its keys; DeleteMacro corrects both in memory as well
  // as on disk.
  CKeyboardProfiledata profile;
  profile.SetDefaultProfilePath(DefaultDataPath("keyboard"));
  profile.SetProfilePath(folder_ / "p1.Json");
  profile.OpenProfile();
  std::vector<KeyRecord> device = profile.GetKeyList();

  const MacroDeletion result = DeleteMacro(folder_, 2, profile, device);
  EXPECT_TRUE(result.removed);
  EXPECT_TRUE(result.deviceKeysChanged);
  // Counts p1 and p2, since renumbering alone makes p2 change.
  EXPECT_EQ(result.profilesChanged, 2);
  EXPECT_EQ(Assignments("p1"), (std::vector<KeyCode>{Macro(0), Key(5), Macro(2)}));
  EXPECT_EQ(Assignments("p2"), (std::vector<KeyCode>{Macro(2), Macro(1)}));
  EXPECT_EQ(ReadText(folder_ / "p3.Json"), p3Before);
  EXPECT_EQ(device[1].assignment.code, Key(5));
  EXPECT_EQ(device[2].assignment.code, Macro(2));

  // The current section follows, so a later Save keeps the corrected list.
  profile.Save();
  EXPECT_EQ(Assignments("p1"), (std::vector<KeyCode>{Macro(0), Key(5), Macro(2)}));

  const auto library = ReadMacroLibrary(folder_ / "macro.config");
  ASSERT_EQ(library.size(), 3u);
  EXPECT_EQ(library[2].name, "macro_4");
  // Files are not renamed: index 2's file is deleted and the former index 3 keeps its own guid
  // file.
  EXPECT_FALSE(fs::exists(folder_ / "2026_01_01_00_00_00_002.mac"));
  EXPECT_TRUE(fs::exists(folder_ / "2026_01_01_00_00_00_003.mac"));
}

TEST_F(MacroFilesTest, DeletingWithHostileLibraryEntriesTouchesNothingOutside) {
  // Both the library entry and the profile ids point outside the folder, or are not strings. The
  // deletion still drops the entry but touches no outside file and changes no profile.
  const fs::path outside = Root() / "data" / "KALVEN Engine" / "victim.mac";
  WriteText(outside, "{}");
  WriteText(folder_ / "macro.config",
            R"({"MacroInfo": [{"MacroName": "x", "Guid": "../victim"}]})");
  WriteText(folder_ / "ProfileList.ini",
            R"({"profilelist": [{"profileUUID": "../../../../victim"}, {"profileUUID": 5}]})");
  CBasicProfiledata profile;
  std::vector<KeyRecord> device;
  const MacroDeletion result = DeleteMacro(folder_, 0, profile, device);
  EXPECT_TRUE(result.removed);
  EXPECT_EQ(result.profilesChanged, 0);
  EXPECT_TRUE(fs::exists(outside));
  EXPECT_TRUE(ReadMacroLibrary(folder_ / "macro.config").empty());
}

TEST_F(MacroFilesTest, DeletingAMacroThatIsNotThereChangesNothing) {
  WriteFourMacros();
  CBasicProfiledata profile;
  std::vector<KeyRecord> device = {Rec(0, Macro(3), Key(4))};
  // An index past the end, or below zero, is refused before anything is changed.
  EXPECT_FALSE(DeleteMacro(folder_, 4, profile, device).removed);
  EXPECT_FALSE(DeleteMacro(folder_, -1, profile, device).removed);
  EXPECT_EQ(device[0].assignment.code, Macro(3));
  EXPECT_EQ(ReadMacroLibrary(folder_ / "macro.config").size(), 4u);
}

}  // namespace
}  // namespace kalven
