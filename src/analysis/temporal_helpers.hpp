#pragma once
// Small routines that fix what the temporal statistics count and in which
// order the temporal and version-comparison lists come out: time-ordered
// two-paths through one node, the ranking of nodes by their rise between two
// slices, and the order of the comparison's per-node change records.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/graph_arrays.hpp"

namespace orbel::analysis {

// Pairs (edge into v, edge out of v) with times a <= b, and all such pairs.
// Both are whole numbers below 2^62 (a node has fewer than 2^32 edges), so
// sums over nodes can be kept exact in wider integers.
struct TwoPathCount {
  std::uint64_t ordered = 0;
  std::uint64_t possible = 0;
  bool operator==(TwoPathCount const&) const = default;
};

// Reused sort buffers of one worker.
struct TwoPathScratch {
  std::vector<std::int64_t> in_times, out_times;
};

// `times` holds one time per edge, kNoTime for none; edges without a time are
// left out. Every stored edge of v's rows counts (no view). A timed loop
// pairs with itself. On an undirected graph the orientation of the stored
// rows is ignored: any two different edge ends at v form a pair, in either
// order (so `possible` is k·(k − 1) for k timed ends, a loop giving two).
// Cost: two sorts of v's own times and one merge walk.
TwoPathCount ordered_two_path_counts(GraphArrays const& graph, std::span<const std::int64_t> times, std::uint32_t v,
                                     TwoPathScratch& scratch);

// The first min(limit, n) node indices ordered by current[i] - previous[i]
// descending in the IEEE total order, equal rises by ascending tie_rank[i]
// where it covers the nodes (a node's place in node-ID order, so that ties do
// not follow the file's numbering), else by ascending index.
std::vector<std::uint32_t> order_by_rise(std::span<const double> current, std::span<const double> previous,
                                         std::size_t limit, std::span<const std::uint32_t> tie_rank = {});

// The counts as z-scores, (x − mean) / max(population sd, 1e-12). The mean
// and the variance come from exact integer sums, so they do not depend on
// the order of the nodes (a float sum would round by it).
void standardise_whole_counts(std::span<const std::uint64_t> counts, std::vector<double>& z);

// One matched node of a version comparison.
struct NodeChange {
  double dz = 0;                // in-degree z-score now minus before
  std::uint64_t in_before = 0;  // in-degree of the matched older node
  std::uint64_t in_now = 0;
  std::uint32_t node = 0;  // index in the newer revision
  bool operator==(NodeChange const&) const = default;
};

// dz descending in the IEEE total order (`rising`), or ascending
// (`falling`); equal dz by `rank` ascending, the node's place in node-ID
// order on undirected data (store::undirected_id_ranks), or by node index
// where `rank` is empty.
enum class ChangeOrder : std::uint8_t { Rising, Falling };
void sort_change_records(std::vector<NodeChange>& records, ChangeOrder order = ChangeOrder::Rising,
                         std::span<std::uint32_t const> rank = {});

}  // namespace orbel::analysis
