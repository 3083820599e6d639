#pragma once
// Names the calling thread as tools show it (top -H, /proc/<pid>/task/<tid>/comm), so that a
// profile or a count of wake-ups per thread says which of the program's threads it is.
#include <pthread.h>

#include <cstring>

namespace kalven {

inline void SetThreadName(const char* name) {
  // The kernel keeps 15 characters and the terminator.
  char shortened[16] = {};
  std::strncpy(shortened, name, sizeof shortened - 1);
  pthread_setname_np(pthread_self(), shortened);
}

}  // namespace kalven
