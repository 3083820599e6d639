/*
 * All logging goes through Write: Trace, Warn, LogError and LogFormatted find a category from the
 * caller's source path and hand the text to it. Write takes the one TraceSink's lock and, on first
 * use, reads KALVEN_TRACE to choose where debug lines go. It then builds each line with
 * FormatLogLine and writes it to that sink. Warnings and errors are also written to standard
 * error. SetTraceTarget replaces the sink under the same lock, and later lines go to the new
 * target.
 */
#include "platform/trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <sys/time.h>

namespace kalven {
namespace {

// The fixed debug texts the program writes in Chinese, by the start of the line (a formatted
// text by its part before the first value), and what each means.
struct Meaning {
  // Matched as a prefix of the logged text, so a formatted text is found by its fixed start.
  std::string_view start;
  std::string_view english;
};
// When several starts match, EnglishMeaningOf takes the longest: a text beginning "获取2.4G模式失败"
// matches both that entry and "获取2", and the longer one wins.
constexpr Meaning kMeanings[] = {
    {"MS 设备同步线程设定退出", "the device synchronisation thread ended"},
    {"MS设备同步线程设定退出", "the device synchronisation thread ended"},
    {"写成功！", "written"},
    {"同步灯光线程设定退出", "the lighting synchronisation thread ended"},
    {"已有实例在运行：请它置前后退出", "already running: that instance is asked to come forward and this one ends"},
    {"抓取设备线程启动", "the device scan thread started"},
    {"抓取设备线程枚举失败，退出", "the device scan thread could not list the devices and ended"},
    {"抓取设备线程设定退出", "the device scan thread ended"},
    {"接收到自动添加设备的同步信息要求", "asked to synchronise the lighting of an added device"},
    {"收到激活消息", "asked to come forward"},
    {"收到结束信号", "asked to end"},
    {"放弃灯光数据", "LED frame dropped while a settings exchange runs"},
    {"无法在总线上登记对象", "the object could not be registered on the bus"},
    {"更新线程开始", "the update check started"},
    {"更新线程未按时退出：留它自行结束", "the update check did not end in time and is left to end by itself"},
    {"更新线程结束", "the update check ended"},
    {"没有会话总线：单独运行", "no session bus: running on its own"},
    {"窗口置前", "window brought forward"},
    {"获取2.4G模式失败", "the product did not answer through its receiver"},
    {"获取2", "receiver link query done"},
    {"设置窗口：有项目正在更新，不能关闭", "the settings window stays open while an item is being updated"},
    {"键盘设备丢失", "keyboard gone"},
    {"鼠标设备丢失", "mouse gone"},
    {"鼠标没有DPI档位, 不写入设置", "the mouse has no DPI stages: settings not written"},
    {"readjsonFile 错误吗：：", "a JSON document could not be read"},
    {"宏库写入失败", "the macro library was not written"},
    {"宏文件读取失败", "a macro file could not be read"},
    {"宏编号不在宏库中", "the macro number is not in the macro library"},
    {"自定义层无效", "invalid custom layer"},
    {"通知接口打开失败", "the notification interface did not open"},
    {"键盘按键表未读取, 不写入按键", "the keyboard's key table was not read: keys not written"},
    {"键盘按键表过长", "the keyboard's key table is too long"},
    {"键盘灯光未写入, 保持键盘上的灯光", "keyboard lighting not written: the keyboard keeps what it has"},
    {"键盘选项未写入, 保持键盘上的选项", "keyboard options not written: the keyboard keeps what it has"},
    {"键盘配置编号无效", "invalid keyboard profile number"},
    {"鼠标当前DPI档位无效", "invalid current DPI stage on the mouse"},
    {"鼠标按键表未读取, 不写入按键", "the mouse's button table was not read: buttons not written"},
    {"鼠标按键表过长", "the mouse's button table is too long"},
    {"鼠标设置未写入, 保持鼠标上的设置", "mouse settings not written: the mouse keeps what it has"},
    {"鼠标配置有 ", "the mouse profile has more than five DPI stages: the first five are used"},
    {"鼠标配置没有DPI档位, 用默认配置的", "the mouse profile has no DPI stages: the default profile's are used"},
    {"鼠标配置的DPI档位全部关闭, 打开当前档位", "every DPI stage of the mouse profile is off: the current one is turned on"},
    {"鼠标配置编号无效", "invalid mouse profile number"},
    {"所有线程已按时退出", "every thread ended in time"},
    {"有线程未按时退出", "a thread did not end in time"},
    {"线程退出：：对象处于激发状态", "thread ended"},
    {"线程退出：：对象处于非激发状态，超时", "thread did not end in time"},
    {"KB灯光线程设定退出", "keyboard lighting thread ended"},
    {"MS灯光线程设定退出", "lighting thread ended"},
    {"添加一个键盘设备", "keyboard interface added"},
    {"删除一个键盘设备", "keyboard interface removed"},
    {"添加一个鼠标垫设备", "mouse pad or headset interface added"},
    {"删除一个鼠标垫设备", "mouse pad or headset interface removed"},
    {"添加一个鼠标设备", "mouse interface added"},
    {"删除一个鼠标设备", "mouse interface removed"},
    {"命令", "command frame"},
    {"返回", "reply frame"},
};

// Shared by every thread through Sink() and guarded by lock. When out is null, debug lines are
// dropped. ownsFile keeps Close from ever closing stderr.
struct TraceSink {
  std::mutex lock;
  // True once KALVEN_TRACE has been read or a target has been set explicitly, so the environment
  // is read at most once until a reset.
  bool resolved = false;
  FILE* out = nullptr;
  bool ownsFile = false;

  // Closing first keeps a reopen from leaking the previous file. An empty target, or a file fopen
  // cannot open, leaves out null, and debug output stays off.
  void Open(std::string_view target) {
    Close();
    if (target.empty()) return;
    if (target == "1" || target == "stderr") {
      out = stderr;
      return;
    }
    out = std::fopen(std::string(target).c_str(), "a");
    ownsFile = out != nullptr;
  }
  void Close() {
    if (ownsFile && out) std::fclose(out);
    out = nullptr;
    ownsFile = false;
  }
  void Resolve() {
    if (resolved) return;
    resolved = true;
    const char* env = std::getenv("KALVEN_TRACE");
    Open(env ? env : "");
  }
  ~TraceSink() { Close(); }
};

// A function-local static, built on its first call.
TraceSink& Sink() {
  static TraceSink sink;
  return sink;
}

// strftime writes 19 characters for this format, and the milliseconds follow: tv_usec 42500
// becomes ".042".
std::string NowText() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm local{};
  ::localtime_r(&tv.tv_sec, &local);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));
  return text;
}

// Standard error is a journal stream when systemd says so; a line then starts with its priority.
bool StderrIsJournal() {
  // Read once; the variable's presence alone is taken to mean journal output.
  static const bool journal = std::getenv("JOURNAL_STREAM") != nullptr;
  return journal;
}

void Write(LogLevel level, std::string_view category, std::string_view text) {
  TraceSink& s = Sink();
  std::lock_guard<std::mutex> g(s.lock);
  s.Resolve();
  const bool toStderr = level != LogLevel::Debug;
  // Debug text with no sink returns here, before any time or formatting work.
  if (!s.out && !toStderr) return;
  const std::string time = NowText();
  // A journal line gets a priority prefix and no time; a file or plain terminal line gets the
  // time.
  auto put = [&](FILE* f, bool journal) {
    const std::string line = FormatLogLine(level, category, text, journal ? std::string_view() : time, journal) + "\n";
    std::fwrite(line.data(), 1, line.size(), f);
    std::fflush(f);
  };
  if (s.out) put(s.out, s.out == stderr && StderrIsJournal());
  // Skipped when the sink already is stderr, so a warning is not written there twice.
  if (toStderr && s.out != stderr) put(stderr, StderrIsJournal());
}

}  // namespace

// With no folder found the category is "kalven". "foo/x.cpp" gives that result.
std::string LogCategoryOf(std::string_view file) {
  // The folders of the tree; a path from the build (…/main/devices/ui/x.cpp) is cut at the
  // first of them.
  static constexpr std::string_view kFolders[] = {"app",     "bus",  "ctl",    "devices", "headset", "keys",
                                                  "lighting", "macros", "mouse", "platform", "profiles", "shell",
                                                  "sim",     "transport", "update", "tests", "bench", "fuzz"};
  size_t best = std::string_view::npos;
  std::string_view found = "kalven";
  for (std::string_view folder : kFolders) {
    const std::string key = "/" + std::string(folder) + "/";
    size_t at = file.rfind(key);
    // A relative path that starts with the folder has no leading slash. For "devices/ui/x.cpp",
    // the first eight characters "devices/" equal the key without its slash, so the match counts
    // at position 0.
    if (file.substr(0, key.size() - 1) == key.substr(1)) at = 0;
    if (at == std::string_view::npos) continue;
    // The last match is the folder nearest the file: ".../tests/devices/x.cpp" is "devices".
    if (best == std::string_view::npos || at > best) {
      best = at;
      found = folder;
    }
  }
  return std::string(found);
}

// Linear scan that keeps the longest matching start; no match gives an empty view.
std::string_view EnglishMeaningOf(std::string_view text) {
  const Meaning* best = nullptr;
  for (const Meaning& m : kMeanings)
    if (text.substr(0, m.start.size()) == m.start && (!best || m.start.size() > best->start.size())) best = &m;
  return best ? best->english : std::string_view();
}

std::string FormatLogLine(LogLevel level, std::string_view category, std::string_view text, std::string_view timeText,
                          bool journal) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  static constexpr const char* kNames[] = {"DEBUG", "WARNING", "ERROR"};
  static constexpr const char* kPriorities[] = {"<7>", "<4>", "<3>"};
  // The level indexes both tables, so LogLevel's order must stay Debug, Warning, Error.
  const int i = static_cast<int>(level);
  std::string line;
  if (journal) line += kPriorities[i];
  if (!timeText.empty()) {
    line += timeText;
    line += ' ';
  }
  line += kNames[i];
  line += ' ';
  line += category;
  line += ": ";
  line += text;
  const std::string_view meaning = EnglishMeaningOf(text);
  if (!meaning.empty()) {
    line += " (";
    line += meaning;
    line += ')';
  }
  // One record per line: a text with line breaks of its own continues on indented lines.
  for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at + 2)) line.insert(at + 1, "  ");
  return line;
}

// Also resolves the sink lazily, so callers can test it before building expensive debug text.
bool TraceEnabled() {
  TraceSink& s = Sink();
  std::lock_guard<std::mutex> g(s.lock);
  s.Resolve();
  return s.out != nullptr;
}

void Trace(std::string_view line, std::source_location where) {
  Write(LogLevel::Debug, LogCategoryOf(where.file_name()), line);
}

void Warn(std::string_view line, std::source_location where) {
  Write(LogLevel::Warning, LogCategoryOf(where.file_name()), line);
}

void LogError(std::string_view line, std::source_location where) {
  Write(LogLevel::Error, LogCategoryOf(where.file_name()), line);
}

void LogFormatted(LogLevel level, std::source_location where, const char* format, ...) {
  // Avoids formatting debug lines that Write would drop anyway.
  if (level == LogLevel::Debug && !TraceEnabled()) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // Text longer than 1023 bytes is cut off, and the buffer stays terminated.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Write(level, LogCategoryOf(where.file_name()), buffer);
}

void SetTraceTarget(std::string_view pathOrStderr) {
  TraceSink& s = Sink();
  std::lock_guard<std::mutex> g(s.lock);
  // An empty path clears the sink and reads KALVEN_TRACE again.
  if (pathOrStderr.empty()) {
    s.resolved = false;
    s.Close();
    s.Resolve();
  } else {
    // Marked resolved so that a later Resolve does not replace the explicit target with the
    // environment's.
    s.resolved = true;
    s.Open(pathOrStderr);
  }
}

}  // namespace kalven
