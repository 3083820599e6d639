#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace kalven {
namespace {

struct TraceSink {
  std::mutex lock;
  bool resolved = false;
  FILE* out = nullptr;
  bool ownsFile = false;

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

TraceSink& Sink() {
  static TraceSink sink;
  return sink;
}

}  // namespace

bool TraceEnabled() {
  TraceSink& s = Sink();
  std::lock_guard<std::mutex> g(s.lock);
  s.Resolve();
  return s.out != nullptr;
}

void Trace(std::string_view line) {
  TraceSink& s = Sink();
  std::lock_guard<std::mutex> g(s.lock);
  s.Resolve();
  if (!s.out) return;
  std::fwrite(line.data(), 1, line.size(), s.out);
  if (line.empty() || line.back() != '\n') std::fputc('\n', s.out);
  std::fflush(s.out);
}

void TraceF(const char* format, ...) {
  if (!TraceEnabled()) return;
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  Trace(buffer);
}

void SetTraceTarget(std::string_view pathOrStderr) {
  TraceSink& s = Sink();
  std::lock_guard<std::mutex> g(s.lock);
  if (pathOrStderr.empty()) {
    s.resolved = false;
    s.Close();
    s.Resolve();
  } else {
    s.resolved = true;
    s.Open(pathOrStderr);
  }
}

}  // namespace kalven
