#pragma once
// The thread count the test programs run with (their main sets ORBEL_THREADS
// to it unless the runner set another), and what a private pool really gets
// under it: a PrivatePool never has more threads than the process's pool.
#include <cstddef>

#include "core/pool.hpp"

namespace orbel::test {

inline constexpr std::size_t kTestThreads = 8;
inline constexpr char kTestThreadsText[] = "8";

// The threads a PrivatePool(wanted) runs its work on in this process: fewer
// than `wanted` when ORBEL_THREADS asks for fewer.
inline std::size_t pool_threads(std::size_t wanted) {
  return core::PrivatePool(wanted).run([] { return core::thread_count(); });
}

}  // namespace orbel::test
