/*
 * Tests for the profile classes that read and write one section of a JSON profile, the element at
 * "Device"[0]. Each test writes a profile under a temporary user folder and opens it through the
 * fixture's Open helper, which sets the factory path, section index 0 and profile path before
 * calling OpenProfile. The test then checks getters against the stored numbers, or calls setters
 * and Save and reads the file back. The cases cover fallback to the factory section, damaged
 * files, wrong shapes and out-of-range indices, and the keyboard, mouse and headset subclasses
 * each get their own checks.
 */
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;
using testing::TempFolderTest;

class ProfileDataTest : public TempFolderTest {
 protected:
  // The base setup runs first, so both paths resolve under Root(); user_ becomes
  // Root()/data/KALVEN Engine/keyboard, and that folder is created.
  void SetUp() override {
    TempFolderTest::SetUp();
    user_ = UserDataFolder("keyboard");
    factory_ = DefaultDataPath("keyboard");
  }
  // A profile file holding `section` as "Device"[0].
  fs::path WriteProfile(const std::string& name, const std::string& section) {
    // The name is pasted into the JSON text without escaping, so it must not hold a quote or a
    // backslash. The stored profilename equals the name.
    const fs::path path = user_ / (name + ".Json");
    WriteText(path, "{\"profilename\": \"" + name + "\", \"Device\": [" + section + "]}");
    return path;
  }
  // A template, so the same opening order serves every profile class. The factory path and section
  // index are set before OpenProfile, because OpenProfile falls back to the factory section when
  // the profile file is missing.
  template <class T>
  void Open(T& data, const fs::path& path) {
    data.SetDefaultProfilePath(factory_);
    data.SetSectionIndex(0);
    data.SetProfilePath(path);
    data.OpenProfile();
  }
  fs::path user_;
  fs::path factory_;
};

// Only the factory's "Device"[0] is taken over. Top-level members such as "profilename" and
// "Extra" do not reach the new file, and no profileUUID is added.
TEST_F(ProfileDataTest, MissingProfileIsCreatedFromTheFactorySection) {
  WriteText(factory_, R"({"profilename": "f", "Extra": 1,
                          "Device": [{"LightInfo": {"SelectItem": 7, "Red": 9}}]})");
  const fs::path path = user_ / "p1.Json";
  CBasicProfiledata data;
  Open(data, path);
  EXPECT_EQ(data.GetLightInfo().mode, 7);
  const Json::Value written = ReadJsonDocument(path);
  EXPECT_EQ(JsonInt(written["Device"][0]["LightInfo"]["Red"]), 9);
  EXPECT_FALSE(written.isMember("profilename"));
  EXPECT_FALSE(written.isMember("profileUUID"));

  // Opening again reads the profile's own section; the factory file is left alone.
  const std::string factoryText = "{\"Device\": [{\"LightInfo\": {\"SelectItem\": 3}}]}";
  // The factory now says 3. A second open still reads 7, which shows that the created file is read
  // and the factory is not consulted again.
  WriteText(factory_, factoryText);
  CBasicProfiledata again;
  Open(again, path);
  EXPECT_EQ(again.GetLightInfo().mode, 7);
  EXPECT_EQ(ReadText(factory_), factoryText);
}

TEST_F(ProfileDataTest, UnreadableProfileIsKeptAndNotRewritten) {
  WriteText(factory_, R"({"Device": [{"LightInfo": {"SelectItem": 4}}]})");
  const fs::path path = user_ / "p1.Json";
  const std::string broken = "{\"Device\": [{\"LightInfo\": {\"SelectItem\": 9}}";
  WriteText(path, broken);
  CBasicProfiledata data;
  Open(data, path);
  // The factory section serves in memory; the file keeps what it holds, and a copy of it.
  EXPECT_EQ(data.GetLightInfo().mode, 4);
  EXPECT_EQ(ReadText(user_ / "p1.Json.bad"), broken);
  EXPECT_EQ(ReadText(path), broken);
  // Save refuses while the file on disk is damaged, and gives a reason containing "damaged".
  EXPECT_FALSE(data.Save());
  EXPECT_NE(data.LastSaveProblem().find("damaged"), std::string::npos) << data.LastSaveProblem();
  EXPECT_EQ(ReadText(path), broken);
  // A readable profile saves and leaves no copy.
  fs::remove(user_ / "p1.Json.bad");
  // The replacement has no "Device" member. Save adds the in-memory section to it, so SelectItem 4
  // from the factory ends up in the file.
  WriteText(path, R"({"profilename": "p1", "profileUUID": "p1"})");
  EXPECT_TRUE(data.Save());
  EXPECT_TRUE(data.LastSaveProblem().empty());
  EXPECT_EQ(JsonInt(ReadJsonDocument(path)["Device"][0]["LightInfo"]["SelectItem"]), 4);
  EXPECT_FALSE(fs::exists(user_ / "p1.Json.bad"));
}

// With no factory file the section stays null, and every getter must give a default-constructed
// value. The headset equaliser still answers with ten zero bands.
TEST_F(ProfileDataTest, MissingFactoryProfileLeavesEveryGetterAtItsDefault) {
  const fs::path path = user_ / "p1.Json";
  CKeyboardProfiledata keyboard;
  Open(keyboard, path);
  EXPECT_TRUE(keyboard.CurrentSection().isNull());
  EXPECT_EQ(keyboard.GetLightInfo(), LightInfo{});
  EXPECT_EQ(keyboard.GetAudioLightInfo(), AudioLightRecord{});
  EXPECT_TRUE(keyboard.GetLightList().empty());
  EXPECT_TRUE(keyboard.GetKeyList().empty());
  EXPECT_EQ(keyboard.GetKeySettings(), SixValues{});
  EXPECT_EQ(keyboard.GetCustomLayout(), 0);
  EXPECT_TRUE(keyboard.GetCustomEffect().empty());
  const Json::Value written = ReadJsonDocument(path);
  // A "Device" array is still written, but its first element is null.
  ASSERT_TRUE(written["Device"].isArray());
  EXPECT_TRUE(written["Device"][0].isNull());

  CMouseProfiledata mouse;
  Open(mouse, user_ / "m.Json");
  EXPECT_TRUE(mouse.GetDPIStages().empty());
  EXPECT_EQ(mouse.GetPointerSettings(), SixValues{});
  EXPECT_TRUE(mouse.GetCorrectInfo().empty());
  CDo6533Profiledata headset;
  Open(headset, user_ / "h.Json");
  EXPECT_EQ(headset.GetAudioSettings(), AudioSettings{});
  EXPECT_EQ(headset.GetEQValues(3), EqBands(10, 0));
  EXPECT_TRUE(headset.GetCustomEQNames().empty());
}

TEST_F(ProfileDataTest, LightInfoRoundTripsThroughTheFile) {
  const fs::path path = WriteProfile("p", "{}");
  CBasicProfiledata data;
  Open(data, path);
  LightInfo info;
  info.mode = 22;
  info.brightness = 3;
  info.speed = 4;
  info.direction = 1;
  info.colourful = 1;
  info.red = 10;
  info.green = 20;
  info.blue = 30;
  info.zzcc = 2;
  info.customLayer = 9;
  info.oldLedMode = 5;
  data.SetLightInfo(info);
  data.Save();
  CBasicProfiledata reread;
  Open(reread, path);
  EXPECT_EQ(reread.GetLightInfo(), info);
  // The rest of the document is kept.
  EXPECT_EQ(ReadJsonDocument(path)["profilename"].asString(), "p");
}

// MultiColor reads as a flag. Any nonzero number or true gives 1, while a string such as "1" gives
// 0.
TEST_F(ProfileDataTest, MultiColorIsAFlag) {
  for (const auto& [stored, expected] : std::vector<std::pair<std::string, int>>{
           {"1", 1}, {"5", 1}, {"true", 1}, {"0", 0}, {"false", 0}, {"\"1\"", 0}}) {
    CBasicProfiledata data;
    Open(data, WriteProfile("p", "{\"LightInfo\": {\"MultiColor\": " + stored + "}}"));
    EXPECT_EQ(data.GetLightInfo().colourful, expected) << stored;
  }
}

// Without an "AudioLightInfo" object every field keeps its default.
TEST_F(ProfileDataTest, AudioLightInfoDefaultsAndColourTypeFlag) {
  CBasicProfiledata missing;
  Open(missing, WriteProfile("a", "{}"));
  EXPECT_EQ(missing.GetAudioLightInfo(), AudioLightRecord{});

  CBasicProfiledata present;
  Open(present, WriteProfile("b", R"({"AudioLightInfo": {"AudioMode": 2, "BkColorR": 1,
      "FgColorB": 200, "7ColorFlags": 3, "ColorTypeFlags": 0}})"));
  const AudioLightRecord r = present.GetAudioLightInfo();
  EXPECT_EQ(r.audioMode, 2);
  EXPECT_EQ(r.bkRed, 1);
  EXPECT_EQ(r.fgBlue, 200);
  // 7ColorFlags 3 reads as 1, and a stored ColorTypeFlags of 0 also gives colourType 1. Neither
  // field is a plain copy of the stored number.
  EXPECT_EQ(r.sevenColour, 1);
  EXPECT_EQ(r.colourType, 1);
}

// A null list element still yields a record, the default one, so the list length matches the
// stored array.
TEST_F(ProfileDataTest, LightListMarksPresentAndNullElements) {
  CBasicProfiledata data;
  Open(data, WriteProfile("p", R"({"LightList": [null, {"LEDREGMode": 3, "LEDDirection": 7,
      "red": 255, "blue": 1}]})"));
  const auto list = data.GetLightList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], LightListRecord{});
  EXPECT_EQ(list[1].mode, 3);
  // LEDDirection 7 reads as direction 1.
  EXPECT_EQ(list[1].direction, 1);
  EXPECT_EQ(list[1].red, 255);
  EXPECT_EQ(list[1].blue, 1);
  EXPECT_EQ(list[1].present, 1);
}

// Each integer splits into three code bytes, high byte first. For example, 135171 = 0x021003 gives
// {0x02, 0x10, 0x03}, and 7340288 = 0x700100 gives {0x70, 0x01, 0x00}.
TEST_F(ProfileDataTest, KeyListIntegersBecomeCodeBytesAndBack) {
  const fs::path path = WriteProfile(
      "p", R"({"KeyList": [{"Assignment": 135171, "DefaultAssignment": 2097193},
                           {"Assignment": 7340288, "DefaultAssignment": 2097192}]})");
  CBasicProfiledata data;
  Open(data, path);
  auto keys = data.GetKeyList();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].assignment.code, (KeyCode{0x02, 0x10, 0x03}));  // 0x021003
  EXPECT_EQ(keys[0].defaultAssignment.code, (KeyCode{0x20, 0x00, 0x29}));
  // A record's position is its list index (1 here), not a stored value.
  EXPECT_EQ(keys[1].assignment.position, 1);
  EXPECT_EQ(keys[1].defaultAssignment.position, 1);
  EXPECT_EQ(keys[1].assignment.code, (KeyCode{0x70, 0x01, 0x00}));

  // Positions come from the list order; only "Assignment" is written.
  keys[1].assignment = {77, KeyCode{0x30, 0xE9, 0x00}};
  // The position 77 set just above is ignored on save. Only Assignment is rewritten, as 0x30E900,
  // and DefaultAssignment 2097192 stays as stored.
  data.SetKeyList(keys);
  data.Save();
  const Json::Value list = ReadJsonDocument(path)["Device"][0]["KeyList"];
  EXPECT_EQ(JsonInt(list[1]["Assignment"]), 0x30E900);
  EXPECT_EQ(JsonInt(list[1]["DefaultAssignment"]), 2097192);
  EXPECT_EQ(JsonInt(list[0]["Assignment"]), 0x021003);
}

TEST_F(ProfileDataTest, DpiStageListMergesAndNeverShrinks) {
  // Builds n stages with StageDPIX = base + i, StageDPIY 300 and StageColorG 7, and makes the last
  // one the active stage (StageActive = n - 1).
  auto stages = [](int n, int base) {
    std::string s = R"({"DPIStages": {"StageActive": )" + std::to_string(n - 1) +
                    R"(, "StageDPIs": [)";
    for (int i = 0; i < n; ++i) {
      s += (i ? "," : "") + std::string(R"({"StageActive": 1, "StageDPIX": )") +
           std::to_string(base + i) + R"(, "StageDPIY": 300, "StageColorG": 7})";
    }
    return s + "]}}";
  };
  CMouseProfiledata mouse;
  Open(mouse, WriteProfile("five", stages(5, 1000)));
  auto list = mouse.GetDPIStages();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(mouse.GetActiveStage(), 4);
  EXPECT_EQ(list[4].X(), 1004);
  // X is kept as two bytes, low byte first. For example, 1004 = 0x03EC gives x[0] = 0xEC and x[1]
  // = 3.
  EXPECT_EQ(list[4].x[0], 1004 & 0xFF);
  EXPECT_EQ(list[4].x[1], 1004 >> 8);
  EXPECT_EQ(list[0].Y(), 300);
  EXPECT_EQ(list[0].green, 7);

  // A shorter stage list overwrites only its own positions. Stages 0 to 2 become 50 to 52, stages
  // 3 and 4 keep 1003 and 1004, and the active stage becomes 2.
  mouse.SetProfilePath(WriteProfile("three", stages(3, 50)));
  mouse.OpenProfile();
  list = mouse.GetDPIStages();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].X(), 50);
  EXPECT_EQ(list[2].X(), 52);
  EXPECT_EQ(list[3].X(), 1003);
  EXPECT_EQ(list[4].X(), 1004);
  EXPECT_EQ(mouse.GetActiveStage(), 2);

  // Without a stage list the stored list and the active stage stay as they were.
  mouse.SetProfilePath(WriteProfile("none", "{}"));
  mouse.OpenProfile();
  EXPECT_EQ(mouse.GetDPIStages().size(), 5u);
  EXPECT_EQ(mouse.GetActiveStage(), 2);
}

TEST_F(ProfileDataTest, SetDpiStagesWritesValuesAndLeavesLaterStages) {
  const fs::path path = WriteProfile(
      "p", R"({"DPIStages": {"StageDPIs": [{}, {}, {"StageDPIX": 9}]}})");
  CMouseProfiledata mouse;
  Open(mouse, path);
  DpiStage s;
  s.enable = 1;
  s.SetX(0x1234);
  s.SetY(0x0102);
  s.red = 1;
  s.green = 2;
  s.blue = 3;
  // One stage is written at index 0. Stored stage 2 (StageDPIX 9) is not removed, because later
  // stages are left as they are.
  mouse.SetDPIStages({s});
  mouse.SetActiveStage(0);
  mouse.Save();
  const Json::Value dpi = ReadJsonDocument(path)["Device"][0]["DPIStages"];
  EXPECT_EQ(JsonInt(dpi["StageActive"]), 0);
  // 0x1234 = 4660 is stored as a single integer, rebuilt from the two X bytes.
  EXPECT_EQ(JsonInt(dpi["StageDPIs"][0]["StageDPIX"]), 0x1234);
  EXPECT_EQ(JsonInt(dpi["StageDPIs"][0]["StageDPIY"]), 0x0102);
  EXPECT_EQ(JsonInt(dpi["StageDPIs"][0]["StageColorB"]), 3);
  EXPECT_EQ(JsonInt(dpi["StageDPIs"][2]["StageDPIX"]), 9);
}

TEST_F(ProfileDataTest, PointerSettingsTakeTheReportRateFromReportStages) {
  CMouseProfiledata mouse;
  Open(mouse, WriteProfile("p", R"({"SystemStages": {"DoubleClickTime": 5, "MouseSpeed": 6,
      "PointerPrecision": 1, "ScorllPage": 1, "WheelScorlllinse": 3}})"));
  // The five "SystemStages" members fill the first five values. With nothing stored for the sixth,
  // the report rate, it reads as 0.
  EXPECT_EQ(mouse.GetPointerSettings(), (SixValues{5, 6, 1, 1, 3, 0}));
  mouse.SetPointerSettings({1, 2, 3, 4, 5, 6});
  CMouseProfiledata other;
  mouse.Save();
  Open(other, mouse.GetProfilePath());
  // All six values round-trip, including the sixth, which is not in SystemStages.
  EXPECT_EQ(other.GetPointerSettings(), (SixValues{1, 2, 3, 4, 5, 6}));
}

TEST_F(ProfileDataTest, KeySettingsAudioSettingsAndCorrectionsRoundTrip) {
  CKeyboardProfiledata keyboard;
  Open(keyboard, WriteProfile("k", "{}"));
  keyboard.SetKeySettings({1, 2, 3, 4, 5, 6});
  keyboard.Save();
  CKeyboardProfiledata k2;
  Open(k2, keyboard.GetProfilePath());
  EXPECT_EQ(k2.GetKeySettings(), (SixValues{1, 2, 3, 4, 5, 6}));

  CDo6533Profiledata headset;
  Open(headset, WriteProfile("h", "{}"));
  // The fourth value (2) is the one the file stores as "CustomEqSeletIndex".
  const AudioSettings settings{1, 3, 13, 2, 1, 80, 0, -4};
  headset.SetAudioSettings(settings);
  headset.Save();
  CDo6533Profiledata h2;
  Open(h2, headset.GetProfilePath());
  EXPECT_EQ(h2.GetAudioSettings(), settings);
  EXPECT_EQ(JsonInt(ReadJsonDocument(headset.GetProfilePath())["Device"][0]["SystemSetStages"]
                                                                       ["CustomEqSeletIndex"]),
            2);

  CMouseProfiledata mouse;
  Open(mouse, WriteProfile("m", R"({"CorrectInfo": [{"CorrectPixThresh": 4, "CorrectMinSq": 9,
      "CorrectSelect": 1, "CorrectName": "mittel"}, {}]})"));
  const auto corrections = mouse.GetCorrectInfo();
  ASSERT_EQ(corrections.size(), 2u);
  EXPECT_EQ(corrections[0], (CorrectRecord{4, 9, 1, "mittel"}));
  // An empty correction object yields a default record, not an error.
  EXPECT_EQ(corrections[1], CorrectRecord{});
}

TEST_F(ProfileDataTest, EqualiserPresetNumbering) {
  std::string presets = R"({"EQHzValueInfo": [)";
  // Preset p, band b holds p*100 + b, so each stored value shows which preset and band it came
  // from.
  for (int p = 0; p <= 12; ++p) {
    presets += (p ? ",[" : "[");
    for (int b = 0; b < 10; ++b) {
      presets += (b ? "," : "") + std::string("{\"value\": ") + std::to_string(p * 100 + b) + "}";
    }
    presets += "]";
  }
  presets += "]}";
  const fs::path path = WriteProfile("h", presets);
  CDo6533Profiledata headset;
  Open(headset, path);
  const EqBands one = headset.GetEQValues(1);
  ASSERT_EQ(one.size(), 10u);
  EXPECT_EQ(one[3], 103);
  // Preset numbers 0 and 14 both read preset 1. Preset 1 reads the array element at index 1, for
  // example one[3] = 103, and 12 reads index 12, giving 1209.
  EXPECT_EQ(headset.GetEQValues(0), one);
  EXPECT_EQ(headset.GetEQValues(14), one);
  EXPECT_EQ(headset.GetEQValues(12)[9], 1209);

  const Json::Value before = headset.CurrentSection();
  // The custom type has no preset bands. Getting it yields nothing, and setting it leaves the
  // section unchanged.
  EXPECT_TRUE(headset.GetEQValues(kCustomEqType).empty());
  headset.SetEQValues(kCustomEqType, EqBands(10, 55));
  EXPECT_EQ(headset.CurrentSection(), before);

  // Setting preset 0 writes where preset 1 is read, the same mapping as the getter uses.
  headset.SetEQValues(0, EqBands(10, -7));
  EXPECT_EQ(headset.GetEQValues(1), EqBands(10, -7));
}

TEST_F(ProfileDataTest, MissingEqualiserBandsAreCreatedAsZero) {
  CDo6533Profiledata headset;
  Open(headset, WriteProfile("h", "{}"));
  // Getting missing bands also creates them in the section as ten integer zeros, and Save then
  // writes them to the file.
  EXPECT_EQ(headset.GetEQValues(4), EqBands(10, 0));
  EXPECT_EQ(headset.GetCustomEQValues(2), EqBands(10, 0));
  headset.Save();
  const Json::Value section = ReadJsonDocument(headset.GetProfilePath())["Device"][0];
  ASSERT_EQ(section["EQHzValueInfo"][4].size(), 10u);
  EXPECT_EQ(JsonInt(section["EQHzValueInfo"][4][9]["value"]), 0);
  EXPECT_TRUE(section["EQHzValueInfo"][4][9]["value"].isInt());
  ASSERT_EQ(section["CustomEQHzValueInfo"][2].size(), 10u);

  headset.SetCustomEQValues(2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(headset.GetCustomEQValues(2), (EqBands{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// Asking for layout 2 grows "LightColorInfo" to three entries. Only entry 2 is filled, with ten
// colours whose four channels are integer 0, and entry 0 stays null.
TEST_F(ProfileDataTest, CustomColoursCreateMissingEntries) {
  CKeyboardProfiledata keyboard;
  Open(keyboard, WriteProfile("k", "{}"));
  EXPECT_EQ(keyboard.GetCustomColours(2, 10), std::vector<CustomColour>(10));
  keyboard.Save();
  const Json::Value layouts =
      ReadJsonDocument(keyboard.GetProfilePath())["Device"][0]["CustomLightMode"]["LightColorInfo"];
  ASSERT_EQ(layouts.size(), 3u);
  EXPECT_TRUE(layouts[0].isNull());
  ASSERT_EQ(layouts[2].size(), 10u);
  for (const Json::Value& c : layouts[2]) {
    for (const char* key : {"Red", "Green", "Blue", "Alpha"}) {
      EXPECT_TRUE(c[key].isInt()) << key;
      EXPECT_EQ(JsonInt(c[key]), 0);
    }
  }
}

TEST_F(ProfileDataTest, CustomColoursAndLayoutRoundTrip) {
  CKeyboardProfiledata keyboard;
  Open(keyboard, WriteProfile("k", R"({"CustomLightMode": {"LightColorInfo": [[{"Red": 1}]]}})"));
  // With no "CustomLightModeGroupIndex" stored, the layout reads as 0.
  EXPECT_EQ(keyboard.GetCustomLayout(), 0);
  const std::vector<CustomColour> colours = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  keyboard.SetCustomColours(colours, 1);
  keyboard.SetCustomLayout(1);
  keyboard.Save();
  CKeyboardProfiledata k2;
  Open(k2, keyboard.GetProfilePath());
  EXPECT_EQ(k2.GetCustomLayout(), 1);
  EXPECT_EQ(k2.GetCustomColours(1, 2), colours);
  // Writing layout 1 keeps the stored entry at layout 0, whose Red is still 1.
  EXPECT_EQ(k2.GetCustomColours(0, 1)[0].red, 1);
}

// The stored layout index is returned unchanged. A count of 1 << 30 yields only 1024 colours, and
// an index this large adds nothing to the section.
TEST_F(ProfileDataTest, HostileIndicesDoNotGrowTheDocument) {
  CKeyboardProfiledata keyboard;
  Open(keyboard, WriteProfile("k", R"({"CustomLightMode": {"CustomLightModeGroupIndex": 2000000000}})"));
  const int layout = keyboard.GetCustomLayout();
  EXPECT_EQ(layout, 2000000000);
  EXPECT_EQ(keyboard.GetCustomColours(layout, 1 << 30).size(), 1024u);
  EXPECT_FALSE(keyboard.CurrentSection()["CustomLightMode"].isMember("LightColorInfo"));

  CDo6533Profiledata headset;
  Open(headset, WriteProfile("h", "{}"));
  // An equaliser index of 2000000000 reads as ten zeros without being stored, -1 reads as empty,
  // and a set at the huge index is dropped.
  EXPECT_EQ(headset.GetCustomEQValues(2000000000), EqBands(10, 0));
  EXPECT_TRUE(headset.GetCustomEQValues(-1).empty());
  headset.SetCustomEQValues(2000000000, EqBands(10, 1));
  EXPECT_FALSE(headset.CurrentSection().isMember("CustomEQHzValueInfo"));
}

TEST_F(ProfileDataTest, NonAsciiNamesRoundTrip) {
  CDo6533Profiledata headset;
  Open(headset, WriteProfile("h", "{}"));
  const std::vector<std::string> names = {"Bässe", "低音增强", "Ελληνικά 🎧"};
  headset.SetCustomEQNames(names);
  headset.Save();
  // Names are written as raw UTF-8 text, not escaped.
  EXPECT_NE(ReadText(headset.GetProfilePath()).find("低音增强"), std::string::npos);
  CDo6533Profiledata again;
  Open(again, headset.GetProfilePath());
  EXPECT_EQ(again.GetCustomEQNames(), names);
}

// Each case replaces the whole document or gives members the wrong types. Every getter must return
// without failing, and a stored string or an out-of-range number reads as 0.
TEST_F(ProfileDataTest, DocumentsOfTheWrongShapeGiveDefaults) {
  const std::string cases[] = {
      R"([1, 2, 3])",
      R"("text")",
      R"({"Device": {"LightInfo": {"Red": 5}}})",
      R"({"Device": [7]})",
      R"({"Device": [{"LightInfo": [1], "AudioLightInfo": "x", "LightList": {"a": 1},
          "KeyList": ["a", 3, null], "SystemStages": 4, "DPIStages": {"StageDPIs": 5},
          "CorrectInfo": [1, "x"], "EQHzValueInfo": {"1": 2}, "CustomEQNameInfo": [3],
          "CustomLightMode": {"LightColorInfo": "none"}}]})",
      R"({"Device": [{"LightInfo": {"Red": "255", "Green": 1e40, "Blue": -1}}]})",
  };
  for (const std::string& text : cases) {
    const fs::path path = user_ / "odd.Json";
    WriteText(path, text);
    CKeyboardProfiledata keyboard;
    Open(keyboard, path);
    const LightInfo info = keyboard.GetLightInfo();
    EXPECT_EQ(info.red, 0) << text;
    EXPECT_EQ(info.green, 0) << text;
    // A stored -1 may read as 0 or as 0xFF, the low byte.
    EXPECT_TRUE(info.blue == 0 || info.blue == 0xFF) << text;
    keyboard.GetAudioLightInfo();
    keyboard.GetLightList();
    for (const KeyRecord& key : keyboard.GetKeyList()) EXPECT_EQ(key.assignment.code, KeyCode{});
    keyboard.GetKeySettings();
    keyboard.GetCustomColours(1, 4);
    // Save must leave a file that still parses. The mouse and headset below read what this save
    // wrote, not the original text.
    keyboard.Save();
    EXPECT_FALSE(ReadJsonDocument(path).isNull()) << text;

    CMouseProfiledata mouse;
    Open(mouse, path);
    mouse.GetDPIStages();
    mouse.GetPointerSettings();
    mouse.GetCorrectInfo();
    CDo6533Profiledata headset;
    Open(headset, path);
    headset.GetAudioSettings();
    // Even in a malformed document the headset still yields ten bands for a preset.
    EXPECT_EQ(headset.GetEQValues(2).size(), 10u);
    headset.GetCustomEQNames();
    headset.GetCustomEQValues(0);
    headset.Save();
  }
}

TEST_F(ProfileDataTest, AlternateSectionIsKeptApartFromTheCurrentOne) {
  CBasicProfiledata data;
  Open(data, WriteProfile("cur", R"({"KeyList": [{"Assignment": 1}]})"));
  const fs::path other = WriteProfile("alt", R"({"KeyList": [{"Assignment": 2}, {}]})");
  // The alternate document is held apart from the current section. Its key list is read, changed
  // and saved to its own path.
  data.OpenAlternate(other);
  auto keys = data.GetAlternateKeyList();
  ASSERT_EQ(keys.size(), 2u);
  keys[0].assignment.code = KeyCode{0, 0, 9};
  data.SetAlternateKeyList(keys);
  data.SaveAlternate(other);
  EXPECT_EQ(JsonInt(ReadJsonDocument(other)["Device"][0]["KeyList"][0]["Assignment"]), 9);
  // The current section still holds Assignment 1, which reads as code {0, 0, 1}.
  EXPECT_EQ(data.GetKeyList()[0].assignment.code, (KeyCode{0, 0, 1}));
}

// An empty path is ignored, so the path set before it remains.
TEST_F(ProfileDataTest, EmptyPathsAreIgnored) {
  CBasicProfiledata data;
  data.SetProfilePath("a.Json");
  data.SetProfilePath("");
  EXPECT_EQ(data.GetProfilePath(), fs::path("a.Json"));
  data.SetDefaultProfilePath("d.Json");
  data.SetDefaultProfilePath("");
  EXPECT_EQ(data.GetDefaultProfilePath(), fs::path("d.Json"));
}

class CustomEffectTest : public ProfileDataTest {
 protected:
  void SetUp() override {
    ProfileDataTest::SetUp();
    // The library holds pages of effect entries. Page 1 names fx_a, fx_b, then "../outside" and
    // "/etc/passwd" as Guids.
    library_ = user_ / "imbra_light.config";
    WriteText(library_, R"({"LightInfo": [
        [{"LightName": "m", "Guid": "mouse_fx"}],
        [{"LightName": "a", "Guid": "fx_a"}, {"LightName": "b", "Guid": "fx_b"},
         {"LightName": "up", "Guid": "../outside"}, {"LightName": "abs", "Guid": "/etc/passwd"}]]})");
    WriteText(user_ / "fx_b.light", R"({"LEDEffectList": [
        {"LEDREGMode": 3, "LEDBrightness": 4, "LEDSpeed": 2, "LEDDirection": 1,
         "LEDMultiColor": 0, "red": 10, "green": 20, "blue": 30, "Time": 70000, "Cyle": 3},
        {"LEDREGMode": 1}]})");
    // This file sits one folder above user_, exactly where "../outside" would lead if that Guid
    // were joined to the user folder.
    WriteText(Root() / "data" / "KALVEN Engine" / "outside.light",
              R"({"LEDEffectList": [{"LEDREGMode": 9}]})");
  }
  std::vector<EffectStep> EffectOfMode(int mode) {
    CBasicProfiledata data;
    Open(data, WriteProfile("p", "{\"LightInfo\": {\"SelectItem\": " + std::to_string(mode) + "}}"));
    // With the first custom mode at 10, mode 10 selects entry 0 (fx_a), 11 selects fx_b, and 12
    // and 13 select the two outside Guids. Mode 9 counts as built-in.
    data.SetFirstCustomMode(10);
    data.SetLightLibraryIndex(1);
    data.SetLightLibraryPath(library_);
    data.LoadLightLibrary(library_);
    // Every test here calls GetLightInfo before GetCustomEffect.
    data.GetLightInfo();
    return data.GetCustomEffect();
  }
  fs::path library_;
};

TEST_F(CustomEffectTest, ModeSelectsTheUserEffectOfThePage) {
  const auto steps = EffectOfMode(11);
  ASSERT_EQ(steps.size(), 2u);
  // Each step copies its stored fields. For example, Time 70000 stays whole and "Cyle" 3 becomes
  // the last value.
  EXPECT_EQ(steps[0], (EffectStep{3, 4, 2, 1, 0, 10, 20, 30, 70000, 3}));
  EXPECT_EQ(steps[1].mode, 1);
  EXPECT_TRUE(EffectOfMode(10).empty()) << "fx_a.light does not exist";
  EXPECT_TRUE(EffectOfMode(9).empty()) << "a built-in mode";
  EXPECT_TRUE(EffectOfMode(30).empty()) << "no such user effect";
}

TEST_F(CustomEffectTest, GuidOutsideTheUserFolderIsRefused) {
  // Both Guids that point outside the user folder give no effect, even though outside.light exists
  // and parses.
  EXPECT_TRUE(EffectOfMode(12).empty());
  EXPECT_TRUE(EffectOfMode(13).empty());
}

TEST_F(CustomEffectTest, NoLibraryNoEffect) {
  CBasicProfiledata data;
  // No library has been loaded, so even a profile with a mode set yields an empty effect.
  Open(data, WriteProfile("p", R"({"LightInfo": {"SelectItem": 1}})"));
  data.GetLightInfo();
  EXPECT_TRUE(data.GetCustomEffect().empty());
}

}  // namespace
}  // namespace kalven
