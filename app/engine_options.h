#pragma once
// The engine's command line, read before anything else starts: --help and --version are
// answered without a display and without asking a running instance to come forward.
#include <optional>
#include <string>

namespace kalven {

struct EngineOptions {
  bool demo = false;
  bool background = false;
  bool verbose = false;
};

struct EngineOptionsResult {
  EngineOptions options;
  // Set when the program ends at once with this code: 0 after --help or --version, 2 for an
  // argument it does not know.
  std::optional<int> exitCode;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// argv as main() receives it. Qt's own options (-platform NAME, -style NAME, -reverse, ...)
// are let through for QApplication.
EngineOptionsResult ParseEngineOptions(int argc, const char* const* argv);

}  // namespace kalven
