#pragma once
// Reading and replacing files in folders others may write to as well: the user's data and
// settings folders, paths the user names for import and export, the application folder.
// A reader never blocks on a FIFO or device, never reads without bound and, unless told to,
// never follows a link in the file's own name; a writer never writes through a link or
// into a file it did not create, and replaces a file whole or not at all.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace kalven {

// Whether a link in the file's own name is followed. A file the user named (an import or
// export path) may be a link the user made; a file of the program's own folders is read as
// the program left it, never through a link planted in its place.
enum class FileLinks { kRefuse, kFollow };

struct FileReadResult {
  std::string bytes;
  // 0 when the whole file was read; else the errno that explains it: ENOENT missing, ELOOP a
  // link where none is followed, EINVAL not a regular file, EFBIG larger than allowed.
  int error = 0;
  // Empty on success; else a few words for a trace line or an error answer.
  std::string reason;
  bool Ok() const { return error == 0; }
};

// The whole file at path, opened without blocking and checked on the open descriptor to be a
// regular file no larger than maxBytes. A file that grows while it is read is refused.
FileReadResult ReadRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                               FileLinks links = FileLinks::kRefuse);

struct FileWriteResult {
  int error = 0;
  std::string reason;
  bool Ok() const { return error == 0; }
};

// Replaces the file at path with bytes: a new file of a random name is created exclusively
// beside it (never through a link), written, flushed to disk and renamed over path. The
// rename happens only when path names nothing or a regular file of this user; a link, FIFO,
// socket, device or folder there is refused and left as it is. A replaced file keeps its
// permission bits (with read and write for its owner); a new one gets the user's default
// mode. On failure the old file is untouched and no temporary file is left.
FileWriteResult WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// The name a temporary file of WriteFileAtomically starts with for target: "." + the target's
// file name + ".kalven-" (followed by six random letters and digits).
std::string TemporaryNamePrefix(const std::filesystem::path& target);
// Whether a file name has the whole form of such a temporary file (for any target).
bool IsTemporaryFileName(std::string_view name);

// Removes, directly inside folder and in its sub-folders down to depth levels, the regular
// files of this user whose names have the temporary form and that were last changed at least
// minAge ago: saves interrupted by a crash leave them behind. Links are neither followed nor
// removed. Returns how many were removed.
int RemoveStaleTemporaries(const std::filesystem::path& folder, int depth,
                           std::chrono::seconds minAge = std::chrono::seconds(0));

}  // namespace kalven
