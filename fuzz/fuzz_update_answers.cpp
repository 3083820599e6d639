// Any bytes as the update server's answer for one product row, then as the row the list shows,
// and as the date file. The answer is parsed from memory and the date file is an anonymous
// memory file; the download folder is made once, before the loop, so the loop writes nothing.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "update/update_check.h"

namespace fs = std::filesystem;
using namespace kalven;

namespace {

const fs::path& DownloadFolder() {
  static const fs::path folder = [] {
    std::string tmpl = (fs::temp_directory_path() / "kalven-fuzz-update-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::path(tmpl);
  }();
  return folder;
}

int MemoryFile() {
  static const int fd = [] {
    const int f = ::memfd_create("kalven-fuzz-date", MFD_CLOEXEC);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<UpdateTarget> targets = UpdateTargetTable("1.2.10");
  if (size < 3) return 0;
  UpdateTarget target = targets[data[0] % targets.size()];
  if (data[0] & 0x80) target.currentVersion = static_cast<int>(data[1] | (data[2] << 8));
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);

  if (data[0] & 0x40) {
    const int fd = MemoryFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
      std::abort();
    (void)ReadLastUpdateDate("/proc/self/fd/" + std::to_string(fd));
    return 0;
  }

  const UpdateAnswer answer = ParseUpdateAnswer(text, BuildUpdateQueryKey(target), target.currentVersion,
                                                target.hexVersionFlag);
  if (answer.state != kUpdateNeeded && answer.state != kUpdateUpToDate) std::abort();
  bool unreachable = true;
  const UpdateAnswer shown = ResolveUpdateAnswer(target, answer, 1, DownloadFolder(), &unreachable);
  // Whatever the server calls the product, a download may only land directly in the folder.
  if (!shown.downloadFile.empty() && shown.downloadFile.parent_path() != DownloadFolder()) std::abort();
  if (unreachable != (answer.name == kNoLinkServerName)) std::abort();
  return 0;
}
