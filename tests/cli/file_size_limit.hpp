#pragma once
// Caps the size of any file this process writes while the object lives, so a
// command's write fails part-way (SIGXFSZ ignored: the write returns EFBIG).
// The earlier limit and signal disposition come back when it ends, also when
// an assertion leaves the test early.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace orbel::cli::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    EXPECT_EQ(::sigaction(SIGXFSZ, &ignore, &before_signal_), 0);
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &before_), 0);
    rlimit small = before_;
    small.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  }
  ~FileSizeLimit() { lift(); }
  FileSizeLimit(FileSizeLimit const&) = delete;
  FileSizeLimit& operator=(FileSizeLimit const&) = delete;

  // Ends the limit early, before the test looks at what was written.
  void lift() {
    if (lifted_) return;
    lifted_ = true;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &before_), 0);
    EXPECT_EQ(::sigaction(SIGXFSZ, &before_signal_, nullptr), 0);
  }

 private:
  struct sigaction before_signal_ {};
  rlimit before_{};
  bool lifted_ = false;
};

}  // namespace orbel::cli::testing
