/*
 * Each test gets its own folder made with mkdtemp under the system temp directory, and the
 * environment variable is cleared before that folder is deleted. The static helpers write and read
 * whole files as raw bytes. SourceDefaults points at the DefaultData folder under the
 * KALVEN_SOURCE_DIR path.
 */
#pragma once
// A fresh user data root per test (XDG_DATA_HOME points into it), removed afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kalven::testing {

class UserDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kalven-profui-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so tmpl must be a writable buffer and root_ is taken
    // from it afterwards; on failure the assertion ends SetUp before any variable is set.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    root_ = tmpl;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing during teardown.
    std::filesystem::remove_all(root_, ec);
  }
  static std::filesystem::path SourceDefaults() { return std::filesystem::path(KALVEN_SOURCE_DIR) / "DefaultData"; }
  static void WriteText(const std::filesystem::path& path, const std::string& text) {
    // Creates any missing parent folders, so a nested path can be written in one call.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
  }
  static std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened yields an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path root_;
};

}  // namespace kalven::testing
