#pragma once
// The trace channel: silent unless KALVEN_TRACE is set ("1" means standard error,
// anything else is a file path the lines are appended to).
#include <string_view>

namespace kalven {

bool TraceEnabled();
void Trace(std::string_view line);
void TraceF(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tests redirect the channel without touching the environment; an empty path
// returns it to what KALVEN_TRACE says.
void SetTraceTarget(std::string_view pathOrStderr);

}  // namespace kalven
