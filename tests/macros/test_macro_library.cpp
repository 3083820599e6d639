// The editor's library operations: new names, the 50-macro limit, renaming, saving with the
// 250-event limit, and import and export with files from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "macros/macro_event.h"
#include "macros/macro_library.h"
#include "profiles/json_file.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;
using testing::TempFolderTest;

// Fixture for the library operations on the per-test keyboard folder; Library() is the
// macro.config they read and rewrite.
class MacroLibraryTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    folder_ = UserDataFolder("keyboard");
  }
  fs::path Library() const { return folder_ / "macro.config"; }
  // Builds n key events of button 4 that alternate press and release, starting with a press, each
  // with delay 10.
  static Json::Value Events(int n) {
    Json::Value events(Json::arrayValue);
    for (int i = 0; i < n; ++i) events.append(MakeMacroEvent(i % 2 == 0, 4, kMacroKey, 10));
    return events;
  }
  fs::path folder_;
};

TEST_F(MacroLibraryTest, NewNamesSkipTakenNamesWithoutRegardToCase) {
  // The lowest free number wins, and taken names are compared without regard to case, so MACRO_2
  // blocks 2 while an empty slot at 1 is reused.
  EXPECT_EQ(NextMacroName({}), "macro_1");
  EXPECT_EQ(NextMacroName({{"macro_1", "a"}, {"MACRO_2", "b"}}), "macro_3");
  EXPECT_EQ(NextMacroName({{"MACRO_2", "b"}}), "macro_1");
}

TEST_F(MacroLibraryTest, TheFiftyFirstMacroIsNotCreated) {
  std::vector<std::string> guids;
  // Each create returns the new entry's index in order and a guid that no other macro shares.
  for (int i = 0; i < kMaxMacros; ++i) {
    const NewMacroResult r = CreateMacro(folder_);
    ASSERT_TRUE(r.added) << i;
    EXPECT_EQ(r.index, i);
    guids.push_back(r.entry.guid);
  }
  std::sort(guids.begin(), guids.end());
  EXPECT_EQ(std::unique(guids.begin(), guids.end()), guids.end()) << "two macros share a file";
  const std::string before = ReadText(Library());
  // The refused create leaves the library text exactly as it was, and the last name shows the
  // numbering reached macro_50.
  EXPECT_FALSE(CreateMacro(folder_).added);
  EXPECT_EQ(ReadText(Library()), before);
  EXPECT_EQ(ReadMacroLibrary(Library()).back().name, "macro_50");
}

TEST_F(MacroLibraryTest, RenameOutcomes) {
  ASSERT_EQ(WriteMacroLibrary(Library(), {{"macro_1", "g1"}, {"Jump", "g2"}}), 0);
  // Each umlaut and ß takes two bytes in UTF-8, so this is the longest accepted case whether the
  // limit counts characters or bytes; one more character is TooLong.
  const std::string thirtyTwo = "ÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜäöüßÄÖÜä";  // 32 characters, 64 bytes
  // Cases run in order against index 0: "jump" clashes with "Jump" regardless of case, and a
  // rename to its own current name is Renamed rather than Taken.
  const std::vector<std::pair<std::string, RenameOutcome>> cases = {
      {"", RenameOutcome::Blank},
      {"   ", RenameOutcome::Blank},
      {"jump", RenameOutcome::Taken},
      {thirtyTwo + "x", RenameOutcome::TooLong},
      {"macro_1", RenameOutcome::Renamed},  // its own name
      {thirtyTwo, RenameOutcome::Renamed},
  };
  for (const auto& [name, outcome] : cases) {
    const std::string before = ReadText(Library());
    EXPECT_EQ(RenameMacro(folder_, 0, name), outcome) << name;
    // Only a successful rename may change the library file.
    if (outcome != RenameOutcome::Renamed) {
      EXPECT_EQ(ReadText(Library()), before) << name;
    }
  }
  EXPECT_EQ(ReadMacroLibrary(Library())[0].name, thirtyTwo);
  // The library holds two entries, so index 2 names no macro.
  EXPECT_EQ(RenameMacro(folder_, 2, "x"), RenameOutcome::NoMacro);
}

TEST_F(MacroLibraryTest, SavingMoreThan250EventsWritesNothing) {
  ASSERT_EQ(WriteMacroLibrary(Library(), {{"macro_1", "g1"}}), 0);
  // Exactly 250 events is the largest save that succeeds.
  ASSERT_EQ(SaveMacroEvents(folder_, 0, Events(250)).outcome, SaveMacroResult::Saved);
  const std::string before = ReadText(folder_ / "g1.mac");
  const SaveMacroResult r = SaveMacroEvents(folder_, 0, Events(251));
  EXPECT_EQ(r.outcome, SaveMacroResult::TooManyEvents);
  // excess counts the events over the limit (251 − 250 = 1), and the existing file is left
  // unchanged.
  EXPECT_EQ(r.excess, 1);
  EXPECT_EQ(ReadText(folder_ / "g1.mac"), before);
  // Index 1 is past the end of the one-entry library.
  EXPECT_EQ(SaveMacroEvents(folder_, 1, Events(1)).outcome, SaveMacroResult::NoMacro);
}

TEST_F(MacroLibraryTest, ExportThenImportRoundTrip) {
  ASSERT_EQ(WriteMacroLibrary(Library(), {{"Combo", "g1"}, {"Never saved", "g2"}}), 0);
  Json::Value events = Events(3);
  events[1] = MakeMacroEvent(false, 200, kMacroMoveVertical, 65535);
  ASSERT_EQ(WriteMacroFile(folder_, "g1", "Combo", events), 0);
  const fs::path out = Root() / "out" ;
  fs::create_directories(out);
  // Export reads by index; a macro whose file was never written still exports, with an empty
  // Events array.
  ASSERT_EQ(ExportMacro(folder_, 0, out / "combo.mac"), 0);
  ASSERT_EQ(ExportMacro(folder_, 1, out / "empty.mac"), 0);
  EXPECT_EQ(ReadJsonDocument(out / "empty.mac")["Events"], Json::Value(Json::arrayValue));

  // The import appends at the next index, 2, and takes the first free new name, macro_1, since
  // neither existing name is a numbered macro_ name. The row with button 200 and delay 65535
  // survives unchanged.
  const ImportMacroResult r = ImportMacro(folder_, out / "combo.mac");
  ASSERT_EQ(r.outcome, ImportMacroResult::Imported);
  EXPECT_EQ(r.index, 2);
  EXPECT_EQ(r.entry.name, "macro_1");
  const Json::Value imported = ReadMacroFile(folder_, r.entry.guid);
  EXPECT_EQ(imported["Events"], events);
  // The stored Guid is the newly assigned one, matching the library entry.
  EXPECT_EQ(imported["Guid"].asString(), r.entry.guid);
  EXPECT_EQ(ReadMacroLibrary(Library()).size(), 3u);
}

// A file from outside that is not a macro the devices can play leaves the library as it was.
TEST_F(MacroLibraryTest, HostileImportsChangeNothing) {
  ASSERT_EQ(WriteMacroLibrary(Library(), {{"Combo", "g1"}}), 0);
  const std::string event = R"({"Action": "down", "Button": 4, "Type": 10, "Delay": "10"})";
  auto withEvent = [](const std::string& e) { return R"({"MacroName": "x", "Version": 64, "Events": [)" + e + "]}"; };
  std::string many;
  for (int i = 0; i < 251; ++i) many += (i ? "," : "") + event;
  // Whole-file problems give NotAMacro: empty, not JSON, cut off, not an object, no Events, or
  // Events not an array. 251 events give TooManyEvents. Any event that is not an object or has a
  // capitalised Action, Type 7, a button above 255, a string Button, a delay outside 0 to 65535 or
  // no Delay gives BadEvent.
  const std::vector<std::pair<std::string, ImportMacroResult::Outcome>> cases = {
      {"", ImportMacroResult::NotAMacro},
      {"not json at all", ImportMacroResult::NotAMacro},
      {withEvent(event).substr(0, 40), ImportMacroResult::NotAMacro},  // truncated
      {"[1, 2, 3]", ImportMacroResult::NotAMacro},
      {R"({"MacroName": "x"})", ImportMacroResult::NotAMacro},
      {R"({"Events": {"0": 1}})", ImportMacroResult::NotAMacro},
      {withEvent(many), ImportMacroResult::TooManyEvents},
      {withEvent("7"), ImportMacroResult::BadEvent},
      {withEvent(R"({"Action": "Down", "Button": 4, "Type": 10, "Delay": "10"})"), ImportMacroResult::BadEvent},
      {withEvent(R"({"Action": "down", "Button": 4, "Type": 7, "Delay": "10"})"), ImportMacroResult::BadEvent},
      {withEvent(R"({"Action": "down", "Button": 300, "Type": 10, "Delay": "10"})"), ImportMacroResult::BadEvent},
      {withEvent(R"({"Action": "down", "Button": "4", "Type": 10, "Delay": "10"})"), ImportMacroResult::BadEvent},
      {withEvent(R"({"Action": "down", "Button": 4, "Type": 10, "Delay": "70000"})"), ImportMacroResult::BadEvent},
      {withEvent(R"({"Action": "down", "Button": 4, "Type": 10, "Delay": "-1"})"), ImportMacroResult::BadEvent},
      {withEvent(R"({"Action": "down", "Button": 4, "Type": 10})"), ImportMacroResult::BadEvent},
  };
  const fs::path source = Root() / "in.mac";
  const std::string before = ReadText(Library());
  for (const auto& [text, outcome] : cases) {
    WriteText(source, text);
    const ImportMacroResult r = ImportMacro(folder_, source);
    EXPECT_EQ(r.outcome, outcome) << text.substr(0, 80);
    EXPECT_EQ(ReadText(Library()), before) << text.substr(0, 80);
  }
  EXPECT_EQ(ImportMacro(folder_, Root() / "missing.mac").outcome, ImportMacroResult::NotAMacro);
  size_t files = 0;
  // No .mac file may be left behind by a refused import; g1 is listed in the library but was never
  // written, so the count starts at zero.
  for (const auto& e : fs::directory_iterator(folder_)) files += e.path().extension() == ".mac";
  EXPECT_EQ(files, 0u);
}

// After kMaxMacros creates the library is full, so even a valid empty macro is refused and the
// library text stays the same.
TEST_F(MacroLibraryTest, ImportIntoAFullLibraryIsRefused) {
  for (int i = 0; i < kMaxMacros; ++i) ASSERT_TRUE(CreateMacro(folder_).added);
  WriteText(Root() / "in.mac", R"({"Events": []})");
  const std::string before = ReadText(Library());
  EXPECT_EQ(ImportMacro(folder_, Root() / "in.mac").outcome, ImportMacroResult::LibraryFull);
  EXPECT_EQ(ReadText(Library()), before);
}

TEST_F(MacroLibraryTest, ImportedEventsKeepOnlyTheirFourMembers) {
  // The source has an extra Script member and its own Guid pointing outside the folder, and no
  // library exists yet.
  WriteText(Root() / "in.mac",
            R"({"Events": [{"Action": "up", "Button": 1, "Type": 1, "Delay": 0, "Script": "rm -rf /"}],
                "Guid": "../../escape"})");
  const ImportMacroResult r = ImportMacro(folder_, Root() / "in.mac");
  ASSERT_EQ(r.outcome, ImportMacroResult::Imported);
  const Json::Value file = ReadMacroFile(folder_, r.entry.guid);
  // The stored event equals a freshly made one, so the unknown member is dropped and the integer
  // delay 0 is stored as MakeMacroEvent writes it.
  EXPECT_EQ(file["Events"][0], MakeMacroEvent(false, 1, kMacroMouseButton, 0));
  EXPECT_EQ(file["Guid"].asString(), r.entry.guid);
}

}  // namespace
}  // namespace kalven
