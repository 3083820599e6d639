#include "app/autostart.h"

#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/safe_file.h"

namespace kalven {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "org.kalven.Engine.desktop";
constexpr const char* kProgramName = "kalven-engine";

fs::path ConfigHome() {
  const char* env = std::getenv("XDG_CONFIG_HOME");
  // Relative values are to be ignored, as the base directory rules say.
  if (env && *env == '/') return env;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/") / ".config";
}

// The Exec key's quoting: an argument with a reserved character goes in double quotes, with
// '"', '`', '$' and '\' escaped inside; '%' starts a field code, so it is doubled. The value
// is then a string value, whose own escaping doubles every backslash again.
std::string ExecArgument(std::string_view arg) {
  constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
  std::string quoted;
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  for (char c : arg) {
    if (c == '%') {
      quoted += "%%";
      continue;
    }
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
  }
  if (quote) quoted = '"' + quoted + '"';
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

}  // namespace

fs::path AutostartEntryPath() { return ConfigHome() / "autostart" / kEntryName; }

bool AutostartEnabled() {
  std::error_code ec;
  return fs::exists(fs::symlink_status(AutostartEntryPath(), ec));
}

std::string AutostartCommand(const fs::path& executable) {
  std::error_code ec;
  const fs::path self = fs::canonical(executable, ec);
  if (ec) return executable.string();
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (dir.empty() || dir[0] != '/') continue;
      const fs::path candidate = fs::path(dir) / kProgramName;
      std::error_code e2;
      if (!fs::exists(candidate, e2)) continue;
      // The first hit is what the desktop would start: it counts only when it is this program.
      return fs::canonical(candidate, e2) == self && !e2 ? std::string(kProgramName) : self.string();
    }
  }
  return self.string();
}

std::optional<std::string> AutostartEntryText(const std::string& command) {
  if (command.empty() || command.find_first_of("\n\r") != std::string::npos || command.find('\0') != std::string::npos)
    return std::nullopt;
  const std::string exec = (command == kProgramName ? command : ExecArgument(command)) + " --background";
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=KALVEN Engine\n"
         "Comment=Configure KALVEN keyboards, mice, mouse pads and headsets\n"
         "Exec=" + exec + "\n"
         "Icon=org.kalven.Engine\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool SetAutostart(bool on, const fs::path& executable, std::string* error) {
  const fs::path entry = AutostartEntryPath();
  std::error_code ec;
  if (!on) {
    // The link itself, never what it points to.
    fs::remove(entry, ec);
    if (ec) {
      if (error) *error = ec.message();
      return false;
    }
    return true;
  }
  const std::optional<std::string> text = AutostartEntryText(AutostartCommand(executable));
  if (!text) {
    if (error) *error = "the program's path cannot be written in an autostart entry";
    return false;
  }
  fs::create_directories(entry.parent_path(), ec);
  if (ec) {
    if (error) *error = ec.message();
    return false;
  }
  const FileWriteResult written = WriteFileAtomically(entry, *text);
  if (!written.Ok()) {
    if (error) *error = written.reason;
    return false;
  }
  return true;
}

}  // namespace kalven
