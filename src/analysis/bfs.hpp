#pragma once
// Breadth-first machinery: owned rows for single-source searches, and the
// parallel level-synchronous multi-source search over a view.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "analysis/direction.hpp"
#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {

// Out 0 follows edges forward, In 1 backward, Both 2 ignores direction.
using BfsDirection = Direction;

struct BfsAdjacency {
  std::vector<std::uint64_t> offsets;  // node_count + 1
  std::vector<std::uint32_t> neighbours;

  std::uint64_t node_count() const { return offsets.empty() ? 0 : offsets.size() - 1; }
  // Number of entries: the "links" count of the cost rules.
  std::uint64_t links() const { return neighbours.size(); }
  std::span<const std::uint32_t> row(std::uint32_t v) const {
    return std::span<const std::uint32_t>(neighbours).subspan(offsets[v], offsets[v + 1] - offsets[v]);
  }
};

// Directed dataset, Out or In: the distinct out- or in-rows of the view.
// Otherwise (undirected dataset, or Both): the view's symmetric projection.
// Rows of nodes outside the view are empty.
BfsAdjacency bfs_adjacency(GraphView const& view, BfsDirection direction);

// Per-worker state of single-source searches over a BfsAdjacency, reused
// from one source to the next. Between searches every distance is -1; a
// search resets only the nodes the previous one queued, so a search costs
// what it reaches, not the node count.
struct BfsScratch {
  std::vector<std::int32_t> dist;           // node_count
  std::vector<std::uint32_t> queue;         // nodes of the last search, visiting order, source first
  std::vector<std::uint64_t> level_counts;  // [d - 1]: nodes first reached at distance d

  explicit BfsScratch(std::uint64_t node_count) : dist(node_count, -1) {}
  // Breadth-first search from `source`; afterwards dist holds the hop
  // distance of every queued node.
  void search(BfsAdjacency const& adj, std::uint32_t source);
  void reset();
};

// Runs `per_source(scratch, v)` for every id of `sources` in consecutive
// chunks of `chunk` ids, each chunk in parallel with one BfsScratch per
// worker, and hands each chunk's results to `consume(first, results)` in id
// order on the calling thread. Reads `cancel` before every chunk.
template <class T, class PerSource, class Consume>
core::Status bfs_from_sources(BfsAdjacency const& adj, std::span<const std::uint32_t> sources, std::size_t chunk,
                              core::CancelFlag const* cancel, PerSource&& per_source, Consume&& consume) {
  auto const n = adj.node_count();
  tbb::enumerable_thread_specific<BfsScratch> scratch([n] { return BfsScratch(n); });
  std::vector<T> results;
  for (std::size_t first = 0; first < sources.size(); first += chunk) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::size_t const count = std::min(chunk, sources.size() - first);
    results.assign(count, T{});
    core::parallel_for(0, count, 1, [&](std::size_t lo, std::size_t hi) {
      auto& own = scratch.local();
      for (std::size_t i = lo; i < hi; ++i) results[i] = per_source(own, sources[first + i]);
    });
    consume(first, std::span<T>(results));
  }
  return {};
}

// The cost rule of the all-sources searches: n x (n + links) in doubles,
// exact while it is at most 1e10.
inline constexpr double kExactSearchCostLimit = 1e10;
inline double exact_search_cost(std::uint64_t nodes, std::uint64_t links) {
  return static_cast<double>(nodes) * (static_cast<double>(nodes) + static_cast<double>(links));
}
// Why a method was used: "auto: nodes × links = 2.35e9 ≤ 1e10" (auto chose
// exact), "auto: nodes × links = {} > 1e10; method=exact forces it" (auto
// chose the estimate), else "chosen with method={method}".
std::string exact_search_why(std::string_view method, double cost, bool exact);

// Hop distances from `sources` (0 for them, d for nodes first reached at
// level d, -1 for unreached nodes, every node outside the view included).
// Sources must be below the node count ("source node {} is out of range ({}
// nodes)"); repeats enter once. Reads `cancel` before every level.
core::Result<std::vector<std::int32_t>> multi_source_bfs(GraphView const& view, std::span<const std::uint32_t> sources,
                                                         BfsDirection direction, core::CancelFlag const* cancel);

// The same search entering a neighbour only when its byte in `classes` (one
// per dataset node, else a validation error) is 6; sources enter whatever
// their byte.
core::Result<std::vector<std::int32_t>> restricted_bfs(GraphView const& view, std::span<const std::uint32_t> sources,
                                                       BfsDirection direction, std::span<const std::uint8_t> classes,
                                                       core::CancelFlag const* cancel);

}  // namespace orbel::analysis
