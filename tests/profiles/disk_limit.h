#pragma once
// The disk as this process sees it made full from a given size on, for the tests of what a
// failed write leaves behind. A write past the limit fails with EFBIG as it fails with ENOSPC
// on a full file system, and the limit holds for root too, where a read-only folder would
// not. SIGXFSZ is ignored meanwhile so that the write returns its error.
#include <signal.h>
#include <sys/resource.h>

namespace kalven::testing {

class DiskLimit {
 public:
  explicit DiskLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~DiskLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, oldHandler_);
  }
  DiskLimit(const DiskLimit&) = delete;
  DiskLimit& operator=(const DiskLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
};

}  // namespace kalven::testing
