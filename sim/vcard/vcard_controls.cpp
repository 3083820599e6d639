/*
 * Keeps the mixer values as text, one name=v1,v2 line per control, in a file or, when the path is
 * empty, in memory. ParseState starts from the initial values and takes only lines with a known
 * name, the right channel count and in-range values; FormatState writes the same form back. Load
 * reads under a shared lock, while Store takes an exclusive lock, rereads, replaces one control,
 * writes a .new file and renames it over the state.
 */
#include "sim/vcard/vcard_controls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kalven::vcard {
namespace {

// The lock lives beside the state file: the state file itself is replaced by a rename.
class CLockFile {
 public:
  CLockFile(const std::filesystem::path& state, int operation) {
    const std::string lock = state.string() + ".lock";
    // O_NOFOLLOW refuses a lock path that is a symlink; flock is retried only when a signal
    // interrupts it.
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, operation) != 0 && errno == EINTR) {
      }
    }
  }
  // Closing the descriptor releases the lock.
  ~CLockFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  CLockFile(const CLockFile&) = delete;
  CLockFile& operator=(const CLockFile&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Only a whole decimal number passes: "12x", "" and values beyond the range of long all fail.
bool ParseLong(const std::string& text, long* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  *out = v;
  return true;
}

}  // namespace

int FindControl(const std::string& name) {
  for (int i = 0; i < kControlCount; ++i)
    if (name == kControls[i].name) return i;
  return -1;
}

CardValues InitialValues() {
  CardValues values;
  for (const ControlSpec& c : kControls) values.emplace_back(static_cast<size_t>(c.channels), c.initial);
  return values;
}

CardValues ParseState(const std::string& text) {
  CardValues values = InitialValues();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Text before the first '=' must match a name exactly; unknown names are skipped, and a later
    // line for the same control wins.
    const int index = FindControl(line.substr(0, eq));
    if (index < 0) continue;
    const ControlSpec& spec = kControls[index];
    std::vector<long> parsed;
    std::istringstream fields(line.substr(eq + 1));
    std::string field;
    bool ok = true;
    while (ok && std::getline(fields, field, ',')) {
      long v = 0;
      ok = ParseLong(field, &v) && v >= spec.minimum && v <= spec.maximum;
      parsed.push_back(v);
    }
    // Example: for a two-channel control, "5", "5,7,9" or one value past the maximum leaves the
    // previous value in place.
    if (ok && static_cast<int>(parsed.size()) == spec.channels) values[static_cast<size_t>(index)] = parsed;
  }
  return values;
}

std::string FormatState(const CardValues& values) {
  std::string text;
  for (int i = 0; i < kControlCount && i < static_cast<int>(values.size()); ++i) {
    text += kControls[i].name;
    text += '=';
    for (size_t ch = 0; ch < values[static_cast<size_t>(i)].size(); ++ch) {
      if (ch) text += ',';
      text += std::to_string(values[static_cast<size_t>(i)][ch]);
    }
    text += '\n';
  }
  return text;
}

CardValues CStateFile::Load() const {
  if (path_.empty()) return memory_;
  CLockFile lock(path_, LOCK_SH);
  std::ifstream in(path_, std::ios::binary);
  // A missing file reads as the initial values.
  if (!in) return InitialValues();
  std::stringstream text;
  text << in.rdbuf();
  return ParseState(text.str());
}

bool CStateFile::Store(int control, const std::vector<long>& values) {
  if (control < 0 || control >= kControlCount) return false;
  if (path_.empty()) {
    memory_[static_cast<size_t>(control)] = values;
    return true;
  }
  CLockFile lock(path_, LOCK_EX);
  if (!lock.Held()) return false;
  // Rereading under the exclusive lock keeps the values other processes stored since this one last
  // loaded.
  CardValues all;
  {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream text;
    if (in) text << in.rdbuf();
    all = ParseState(text.str());
  }
  all[static_cast<size_t>(control)] = values;
  const std::filesystem::path temp = path_.string() + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << FormatState(all);
    out.flush();
    if (!out) return false;
  }
  std::error_code ec;
  // Readers then see either the old file or the new one whole, never a partial write.
  std::filesystem::rename(temp, path_, ec);
  return !ec;
}

}  // namespace kalven::vcard
