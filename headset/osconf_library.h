#pragma once
// The audio configuration library loaded at run time: its file, its exports resolved by name,
// and the calls the program makes through them. Nothing of the library is called unless
// every export the program calls was found.
#include <filesystem>
#include <string>

#include "headset/osconf/osconf_api.h"

namespace kalven {

// "SDK/linux/libosConfLib.so" in the application folder; in a build tree without one there,
// the library this build made.
std::filesystem::path DefaultOsConfLibraryFile();

class COsConfLibrary {
 public:
  COsConfLibrary() = default;
  ~COsConfLibrary();
  COsConfLibrary(const COsConfLibrary&) = delete;
  COsConfLibrary& operator=(const COsConfLibrary&) = delete;

  // False, with the reason in Error(), when the file does not load or an export the program
  // calls is missing; the library is then unloaded again.
  bool Load(const std::filesystem::path& file);
  bool Loaded() const { return handle_ != nullptr; }
  const std::string& Error() const { return error_; }

  int Init() const { return init_(); }
  int CreateDeviceList() const { return createDeviceList_(); }
  int GetDeviceCount(int deviceClass, int* count) const { return getDeviceCount_(deviceClass, count); }
  int GetDeviceById(int deviceClass, int index, OsConfDevice* device) const {
    return getDeviceById_(deviceClass, index, device);
  }
  int PropertyControl(const OsConfDevice& device, const char16_t* name, void* value, void* parameter,
                      int direction) const {
    return propertyControl_(device, name, value, parameter, direction);
  }

 private:
  void Unload();

  void* handle_ = nullptr;
  std::string error_;
  ConfLibInitFn init_ = nullptr;
  CreateDeviceListFn createDeviceList_ = nullptr;
  GetDeviceCountFn getDeviceCount_ = nullptr;
  GetDeviceByIdFn getDeviceById_ = nullptr;
  PropertyControlFn propertyControl_ = nullptr;
};

}  // namespace kalven
