/*
 * Parses the command line in one pass. --help and --version end parsing at once with exit code 0
 * and text for standard output, and the program's three switches set flags. Qt's own options are
 * recognised through QtOptionOf and skipped, together with any separate value. Anything else ends
 * with exit code 2 and a message for standard error built by Refuse.
 */
#include "app/engine_options.h"

#include <string_view>

#ifndef KALVEN_VERSION_TEXT
// Used when the build does not define the version text.
#define KALVEN_VERSION_TEXT "0.0.0"
#endif

namespace kalven {
namespace {

constexpr const char* kUsage =
    "usage: kalven-engine [--background] [--demo] [--verbose] [Qt options]\n"
    "Configures KALVEN keyboards, mice, mouse pads and headsets.\n"
    "\n"
    "  --background  start in the tray; the window opens from the tray or on a second start\n"
    "  --demo        run on virtual devices (kalven-devsim) instead of the connected products\n"
    "  --verbose     write debug lines to standard error (as KALVEN_TRACE=1 does)\n"
    "  -h, --help    show this help and exit\n"
    "  --version     show the version and exit\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, -reverse, ...) are passed on to Qt.\n"
    "A second start brings the running window to the front and exits with 0.\n"
    "Exit codes: 0 done, 1 the program could not start, 2 bad usage.\n";

// QGuiApplication's and QApplication's own options: Qt takes each with one or two dashes,
// and those that take a value as the next argument or after "=".
constexpr std::string_view kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "geometry", "title", "icon", "display", "name", "session", "style", "stylesheet",
    "qmljsdebugger",
};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

enum class QtOption { None, Flag, WithValue, WithValueAttached };

QtOption QtOptionOf(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return QtOption::None;
  // One or two dashes are both accepted, so "-style" and "--style" give the same name. A lone "-"
  // returns None above as too short and is later refused as unknown.
  arg.remove_prefix(arg[1] == '-' ? 2 : 1);
  const size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  // "-style=fusion" gives WithValueAttached. "-style fusion" gives WithValue, so the caller skips
  // the next argument too.
  for (std::string_view known : kQtOptionsWithValue)
    if (name == known) return equals == std::string_view::npos ? QtOption::WithValue : QtOption::WithValueAttached;
  // A flag written with "=" is not recognised, so "-reverse=1" is refused as an unknown option.
  if (equals == std::string_view::npos)
    for (std::string_view known : kQtFlags)
      if (name == known) return QtOption::Flag;
  return QtOption::None;
}

EngineOptionsResult Refuse(std::string message) {
  EngineOptionsResult r;
  r.exitCode = 2;
  r.err = "kalven-engine: " + message + "\nTry 'kalven-engine --help' for the options.\n";
  return r;
}

}  // namespace

EngineOptionsResult ParseEngineOptions(int argc, const char* const* argv) {
  EngineOptionsResult r;
  for (int i = 1; i < argc; ++i) {
    // A null argv entry is read as empty and refused as an unexpected argument.
    const std::string_view arg(argv[i] ? argv[i] : "");
    if (arg == "--help" || arg == "-h") {
      r.exitCode = 0;
      r.out = kUsage;
      return r;
    }
    if (arg == "--version") {
      r.exitCode = 0;
      r.out = "kalven-engine " KALVEN_VERSION_TEXT "\n";
      return r;
    }
    if (arg == "--demo") {
      r.options.demo = true;
      continue;
    }
    if (arg == "--background") {
      r.options.background = true;
      continue;
    }
    if (arg == "--verbose") {
      r.options.verbose = true;
      continue;
    }
    switch (QtOptionOf(arg)) {
      case QtOption::Flag:
      case QtOption::WithValueAttached:
        continue;
      case QtOption::WithValue:
        // A value option given as the last argument is refused rather than passed to Qt without
        // its value.
        if (i + 1 >= argc) return Refuse("the option " + std::string(arg) + " needs a value");
        ++i;
        continue;
      case QtOption::None:
        break;
    }
    if (!arg.empty() && arg[0] == '-') return Refuse("unknown option " + std::string(arg));
    return Refuse("unexpected argument \"" + std::string(arg) + "\"");
  }
  return r;
}

}  // namespace kalven
