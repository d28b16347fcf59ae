#pragma once
// The last two measures of a temporal run. MIDAS-R: every timed visible edge
// scored by how far the decayed counts of its endpoint pair, its source and
// its target in its time tick depart from their long-run rate (count-min
// sketches of fixed size, so memory does not grow with the graph). Two-path
// order: the share of (edge into v, edge out of v) pairs whose outgoing edge
// starts no earlier than the incoming one, for the real times and for the
// same times shuffled among the edges.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "analysis/graph_view.hpp"

namespace orbel::analysis {

// `src` and `dst` are the endpoints' sketch keys: a hash of each node's ID
// when the view has a dataset (so the scores are a function of the data,
// not of the order nodes were numbered in), the node numbers otherwise.
struct ScoredEdge {
  std::uint64_t src = 0;
  std::uint64_t dst = 0;
  std::int64_t start = 0;
};

// The visible edges with a start time, by start ascending, equal starts by
// their (src, dst) keys and then by edge id, with their ids in the same order.
// On an undirected graph each edge's smaller key is its `src`.
struct ScoredEdges {
  std::vector<std::uint32_t> ids;
  std::vector<ScoredEdge> edges;
  bool directed = true;
};
ScoredEdges midas_scored_edges(GraphView const& view);

inline constexpr double kMidasDecay = 0.5;

// One score per edge, in order. `tick` (microseconds, at least 1) cuts time
// into ticks counted from the first edge's start. Not `directed`, the source
// and target counts are one node count that both ends of an edge add to.
std::vector<double> midas_r_scores(std::span<const ScoredEdge> edges, std::uint64_t tick, std::uint64_t seed,
                                   double alpha, bool directed = true);

// The tick of a run whose slices are `width` wide: max(1, width / 24).
inline std::uint64_t midas_tick(std::uint64_t width) { return width / 24 > 0 ? width / 24 : 1; }

// Sums over every node of the dataset (no view), exact.
struct TwoPathTotals {
  double ordered = 0;
  double total = 0;
  double share() const { return ordered / (total > 1 ? total : 1); }
};
// `times`: one start time per edge, kNoTime for none.
TwoPathTotals two_path_counts(GraphArrays const& graph, std::span<const std::int64_t> times);

// Every edge's start time, kNoTime for none, in edge order.
std::vector<std::int64_t> edge_start_times(GraphArrays const& graph);
// A Fisher–Yates shuffle of `times` drawn from the run's seed; the same for
// the same seed and length.
void shuffle_edge_times(std::vector<std::int64_t>& times, std::uint64_t seed);

}  // namespace orbel::analysis
