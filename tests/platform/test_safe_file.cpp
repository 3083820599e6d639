// The reader and writer every file of the program goes through, against what can be planted in
// a folder: links to files and to nowhere, FIFOs, sockets, folders, devices, huge files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/safe_file.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;

// Each test works in a fresh folder from mkdtemp, which fills in the XXXXXX of the name in place;
// sockets made by MakeSocket stay open until the test ends.
class SafeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kalven-safefile-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  static void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // A listening socket bound at p; closed with the test.
  void MakeSocket(const fs::path& p) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path must fit sun_path with its terminating NUL, hence strictly less than its size.
    ASSERT_LT(p.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, p.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockets_.push_back(fd);
  }
  // Names in the folder that are neither the given ones nor in sub-folders.
  std::vector<std::string> Others(const std::vector<std::string>& known) const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    }
    return found;
  }
  ~SafeFileTest() override {
    for (int fd : sockets_) ::close(fd);
  }

  fs::path dir_;
  std::vector<int> sockets_;
};

enum class Planted { Missing, Regular, LinkToFile, DanglingLink, Fifo, Socket, Folder };

const char* NameOf(Planted p) {
  switch (p) {
    case Planted::Missing: return "missing";
    case Planted::Regular: return "regular";
    case Planted::LinkToFile: return "link to a file";
    case Planted::DanglingLink: return "dangling link";
    case Planted::Fifo: return "FIFO";
    case Planted::Socket: return "socket";
    case Planted::Folder: return "folder";
  }
  // Reached only for a value outside the enumeration.
  return "?";
}

// The writer replaces only nothing or a regular file of this user; whatever else sits at the
// target stays as it was, nothing is written through a link, and no temporary file is left.
TEST_F(SafeFileTest, WriterReplacesOnlyNothingOrARegularFile) {
  struct Case {
    Planted planted;
    bool written;
  } cases[] = {
      {Planted::Missing, true},       {Planted::Regular, true}, {Planted::LinkToFile, false},
      {Planted::DanglingLink, false}, {Planted::Fifo, false},   {Planted::Socket, false},
      {Planted::Folder, false},
  };
  // Each case starts from a missing target, because the end of the loop closes sockets and removes
  // the target and the outside file.
  for (const Case& c : cases) {
    SCOPED_TRACE(NameOf(c.planted));
    const fs::path target = dir_ / "target.Json";
    const fs::path outside = dir_ / "outside.txt";
    const fs::path nowhere = dir_ / "created-through-link";
    Write(outside, "precious");
    switch (c.planted) {
      case Planted::Missing: break;
      case Planted::Regular: Write(target, "old"); break;
      case Planted::LinkToFile: fs::create_symlink(outside, target); break;
      case Planted::DanglingLink: fs::create_symlink(nowhere, target); break;
      case Planted::Fifo: ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); break;
      case Planted::Socket: MakeSocket(target); break;
      case Planted::Folder: fs::create_directory(target); break;
    }
    const FileWriteResult result = WriteFileAtomically(target, "new");
    EXPECT_EQ(result.Ok(), c.written) << result.reason;
    EXPECT_EQ(Read(outside), "precious");
    // A dangling link followed by the writer would create this file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(nowhere)));
    const fs::file_status after = fs::symlink_status(target);
    if (c.written) {
      EXPECT_TRUE(fs::is_regular_file(after));
      EXPECT_EQ(Read(target), "new");
    } else {
      EXPECT_FALSE(result.reason.empty());
      // Every failing case planted something that is not a regular file, so finding no regular
      // file here shows it was not replaced.
      EXPECT_FALSE(fs::is_regular_file(after)) << "what was there is left there";
    }
    EXPECT_EQ(Others({"target.Json", "outside.txt"}), std::vector<std::string>{}) << "a temporary file was left";
    for (int fd : sockets_) ::close(fd);
    sockets_.clear();
    // remove_all also takes a planted folder, and removes a link itself rather than what it points
    // at.
    fs::remove_all(target);
    fs::remove(outside);
  }
}

TEST_F(SafeFileTest, WriterKeepsTheModeOfAReplacedFileAndGivesANewOneTheUsersDefault) {
  // With umask 027 a new file gets 0666 & ~027 = 0640; the umask is set back at the end.
  const mode_t old = ::umask(027);
  const fs::path fresh = dir_ / "fresh.Json";
  ASSERT_TRUE(WriteFileAtomically(fresh, "x").Ok());
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const fs::path kept = dir_ / "kept.Json";
  Write(kept, "x");
  // An existing mode such as 0604 survives replacement.
  ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
  ASSERT_TRUE(WriteFileAtomically(kept, "y").Ok());
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);

  // A file that lost its owner's read and write bits is replaced by one its owner can read.
  ASSERT_EQ(::chmod(kept.c_str(), 0), 0);
  ASSERT_TRUE(WriteFileAtomically(kept, "z").Ok());
  ASSERT_EQ(::stat(kept.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Read(kept), "z");
  ::umask(old);
}

TEST_F(SafeFileTest, WriterFailureLeavesTheOldFileAndNoTemporary) {
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  Write(folder / "p.Json", "old");
  // A folder of mode 0500 allows neither creating a temporary file nor renaming over p.Json.
  ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);
  // Someone who can still write here, such as root, would make the write succeed, so the test is
  // skipped.
  if (::access(folder.c_str(), W_OK) == 0) GTEST_SKIP() << "running with the power to write anywhere";
  const FileWriteResult result = WriteFileAtomically(folder / "p.Json", "new");
  ::chmod(folder.c_str(), 0700);
  EXPECT_FALSE(result.Ok());
  EXPECT_EQ(Read(folder / "p.Json"), "old");
  // Exactly one entry, p.Json, means no temporary file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

// The reader opens without blocking and decides on the open file: a FIFO (with no writer, so a
// blocking open would wait for good), a socket, a folder and a device are refused at once, a
// link only where links are followed, and nothing larger than the cap is read.
TEST_F(SafeFileTest, ReaderTakesOnlyRegularFilesWithinTheCap) {
  const fs::path regular = dir_ / "regular";
  Write(regular, "content");
  const fs::path big = dir_ / "big";
  Write(big, std::string(101, 'x'));
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  MakeSocket(dir_ / "socket");
  fs::create_directory(dir_ / "folder");
  fs::create_symlink(regular, dir_ / "link");
  fs::create_symlink(dir_ / "fifo", dir_ / "link-to-fifo");
  // /dev/zero is a character device; it is expected to be refused by its type with EINVAL rather
  // than read up to the cap.
  fs::create_symlink("/dev/zero", dir_ / "link-to-zero");
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");

  // Each case gives the expected errno with a cap of 100 bytes. 101 bytes give EFBIG, a missing
  // name ENOENT, and anything that is not a regular file EINVAL. A link with links refused gives
  // ELOOP whether or not it leads anywhere, while a followed dangling link gives ENOENT.
  struct Case {
    const char* name;
    FileLinks links;
    int error;
  } cases[] = {
      {"regular", FileLinks::kRefuse, 0},        {"big", FileLinks::kRefuse, EFBIG},
      {"missing", FileLinks::kRefuse, ENOENT},   {"fifo", FileLinks::kRefuse, EINVAL},
      {"socket", FileLinks::kRefuse, EINVAL},    {"folder", FileLinks::kRefuse, EINVAL},
      {"link", FileLinks::kRefuse, ELOOP},       {"link", FileLinks::kFollow, 0},
      {"link-to-fifo", FileLinks::kFollow, EINVAL}, {"link-to-zero", FileLinks::kFollow, EINVAL},
      {"dangling", FileLinks::kRefuse, ELOOP},   {"dangling", FileLinks::kFollow, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.links == FileLinks::kFollow ? " (links followed)" : ""));
    const FileReadResult read = ReadRegularFile(dir_ / c.name, 100, c.links);
    EXPECT_EQ(read.error, c.error) << read.reason;
    // A result is Ok exactly when it carries no reason.
    EXPECT_EQ(read.Ok(), read.reason.empty());
    if (c.error == 0) EXPECT_EQ(read.bytes, "content");
    else EXPECT_TRUE(read.bytes.empty());
  }
  // The cap is inclusive: 101 bytes pass with a cap of 101.
  EXPECT_TRUE(ReadRegularFile(big, 101).Ok()) << "the cap itself is allowed";
  Write(dir_ / "empty", "");
  // An empty file is read successfully.
  EXPECT_TRUE(ReadRegularFile(dir_ / "empty", 100).Ok());
}

// The prefix is a dot, the file name without its folder, and .kalven-. The accepted example adds
// six letters and digits. Five or seven characters, a dot among them, a missing leading dot or
// base name, and other suffixes are all refused.
TEST(SafeFileNames, TemporaryNamesHaveTheirOwnForm) {
  const std::string prefix = TemporaryNamePrefix("/x/ProfileList.ini");
  EXPECT_EQ(prefix, ".ProfileList.ini.kalven-");
  EXPECT_TRUE(IsTemporaryFileName(prefix + "aZ09xY"));
  for (const char* other : {".ProfileList.ini.kalven-aZ09x", ".ProfileList.ini.kalven-aZ09xY1", ".ProfileList.ini.aZ09xY",
                            "ProfileList.ini.kalven-aZ09xY", ".ProfileList.ini.kalven-aZ0.xY", ".kalven-aZ09xY",
                            ".ProfileList.ini.backup", "ProfileList.ini"})
    EXPECT_FALSE(IsTemporaryFileName(other)) << other;
}

// What a save cut short by kill -9 leaves behind goes at the next start; nothing else does.
TEST_F(SafeFileTest, StaleTemporariesOfTheWritersFormAreRemoved) {
  // The stale name has the writer's form and is planted at depths 0, 1 and 2, and in a/b/c/d, four
  // folders down.
  const std::string stale = TemporaryNamePrefix("ProfileList.ini") + "Ab12Cd";
  fs::create_directories(dir_ / "keyboard" / "macro");
  fs::create_directories(dir_ / "a" / "b" / "c" / "d");
  Write(dir_ / stale, "{");
  Write(dir_ / "keyboard" / stale, "{");
  Write(dir_ / "keyboard" / "macro" / stale, "{");
  Write(dir_ / "a" / "b" / "c" / "d" / stale, "{");           // deeper than asked
  Write(dir_ / ".ProfileList.ini.backup", "mine");            // not the writer's form
  Write(dir_ / "keyboard" / "ProfileList.ini", "[]");
  // A link, a FIFO and a folder whose names have the writer's form are all kept, so of these kinds
  // only the regular files go.
  fs::create_symlink(dir_ / "keyboard" / "ProfileList.ini", dir_ / (".x.kalven-Link01"));
  ASSERT_EQ(::mkfifo((dir_ / ".y.kalven-Fifo01").c_str(), 0600), 0);
  fs::create_directory(dir_ / ".z.kalven-Dir001");

  // With a depth of 3 the three shallow copies go and the count returned is 3; the one in a/b/c/d
  // stays.
  EXPECT_EQ(RemoveStaleTemporaries(dir_, 3), 3);
  EXPECT_FALSE(fs::exists(dir_ / stale));
  EXPECT_FALSE(fs::exists(dir_ / "keyboard" / stale));
  EXPECT_FALSE(fs::exists(dir_ / "keyboard" / "macro" / stale));
  EXPECT_TRUE(fs::exists(dir_ / "a" / "b" / "c" / "d" / stale));
  EXPECT_EQ(Read(dir_ / ".ProfileList.ini.backup"), "mine");
  EXPECT_TRUE(fs::is_symlink(dir_ / ".x.kalven-Link01"));
  EXPECT_EQ(Read(dir_ / "keyboard" / "ProfileList.ini"), "[]");
  EXPECT_TRUE(fs::exists(dir_ / ".y.kalven-Fifo01"));
  EXPECT_TRUE(fs::is_directory(dir_ / ".z.kalven-Dir001"));

  // Only old ones when another instance may be saving right now.
  Write(dir_ / stale, "{");
  // With a minimum age of 600 seconds and depth 0, a just-written file is kept; backdated by 3600
  // seconds it is old enough and goes.
  EXPECT_EQ(RemoveStaleTemporaries(dir_, 0, std::chrono::seconds(600)), 0);
  // utimbuf holds the access time, then the modification time; both are set an hour back.
  const struct utimbuf hourAgo {std::time(nullptr) - 3600, std::time(nullptr) - 3600};
  ASSERT_EQ(::utime((dir_ / stale).c_str(), &hourAgo), 0);
  EXPECT_EQ(RemoveStaleTemporaries(dir_, 0, std::chrono::seconds(600)), 1);
}

TEST_F(SafeFileTest, PathsAreComparedWithTheirFoldersLinksResolved) {
  const fs::path own = dir_ / "own";
  fs::create_directories(own / "keyboard");
  fs::create_directory_symlink(own / "keyboard", dir_ / "elsewhere");
  fs::create_directory(dir_ / "outside");
  EXPECT_TRUE(PathLiesIn(own / "keyboard" / "ProfileList.ini", own));
  // elsewhere is a link to own/keyboard, so a path through it lies in own once links are resolved;
  // the .. in the next path is resolved too.
  EXPECT_TRUE(PathLiesIn(dir_ / "elsewhere" / "ProfileList.ini", own));
  EXPECT_TRUE(PathLiesIn(dir_ / "outside" / ".." / "own" / "x", own));
  EXPECT_TRUE(PathLiesIn(own, own));
  EXPECT_FALSE(PathLiesIn(dir_ / "outside" / "x.json", own));
  // own-not starts with the same characters as own but is a sibling, so folders are compared as
  // whole names, not as text prefixes.
  EXPECT_FALSE(PathLiesIn(dir_ / "own-not" / "x.json", own));
}

}  // namespace
}  // namespace kalven
