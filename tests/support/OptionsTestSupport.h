#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include "support/QtPrinters.h"
#include "support/TestFiles.h"

inline bool RunningAsRoot() { return geteuid() == 0; }

// Makes every write past `bytes` into a regular file fail, as on a full disk;
// works for root too, unlike permission bits. Print nothing while it is in force.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, oldHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t oldHandler_ = SIG_DFL;
};
