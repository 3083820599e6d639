// The INI files are kept from QSettings when they hold what only a crafted file holds: a stored
// object ("@Variant(…)" and its kin, spelled out or through escapes), a FIFO, a huge file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <string>

#include "shell/ini_guard.h"
#include "shell/language_parse.h"

namespace kalven {
namespace {

namespace fs = std::filesystem;

TEST(IniGuard, OnlyValuesThatCouldBeReadAsStoredObjectsAreRefused) {
  struct Case {
    const char* text;
    bool plain;
  } cases[] = {
      {"[General]\nLANGUAGE=2052\n", true},
      {"UPDATE_SERVER=https://user@updates.example/\n", true},  // an '@' inside a value
      {"IMAGE=@@literal\n", true},                              // how a leading '@' is written
      {"IMAGE=\"C:\\\\skins\\\\bk.png\"\n", true},
      {"[SKIN@IMAGE]\nFLAGS=1\n", true},                        // not a value
      {"LANGUAGE=@Variant(\\0\\0\\0\\x2)\n", false},
      {"LANGUAGE = \"@DateTime(x)\"\n", false},
      {"LIST=a, b,@Variant(\\0)\n", false},
      {"LANGUAGE=\\x40Variant(\\0)\n", false},                  // '@' through a hex escape
      {"LANGUAGE=\\100Variant(\\0)\n", false},                  // and through an octal one
      {"LANGUAGE=@ByteArray(abc)\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IniTextIsPlain(QByteArray(c.text)), c.plain) << c.text;
}

// Lines as the reader joins them: a backslash before the line end carries the value on, quotes
// carry it over line ends, '\r' ends a line as '\n' does, ';' starts a comment, and an escape the
// reader drops leaves the '@' after it at the start.
TEST(IniGuard, ValuesAreJudgedAsTheReaderJoinsAndUnescapesThem) {
  struct Case {
    const char* text;
    bool plain;
  } cases[] = {
      {"UPDATE_SERVER=\\\n@Variant(\\0\\0\\0\\x2)\n", false},
      {"UPDATE_SERVER=\\\r\n@Variant(\\0\\0\\0\\x2)\r\n", false},
      {"A=1\rLANGUAGE=@Variant(\\0)\r", false},
      {"A=\"x\nB=\",@Variant(\\0)\n", false},
      {"A=\\q@Variant(\\0)\n", false},
      {"A=\"\" @Variant(\\0)\n", false},
      {"A=\\x0040Variant(\\0)\n", false},
      {"LIST=a,\\\n@Variant(\\0)\n", false},
      {"A=plain ; B=@Variant(\\0)\n", true},               // a comment after the value
      {"; A=@Variant(\\0)\nB=1\n", true},                   // a comment line
      {"A=\\\nplain\n", true},
      {"A=\"@@quoted\"\n", true},
      {"A=b\\\n@@x\n", true},                               // joined, but the '@' is not first
  };
  for (const Case& c : cases) EXPECT_EQ(IniTextIsPlain(QByteArray(c.text)), c.plain) << c.text;
}

// The check against the reader itself: "@ByteArray(…)" is a harmless stored object, so the
// reader can be asked what it made of each text. The guard must refuse every text the reader
// turns into a stored object.
TEST(IniGuard, AgreesWithTheReaderOnWhatIsAStoredObject) {
  const char* texts[] = {
      "A=@ByteArray(x)\n",       "A=\\\n@ByteArray(x)\n",    "A=\\\r@ByteArray(x)\n", "A=\\q@ByteArray(x)\n",
      "A=\"\" @ByteArray(x)\n",  "A=\\x40ByteArray(x)\n",    "A=\\100ByteArray(x)\n", "A=\\x10040ByteArray(x)\n",
      "A=1\r@ByteArray(x)\n",    "A=\"x\n\" ,@ByteArray(x)\n", "A=@@ByteArray(x)\n",    "A=x ; @ByteArray(x)\n",
      "A=\" @ByteArray(x)\"\n",  "A=b\\\n@ByteArray(x)\n",    "A = \t@ByteArray(x)\n", "A=\"@ByteArray(x)\"\n",
  };
  const QString dir = QDir::tempPath() + QStringLiteral("/kalven-inireader-") + QString::number(::getpid());
  QDir().mkpath(dir);
  int n = 0;
  for (const char* text : texts) {
    // A file of its own for each text: the reader keeps what it read of a path and would not
    // read a file again that has the same size and time as before.
    const QString path = dir + QStringLiteral("/settings-%1.ini").arg(n++);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    QSettings settings(path, QSettings::IniFormat);
    bool stored = false;
    for (const QString& key : settings.allKeys()) {
      const QVariant v = settings.value(key);
      if (v.metaType().id() == QMetaType::QByteArray) stored = true;
      if (v.metaType().id() == QMetaType::QStringList) continue;
      if (v.metaType().id() == QMetaType::QVariantList)
        for (const QVariant& e : v.toList())
          if (e.metaType().id() == QMetaType::QByteArray) stored = true;
    }
    if (stored) EXPECT_FALSE(IniTextIsPlain(QByteArray(text))) << "the reader made a stored object of: " << text;
    else EXPECT_TRUE(IniTextIsPlain(QByteArray(text))) << "the reader read plainly: " << text;
  }
  QDir(dir).removeRecursively();
}

class IniGuardFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kalven-iniguard-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = dir_ / "settings.ini";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void Write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  QString Path() const { return QString::fromStdString(path_.string()); }

  fs::path dir_, path_;
};

TEST_F(IniGuardFile, ACraftedFileIsSetAsideAndTheLanguageFallsBackToTheFirst) {
  const std::string crafted = "[General]\nLANGUAGE=@Variant(\\0\\0\\0\\x7f\\xff\\xff\\xff)\n";
  Write(path_, crafted);
  // A link already named ".bad" is replaced as a link; the file it points to is left alone.
  const fs::path outside = dir_ / "outside.txt";
  Write(outside, "untouched");
  fs::create_symlink(outside, dir_ / "settings.ini.bad");

  std::vector<LanguageEntry> languages(2);
  languages[0].id = 1033;
  languages[1].id = 2052;
  EXPECT_EQ(ReadLanguageIndex(languages, Path(), kEnglishLanguageId), 0);
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_FALSE(fs::is_symlink(dir_ / "settings.ini.bad"));
  std::ifstream aside(dir_ / "settings.ini.bad");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), crafted);
  std::ifstream kept(outside);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "untouched");

  // The settings start afresh and take a new choice.
  QSettings(Path(), QSettings::IniFormat).setValue(QStringLiteral("LANGUAGE"), 2052);
  EXPECT_EQ(ReadLanguageIndex(languages, Path(), kEnglishLanguageId), 1);
}

TEST_F(IniGuardFile, AFifoOrAHugeFileIsNotOpenedAndAPlainOrMissingOneIsKept) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_TRUE(GuardIniFile(Path()));  // returns at once instead of blocking on the reader's open
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_TRUE(fs::is_fifo(dir_ / "settings.ini.bad"));

  Write(path_, std::string(static_cast<size_t>(kIniSizeLimit) + 1, 'x'));
  EXPECT_TRUE(GuardIniFile(Path()));
  EXPECT_FALSE(fs::exists(path_));

  EXPECT_TRUE(GuardIniFile(Path()));  // missing: nothing to read, nothing to do
  Write(path_, "[General]\nLANGUAGE=2052\nHOME_PAGE=https://a@b.example/\n");
  EXPECT_TRUE(GuardIniFile(Path()));
  EXPECT_TRUE(fs::exists(path_));
}

// Language.config is read at start on the UI thread: a FIFO in its place (with no writer, so a
// blocking open waits for one) is refused at once, and so is one far larger than a list.
TEST_F(IniGuardFile, ALanguageConfigThatIsNoRegularFileIsRefusedWithoutWaiting) {
  const fs::path config = dir_ / "Language.config";
  ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
  // Should the open wait after all, a writer comes after three seconds and lets it go on.
  std::atomic<bool> done{false};
  std::thread rescue([&] {
    for (int i = 0; i < 300 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int fd = ::open(config.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(ReadLanguageConfig(config.string()).empty());
  const auto waited = std::chrono::steady_clock::now() - start;
  done = true;
  rescue.join();
  EXPECT_LT(waited, std::chrono::seconds(1));

  fs::remove(config);
  const std::string entry = R"({"Language_ID":1033,"Language_name":"English","Language_file":"lang/lan_en.xml","Language_text":"x"})";
  std::string huge = R"({"Language":[)" + entry;
  while (huge.size() <= kMaxLanguageConfigBytes) huge += "," + entry;
  huge += "]}";
  Write(config, huge);
  EXPECT_TRUE(ReadLanguageConfig(config.string()).empty());
  Write(config, R"({"Language":[)" + entry + "]}");
  EXPECT_EQ(ReadLanguageConfig(config.string()).size(), 1u);
}

}  // namespace
}  // namespace kalven
