#include "core/pool.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include <tbb/global_control.h>

namespace orbel::core {

namespace {
std::size_t threads_from_env() {
  std::size_t hw = std::max(1u, std::thread::hardware_concurrency());
  if (const char* v = std::getenv("ORBEL_THREADS"); v && *v) {
    char* end = nullptr;
    unsigned long n = std::strtoul(v, &end, 10);
    if (end && *end == '\0' && n > 0) return std::min<std::size_t>(n, 4096);
  }
  return hw;
}
}  // namespace

void init_global_pool() {
  static std::once_flag once;
  static std::unique_ptr<tbb::global_control> control;
  std::call_once(once, [] {
    control = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                    threads_from_env());
  });
}

std::size_t thread_count() {
  init_global_pool();
  auto arena = static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
  auto global = tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism);
  return std::max<std::size_t>(1, std::min(arena, global));
}

PrivatePool::PrivatePool(std::size_t threads)
    : threads_(std::max<std::size_t>(threads, 1)),
      arena_(std::make_unique<tbb::task_arena>(static_cast<int>(threads_))) {}

}  // namespace orbel::core
