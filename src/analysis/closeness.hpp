#pragma once
// Closeness centrality with the Wasserman–Faust correction (as networkx):
// exact by a breadth-first search from every node of the view, or estimated
// from the searches of random pivots along the reversed rows.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/bfs.hpp"
#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::analysis {

// (R / S) · (R / (n − 1)) from a search over `adj` from v: R nodes reached
// besides v at total distance S, n the active node count; 0 when n ≤ 1 or
// S = 0.
double closeness_from_node(BfsAdjacency const& adj, BfsScratch& scratch, std::uint32_t v, std::uint64_t n);

// The first k entries of a partial Fisher–Yates shuffle of `active` by a
// xoshiro256** stream seeded from `seed` (multiply-shift draws), ascending.
// With `rank` (per node its place in node-ID order) the shuffle runs over
// `active` in that order, so that the pivots are the same nodes whatever
// order the file listed them in.
std::vector<std::uint32_t> choose_pivots(std::span<const std::uint32_t> active, std::uint64_t k, std::uint64_t seed,
                                         std::span<const std::uint32_t> rank = {});

enum class ClosenessMethod : std::uint8_t { Auto, Exact, Sampled };

// The default number of pivots of the sampled method.
inline constexpr std::uint64_t kClosenessDefaultPivots = 1024;

struct ClosenessOutcome {
  std::vector<double> values;  // per dataset node; NaN outside the view
  bool exact = true;
  std::uint64_t pivots = 0;  // sampled mode: k
  double cost = 0;           // n · (n + links)
};

// Progress stages "adjacency", then "breadth-first search from every node"
// (nodes) or "breadth-first search from pivots" (pivots). `pivots` 0 means
// one. Sampled on a view without nodes: validation error "no nodes in view".
core::Result<ClosenessOutcome> closeness_centrality(GraphView const& view, BfsDirection direction,
                                                    ClosenessMethod method, std::uint64_t pivots, std::uint64_t seed,
                                                    core::JobHandle const& job);

}  // namespace orbel::analysis
