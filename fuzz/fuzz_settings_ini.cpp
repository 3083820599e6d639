// Any bytes as settings.ini, read through QSettings the way the program reads its keys: the
// stored language choice (ReadLanguageIndex) and the update server, certificate file and home
// page texts. QSettings reads only from a path, so the file is an anonymous memory file,
// refilled once per input; nothing reaches the disk.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QUrl>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/ini_guard.h"
#include "shell/language_parse.h"

using namespace kalven;

namespace {

int MemoryFile() {
  static const int fd = [] {
    const int f = ::memfd_create("kalven-fuzz-ini", MFD_CLOEXEC);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

std::vector<LanguageEntry> Languages() {
  std::vector<LanguageEntry> list;
  for (int id : {1033, kDefaultLanguageId, 2052, -1, 0}) {
    LanguageEntry e;
    e.id = id;
    list.push_back(e);
  }
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<LanguageEntry> languages = Languages();
  static const QString path = QStringLiteral("/proc/self/fd/%1").arg(MemoryFile());
  static long long generation = 0;
  const int fd = MemoryFile();
  if (::ftruncate(fd, 0) != 0) std::abort();
  if (size && ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  // QSettings keeps a parsed file while its size and time stamp stay the same: every input
  // gets a time of its own so it is always read afresh.
  ++generation;
  const timespec times[2] = {{generation, 0}, {generation, 0}};
  if (::futimens(fd, times) != 0) std::abort();

  const int index = ReadLanguageIndex(languages, path, kChineseLanguageId);
  if (index < 0 || index >= static_cast<int>(languages.size())) std::abort();

  // A file the guard refuses is never handed to QSettings by the program either.
  if (!GuardIniFile(path)) return 0;
  QSettings settings(path, QSettings::IniFormat);
  for (const char* key : {"UPDATE_SERVER", "UPDATE_CA_FILE", "HOME_PAGE"}) {
    const QString text = settings.value(QLatin1String(key)).toString().trimmed();
    (void)QUrl(text, QUrl::StrictMode).isValid();
  }
  return 0;
}
