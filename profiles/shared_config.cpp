/*
 * Reads the libraries a device page shares across its profiles from JSON files: macro names, the
 * built-in lighting modes and area names, and the user's own lighting effect names. The lighting
 * readers pick the element at index page of a top-level array, so one file serves every page.
 * LoadLibraries fills a PageLibraries by calling the readers in turn, taking the macro and effect
 * libraries from the user folder and the modes and areas from the factory folder.
 */
#include "profiles/shared_config.h"

#include "profiles/json_file.h"

namespace kalven {
namespace fs = std::filesystem;

std::vector<std::string> ReadMacroNames(const fs::path& library) {
  std::vector<std::string> names;
  const Json::Value document = ReadJsonDocument(library);
  const Json::Value& list = JsonMember(document, "MacroInfo");
  if (list.isArray()) {
    // One name is appended per entry, so name i matches "MacroInfo" element i.
    for (const Json::Value& e : list) names.push_back(JsonText(JsonMember(e, "MacroName")));
  }
  return names;
}

bool ReadLightModes(const fs::path& defaultLight, int page, std::vector<LightMode>& modes,
                    std::vector<std::string>& areas) {
  const Json::Value document = ReadJsonDocument(defaultLight);
  const Json::Value& list = JsonElement(JsonMember(document, "DefaultLightName"), page);
  bool rebuilt = false;
  // Only a present page element clears modes; a present element that is not an array leaves modes
  // empty and still returns true.
  if (!list.isNull()) {
    modes.clear();
    if (list.isArray()) {
      for (const Json::Value& e : list) {
        modes.push_back({JsonText(JsonMember(e, "LightName")), JsonFlag(JsonMember(e, "visible")),
                         static_cast<int>(JsonInt(JsonMember(e, "value")))});
      }
    }
    rebuilt = true;
  }
  const Json::Value& areaList = JsonElement(JsonMember(document, "AreaLightName"), page);
  // Areas follow the same rule as the modes but do not affect the result.
  if (!areaList.isNull()) {
    areas.clear();
    if (areaList.isArray()) {
      for (const Json::Value& e : areaList) areas.push_back(JsonText(JsonMember(e, "LightName")));
    }
  }
  return rebuilt;
}

std::vector<std::string> ReadUserEffectNames(const fs::path& lightLibrary, int page) {
  std::vector<std::string> names;
  const Json::Value document = ReadJsonDocument(lightLibrary);
  const Json::Value& list = JsonElement(JsonMember(document, "LightInfo"), page);
  if (list.isArray()) {
    for (const Json::Value& e : list) names.push_back(JsonText(JsonMember(e, "LightName")));
  }
  return names;
}

void LoadLibraries(const fs::path& userFolder, const fs::path& defaultFolder, int page,
                   const char* macroLibraryFile, PageLibraries& libs) {
  libs.macroNames = ReadMacroNames(userFolder / macroLibraryFile);
  // The rebuilt flag is not used here; modes and areas keep their previous content when the
  // factory file has no element for the page.
  ReadLightModes(defaultFolder / kDefaultLightFile, page, libs.modes, libs.areaNames);
  libs.userEffects =
      ReadUserEffectNames(userFolder / (std::string(kLightLibraryName) + ".config"), page);
}

}  // namespace kalven
