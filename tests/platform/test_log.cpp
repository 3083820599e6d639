// The log's lines: time, level, category and the text with its English meaning, and which
// levels reach standard error when no trace was asked for.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/trace.h"

namespace kalven {
namespace {

TEST(LogLine, CarriesLevelCategoryAndWhatAFixedTextMeans) {
  struct Case {
    LogLevel level;
    const char* category;
    const char* text;
    const char* time;
    bool journal;
    const char* line;
  };
  const Case cases[] = {
      {LogLevel::Debug, "devices", "添加一个键盘设备", "T", false, "T DEBUG devices: 添加一个键盘设备 (keyboard interface added)"},
      // A formatted text is known by its part before the value.
      {LogLevel::Debug, "devices", "鼠标配置编号无效: 7", "T", false,
       "T DEBUG devices: 鼠标配置编号无效: 7 (invalid mouse profile number)"},
      // The longer of two texts that start alike is the one meant.
      {LogLevel::Debug, "devices", "获取2.4G模式失败", "T", false,
       "T DEBUG devices: 获取2.4G模式失败 (the product did not answer through its receiver)"},
      {LogLevel::Debug, "devices", "获取2", "T", false, "T DEBUG devices: 获取2 (receiver link query done)"},
      // Other texts as they are; a trailing end of line is the line's own.
      {LogLevel::Warning, "app", "no tray\n", "T", false, "T WARNING app: no tray"},
      // To the journal: the priority first, no time of its own.
      {LogLevel::Warning, "app", "no tray", "", true, "<4>WARNING app: no tray"},
      {LogLevel::Error, "shell", "bad", "", true, "<3>ERROR shell: bad"},
      {LogLevel::Debug, "shell", "a\nb", "", true, "<7>DEBUG shell: a\n  b"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatLogLine(c.level, c.category, c.text, c.time, c.journal), c.line) << c.text;
}

TEST(LogLine, TheCategoryIsTheSourceFolder) {
  const std::pair<const char*, const char*> cases[] = {
      {"/work/main/devices/ui/usb_device_page.cpp", "devices"},
      {"transport/command_channel.cpp", "transport"},
      {"../../../lighting/effects/led_frames.cpp", "lighting"},
      // Checked out below a folder that has a category's name: the one nearest the file counts.
      {"/srv/app/kalven/profiles/profile_list.cpp", "profiles"},
      {"/work/main/tests/devices/test_x.cpp", "devices"},
      {"elsewhere.cpp", "kalven"},
  };
  for (const auto& [file, category] : cases) EXPECT_EQ(LogCategoryOf(file), category) << file;
}

// Standard error of this process, into a file for the length of the test.
class StderrCapture {
 public:
  StderrCapture() : path_(testing::TempDir() + "log-stderr.txt") {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  std::string Finish() {
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path_.c_str());
    return text.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

TEST(Log, WarningsAndErrorsReachStandardErrorWithoutATraceDebugLinesDoNot) {
  ::unsetenv("KALVEN_TRACE");
  SetTraceTarget("");
  ASSERT_FALSE(TraceEnabled());
  StderrCapture capture;
  Trace("only with a trace");
  TraceF("only with a trace %d", 2);
  Warn("a warning");
  WarnF("a warning %d", 2);
  LogError("an error");
  const std::string err = capture.Finish();
  EXPECT_EQ(err.find("only with a trace"), std::string::npos) << err;
  EXPECT_NE(err.find(" WARNING platform: a warning\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" WARNING platform: a warning 2\n"), std::string::npos) << err;
  EXPECT_NE(err.find(" ERROR platform: an error\n"), std::string::npos) << err;

  // With the trace on standard error every line is there once.
  SetTraceTarget("stderr");
  StderrCapture again;
  Trace("now traced");
  Warn("once");
  const std::string both = again.Finish();
  SetTraceTarget("");
  EXPECT_NE(both.find("DEBUG platform: now traced\n"), std::string::npos) << both;
  EXPECT_EQ(both.find("once"), both.rfind("once")) << both;
}

}  // namespace
}  // namespace kalven
