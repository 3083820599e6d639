#pragma once
// A private home for one test: the program's data and settings folders point into a fresh
// temporary folder, and the HID tree into the test's virtual root, until the test ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kalven {

class TestHome {
 public:
  // tag names the test file; the folder also carries the process id and the running test's
  // name, so parallel runs and neighbouring tests never share one. hidRoot, when given, is where
  // the program looks for its HID nodes.
  explicit TestHome(const std::string& tag, const std::filesystem::path& hidRoot = {}) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("kalven-" + tag + "-" + std::to_string(::getpid()) + "-" + (info ? info->name() : "none"));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
    if (!hidRoot.empty()) ::setenv("KALVEN_HID_ROOT", hidRoot.c_str(), 1);
    ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
  }
  ~TestHome() {
    ::unsetenv("KALVEN_HID_ROOT");
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kalven
