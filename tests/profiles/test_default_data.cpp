// The factory data shipped in DefaultData/: complete, consistent with the device pages and in
// the form the program itself writes.
#include <regex>

#include "keys/key_catalogue.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/shared_config.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;
using testing::TempFolderTest;

// Read straight from the source tree's DefaultData, not from the temporary folder.
const fs::path kDefaultData = fs::path(KALVEN_TEST_SOURCE_DIR) / "DefaultData";

TEST(DefaultData, EveryFileIsInTheFormTheProgramWrites) {
  const char* files[] = {"keyboard.Json",      "mouse.Json",         "MousePad.Json",
                         "HD.Json",            "default_light.json", "AudioFile.json",
                         "color_option_info.config", "ShootData_0.Shoot", "ShootData_1.Shoot",
                         "ShootData_2.Shoot",  "ShootData_3.Shoot"};
  for (const char* name : files) {
    const fs::path path = kDefaultData / name;
    const Json::Value doc = ReadJsonDocument(path);
    ASSERT_TRUE(doc.isObject()) << name;
    // Parsing and writing back with StyledJsonText must give the file's exact bytes, so each
    // shipped file equals what the program would write for the same content.
    EXPECT_EQ(StyledJsonText(doc), ReadFileText(path)) << name;
  }
}

// Opens a page's factory profile as a device does on first start: the user's profile file
// does not exist yet and is made from the factory section.
class FactoryProfileTest : public TempFolderTest {
 protected:
  template <class T>
  void OpenFactory(T& data, const char* page) {
    // Both paths and the section are set before OpenProfile; the profile path lies in the fresh
    // temporary folder, so it does not exist yet.
    data.SetDefaultProfilePath(kDefaultData / (std::string(page) + ".Json"));
    data.SetSectionIndex(0);
    data.SetProfilePath(Root() / (std::string(page) + ".Json"));
    data.OpenProfile();
    ASSERT_TRUE(data.CurrentSection().isObject()) << page;
  }
  std::vector<LightMode> Modes(int page, std::vector<std::string>* areas = nullptr) {
    std::vector<LightMode> modes;
    std::vector<std::string> areaNames;
    // A failed read is only an EXPECT failure and gives an empty list, which the callers' ASSERT
    // on the size then stops at.
    EXPECT_TRUE(ReadLightModes(kDefaultData / kDefaultLightFile, page, modes, areaNames));
    if (areas) *areas = areaNames;
    return modes;
  }
};

TEST_F(FactoryProfileTest, KeyboardHoldsTheDefaultAssignmentOfEveryPosition) {
  CKeyboardProfiledata keyboard;
  OpenFactory(keyboard, "keyboard");
  const auto keys = keyboard.GetKeyList();
  ASSERT_EQ(keys.size(), static_cast<size_t>(kKeyPositionCount));
  for (int j = 0; j < kKeyPositionCount; ++j) {
    // A position without a default code is expected to hold the empty KeyCode, both as its
    // assignment and as its default.
    const KeyCode expected = DefaultCodeOfPosition(j).value_or(KeyCode{});
    EXPECT_EQ(keys[j].assignment.code, expected) << j;
    EXPECT_EQ(keys[j].defaultAssignment.code, expected) << j;
  }
  EXPECT_EQ(keys[16].assignment.code, (KeyCode{0xA0, 0x1B, 0x00}));
  EXPECT_EQ(keys[169].assignment.code, KeyCode{});

  std::vector<std::string> areas;
  const auto modes = Modes(kKeyboardPageIndex, &areas);
  ASSERT_EQ(modes.size(), 45u);
  const LightInfo light = keyboard.GetLightInfo();
  // The profile's mode must index one of the 45 modes and be a visible one, and there must be one
  // light entry per lighting area.
  ASSERT_LT(light.mode, modes.size());
  EXPECT_TRUE(modes[light.mode].visible);
  EXPECT_LE(light.brightness, 4);
  EXPECT_LE(light.speed, 4);
  EXPECT_EQ(keyboard.GetLightList().size(), areas.size());
  EXPECT_EQ(keyboard.GetAudioLightInfo().colourType, 1);
  EXPECT_LE(keyboard.GetKeySettings()[3], 3) << "polling rate option 0-3";
  const int layout = keyboard.GetCustomLayout();
  // Custom colours are read for the profile's own layout over every position; position 0 is
  // expected to be 255 in every channel, and position 150, which has no key, to have alpha 0.
  const auto colours = keyboard.GetCustomColours(layout, kKeyPositionCount);
  EXPECT_EQ(colours[0], (CustomColour{255, 255, 255, 255}));
  EXPECT_EQ(colours[150].alpha, 0) << "no key at position 150";
}

TEST_F(FactoryProfileTest, KeyboardModeListFollowsTheEffectNumbers) {
  const auto modes = Modes(kKeyboardPageIndex);
  ASSERT_EQ(modes.size(), 45u);
  EXPECT_EQ(modes[22].name, "light_mode_custom");
  EXPECT_EQ(modes[37].name, "light_mode_audio");
  EXPECT_EQ(modes[40].name, "light_mode_colour_cycle");
  EXPECT_EQ(modes[28].name, "light_mode_off");
  // Indices not used as effects are hidden; the last loop requires each mode's device code to
  // equal its index, so a mode's place in the list is its effect number.
  for (int unused : {0, 15, 29, 31, 32, 33, 34, 35, 36, 38, 39}) {
    EXPECT_FALSE(modes[unused].visible) << unused;
  }
  for (int used : {1, 5, 6, 14, 22, 23, 30, 37, 44}) EXPECT_TRUE(modes[used].visible) << used;
  for (size_t i = 0; i < modes.size(); ++i) EXPECT_EQ(modes[i].deviceCode, static_cast<int>(i));
}

TEST_F(FactoryProfileTest, MouseButtonsStagesAndCorrections) {
  CMouseProfiledata mouse;
  OpenFactory(mouse, "mouse");
  const KeyCode buttons[11] = {{0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00},
                               {0x10, 0x10, 0x00}, {0x10, 0x08, 0x00}, {0x13, 0x01, 0x00},
                               {0x13, 0x02, 0x00}, {0x13, 0x03, 0x00}, {0xA0, 0x1B, 0x00},
                               {0x16, 0x90, 0x01}, {0x14, 0x78, 0x02}};
  const auto keys = mouse.GetKeyList();
  ASSERT_EQ(keys.size(), 11u);
  // Each of the 11 buttons must hold its listed code, both now and as its default.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(keys[i].assignment.code, buttons[i]) << i;
    EXPECT_EQ(keys[i].defaultAssignment.code, buttons[i]) << i;
  }
  const auto stages = mouse.GetDPIStages();
  ASSERT_EQ(stages.size(), 5u);
  EXPECT_LT(mouse.GetActiveStage(), 5);
  EXPECT_EQ(stages[mouse.GetActiveStage()].enable, 1);
  // DPI stages must rise strictly in X from one stage to the next.
  for (size_t i = 1; i < stages.size(); ++i) EXPECT_GT(stages[i].X(), stages[i - 1].X());
  EXPECT_LE(mouse.GetPointerSettings()[5], 4) << "polling rate index 0-4";
  const auto corrections = mouse.GetCorrectInfo();
  ASSERT_FALSE(corrections.empty());
  for (const auto& c : corrections) EXPECT_FALSE(c.name.empty());

  std::vector<std::string> areas;
  const auto modes = Modes(kMousePageIndex, &areas);
  ASSERT_EQ(modes.size(), 10u) << "mode indices 0-9 of the mouse";
  EXPECT_EQ(mouse.GetLightList().size(), areas.size());
  EXPECT_LT(mouse.GetLightInfo().mode, 10);
}

TEST_F(FactoryProfileTest, MousePadAndHeadsetLighting) {
  // The mouse pad and the headset share the basic profile class and a list of 9 modes, with a
  // visible mode and at least one area.
  for (const auto& [page, index] : {std::pair{"MousePad", kMousePadPageIndex},
                                     std::pair{"HD", kHeadsetPageIndex}}) {
    CBasicProfiledata data;
    OpenFactory(data, page);
    std::vector<std::string> areas;
    const auto modes = Modes(index, &areas);
    ASSERT_EQ(modes.size(), 9u) << page << ": mode indices 0-8";
    EXPECT_LE(data.GetLightInfo().mode, 8) << page;
    EXPECT_TRUE(modes[data.GetLightInfo().mode].visible) << page;
    EXPECT_EQ(data.GetLightList().size(), areas.size()) << page;
    EXPECT_FALSE(areas.empty()) << page;
  }
}

TEST_F(FactoryProfileTest, LightingIsTheStateTheDevicesLeaveTheFactoryWith) {
  for (const auto& [page, index] :
       {std::pair{"mouse", kMousePageIndex}, std::pair{"keyboard", kKeyboardPageIndex},
        std::pair{"MousePad", kMousePadPageIndex}, std::pair{"HD", kHeadsetPageIndex}}) {
    CBasicProfiledata data;
    OpenFactory(data, page);
    const LightInfo light = data.GetLightInfo();
    const auto modes = Modes(index);
    ASSERT_LT(light.mode, modes.size()) << page;
    // Every device starts in the mode whose device code is 1, at brightness 4, speed 2 and
    // colourful 1, with a colour value that has all bits set.
    EXPECT_EQ(modes[light.mode].deviceCode, 1) << page;
    EXPECT_EQ(light.brightness, 4) << page;
    EXPECT_EQ(light.speed, 2) << page;
    EXPECT_EQ(light.colourful, 1) << page;
    EXPECT_EQ(LightColourValue(light), 0xFFFFFFFFu) << page;
  }
}

TEST_F(FactoryProfileTest, HeadsetCarriesTheTwelveEqualiserPresets) {
  CDo6533Profiledata headset;
  OpenFactory(headset, "HD");
  const Json::Value before = headset.CurrentSection();
  EXPECT_EQ(headset.GetEQValues(1), (EqBands{7, 11, 2, -3, -1, 4, 9, 12, 9, 5}));
  // EqBands(10, 0) means preset 5 is ten bands at 0.
  EXPECT_EQ(headset.GetEQValues(5), EqBands(10, 0));
  EXPECT_EQ(headset.GetEQValues(6), (EqBands{7, 14, -13, -6, -1, 8, 13, 7, 2, 6}));
  EXPECT_EQ(headset.GetEQValues(11), (EqBands{18, 14, 8, 2, -3, -6, -1, 2, 5, 6}));
  EXPECT_EQ(headset.GetEQValues(12), (EqBands{2, 1, -2, -4, -8, 4, 12, 16, 18, 15}));
  // Reading every type from 0 to 12 must leave the section as it was; a read that added or changed
  // anything would fail the comparison.
  for (int type = 0; type <= 12; ++type) headset.GetEQValues(type);
  EXPECT_EQ(headset.CurrentSection(), before) << "every preset is complete";
  const AudioSettings audio = headset.GetAudioSettings();
  EXPECT_GE(audio.eqType, 1);
  EXPECT_LE(audio.eqType, 12);
  EXPECT_GE(audio.magicType, 1);
  EXPECT_LE(audio.magicType, 4);
  EXPECT_LE(audio.micInValue, 100);
  EXPECT_LE(audio.micMonitorValue, 100);
  EXPECT_TRUE(headset.GetCustomEQNames().empty());
}

TEST(DefaultData, RecoilPatternsHaveThirtyShotsOfSixEvents) {
  for (int gun = 0; gun < 4; ++gun) {
    const Json::Value events =
        JsonMember(ReadJsonDocument(kDefaultData / ("ShootData_" + std::to_string(gun) + ".Shoot")),
                   "Events");
    // 180 events are 30 shots of 6, the layout that SetShot and ShotOf in the mouse tests work on.
    ASSERT_EQ(events.size(), 180u) << gun;
    for (int b = 0; b < 30; ++b) {
      // e points at the shot's first event; the later events are indexed from events directly.
      const Json::Value* e = &events[6 * b];
      EXPECT_EQ(e[0]["Action"].asString(), "down");
      EXPECT_EQ(JsonInt(e[0]["Type"]), 1);
      EXPECT_EQ(JsonInt(e[0]["Button"]), 1);
      EXPECT_EQ(e[0]["Delay"].asString(), "10");
      EXPECT_EQ(events[6 * b + 1]["Action"].asString(), "up");
      // Within a shot, events 2 and 4 share their action, as do events 3 and 5; event 3 must have
      // a positive button value while event 4's is 0.
      EXPECT_EQ(JsonInt(events[6 * b + 2]["Type"]), 4);
      EXPECT_EQ(events[6 * b + 2]["Delay"].asString(), "5");
      EXPECT_EQ(JsonInt(events[6 * b + 3]["Type"]), 5);
      EXPECT_GT(JsonInt(events[6 * b + 3]["Button"]), 0) << "every shot pulls";
      EXPECT_EQ(JsonInt(events[6 * b + 4]["Button"]), 0);
      EXPECT_EQ(events[6 * b + 4]["Action"], events[6 * b + 2]["Action"]);
      EXPECT_EQ(JsonInt(events[6 * b + 5]["Type"]), 5);
      EXPECT_EQ(events[6 * b + 5]["Action"], events[6 * b + 3]["Action"]);
    }
  }
}

TEST(DefaultData, AudioStylesAndPaletteColours) {
  const Json::Value audio =
      ReadJsonDocument(kDefaultData / "AudioFile.json")["Device"]["AudioLightInfo"];
  // Style names are numbered 1 to 4 while the colour keys use 0 to 3, and each level must lie
  // between 0 and 9.
  EXPECT_EQ(JsonInt(audio["nAudioStyle"]), 0);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(JsonText(audio["nStyleName" + std::to_string(i + 1)]).empty());
    for (const char* c : {"nStyleR", "nStyleG", "nStyleB"}) {
      // A const char* plus a std::string builds keys such as nStyleR0.
      const int64_t level = JsonInt(audio[c + std::to_string(i)]);
      EXPECT_GE(level, 0);
      EXPECT_LE(level, 9);
    }
  }
  const Json::Value colours =
      ReadJsonDocument(kDefaultData / "color_option_info.config")["coloroptioninfo"];
  ASSERT_EQ(colours["palletDialogcoloroption"].size(), 20u);
  for (const Json::Value& c : colours["palletDialogcoloroption"]) {
    // Each of the 20 palette colours must be FF followed by six uppercase hex digits.
    EXPECT_TRUE(std::regex_match(c["color"].asString(), std::regex("FF[0-9A-F]{6}")));
  }
  EXPECT_EQ(JsonInt(colours["palletDialogcoloroption_selectitem"]), 4);
  for (const Json::Value& c : colours["palletDialogcollectcoloroption"]) {
    // Every collected colour must carry UserData "0"; an empty list passes.
    EXPECT_EQ(c["UserData"].asString(), "0");
  }
}

}  // namespace
}  // namespace kalven
