#pragma once
// A soak runs in a child process, so that a crash is counted and reported instead of ending
// the run without its figures: "crashes: 0" or "crashes: 1 (signal N)" after the soak's own lines.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kalven::bench {

inline int RunSoakInChild(int (*soak)()) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const int result = soak();
    std::fflush(stdout);
    std::_Exit(result);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) {
    std::printf("crashes: 1 (signal %d)\n", WTERMSIG(status));
    return 2;
  }
  std::printf("crashes: 0\n");
  return WEXITSTATUS(status);
}

}  // namespace kalven::bench
