/*
 * Resolves the program's folders from environment variables, falling back to the executable's
 * install layout, the XDG defaults under the home folder (or /tmp without HOME), or a path fixed
 * at build time; PathLiesIn compares a path with a folder after resolving links in their folders.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <system_error>

#ifndef KALVEN_SOURCE_APP_DIR
#define KALVEN_SOURCE_APP_DIR "."
#endif

namespace kalven {
namespace fs = std::filesystem;

namespace {

fs::path EnvPath(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? fs::path(v) : fs::path();
}

fs::path HomeFolder() {
  fs::path home = EnvPath("HOME");
  return home.empty() ? fs::path("/tmp") : home;
}

}  // namespace

fs::path AppFolder() {
  if (fs::path p = EnvPath("KALVEN_APP_DIR"); !p.empty()) return p;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path installed = exe.parent_path().parent_path() / "share" / "kalven-engine";
    // An executable at /usr/bin/kalven gives /usr/share/kalven-engine, accepted only when a
    // DefaultData folder exists there.
    if (fs::is_directory(installed / "DefaultData", ec)) return installed;
  }
  return fs::path(KALVEN_SOURCE_APP_DIR);
}

fs::path UserDataRoot() {
  fs::path base = EnvPath("XDG_DATA_HOME");
  if (base.empty()) base = HomeFolder() / ".local" / "share";
  return base / "KALVEN Engine";
}

fs::path UserConfigFolder() {
  fs::path base = EnvPath("XDG_CONFIG_HOME");
  if (base.empty()) base = HomeFolder() / ".config";
  return base / "KALVEN Engine";
}

bool PathLiesIn(const fs::path& path, const fs::path& folder) {
  std::error_code ec;
  fs::path a = fs::absolute(path, ec);
  if (ec) return true;
  // The file's own name is not resolved: a link there is the writer's to refuse, and its
  // folder is where a new file would appear.
  if (a.has_filename() && a.has_parent_path()) a = fs::weakly_canonical(a.parent_path(), ec) / a.filename();
  else a = fs::weakly_canonical(a, ec);
  if (ec) return true;
  const fs::path b = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec || b.empty()) return false;
  auto ai = a.begin();
  // Element-by-element prefix test: /a/b/c lies in /a/b, but /a/bc does not, since "bc" differs
  // from "b"; empty folder elements are not compared.
  for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
    if (bi->empty()) continue;
    if (ai == a.end() || *ai != *bi) return false;
  }
  return true;
}

fs::path HidRoot() {
  fs::path root = EnvPath("KALVEN_HID_ROOT");
  return root.empty() ? fs::path("/") : root;
}

}  // namespace kalven
