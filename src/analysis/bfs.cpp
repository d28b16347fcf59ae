// The multi-source search expands one level at a time: the frontier is cut
// into pieces of at least 256 nodes, each piece walks its nodes' rows and
// claims unreached neighbours by compare-and-swap of their distance from -1,
// so every node enters exactly once, at its smallest level, whichever thread
// wins. The distances therefore do not depend on the thread count; only the
// order inside a frontier does, and nothing reads that order.

#include "analysis/bfs.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include <fmt/format.h>

#include "analysis/distinct_adjacency.hpp"
#include "analysis/exponent_text.hpp"
#include "analysis/symmetric.hpp"
#include "core/try.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kFrontierGrain = 256;
constexpr std::uint8_t kEnterableClass = 6;

using Distance = std::atomic_ref<std::int32_t>;

// Unreached neighbours get `level` and go into `out`, which belongs to one piece, so the push
// needs no lock. An empty `classes` lifts the restriction; otherwise it must hold a byte for each
// node.
void walk(NeighbourIter it, std::int32_t level, std::vector<std::int32_t>& dist,
          std::span<const std::uint8_t> classes, std::vector<std::uint32_t>& out) {
  while (auto step = it.next()) {
    std::uint32_t const w = step->node;
    if (!classes.empty() && classes[w] != kEnterableClass) continue;
    std::int32_t expected = -1;
    // The plain load skips the dearer exchange for nodes reached earlier. Two threads can both
    // pass it for one node; the exchange then lets a single one push it.
    if (Distance(dist[w]).load(std::memory_order_relaxed) != -1) continue;
    if (Distance(dist[w]).compare_exchange_strong(expected, level, std::memory_order_relaxed)) out.push_back(w);
  }
}

core::Result<std::vector<std::int32_t>> search(GraphView const& view, std::span<const std::uint32_t> sources,
                                               BfsDirection direction, std::span<const std::uint8_t> classes,
                                               core::CancelFlag const* cancel) {
  std::uint64_t const n = view.arrays.node_count;
  // Checked before anything is written, as each source is used as an index into dist.
  for (std::uint32_t s : sources) {
    if (s >= n) {
      return std::unexpected(core::CoreError::validation(fmt::format("source node {} is out of range ({} nodes)", s, n)));
    }
  }
  std::vector<std::int32_t> dist(n, -1);
  std::vector<std::uint32_t> frontier;
  for (std::uint32_t s : sources) {
    // The exchange returns the former value, -1 at the first mention and 0 at a repeat, so sources
    // {4, 4} put node 4 into the frontier once.
    if (std::exchange(dist[s], 0) == -1) frontier.push_back(s);
  }
  std::int32_t level = 0;
  std::vector<std::vector<std::uint32_t>> outputs;
  while (!frontier.empty()) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    // Raised before the walks, so that neighbours of the sources, which stand at 0, get 1.
    ++level;
    // A frontier of 600 nodes gives 600 / 256 = 2 pieces and one below 512 a single piece; the
    // upper limit is four pieces per thread.
    std::size_t const pieces =
        std::clamp<std::size_t>(frontier.size() / kFrontierGrain, 1, 4 * core::thread_count());
    outputs.assign(pieces, {});
    core::parallel_pieces(frontier.size(), pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      auto& out = outputs[p];
      for (std::size_t i = lo; i < hi; ++i) {
        std::uint32_t const u = frontier[i];
        if (direction != BfsDirection::In) walk(view_out_neighbours(view, u), level, dist, classes, out);
        // With Both, a neighbour found in both rows is claimed by the first walk and refused by
        // the second, so it is not queued twice.
        if (direction != BfsDirection::Out) walk(view_in_neighbours(view, u), level, dist, classes, out);
      }
    });
    // Cleared after the pieces have read it. When no piece claimed a node the frontier stays empty
    // and the loop ends.
    frontier.clear();
    for (auto const& out : outputs) frontier.insert(frontier.end(), out.begin(), out.end());
  }
  return dist;
}

}  // namespace

BfsAdjacency bfs_adjacency(GraphView const& view, BfsDirection direction) {
  BfsAdjacency adj;
  if (view.arrays.directed && direction != BfsDirection::Both) {
    auto rows = distinct_adjacency(view, direction == BfsDirection::Out);
    adj.offsets = std::move(rows.off);
    adj.neighbours = std::move(rows.nbr);
    return adj;
  }
  auto csr = build_symmetric_csr(view);
  adj.offsets.assign(csr.off.begin(), csr.off.end());
  adj.neighbours.assign(csr.nbr.begin(), csr.nbr.end());
  // A projection without offsets still has to answer row(v) for each node, which reads offsets[v +
  // 1]; zeros make all those rows empty.
  if (adj.offsets.empty()) adj.offsets.assign(view.arrays.node_count + 1, 0);
  return adj;
}

void BfsScratch::reset() {
  // The queue lists exactly the nodes whose distance was set, so it must be read before it is
  // cleared.
  for (std::uint32_t v : queue) dist[v] = -1;
  queue.clear();
  level_counts.clear();
}

// `dist` must have an entry for each node of `adj`. The queue is read by index and not popped, so
// it ends as the visiting order and as the list the next reset needs.
void BfsScratch::search(BfsAdjacency const& adj, std::uint32_t source) {
  reset();
  dist[source] = 0;
  queue.push_back(source);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    std::uint32_t const u = queue[head];
    std::int32_t const next = dist[u] + 1;
    for (std::uint32_t w : adj.row(u)) {
      if (dist[w] != -1) continue;
      dist[w] = next;
      queue.push_back(w);
      // Nodes are reached in order of distance, so `next` exceeds the size by one at most and one
      // push is enough: the first node at distance 3 finds size 2 and is counted at index 2.
      if (level_counts.size() < static_cast<std::size_t>(next)) level_counts.push_back(0);
      ++level_counts[static_cast<std::size_t>(next) - 1];
    }
  }
}

std::string exact_search_why(std::string_view method, double cost, bool exact) {
  if (method != "auto") return fmt::format("chosen with method={}", method);
  auto const cost_text = exponent_text(cost, 2);
  auto const limit_text = exponent_text(kExactSearchCostLimit, 0);
  if (exact) return fmt::format("auto: nodes × links = {} ≤ {}", cost_text, limit_text);
  return fmt::format("auto: nodes × links = {} > {}; method=exact forces it", cost_text, limit_text);
}

core::Result<std::vector<std::int32_t>> multi_source_bfs(GraphView const& view, std::span<const std::uint32_t> sources,
                                                         BfsDirection direction, core::CancelFlag const* cancel) {
  return search(view, sources, direction, {}, cancel);
}

core::Result<std::vector<std::int32_t>> restricted_bfs(GraphView const& view, std::span<const std::uint32_t> sources,
                                                       BfsDirection direction, std::span<const std::uint8_t> classes,
                                                       core::CancelFlag const* cancel) {
  // Must come before the search: walk() indexes the list by node, and reads an empty one as no
  // restriction.
  if (classes.size() != view.arrays.node_count) {
    return std::unexpected(core::CoreError::validation(
        fmt::format("class list has {} entries for {} nodes", classes.size(), view.arrays.node_count)));
  }
  if (view.arrays.node_count == 0) return std::vector<std::int32_t>{};
  return search(view, sources, direction, classes, cancel);
}

}  // namespace orbel::analysis
