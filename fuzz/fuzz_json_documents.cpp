// Any bytes as a stored document: reading it as a profile, a lighting library, a macro
// library or event list and as the device table, through every getter of the profile data
// objects, must neither crash nor allocate without bound. The document lives in an anonymous
// memory file, so the loop writes nothing to disk.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "devices/device_table.h"
#include "macros/macro_event.h"
#include "macros/macro_files.h"
#include "profiles/json_file.h"
#include "profiles/profile_data.h"
#include "profiles/shared_config.h"

namespace fs = std::filesystem;
using namespace kalven;

namespace {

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

// One memory file for the whole run, refilled for each input.
int MemoryFile() {
  static const int fd = [] {
    (void)Folder();
    const int f = ::memfd_create("kalven-fuzz-doc", MFD_CLOEXEC);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte picks the readers: all of them on every input would re-parse the document
  // some twenty times and keep the run far too slow.
  if (size < 1) return 0;
  const int pick = data[0] % 6;
  ++data;
  --size;
  const int fd = MemoryFile();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  const fs::path path = "/proc/self/fd/" + std::to_string(fd);
  switch (pick) {
    case 0: {
      std::vector<DeviceSlot> rows;
      ParseDeviceTable(std::string(reinterpret_cast<const char*>(data), size), rows);
      EncodeMacroEvents(JsonMember(ReadJsonDocument(path), "Events"));
      break;
    }
    case 1: {
      CBasicProfiledata basic;
      Open(basic, path);
      break;
    }
    case 2: {
      CKeyboardProfiledata keyboard;
      Open(keyboard, path);
      keyboard.GetKeySettings();
      keyboard.GetCustomColours(keyboard.GetCustomLayout(), kKeyPositionCount);
      break;
    }
    case 3: {
      CMouseProfiledata mouse;
      Open(mouse, path);
      mouse.GetDPIStages();
      mouse.GetPointerSettings();
      mouse.GetCorrectInfo();
      break;
    }
    case 4: {
      CDo6533Profiledata headset;
      Open(headset, path);
      const AudioSettings audio = headset.GetAudioSettings();
      headset.GetEQValues(audio.eqType);
      headset.GetCustomEQNames();
      headset.GetCustomEQValues(audio.customEqSelectIndex);
      break;
    }
    default: {
      std::vector<LightMode> modes;
      std::vector<std::string> areas;
      for (int page = 0; page < 4; ++page) {
        ReadLightModes(path, page, modes, areas);
        ReadUserEffectNames(path, page);
      }
      ReadMacroNames(path);
      ReadMacroLibrary(path);
      break;
    }
  }
  return 0;
}
