// The INI files are kept from QSettings when they hold what only a crafted file holds: a stored
// object ("@Variant(…)" and its kin, spelled out or through escapes), a FIFO, a huge file.
#include <gtest/gtest.h>

#include <QSettings>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

}  // namespace
}  // namespace kalven
