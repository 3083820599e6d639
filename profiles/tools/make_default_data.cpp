// Writes the factory data files of the DefaultData folder: the factory profile of each
// device page, the built-in lighting modes, the audio styles, the palette colours and the
// recoil patterns. Run by hand when the factory data changes; the files are kept in the tree.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "keys/key_catalogue.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"

namespace fs = std::filesystem;
using namespace kalven;

namespace {

// Every factory profile starts from the lighting the devices leave the factory with: the mode
// whose code is 1, brightness 4, speed 2, direction 1, colourful, white.
Json::Value LightInfoObject(int mode, int light, int speed, int fx, int multi, int r, int g,
                            int b) {
  // Besides the eight given values, three members are always written as 0.
  Json::Value v(Json::objectValue);
  v["SelectItem"] = mode;
  v["Light"] = light;
  v["Speed"] = speed;
  v["Fx"] = fx;
  v["MultiColor"] = multi;
  v["Red"] = r;
  v["Green"] = g;
  v["Blue"] = b;
  v["ZZCCLedMode"] = 0;
  v["CustomGroup"] = 0;
  v["OldLedmode"] = 0;
  return v;
}

// Brightness, speed, direction and the multicolour flag are the same for every entry; only the
// mode and colour vary.
Json::Value LightListEntry(int mode, int r, int g, int b) {
  Json::Value v(Json::objectValue);
  v["LEDREGMode"] = mode;
  v["LEDBrightness"] = 4;
  v["LEDSpeed"] = 2;
  v["LEDDirection"] = 1;
  v["LEDMultiColor"] = 1;
  v["red"] = r;
  v["green"] = g;
  v["blue"] = b;
  return v;
}

// Both the current and the default assignment start as the same code, so a reset to default
// restores this value.
Json::Value KeyEntry(KeyCode code) {
  Json::Value v(Json::objectValue);
  v["Assignment"] = Json::Int64{KeyCodeToInt(code)};
  v["DefaultAssignment"] = Json::Int64{KeyCodeToInt(code)};
  return v;
}

// "Device" starts null and becomes an array of one element through append; name and identifier are
// both "default".
Json::Value ProfileDocument(const Json::Value& section) {
  Json::Value doc(Json::objectValue);
  doc["profilename"] = "default";
  doc["profileUUID"] = "default";
  doc["Device"].append(section);
  return doc;
}

// Colour wheel of six hues for the custom layouts after the first.
const int kHues[9][3] = {{255, 0, 0},   {255, 128, 0}, {255, 255, 0}, {0, 255, 0},  {0, 255, 255},
                         {0, 0, 255},   {128, 0, 255}, {255, 0, 255}, {255, 64, 64}};

Json::Value KeyboardSection() {
  Json::Value s(Json::objectValue);
  s["LightInfo"] = LightInfoObject(1, 4, 2, 1, 1, 255, 255, 255);
  Json::Value audio(Json::objectValue);
  audio["AudioMode"] = 0;
  audio["BkColorR"] = 0;
  audio["BkColorG"] = 0;
  audio["BkColorB"] = 0;
  audio["FgColorR"] = 255;
  audio["FgColorG"] = 0;
  audio["FgColorB"] = 0;
  audio["7ColorFlags"] = 1;
  audio["ColorTypeFlags"] = 1;
  s["AudioLightInfo"] = audio;
  s["LightList"].append(LightListEntry(1, 255, 0, 0));
  Json::Value& keys = s["KeyList"] = Json::Value(Json::arrayValue);
  // A position without a default code gets a value-initialised KeyCode, so every position has an
  // entry and the list length is kKeyPositionCount.
  for (int position = 0; position < kKeyPositionCount; ++position) {
    keys.append(KeyEntry(DefaultCodeOfPosition(position).value_or(KeyCode{})));
  }
  Json::Value& system = s["SystemStages"];
  system["Repeat"] = 3;
  system["RepeatDelay"] = 1;
  system["Key6Flag"] = 0;
  system["PollingRate"] = 3;  // 1000 Hz
  system["WFlag"] = 0;
  system["WinFlag"] = 0;
  // Ten custom layouts: the first lights every key white, the others one hue each.
  Json::Value& custom = s["CustomLightMode"];
  custom["CustomLightModeGroupIndex"] = 0;
  Json::Value& layouts = custom["LightColorInfo"] = Json::Value(Json::arrayValue);
  // Layout L for L from 1 to 9 takes kHues[L-1]: layout 3 gets {255, 255, 0}.
  for (int layout = 0; layout < 10; ++layout) {
    Json::Value colours(Json::arrayValue);
    for (int position = 0; position < kKeyPositionCount; ++position) {
      const bool key = DefaultCodeOfPosition(position).has_value();
      Json::Value c(Json::objectValue);
      c["Red"] = key ? (layout == 0 ? 255 : kHues[layout - 1][0]) : 0;
      c["Green"] = key ? (layout == 0 ? 255 : kHues[layout - 1][1]) : 0;
      c["Blue"] = key ? (layout == 0 ? 255 : kHues[layout - 1][2]) : 0;
      // Positions without a key get zero colour and zero alpha in every layout.
      c["Alpha"] = key ? 255 : 0;
      colours.append(c);
    }
    layouts.append(colours);
  }
  return s;
}

Json::Value MouseSection() {
  Json::Value s(Json::objectValue);
  s["LightInfo"] = LightInfoObject(0, 4, 2, 1, 1, 255, 255, 255);
  s["LightList"].append(LightListEntry(0, 255, 0, 0));
  s["LightList"].append(LightListEntry(0, 0, 0, 255));
  s["LightList"].append(LightListEntry(3, 255, 255, 255));
  // The eleven buttons' factory codes, in button order.
  const KeyCode buttons[11] = {{0x10, 0x01, 0x00}, {0x10, 0x02, 0x00}, {0x10, 0x04, 0x00},
                               {0x10, 0x10, 0x00}, {0x10, 0x08, 0x00}, {0x13, 0x01, 0x00},
                               {0x13, 0x02, 0x00}, {0x13, 0x03, 0x00}, {0xA0, 0x1B, 0x00},
                               {0x16, 0x90, 0x01}, {0x14, 0x78, 0x02}};
  Json::Value& keys = s["KeyList"] = Json::Value(Json::arrayValue);
  for (const KeyCode& code : buttons) keys.append(KeyEntry(code));
  // Slider positions of 400, 800, 1600, 3200 and 6400 DPI with a step of 50 from 100.
  const int positions[5] = {6, 14, 30, 62, 126};
  const int colours[5][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {255, 0, 255}};
  Json::Value& dpi = s["DPIStages"];
  dpi["StageActive"] = 1;
  Json::Value& stages = dpi["StageDPIs"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < 5; ++i) {
    Json::Value st(Json::objectValue);
    st["StageActive"] = 1;
    st["StageXY"] = 0;
    st["StageDPIX"] = positions[i];
    st["StageDPIY"] = positions[i];
    st["StageColorR"] = colours[i][0];
    st["StageColorG"] = colours[i][1];
    st["StageColorB"] = colours[i][2];
    stages.append(st);
  }
  Json::Value& system = s["SystemStages"];
  system["DoubleClickTime"] = 5;
  system["MouseSpeed"] = 10;
  system["PointerPrecision"] = 1;
  system["ScorllPage"] = 0;
  system["WheelScorlllinse"] = 3;
  s["ReportStages"]["StageActive"] = 3;  // 1000 Hz
  const struct {
    const char* name;
    int thresh, minSq;
  } corrections[3] = {{"correct_low_text", 2, 4}, {"correct_medium_text", 4, 9},
                      {"correct_high_text", 8, 16}};
  // Three correction levels are written, their thresholds and minimum squares doubling or rising
  // with each level, all unselected.
  for (const auto& c : corrections) {
    Json::Value e(Json::objectValue);
    e["CorrectPixThresh"] = c.thresh;
    e["CorrectMinSq"] = c.minSq;
    e["CorrectSelect"] = 0;
    e["CorrectName"] = c.name;
    s["CorrectInfo"].append(e);
  }
  return s;
}

Json::Value MousePadSection() {
  Json::Value s(Json::objectValue);
  s["LightInfo"] = LightInfoObject(0, 4, 2, 1, 1, 255, 255, 255);
  s["LightList"].append(LightListEntry(1, 255, 0, 0));
  s["LightList"].append(LightListEntry(3, 255, 255, 255));
  return s;
}

// The headset's twelve equaliser presets, gains of bands 0-9.
const int kEqPresets[12][10] = {
    {7, 11, 2, -3, -1, 4, 9, 12, 9, 5},     {7, 11, 6, -3, -11, -1, 6, 13, 6, 13},
    {10, 4, 0, -3, -4, -3, -2, -1, 0, 0},   {2, 1, -2, -3, -5, -7, 0, 4, 9, 8},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},         {7, 14, -13, -6, -1, 8, 13, 7, 2, 6},
    {14, 10, 4, 0, -4, -3, -1, 1, 2, 3},    {2, 1, -2, -3, -5, -1, 7, 11, 15, 13},
    {8, 2, -4, -8, 1, 3, 8, 11, 14, 16},    {-3, 4, 10, 0, -11, 3, 9, 13, 6, 0},
    {18, 14, 8, 2, -3, -6, -1, 2, 5, 6},    {2, 1, -2, -4, -8, 4, 12, 16, 18, 15}};

Json::Value Bands(const int* gains) {
  Json::Value preset(Json::arrayValue);
  for (int band = 0; band < 10; ++band) {
    Json::Value b(Json::objectValue);
    b["value"] = gains[band];
    preset.append(b);
  }
  return preset;
}

Json::Value HeadsetSection() {
  Json::Value s(Json::objectValue);
  s["LightInfo"] = LightInfoObject(0, 4, 2, 1, 1, 255, 255, 255);
  s["LightList"].append(LightListEntry(1, 255, 0, 0));
  // Two identical light list entries are written.
  s["LightList"].append(LightListEntry(1, 255, 0, 0));
  Json::Value& audio = s["SystemSetStages"];
  audio["MagicEnable"] = 0;
  audio["MagicType"] = 1;
  audio["EqType"] = 5;
  audio["CustomEqSeletIndex"] = 0;
  audio["MicInSelect"] = 1;
  audio["MicInValue"] = 80;
  audio["MicMoniterSelect"] = 0;
  audio["MicMoniterValue"] = 50;
  // Element e is preset e; type 0 reads preset 1, so element 0 is only a flat placeholder.
  Json::Value& presets = s["EQHzValueInfo"] = Json::Value(Json::arrayValue);
  // The flat gains of kEqPresets[4] are written as element 0, so element e for e from 1 to 12
  // holds kEqPresets[e-1], 13 elements in all.
  presets.append(Bands(kEqPresets[4]));
  for (const auto& gains : kEqPresets) presets.append(Bands(gains));
  // The custom equaliser lists start empty; ResetProfile carries the user's entries over these.
  s["CustomEQNameInfo"] = Json::Value(Json::arrayValue);
  s["CustomEQHzValueInfo"] = Json::Value(Json::arrayValue);
  return s;
}

struct ModeRow {
  const char* name;
  bool visible;
  int value;
};

Json::Value ModeList(const std::vector<ModeRow>& rows) {
  Json::Value list(Json::arrayValue);
  for (const ModeRow& row : rows) {
    Json::Value e(Json::objectValue);
    e["LightName"] = row.name;
    e["visible"] = row.visible;
    e["value"] = row.value;
    list.append(e);
  }
  return list;
}

Json::Value NameList(const std::vector<const char*>& names) {
  Json::Value list(Json::arrayValue);
  for (const char* name : names) {
    Json::Value e(Json::objectValue);
    e["LightName"] = name;
    list.append(e);
  }
  return list;
}

Json::Value DefaultLight() {
  // Mouse: mode index 0-9 in the order its lighting thread dispatches them.
  const std::vector<ModeRow> mouse = {
      {"light_mode_wave", true, 1},           {"light_mode_colour_cycle", true, 2},
      {"light_mode_breathing", true, 3},      {"light_mode_steady", true, 4},
      {"light_mode_flash", true, 5},          {"light_mode_ripple", true, 6},
      {"light_mode_reactive", true, 7},       {"light_mode_breathing_four", true, 8},
      {"light_mode_flash_four", true, 9},     {"light_mode_off", true, 0}};
  // Keyboard: the position is the mode number of the effect engine; the device knows the
  // codes of positions 0-30, later positions are computed by the program. Positions that
  // no effect uses are kept hidden so that the numbering holds.
  std::vector<ModeRow> keyboard;
  const char* names[45] = {
      "light_mode_host",           "light_mode_column_wave",    "light_mode_column_rainbow",
      "light_mode_grid_wave",      "light_mode_ring_wave",      "light_mode_steady",
      "light_mode_breathing",      "light_mode_column_fade",    "light_mode_ripple",
      "light_mode_dark_ripple",    "light_mode_press_light",    "light_mode_press_dark",
      "light_mode_line_ripple",    "light_mode_press_spread",   "light_mode_row_wave",
      nullptr,                     "light_mode_sparkle",        "light_mode_swell",
      "light_mode_twinkle",        "light_mode_fast_twinkle",   "light_mode_auto_ripple",
      "light_mode_stacking",       "light_mode_custom",         "light_mode_flash",
      "light_mode_sweep",          "light_mode_snake",          "light_mode_breathing_four",
      "light_mode_flash_four",     "light_mode_off",            nullptr,
      "light_mode_software",       nullptr,                     nullptr,
      nullptr,                     nullptr,                     nullptr,
      nullptr,                     "light_mode_audio",          nullptr,
      nullptr,                     "light_mode_colour_cycle",   "light_mode_key_rainbow",
      "light_mode_burst",          "light_mode_bouncing_ripple", "light_mode_preset_hue"};
  for (int i = 0; i < 45; ++i) {
    // Position 0 is hidden even though it has a name; an empty slot becomes a hidden
    // "light_mode_reserved" row, so index 15 gives {"light_mode_reserved", false, 15}.
    const bool used = names[i] != nullptr && i != 0;
    keyboard.push_back({names[i] ? names[i] : "light_mode_reserved", used, i});
  }
  // Mouse pad and headset: mode index 0-8; index 5 plays no built-in effect on them.
  const std::vector<ModeRow> pad = {
      {"light_mode_wave", true, 1},        {"light_mode_colour_cycle", true, 2},
      {"light_mode_breathing", true, 3},   {"light_mode_steady", true, 4},
      {"light_mode_flash", true, 5},       {"light_mode_reserved", false, 8},
      {"light_mode_reactive", true, 7},    {"light_mode_ripple", true, 6},
      {"light_mode_off", true, 0}};
  Json::Value doc(Json::objectValue);
  // The append order gives page indices 0 to 3 (mouse, keyboard, mouse pad, headset), and the pad
  // list is used for both the mouse pad and the headset.
  doc["DefaultLightName"].append(ModeList(mouse));
  doc["DefaultLightName"].append(ModeList(keyboard));
  doc["DefaultLightName"].append(ModeList(pad));
  doc["DefaultLightName"].append(ModeList(pad));
  // Area names follow the same page order as the mode lists.
  doc["AreaLightName"].append(NameList({"light_area_left", "light_area_right", "light_area_logo"}));
  doc["AreaLightName"].append(NameList({"light_area_all"}));
  doc["AreaLightName"].append(NameList({"light_area_edge", "light_area_logo"}));
  doc["AreaLightName"].append(NameList({"light_area_left_ear", "light_area_right_ear"}));
  return doc;
}

Json::Value AudioFile() {
  Json::Value info(Json::objectValue);
  info["nAudioStyle"] = 0;
  const char* names[4] = {"第一组", "第二组", "第三组", "第四组"};
  const int levels[4][3] = {{9, 0, 0}, {0, 9, 0}, {0, 0, 9}, {9, 9, 9}};
  // Style names use keys 1 to 4 while colour levels use 0 to 3: i = 0 writes "nStyleName1" and
  // "nStyleR0" = 9.
  for (int i = 0; i < 4; ++i) {
    info["nStyleName" + std::to_string(i + 1)] = names[i];
    info["nStyleR" + std::to_string(i)] = levels[i][0];
    info["nStyleG" + std::to_string(i)] = levels[i][1];
    info["nStyleB" + std::to_string(i)] = levels[i][2];
  }
  Json::Value doc(Json::objectValue);
  doc["Device"]["AudioLightInfo"] = info;
  return doc;
}

Json::Value ColourFile() {
  const char* presets[20] = {"FFFF0000", "FFFF8000", "FFFFFF00", "FF80FF00", "FF00FF00",
                             "FF00FF80", "FF00FFFF", "FF0080FF", "FF0000FF", "FF8000FF",
                             "FFFF00FF", "FFFF0080", "FFFFFFFF", "FFC0C0C0", "FF808080",
                             "FFFF8080", "FF80FF80", "FF8080FF", "FFFFC080", "FF804000"};
  Json::Value info(Json::objectValue);
  for (const char* colour : presets) {
    Json::Value e(Json::objectValue);
    e["color"] = colour;
    info["palletDialogcoloroption"].append(e);
  }
  // Index 4 selects the fifth preset string in the list above.
  info["palletDialogcoloroption_selectitem"] = 4;
  // Ten collected-colour slots all start with the same value and "UserData" "0".
  for (int i = 0; i < 10; ++i) {
    Json::Value e(Json::objectValue);
    e["color"] = "FFFFFFFF";
    e["UserData"] = "0";
    info["palletDialogcollectcoloroption"].append(e);
  }
  info["palletDialogcollectcoloroption_selectitem"] = 0;
  Json::Value doc(Json::objectValue);
  doc["coloroptioninfo"] = info;
  return doc;
}

Json::Value Event(const char* action, int button, int delay, int type) {
  Json::Value e(Json::objectValue);
  e["Action"] = action;
  e["Button"] = button;
  // The delay is stored as text while the other values stay numbers.
  e["Delay"] = std::to_string(delay);
  e["Type"] = type;
  return e;
}

// One gun: for each of the 30 shots a horizontal move (negative = left), a downward pull and
// the delay before the next shot.
Json::Value RecoilPattern(int gun) {
  Json::Value events(Json::arrayValue);
  for (int shot = 0; shot < 30; ++shot) {
    int x = 0, y = 0, delay = 100;
    switch (gun) {
      case 0:  // rifle: a steep start, then a steady pull with a drift left then right
        // Example for gun 0: shot 3 pulls 4 + 3 / 2 = 5, shot 12 pulls 6 with x = -1.
        y = shot < 10 ? 4 + shot / 2 : 6;
        x = shot < 10 ? 0 : (shot < 20 ? -1 : 1);
        delay = 100;
        break;
      case 1:  // submachine gun: light pull, quick shots, small sway
        y = 3;
        x = (shot % 4 == 1) ? 1 : ((shot % 4 == 3) ? -1 : 0);
        delay = 70;
        break;
      case 2:  // machine gun: heavy pull that settles
        y = shot < 15 ? 5 : 4;
        x = shot < 15 ? 1 : 0;
        delay = 90;
        break;
      default:  // marksman rifle: one strong pull per slow shot
        y = 10;
        delay = 200;
        break;
    }
    // A negative x picks "down" and its magnitude is written as the button value, so x = -1 gives
    // ("down", 1).
    const char* horizontal = x < 0 ? "down" : "up";
    // Each shot appends six events in a fixed order, giving 180 events per gun.
    events.append(Event("down", 1, 10, 1));
    events.append(Event("up", 1, 0, 1));
    events.append(Event(horizontal, x < 0 ? -x : x, 5, 4));
    events.append(Event("up", y, delay, 5));
    events.append(Event(horizontal, 0, 0, 4));
    events.append(Event("up", 0, 0, 5));
  }
  Json::Value doc(Json::objectValue);
  doc["MacroName"] = "gun_" + std::to_string(gun + 1) + "_txt";
  doc["Guid"] = "ShootData_" + std::to_string(gun);
  doc["Events"] = events;
  doc["Version"] = 64;
  return doc;
}

bool Write(const fs::path& folder, const char* name, const Json::Value& doc) {
  // A failed write is reported on stderr with the full path and returns false; no file is retried.
  if (WriteJsonDocument(folder / name, doc) != 0) {
    std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit code 2 means wrong usage, 1 at least one failed write, 0 all files written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <DefaultData folder>\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[1];
  std::error_code ec;
  // An error here is not checked; a folder that cannot be made shows up as failed writes below.
  fs::create_directories(folder, ec);
  bool ok = Write(folder, "keyboard.Json", ProfileDocument(KeyboardSection()));
  // Write is evaluated before "&& ok", so every file is still attempted after an earlier failure.
  ok = Write(folder, "mouse.Json", ProfileDocument(MouseSection())) && ok;
  ok = Write(folder, "MousePad.Json", ProfileDocument(MousePadSection())) && ok;
  ok = Write(folder, "HD.Json", ProfileDocument(HeadsetSection())) && ok;
  ok = Write(folder, "default_light.json", DefaultLight()) && ok;
  ok = Write(folder, "AudioFile.json", AudioFile()) && ok;
  ok = Write(folder, "color_option_info.config", ColourFile()) && ok;
  for (int gun = 0; gun < 4; ++gun) {
    // Guns 0 to 3 give "ShootData_0.Shoot" to "ShootData_3.Shoot", matching each pattern's "Guid".
    const std::string name = "ShootData_" + std::to_string(gun) + ".Shoot";
    ok = Write(folder, name.c_str(), RecoilPattern(gun)) && ok;
  }
  return ok ? 0 : 1;
}
