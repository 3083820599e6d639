#pragma once
// The CPU time the test process has used, for tests that check a loop waits instead of spinning.
#include <sys/resource.h>

#include <chrono>

namespace kalven::testing {

// User and system time of every thread of the process.
inline std::chrono::microseconds ProcessCpuTime() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto of = [](const timeval& t) { return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec); };
  return of(usage.ru_utime) + of(usage.ru_stime);
}

}  // namespace kalven::testing
