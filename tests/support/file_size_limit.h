#pragma once
// Lets a test's writes meet a full disk wherever its files are: while the object lives, no file
// of the process may grow beyond the given size. A write past it fails (EFBIG) as a write to a
// full device does; the signal such a write raises is ignored meanwhile.
//
// Only regular files are limited, so output to a terminal or a pipe is not; keep the checks of
// the test after the object's scope all the same, as its output may be sent to a file.

#include <signal.h>
#include <sys/resource.h>

namespace quorvane::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
    held_ = true;
    previousHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = saved_.rlim_max == RLIM_INFINITY || bytes < saved_.rlim_max ? bytes : saved_.rlim_max;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  ~FileSizeLimit() {
    if (!held_) return;
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previousHandler_);
  }

  // False when the limit could not be set (the test should then skip).
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  sighandler_t previousHandler_ = SIG_DFL;
  bool held_ = false;  // saved_ and previousHandler_ hold what to restore
  bool active_ = false;
};

}  // namespace quorvane::testing
