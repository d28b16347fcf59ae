#pragma once
// Degree-of-interest expansion: what is worth showing around some seeds. The
// nodes within a hop limit are scored by a caller's interest, a distance
// penalty and an optional bonus; the best few are kept with the nodes that
// join them to the seeds, the best neighbours of expanded nodes are added,
// and the result carries the edges among the chosen nodes and, per node, how
// many of its neighbours were left out.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "analysis/direction.hpp"
#include "analysis/graph_arrays.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

struct DoiWeights {
  double interest_weight = 1.0;
  double bonus_weight = 0.5;
  double distance_weight = 0.6;
};

struct InterestNeighbourhood {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> nodes;  // (node, hop) in the order chosen
  std::vector<std::uint32_t> edges;                            // ascending, among `nodes`
  std::uint64_t examined = 0;                                  // entries examined by the search
  bool truncated = false;                                      // a cap stopped the search
  std::vector<std::uint64_t> hidden;  // per entry of `nodes`: row entries leading outside `nodes`
  std::uint64_t reachable = 0;        // nodes the search found, seeds included
};

// `interest` and `bonus` must be pure; they are called on this thread. Seeds
// and expanded nodes must be node indices below the node count. Equal
// scores, and which of the nodes one hop nearer leads to a node, go by
// `tie_rank` (per node; the node index where it is empty): the dataset's
// form passes the node-ID order on undirected data, so that what is chosen
// does not follow the file's numbering (up to the caps, which stop the search
// where it has got to).
core::Result<InterestNeighbourhood> most_interesting_nearby(
    GraphArrays const& graph, std::span<const std::uint32_t> seeds, Direction direction, std::uint32_t max_hops,
    std::uint64_t pick, std::span<const std::uint32_t> expanded, std::uint64_t per_expanded,
    std::function<double(std::uint32_t)> const& interest, std::function<bool(std::uint32_t)> const& bonus,
    DoiWeights weights, std::uint64_t node_cap, std::uint64_t edge_cap, std::span<const std::uint32_t> tie_rank = {});
core::Result<InterestNeighbourhood> most_interesting_nearby(
    store::Dataset const& dataset, std::span<const std::uint32_t> seeds, Direction direction,
    std::uint32_t max_hops, std::uint64_t pick, std::span<const std::uint32_t> expanded,
    std::uint64_t per_expanded, std::function<double(std::uint32_t)> const& interest,
    std::function<bool(std::uint32_t)> const& bonus, DoiWeights weights, std::uint64_t node_cap,
    std::uint64_t edge_cap);

}  // namespace orbel::analysis
