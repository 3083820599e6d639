#include "platform/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>

namespace kalven {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryMark = ".kalven-";
constexpr size_t kRandomLength = 6;
constexpr std::string_view kRandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string ErrnoText(int error) { return std::strerror(error); }

// The file type as a reason to refuse it.
std::string NotRegularReason(mode_t mode) {
  if (S_ISLNK(mode)) return "is a symbolic link";
  if (S_ISDIR(mode)) return "is a folder";
  if (S_ISFIFO(mode)) return "is a FIFO";
  if (S_ISSOCK(mode)) return "is a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device";
  return "is not a regular file";
}

bool AlphabetOnly(std::string_view text) {
  for (char c : text)
    if (kRandomAlphabet.find(c) == std::string_view::npos) return false;
  return true;
}

std::string RandomSuffix() {
  unsigned char raw[kRandomLength] = {};
  ssize_t got = 0;
  do {
    got = ::getrandom(raw, sizeof raw, GRND_NONBLOCK);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof raw)) {
    // Early in boot the kernel's pool may not be ready; O_EXCL settles any collision anyway.
    std::random_device device;
    for (unsigned char& c : raw) c = static_cast<unsigned char>(device());
  }
  std::string text(kRandomLength, 'A');
  for (size_t i = 0; i < kRandomLength; ++i) text[i] = kRandomAlphabet[raw[i] % kRandomAlphabet.size()];
  return text;
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Why the entry at path may not be replaced, or empty when it names nothing or a regular file
// of this user; *existing receives its status when there is one.
std::string ReplaceProblem(const fs::path& path, struct stat* existing, bool* exists) {
  *exists = false;
  if (::lstat(path.c_str(), existing) != 0) {
    if (errno == ENOENT) return {};
    return ErrnoText(errno);
  }
  *exists = true;
  if (!S_ISREG(existing->st_mode)) return NotRegularReason(existing->st_mode);
  if (existing->st_uid != ::geteuid()) return "belongs to another user";
  return {};
}

}  // namespace

FileReadResult ReadRegularFile(const fs::path& path, std::uintmax_t maxBytes, FileLinks links) {
  FileReadResult result;
  const auto fail = [&result](int error, std::string reason) {
    result.bytes.clear();
    result.error = error;
    result.reason = std::move(reason);
    return result;
  };
  // The type is looked at before the open as well, so that no device is ever opened (opening
  // some has effects of its own); the check on the open descriptor is what decides.
  struct stat before {};
  const int looked = links == FileLinks::kRefuse ? ::lstat(path.c_str(), &before) : ::stat(path.c_str(), &before);
  if (looked != 0) return fail(errno, ErrnoText(errno));
  if (!S_ISREG(before.st_mode)) return fail(S_ISLNK(before.st_mode) ? ELOOP : EINVAL, NotRegularReason(before.st_mode));
  int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  if (links == FileLinks::kRefuse) flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int error = errno;
    return fail(error, error == ELOOP ? "is a symbolic link" : ErrnoText(error));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(error, ErrnoText(error));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(EINVAL, NotRegularReason(st.st_mode));
  }
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return fail(EFBIG, "is larger than " + std::to_string(maxBytes) + " bytes");
  }
  // One byte more than the size seen is asked for, so that a file growing meanwhile is noticed
  // and refused rather than read without bound.
  const size_t want = static_cast<size_t>(st.st_size) + 1;
  result.bytes.resize(want);
  size_t have = 0;
  while (have < want) {
    const ssize_t n = ::read(fd, result.bytes.data() + have, want - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(error, ErrnoText(error));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  if (have > maxBytes || have == want) return fail(EFBIG, "grew while it was read");
  result.bytes.resize(have);
  return result;
}

std::string TemporaryNamePrefix(const fs::path& target) {
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += kTemporaryMark;
  return prefix;
}

bool IsTemporaryFileName(std::string_view name) {
  const size_t tail = kTemporaryMark.size() + kRandomLength;
  // "." + at least one character of the target's name + the mark + the random part.
  if (name.size() < 2 + tail || name.front() != '.') return false;
  const std::string_view end = name.substr(name.size() - tail);
  return end.substr(0, kTemporaryMark.size()) == kTemporaryMark && AlphabetOnly(end.substr(kTemporaryMark.size()));
}

FileWriteResult WriteFileAtomically(const fs::path& path, std::string_view bytes) {
  FileWriteResult result;
  const auto fail = [&result, &path](int error, const std::string& reason) {
    result.error = error;
    result.reason = path.string() + " " + reason;
    return result;
  };
  if (path.filename().empty() || path.filename() == "." || path.filename() == "..")
    return fail(EINVAL, "names no file");
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");

  struct stat existing {};
  bool exists = false;
  if (std::string problem = ReplaceProblem(path, &existing, &exists); !problem.empty())
    return fail(EEXIST, problem + ": not replaced");

  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = (folder / (TemporaryNamePrefix(path) + RandomSuffix())).string();
    // 0666 lets the umask give a new document the user's default mode.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && errno != EEXIST) return fail(errno, "cannot get a temporary file beside it: " + ErrnoText(errno));
  }
  if (fd < 0) return fail(EEXIST, "cannot get a temporary file beside it: every name tried is taken");

  // A replaced file keeps its permissions; its owner can always read and write it again, so a
  // file that had lost them does not make the program's own data unreadable for good.
  bool ok = !exists || ::fchmod(fd, (existing.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
  ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int error = ok ? 0 : errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(error, "could not be written: " + ErrnoText(error));
  }
  // Looked at again just before the rename: what was put there meanwhile is not replaced.
  if (std::string problem = ReplaceProblem(path, &existing, &exists); !problem.empty()) {
    ::unlink(temp.c_str());
    return fail(EEXIST, problem + ": not replaced");
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = errno;
    ::unlink(temp.c_str());
    return fail(error, "could not be replaced: " + ErrnoText(error));
  }
  // Make the rename itself durable.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return result;
}

int RemoveStaleTemporaries(const fs::path& folder, int depth, std::chrono::seconds minAge) {
  int removed = 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  const std::time_t now = std::time(nullptr);
  for (const fs::directory_entry& entry : it) {
    const fs::path& p = entry.path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth > 0) removed += RemoveStaleTemporaries(p, depth - 1, minAge);
      continue;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !IsTemporaryFileName(p.filename().string())) continue;
    if (now - st.st_mtime < minAge.count()) continue;
    if (::unlink(p.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace kalven
