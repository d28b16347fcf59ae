#include "core/pool.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <tbb/global_control.h>

#include "core/allocator_arenas.hpp"
#include "core/budget.hpp"
#include "core/numeric.hpp"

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

// Workers the process's own limits leave room for: a worker that cannot map
// its stack ends the process inside the pool, where no caller can answer,
// so the pool starts no more than half of the room left holds. The rest is
// for the work, which the memory budget admits.
std::size_t threads_within_limits(std::size_t wanted) {
  std::size_t threads = wanted;
  auto cap_by = [&](std::optional<std::uint64_t> room, std::uint64_t per_worker) {
    if (!room || per_worker == 0) return;
    std::uint64_t const workers = *room / 2 / per_worker;
    threads = std::min<std::size_t>(threads, static_cast<std::size_t>(std::min<std::uint64_t>(workers, 4096)) + 1);
  };
  cap_by(private_memory_room_now(), pool_thread_private_bytes());
  // Shared arenas are taken off the room first; what is left holds stacks.
  if (auto room = address_space_room_now()) {
    std::uint64_t const shared = pool_workers_reservation_bytes(wanted) -
                                 saturating_mul<std::uint64_t>(wanted, pool_thread_reservation_bytes());
    cap_by(*room > 2 * shared ? *room - 2 * shared : 0, pool_thread_reservation_bytes());
  }
  return std::max<std::size_t>(threads, 1);
}
}  // namespace

void init_global_pool() {
  // Never destroyed: its destruction at exit wakes the scheduler, which may
  // then fail to start a thread under a memory limit and end the process
  // with an uncaught exception after the command has already answered.
  // Before any worker starts: a worker's first allocation is what makes its arena.
  [[maybe_unused]] static bool const arenas_capped = (cap_allocator_arenas(), true);
  [[maybe_unused]] static auto* const control = new tbb::global_control(
      tbb::global_control::max_allowed_parallelism, threads_within_limits(threads_from_env()));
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
