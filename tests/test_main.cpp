// The main of every test program. The process-wide pool is sized from
// ORBEL_THREADS, whose default is the machine's core count: a test that
// compares one thread against many, or counts what runs at once, would then
// test something else on a 2-core machine than on a 64-core one. Unless the
// runner chose a count, every test program runs with the same one.
//
// Writers meet at their locks in a folder shared by the whole machine; a
// test program (and every program it starts, which inherits the setting)
// meets in a folder of its own instead, removed when it ends, so that tests
// leave no lock files behind.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "test_threads.hpp"

int main(int argc, char** argv) {
  if (char const* set = std::getenv("ORBEL_THREADS"); set == nullptr || *set == '\0')
    setenv("ORBEL_THREADS", orbel::test::kTestThreadsText, 1);
  std::filesystem::path own_locks;
  if (char const* set = std::getenv("ORBEL_LOCK_DIR"); set == nullptr || *set == '\0') {
    std::error_code ec;
    own_locks = std::filesystem::temp_directory_path(ec) / ("orbel-test-locks-" + std::to_string(::getpid()));
    setenv("ORBEL_LOCK_DIR", own_locks.c_str(), 1);
  }
  testing::InitGoogleTest(&argc, argv);
  int const status = RUN_ALL_TESTS();
  if (!own_locks.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(own_locks, ec);
  }
  return status;
}
