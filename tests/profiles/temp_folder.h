/*
 * Gives each profile test a folder from mkdtemp holding data/ and app/DefaultData/. SetUp points
 * XDG_DATA_HOME and KALVEN_APP_DIR into it, and TearDown unsets both before removing the tree.
 */
#pragma once
// A fresh folder per test that stands in for the user's data folder and the application
// folder (XDG_DATA_HOME and KALVEN_APP_DIR point into it), removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kalven::testing {

class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kalven-data-XXXXXX").string();
    // A failed mkdtemp stops SetUp here, before the variables are set, and the test body does not
    // run.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(root_ / "app" / "DefaultData");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("KALVEN_APP_DIR", (root_ / "app").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("KALVEN_APP_DIR");
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }

  std::filesystem::path Root() const { return root_; }
  std::filesystem::path DefaultFolder() const { return root_ / "app" / "DefaultData"; }

  // Both helpers use binary mode, so text is written and read byte for byte.
  static void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path root_;
};

}  // namespace kalven::testing
