// A limit on the size files may grow to, for helper processes that make
// their own writes come up short (the process's RLIMIT_FSIZE, with
// SIGXFSZ ignored, so that an over-long write fails with EFBIG instead of
// ending the process).
#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace qrv::test {

// Files may grow to Limit bytes while the object lives (0: no change).
class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(rlim_t Limit) {
    if (Limit == 0) return;
    ::getrlimit(RLIMIT_FSIZE, &FSaved);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit Lower = FSaved;
    Lower.rlim_cur = Limit;
    FActive = ::setrlimit(RLIMIT_FSIZE, &Lower) == 0;
  }
  ~TFileSizeLimit() {
    if (FActive) ::setrlimit(RLIMIT_FSIZE, &FSaved);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  rlimit FSaved{};
  bool FActive = false;
};

}  // namespace qrv::test
