#pragma once
// The libraries a device page shares between its profiles: macro names, the built-in
// lighting modes and areas from the factory data, and the user's own lighting effects.
#include <filesystem>
#include <string>
#include <vector>

#include "lighting/light_record.h"

namespace kalven {

// Page names and their page index d (the row of the page table), which selects a page's
// element in "default_light.json" and in the lighting library.
inline constexpr const char* kPageNames[] = {"mouse", "keyboard", "MousePad", "HD"};
inline constexpr int kMousePageIndex = 0;
inline constexpr int kKeyboardPageIndex = 1;
inline constexpr int kMousePadPageIndex = 2;
inline constexpr int kHeadsetPageIndex = 3;

// File names of the shared libraries in a page's user data folder.
inline constexpr const char* kMacroLibraryFile = "macro.config";
inline constexpr const char* kHeadsetMacroLibraryFile = "imbra_macro.config";
inline constexpr const char* kLightLibraryName = "imbra_light";
inline constexpr const char* kDefaultLightFile = "default_light.json";

struct PageLibraries {
  std::vector<std::string> macroNames;
  std::vector<LightMode> modes;
  std::vector<std::string> areaNames;
  std::vector<std::string> userEffects;
};

// "MacroInfo"[i] "MacroName" in order; empty when the library is missing.
std::vector<std::string> ReadMacroNames(const std::filesystem::path& library);

// Rebuilds `modes` from "DefaultLightName"[page] and `areas` from "AreaLightName"[page] of
// "default_light.json", each only when that entry is present. Returns whether the modes were
// rebuilt.
bool ReadLightModes(const std::filesystem::path& defaultLight, int page,
                    std::vector<LightMode>& modes, std::vector<std::string>& areas);

// "LightInfo"[page] names of the lighting library, or empty.
std::vector<std::string> ReadUserEffectNames(const std::filesystem::path& lightLibrary, int page);

// Loads all of a page's libraries: the macro library `macroLibraryFile` and the lighting
// library (kLightLibraryName + ".config") from `userFolder`, the modes and areas from the
// factory data folder. Lists whose file is missing stay as `libs` held them for modes and
// areas (rebuilt only when present) and become empty for macros and user effects.
void LoadLibraries(const std::filesystem::path& userFolder, const std::filesystem::path& defaultFolder,
                   int page, const char* macroLibraryFile, PageLibraries& libs);

}  // namespace kalven
