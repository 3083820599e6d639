/*
 * Finds and loads the audio configuration library with dlopen and resolves the five exports the
 * program calls into function pointers. If any of them is missing, the whole load fails and is
 * undone. The exports the program never calls are only traced when absent.
 * DefaultOsConfLibraryFile prefers the copy in the application folder. When the application folder
 * is the source tree, it falls back to the library the build produced.
 */
#include "headset/osconf_library.h"

#include <dlfcn.h>

#include <system_error>

#include "platform/folders.h"
#include "platform/trace.h"

#ifndef KALVEN_SOURCE_APP_DIR
// Left empty, these disable the build-tree fallback, because that fallback needs a non-empty built
// path.
#define KALVEN_SOURCE_APP_DIR ""
#endif
#ifndef KALVEN_BUILT_OSCONF_LIBRARY
#define KALVEN_BUILT_OSCONF_LIBRARY ""
#endif

namespace kalven {
namespace fs = std::filesystem;

namespace {

constexpr const char* kLibraryFile = "SDK/linux/libosConfLib.so";

// Resolved with the others although the program never calls them, as the library's users do.
constexpr const char* kUncalledExports[] = {"RegisterCallbackFunction", "ConfLibUnInit", "ShowAsioPanel",
                                            "PlayTestSound", "StopTestSound", "CloseTestSound"};

}  // namespace

fs::path DefaultOsConfLibraryFile() {
  const fs::path app = AppFolder();
  const fs::path file = app / kLibraryFile;
  std::error_code ec;
  // The error_code overloads keep a missing or unreadable path from throwing; they simply report
  // false.
  if (fs::exists(file, ec)) return file;
  // A build tree's application folder is the source tree, which holds no built library.
  const fs::path built(KALVEN_BUILT_OSCONF_LIBRARY);
  // The fallback needs all three: a built path, an application folder that is the source folder,
  // and an existing built file. Otherwise the application-folder path is returned even though it
  // does not exist, so Load reports it.
  if (!built.empty() && fs::equivalent(app, fs::path(KALVEN_SOURCE_APP_DIR), ec) && fs::exists(built, ec))
    return built;
  return file;
}

COsConfLibrary::~COsConfLibrary() { Unload(); }

void COsConfLibrary::Unload() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
  init_ = nullptr;
  createDeviceList_ = nullptr;
  getDeviceCount_ = nullptr;
  getDeviceById_ = nullptr;
  propertyControl_ = nullptr;
}

bool COsConfLibrary::Load(const fs::path& file) {
  // Releases any library loaded earlier, so calling Load again never keeps two handles.
  Unload();
  error_.clear();
  // RTLD_NOW resolves all of the library's own dependencies here, so a missing one fails the load
  // rather than a later call.
  handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = dlerror();
    error_ = "the audio library " + file.string() + " did not load: " + (why ? why : "unknown reason");
    Trace(error_);
    return false;
  }
  auto resolve = [this, &file](const char* name) -> void* {
    void* symbol = dlsym(handle_, name);
    // Only the first missing export is recorded. The remaining lookups still run, but their
    // failures add nothing.
    if (!symbol && error_.empty()) error_ = "the audio library " + file.string() + " lacks the export " + name;
    return symbol;
  };
  init_ = reinterpret_cast<ConfLibInitFn>(resolve("ConfLibInit"));
  getDeviceById_ = reinterpret_cast<GetDeviceByIdFn>(resolve("GetDeviceById"));
  propertyControl_ = reinterpret_cast<PropertyControlFn>(resolve("PropertyControl"));
  getDeviceCount_ = reinterpret_cast<GetDeviceCountFn>(resolve("GetDeviceCount"));
  createDeviceList_ = reinterpret_cast<CreateDeviceListFn>(resolve("CreateDeviceList"));
  if (!error_.empty()) {
    Trace(error_);
    // Unload nulls every pointer, so after a failed load Loaded() is false and no half-resolved
    // export remains.
    Unload();
    return false;
  }
  for (const char* name : kUncalledExports)
    if (!dlsym(handle_, name)) TraceF("the audio library lacks %s (never called)", name);
  return true;
}

}  // namespace kalven
