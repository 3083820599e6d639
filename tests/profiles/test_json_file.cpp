#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>
#include <vector>

#include "profiles/json_file.h"
#include "tests/profiles/temp_folder.h"

namespace kalven {
namespace {
namespace fs = std::filesystem;
using testing::TempFolderTest;

class JsonFileTest : public TempFolderTest {};

TEST_F(JsonFileTest, MissingFileAndFolderReadAsNull) {
  EXPECT_TRUE(ReadJsonDocument(Root() / "missing.Json").isNull());
  EXPECT_EQ(ReadFileText(Root() / "missing.Json"), "");
  EXPECT_TRUE(ReadJsonDocument(Root()).isNull());
  EXPECT_TRUE(ReadJsonDocument(fs::path()).isNull());
}

TEST_F(JsonFileTest, CorruptTruncatedAndHostileTextReadsAsNull) {
  const std::string deep(100000, '[');
  const std::string cases[] = {
      "",        "{",        "{\"Device\": [", "[1, 2",    "garbage", "{\"a\" 1}",
      "\xff\xfe", deep,      deep + std::string(100000, ']'),
  };
  for (const std::string& text : cases) {
    WriteText(Root() / "bad.Json", text);
    EXPECT_TRUE(ReadJsonDocument(Root() / "bad.Json").isNull()) << text.substr(0, 20);
  }
}

TEST_F(JsonFileTest, FileLargerThanTheCapIsNotRead) {
  // Valid JSON padded with white space past the cap.
  std::string text = "{\"a\": 1}";
  text.append(kMaxJsonFileSize, ' ');
  WriteText(Root() / "big.Json", text);
  EXPECT_EQ(ReadFileText(Root() / "big.Json"), "");
  EXPECT_TRUE(ReadJsonDocument(Root() / "big.Json").isNull());
  text.resize(kMaxJsonFileSize);
  WriteText(Root() / "big.Json", text);
  EXPECT_EQ(JsonInt(JsonMember(ReadJsonDocument(Root() / "big.Json"), "a")), 1);
}

TEST_F(JsonFileTest, CommentsAreAccepted) {
  WriteText(Root() / "c.Json", "// factory data\n{\"a\": 2 /* two */}\n");
  EXPECT_EQ(JsonInt(JsonMember(ReadJsonDocument(Root() / "c.Json"), "a")), 2);
}

TEST_F(JsonFileTest, WritesStyledUtf8TextThatReadsBack) {
  Json::Value doc(Json::objectValue);
  doc["profilename"] = "Größe 日本語";
  doc["Device"][0]["LightInfo"]["Red"] = 255;
  const fs::path path = Root() / "p.Json";
  ASSERT_EQ(WriteJsonDocument(path, doc), 0);
  const std::string text = ReadText(path);
  EXPECT_NE(text.find("\n   \"Device\" : [\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Größe 日本語"), std::string::npos) << "names are stored as UTF-8";
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 2), "}\n");
  EXPECT_EQ(ReadJsonDocument(path), doc);
}

TEST_F(JsonFileTest, WriteReplacesTheFileInsteadOfRewritingIt) {
  const fs::path path = Root() / "p.Json";
  Json::Value first(Json::objectValue);
  first["v"] = 1;
  ASSERT_EQ(WriteJsonDocument(path, first), 0);
  // A second name for the old file keeps the old content only when the new document goes
  // to a new file that is renamed into place, never when the old file is truncated.
  const fs::path link = Root() / "old.Json";
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  Json::Value second(Json::objectValue);
  second["v"] = 2;
  ASSERT_EQ(WriteJsonDocument(path, second), 0);
  EXPECT_EQ(JsonInt(JsonMember(ReadJsonDocument(path), "v")), 2);
  EXPECT_EQ(JsonInt(JsonMember(ReadJsonDocument(link), "v")), 1);
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Root())) ++files;
  EXPECT_EQ(files, 4);  // data, app, p.Json, old.Json
}

TEST_F(JsonFileTest, FailedWriteReportsAndLeavesNothing) {
  Json::Value doc(Json::objectValue);
  EXPECT_EQ(WriteJsonDocument(Root() / "no" / "such" / "folder.Json", doc), -1);
  fs::create_directory(Root() / "dir.Json");
  EXPECT_EQ(WriteJsonDocument(Root() / "dir.Json", doc), -1);
  EXPECT_TRUE(fs::is_directory(Root() / "dir.Json"));
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Root())) ++files;
  EXPECT_EQ(files, 3);  // data, app, dir.Json
}

TEST_F(JsonFileTest, WriteKeepsTheModeOfTheReplacedFile) {
  const fs::path path = Root() / "p.Json";
  ASSERT_EQ(WriteJsonDocument(path, Json::Value(1)), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  ASSERT_EQ(WriteJsonDocument(path, Json::Value(2)), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(JsonHelpers, TimestampIdHasTheStoredForm) {
  EXPECT_TRUE(std::regex_match(MakeTimestampId(),
                               std::regex(R"(\d{4}_\d{2}_\d{2}_\d{2}_\d{2}_\d{2}_\d{3})")));
}

TEST(JsonHelpers, FileTitleAndUtf8Paths) {
  EXPECT_EQ(FileTitleOf("/a/b/Profile A.json"), "Profile A");
  EXPECT_EQ(FileTitleOf("x.tar.gz"), "x.tar");
  EXPECT_EQ(FileTitleOf("noext"), "noext");
  const std::string name = "Профиль ü/日本.Json";
  EXPECT_EQ(ToUtf8(FromUtf8(name)), name);
  EXPECT_EQ(FromUtf8(name).filename(), FromUtf8("日本.Json"));
}

TEST(JsonHelpers, OnlyPlainNamesAreSafeFileBases) {
  for (const char* ok : {"2026_12_13_14_38_03_123", "macro 1", "Größe", "a.b", "日本語", "\xc2", "a\xe2\x80"}) {
    EXPECT_TRUE(IsSafeFileBase(ok)) << ok;
  }
  // C1 controls (NEL, CSI), a bidirectional override, a zero-width space, a tag character.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "/etc/passwd", "a\\..\\b", "a\nb", "a\x7f", "next\xc2\x85line",
                          "c1\xc2\x9b", "rtl\xe2\x80\xaegnp", "zero\xe2\x80\x8bwidth", "tag\xf3\xa0\x81\x81"}) {
    EXPECT_FALSE(IsSafeFileBase(bad)) << bad;
    EXPECT_TRUE(SafeFilePath("/f", bad, ".mac").empty()) << bad;
  }
  EXPECT_FALSE(IsSafeFileBase(std::string(201, 'a')));
  EXPECT_EQ(SafeFilePath("/f", "m1", ".mac"), fs::path("/f/m1.mac"));
}

TEST(JsonHelpers, ValuesOfTheWrongTypeReadAsDefaults) {
  Json::Value doc = ParseJsonText(
      R"({"s": "12", "big": 1e300, "neg": -5, "real": 3.7, "t": true, "u": 18446744073709551615,
          "arr": [1], "obj": {}})");
  EXPECT_EQ(JsonInt(doc["s"]), 0);
  EXPECT_EQ(JsonInt(doc["big"]), 0);
  EXPECT_EQ(JsonInt(doc["neg"]), -5);
  EXPECT_EQ(JsonInt(doc["real"]), 3);
  EXPECT_EQ(JsonInt(doc["t"]), 1);
  EXPECT_EQ(static_cast<uint8_t>(JsonInt(doc["u"])), 0xFF);
  EXPECT_EQ(JsonInt(doc["arr"]), 0);
  EXPECT_FALSE(JsonFlag(doc["s"]));
  EXPECT_TRUE(JsonFlag(doc["neg"]));
  EXPECT_EQ(JsonText(doc["arr"]), "");
  EXPECT_EQ(JsonText(doc["neg"]), "-5");
  EXPECT_TRUE(JsonMember(doc["arr"], "x").isNull());
  EXPECT_TRUE(JsonElement(doc["obj"], 0).isNull());
  EXPECT_TRUE(JsonElement(doc["arr"], -1).isNull());
  EXPECT_TRUE(JsonElement(doc["arr"], 1).isNull());
}

TEST_F(JsonFileTest, DataFoldersFollowTheEnvironment) {
  const fs::path user = UserDataFolder("keyboard");
  EXPECT_EQ(user, Root() / "data" / "KALVEN Engine" / "keyboard");
  EXPECT_TRUE(fs::is_directory(user));
  EXPECT_EQ(DefaultDataPath("HD"), Root() / "app" / "DefaultData" / "HD.Json");
}

// The copy of a damaged document never writes through what already sits at "<file>.bad":
// a link (to a file or to nowhere) stays as it was, with its target untouched, and the copy
// keeps a name of its own; a plain earlier copy is replaced.
TEST_F(JsonFileTest, DamagedCopyNeverFollowsALink) {
  const fs::path doc = Root() / "p.Json";
  const fs::path keep = Root() / "p.Json.bad";
  const fs::path outside = Root() / "outside.txt";
  const std::string damaged = "{\"Device\": [";
  enum class Before { Nothing, OwnCopy, LinkToFile, DanglingLink };
  for (Before before : {Before::Nothing, Before::OwnCopy, Before::LinkToFile, Before::DanglingLink}) {
    for (const auto& e : fs::directory_iterator(Root())) {
      if (e.is_regular_file() || e.is_symlink()) fs::remove(e.path());
    }
    WriteText(outside, "precious");
    WriteText(doc, damaged);
    if (before == Before::OwnCopy) WriteText(keep, "older copy");
    if (before == Before::LinkToFile) fs::create_symlink(outside, keep);
    if (before == Before::DanglingLink) fs::create_symlink(Root() / "created-by-link", keep);

    EXPECT_TRUE(ReadJsonDocumentForUpdate(doc).isNull());
    const int c = static_cast<int>(before);
    EXPECT_EQ(ReadText(outside), "precious") << c;
    EXPECT_FALSE(fs::exists(Root() / "created-by-link")) << c;
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(Root())) {
      if (!e.is_symlink() && e.is_regular_file() && e.path() != doc && ReadText(e.path()) == damaged)
        copies.push_back(e.path());
    }
    ASSERT_EQ(copies.size(), 1u) << c;
    if (before == Before::Nothing || before == Before::OwnCopy) {
      EXPECT_EQ(copies[0], keep) << c;
    } else {
      EXPECT_TRUE(fs::is_symlink(keep)) << c;
      EXPECT_EQ(copies[0].filename().string().rfind("p.Json.bad.", 0), 0u) << copies[0];
    }
  }
}

// The program's documents are written only as regular files of the user's and read only as
// such: a link put at a document's name is neither replaced nor read through.
TEST_F(JsonFileTest, DocumentsAreNeitherWrittenNorReadThroughLinks) {
  const fs::path outside = Root() / "outside.Json";
  WriteText(outside, "{\"secret\": 1}");
  const fs::path doc = Root() / "p.Json";
  fs::create_symlink(outside, doc);
  EXPECT_TRUE(ReadJsonDocument(doc).isNull());
  EXPECT_EQ(WriteJsonDocument(doc, Json::Value(Json::objectValue)), -1);
  EXPECT_TRUE(fs::is_symlink(doc));
  EXPECT_EQ(ReadText(outside), "{\"secret\": 1}");
  // A path the user named for an import may be a link of the user's.
  EXPECT_EQ(JsonInt(JsonMember(ReadJsonDocument(doc, FileLinks::kFollow), "secret")), 1);
}

// A path swapped between a document and a FIFO while it is read: each read ends at once with
// the document or with nothing, never waiting on the FIFO for a writer.
TEST_F(JsonFileTest, APathSwappedWithAFifoNeverHoldsTheReaderUp) {
  const fs::path doc = Root() / "import.Json";
  const fs::path regular = Root() / "regular.Json";
  const fs::path fifo = Root() / "fifo.Json";
  WriteText(regular, "{\"profilename\": \"x\", \"profileUUID\": \"y\"}");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    // Puts the document and the FIFO at the path in turn.
    while (!stop) {
      fs::create_hard_link(regular, doc);
      fs::remove(doc);
      fs::create_hard_link(fifo, doc);
      fs::remove(doc);
    }
  });
  std::atomic<bool> readsDone{false};
  std::thread reader([&] {
    for (int i = 0; i < 20000; ++i) ReadJsonDocument(doc, FileLinks::kFollow);
    readsDone = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!readsDone && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool finished = readsDone;
  stop = true;
  swapper.join();
  // A reader caught in a blocking open is let go, so that the test ends either way.
  while (!readsDone) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  reader.join();
  EXPECT_TRUE(finished) << "a read waited on the FIFO";
}

}  // namespace
}  // namespace kalven
