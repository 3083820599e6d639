/*
 * These tests check LoadLibraries and ReadLightModes. LoadLibraries fills one PageLibraries from a
 * macro library file in the user folder, default_light.json in the default folder, and
 * imbra_light.config in the user folder, taking the row that belongs to the given page index.
 * ReadLightModes reads one page's row of modes and names and answers whether that page had a row.
 * Missing files give empty lists rather than errors.
 */
#include "profiles/json_file.h"
#include "profiles/shared_config.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;
using testing::TempFolderTest;

class SharedConfigTest : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The user folder is the one UserDataFolder gives for "mouse".
    user_ = UserDataFolder("mouse");
  }
  fs::path user_;
};

TEST_F(SharedConfigTest, MissingFilesGiveEmptyLists) {
  PageLibraries libs;
  LoadLibraries(user_, DefaultFolder(), kMousePageIndex, kMacroLibraryFile, libs);
  EXPECT_TRUE(libs.macroNames.empty());
  EXPECT_TRUE(libs.modes.empty());
  EXPECT_TRUE(libs.areaNames.empty());
  EXPECT_TRUE(libs.userEffects.empty());
}

TEST_F(SharedConfigTest, LoadsMacroNamesModesAreasAndUserEffects) {
  // The second macro has no Guid and a non-ASCII name. Both names are still kept, in order and
  // unchanged.
  WriteText(user_ / "macro.config",
            R"({"MacroInfo": [{"MacroName": "macro_1", "Guid": "g1"}, {"MacroName": "Größe"}]})");
  // "visible" is given once as true and once as 0, and both are read as booleans. "value" becomes
  // deviceCode.
  WriteText(DefaultFolder() / "default_light.json", R"({
      "DefaultLightName": [[{"LightName": "light_mode_wave", "visible": true, "value": 1},
                            {"LightName": "light_mode_off", "visible": 0, "value": 0}]],
      "AreaLightName": [[{"LightName": "light_area_left"}, {"LightName": "light_area_right"}]]})");
  // The file has two rows. For the mouse page only "mine" from the first row is taken, as it is
  // for modes and areas.
  WriteText(user_ / "imbra_light.config",
            R"({"LightInfo": [[{"LightName": "mine", "Guid": "x"}], [{"LightName": "kb"}]]})");
  PageLibraries libs;
  LoadLibraries(user_, DefaultFolder(), kMousePageIndex, kMacroLibraryFile, libs);
  EXPECT_EQ(libs.macroNames, (std::vector<std::string>{"macro_1", "Größe"}));
  ASSERT_EQ(libs.modes.size(), 2u);
  EXPECT_EQ(libs.modes[0].name, "light_mode_wave");
  EXPECT_TRUE(libs.modes[0].visible);
  EXPECT_EQ(libs.modes[0].deviceCode, 1);
  EXPECT_EQ(libs.modes[1].name, "light_mode_off");
  EXPECT_FALSE(libs.modes[1].visible);
  EXPECT_EQ(libs.modes[1].deviceCode, 0);
  EXPECT_EQ(libs.areaNames, (std::vector<std::string>{"light_area_left", "light_area_right"}));
  EXPECT_EQ(libs.userEffects, (std::vector<std::string>{"mine"}));

  // The headset page reads its names from its own library file.
  PageLibraries headset;
  // With kHeadsetMacroLibraryFile another file is read. It does not exist here, so no macro names
  // are found.
  LoadLibraries(user_, DefaultFolder(), kMousePageIndex, kHeadsetMacroLibraryFile, headset);
  EXPECT_TRUE(headset.macroNames.empty());
}

TEST_F(SharedConfigTest, ModeListIsOnlyRebuiltWhenThePageHasAnEntry) {
  WriteText(DefaultFolder() / "default_light.json",
            R"({"DefaultLightName": [[{"LightName": "a", "visible": true, "value": 4}]]})");
  std::vector<LightMode> modes;
  std::vector<std::string> areas;
  // The file has one row, and the keyboard page finds no row for itself. The answer is false, and
  // modes stays empty.
  EXPECT_FALSE(ReadLightModes(DefaultFolder() / "default_light.json", kKeyboardPageIndex, modes,
                              areas));
  EXPECT_TRUE(modes.empty());
  EXPECT_TRUE(ReadLightModes(DefaultFolder() / "default_light.json", kMousePageIndex, modes,
                             areas));
  ASSERT_EQ(modes.size(), 1u);
  // A page without an entry keeps the list it had.
  modes.push_back({"b", true, 5});
  // Page 3 has no row, so the answer is false and both entries remain.
  EXPECT_FALSE(ReadLightModes(DefaultFolder() / "default_light.json", 3, modes, areas));
  EXPECT_EQ(modes.size(), 2u);
}

}  // namespace
}  // namespace kalven
