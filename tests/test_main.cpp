// The main of every test program. The process-wide pool is sized from
// ORBEL_THREADS, whose default is the machine's core count: a test that
// compares one thread against many, or counts what runs at once, would then
// test something else on a 2-core machine than on a 64-core one. Unless the
// runner chose a count, every test program runs with the same one.
#include <cstdlib>

#include <gtest/gtest.h>

#include "test_threads.hpp"

int main(int argc, char** argv) {
  if (char const* set = std::getenv("ORBEL_THREADS"); set == nullptr || *set == '\0')
    setenv("ORBEL_THREADS", orbel::test::kTestThreadsText, 1);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
