// Onion decomposition by bucket peeling with lazy deletion.
//
// Buckets hold nodes by current degree. A degree decrement never searches a
// bucket: it pushes a fresh entry (onto the bucket of the new degree while
// that stays above the level, else onto the next round's frontier), and
// stale entries are dropped when a bucket is scanned. Every decrement pushes
// at most one entry, so the peel is linear. Rounds are kept whole: all
// members of a round are marked removed before any neighbour is updated, so
// nodes of one round never lower each other's degrees and the layer numbers
// match the textbook onion decomposition.
//
// Because a round is a set (every alive node at or below the level, whole),
// its neighbour updates may run in any order: a large round updates in
// parallel, with atomic decrements and per-thread lists of what moved,
// merged afterwards. Core numbers and layers depend only on the round sets,
// so they are the same for any thread count; only the order of entries
// inside a bucket differs, and a bucket is always taken whole.

#include "analysis/cores.hpp"

#include <algorithm>
#include <atomic>

#include <tbb/enumerable_thread_specific.h>

#include "analysis/scope_bytes.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 1 << 14;
// Rounds whose rows hold fewer entries than this update on one thread: the
// parallel hand-off would cost more than it saves.
constexpr std::uint64_t kParallelRoundEntries = 1 << 15;
constexpr std::size_t kRoundGrain = 256;

struct Moves {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> to_bucket;  // (new degree, node)
  std::vector<std::uint32_t> to_next;
};

}  // namespace

OnionDecomposition onion_decomposition(GraphView const& view, SymmetricCsr const& csr) {
  auto const n = csr.node_count();
  OnionDecomposition out;
  out.core.assign(n, kNoCore);
  out.onion.assign(n, kNoCore);

  auto alive = view_scope_bytes(view);
  std::vector<std::uint32_t> deg(n);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) deg[v] = static_cast<std::uint32_t>(symmetric_degree(csr, static_cast<std::uint32_t>(v)));
  });
  std::uint32_t maxdeg = 0;
  for (auto d : deg) maxdeg = std::max(maxdeg, d);
  std::vector<std::vector<std::uint32_t>> buckets(std::size_t{maxdeg} + 1);
  std::uint64_t remaining = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (!alive[v]) continue;
    buckets[deg[v]].push_back(v);
    ++remaining;
  }

  std::vector<std::uint8_t> in_next(n, 0);
  tbb::enumerable_thread_specific<Moves> moves;
  std::vector<std::uint32_t> frontier, next, round;
  std::uint32_t k = 0, layer = 0;
  std::size_t ptr = 0;
  while (remaining > 0) {
    if (!frontier.empty()) {
      round.swap(frontier);
      frontier.clear();
    } else {
      // Some bucket holds a valid entry for every alive node, so the scan
      // stops before the end while nodes remain.
      std::size_t i = ptr;
      for (; i < buckets.size(); ++i) {
        auto& b = buckets[i];
        std::erase_if(b, [&](std::uint32_t v) { return !alive[v] || deg[v] != i; });
        if (!b.empty()) break;
        ptr = i + 1;
      }
      if (i == buckets.size()) break;
      k = std::max(k, static_cast<std::uint32_t>(i));
      round.clear();
      round.swap(buckets[i]);
    }
    ++layer;
    for (auto v : round) {
      alive[v] = 0;
      out.core[v] = k;
      out.onion[v] = layer;
    }
    next.clear();
    std::uint64_t entries = 0;
    for (auto r : round) entries += symmetric_degree(csr, r);
    if (entries < kParallelRoundEntries || core::thread_count() == 1) {
      for (auto r : round) {
        for (auto w : symmetric_row(csr, r)) {
          if (!alive[w]) continue;
          if (--deg[w] > k) {
            buckets[deg[w]].push_back(w);
          } else if (!in_next[w]) {
            in_next[w] = 1;
            next.push_back(w);
          }
        }
      }
    } else {
      moves.clear();
      core::parallel_for(0, round.size(), kRoundGrain, [&](std::size_t lo, std::size_t hi) {
        auto& own = moves.local();
        for (std::size_t i = lo; i < hi; ++i) {
          for (auto w : symmetric_row(csr, round[i])) {
            if (!alive[w]) continue;
            auto const now = std::atomic_ref<std::uint32_t>(deg[w]).fetch_sub(1, std::memory_order_relaxed) - 1;
            if (now > k) {
              own.to_bucket.emplace_back(now, w);
            } else if (std::atomic_ref<std::uint8_t>(in_next[w]).exchange(1, std::memory_order_relaxed) == 0) {
              own.to_next.push_back(w);
            }
          }
        }
      });
      for (auto& own : moves) {
        // An entry whose node dropped further in the same round is stale
        // already; the bucket scan would drop it, so it is not pushed.
        for (auto [d, w] : own.to_bucket) {
          if (deg[w] == d) buckets[d].push_back(w);
        }
        next.insert(next.end(), own.to_next.begin(), own.to_next.end());
      }
    }
    for (auto w : next) in_next[w] = 0;
    ptr = std::min<std::size_t>(ptr, k);
    remaining -= round.size();
    frontier.swap(next);
  }
  for (std::uint32_t v = 0; v < n; ++v) {
    if (out.core[v] == kNoCore) continue;
    out.degeneracy = std::max(out.degeneracy, out.core[v]);
    out.layers = std::max(out.layers, out.onion[v]);
  }
  return out;
}

}  // namespace orbel::analysis
