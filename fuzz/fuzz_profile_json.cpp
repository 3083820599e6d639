// Any bytes as a stored document: reading it and every getter of the profile data objects,
// the shared libraries and the macro encoding must neither crash nor allocate without bound.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/shared_config.h"

namespace fs = std::filesystem;
using namespace kalven;

namespace {

// Makes one temporary folder for the whole run, aborting if it cannot, and points XDG_DATA_HOME
// and KALVEN_APP_DIR at it.
const fs::path& Folder() {
  static const fs::path folder = [] {
    std::string tmpl = (fs::temp_directory_path() / "kalven-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    ::setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
    ::setenv("KALVEN_APP_DIR", tmpl.c_str(), 1);
    return fs::path(tmpl);
  }();
  return folder;
}

template <class T>
void Open(T& data, const fs::path& path) {
  data.SetDefaultProfilePath(path);
  data.SetProfilePath(path);
  data.SetSectionIndex(0);
  data.OpenProfile();
  data.GetLightInfo();
  data.GetAudioLightInfo();
  data.GetLightList();
  data.GetKeyList();
  data.OpenAlternate(path);
  data.GetAlternateKeyList();
  data.SetLightLibraryPath(path);
  data.LoadLightLibrary(path);
  data.GetCustomEffect();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Every input overwrites the same file in that folder.
  const fs::path path = Folder() / "doc.Json";
  {
    // The stream lives in its own block so the bytes are flushed and the file closed before any
    // reader opens it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const Json::Value document = ReadJsonDocument(path);
  // The macro encoder gets the document's "Events" member.
  EncodeMacroEvents(JsonMember(document, "Events"));

  // Each profile class reads the same document in turn, adding the getters only it has.
  CBasicProfiledata basic;
  Open(basic, path);

  CKeyboardProfiledata keyboard;
  Open(keyboard, path);
  keyboard.GetKeySettings();
  keyboard.GetCustomColours(keyboard.GetCustomLayout(), kKeyPositionCount);

  CMouseProfiledata mouse;
  Open(mouse, path);
  mouse.GetDPIStages();
  mouse.GetPointerSettings();
  mouse.GetCorrectInfo();

  CDo6533Profiledata headset;
  Open(headset, path);
  const AudioSettings audio = headset.GetAudioSettings();
  headset.GetEQValues(audio.eqType);
  headset.GetCustomEQNames();
  headset.GetCustomEQValues(audio.customEqSelectIndex);

  std::vector<LightMode> modes;
  std::vector<std::string> areas;
  // Light modes and user effect names are read for pages 0 to 3, into the same two lists each
  // time.
  for (int page = 0; page < 4; ++page) {
    ReadLightModes(path, page, modes, areas);
    ReadUserEffectNames(path, page);
  }
  ReadMacroNames(path);
  ReadMacroLibrary(path);
  return 0;
}
