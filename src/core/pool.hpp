#pragma once
// The process-wide data-parallel pool (oneTBB work stealing).
//
// The pool is sized once from ORBEL_THREADS (default: all cores). Work runs in
// the calling thread's arena: inside `PrivatePool::run` it is that pool's
// threads, elsewhere the process-wide pool. Code that promises identical output
// for any thread count is tested by running it in a PrivatePool(1) and in a
// PrivatePool(n) and comparing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>
#include <tbb/task_arena.h>

#include "core/reads.hpp"

namespace orbel::core {

// Applies ORBEL_THREADS to the process-wide pool; idempotent and cheap after the
// first call. Every helper below calls it.
void init_global_pool();

// Threads available to work started from here (the current arena).
std::size_t thread_count();

// Calls f(lo, hi) on disjoint pieces covering [begin, end), each at least
// `grain` long (the whole range when it is shorter). Runs inline when the
// range fits in one piece. The pieces run in the caller's read log (reads.hpp),
// on whichever thread.
template <class F>
void parallel_for(std::size_t begin, std::size_t end, std::size_t grain, F&& f) {
  if (end <= begin) return;
  grain = std::max<std::size_t>(grain, 1);
  if (end - begin <= grain) {
    f(begin, end);
    return;
  }
  init_global_pool();
  // A range splits in halves while it is longer than its grain size; with
  // 2 x grain - 1 every half, and so every piece, is at least `grain` long.
  const std::size_t split_above = grain > SIZE_MAX / 2 ? SIZE_MAX : 2 * grain - 1;
  CarriedReads const reads;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, split_above),
                    [&](tbb::blocked_range<std::size_t> const& r) { reads.run([&] { f(r.begin(), r.end()); }); });
}

// Splits [0, n) into `pieces` contiguous pieces of near-equal size, the same
// split for any thread count, and calls f(piece, lo, hi) for each in parallel.
// Use it where results are merged per piece in piece order (deterministic).
template <class F>
void parallel_pieces(std::size_t n, std::size_t pieces, F&& f) {
  if (pieces == 0) pieces = 1;
  auto bound = [&](std::size_t p) { return n / pieces * p + std::min(p, n % pieces); };
  init_global_pool();
  CarriedReads const reads;
  tbb::parallel_for(std::size_t{0}, pieces,
                    [&](std::size_t p) { reads.run([&] { f(p, bound(p), bound(p + 1)); }); });
}

template <class It, class Cmp>
void parallel_sort(It first, It last, Cmp cmp) {
  init_global_pool();
  tbb::parallel_sort(first, last, cmp);
}

template <class It>
void parallel_sort(It first, It last) {
  init_global_pool();
  tbb::parallel_sort(first, last);
}

// A pool of its own with exactly `threads` threads; work passed to run() and
// everything it starts in parallel stays on them.
class PrivatePool {
 public:
  explicit PrivatePool(std::size_t threads);
  std::size_t threads() const { return threads_; }
  template <class F>
  auto run(F&& f) -> std::invoke_result_t<F&> {
    init_global_pool();
    CarriedReads const reads;
    return arena_->execute([&]() -> decltype(auto) { return reads.run(f); });
  }

 private:
  std::size_t threads_;
  std::unique_ptr<tbb::task_arena> arena_;
};

}  // namespace orbel::core
