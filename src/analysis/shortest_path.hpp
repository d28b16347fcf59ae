#pragma once
// A path with the fewest edges between two nodes over all edges of a dataset,
// searched from both ends at once, giving up once a budget of visited nodes
// is spent. On a directed dataset the forward side follows out-rows and the
// backward side in-rows; on an undirected one both follow both rows.

#include <cstdint>
#include <variant>
#include <vector>

#include "analysis/graph_arrays.hpp"
#include "core/error.hpp"

namespace orbel::analysis {

struct PathOutcome {
  struct Found {
    std::vector<std::uint32_t> nodes;  // source .. target
    std::vector<std::uint32_t> edges;  // edges[i] joins nodes[i] and nodes[i + 1]
    bool operator==(Found const&) const = default;
  };
  // One side ran out of nodes without meeting the other.
  struct NoPath {
    bool operator==(NoPath const&) const = default;
  };
  // The search stopped between levels with `visited` past the budget; a path
  // may still exist.
  struct BudgetExceeded {
    std::uint64_t visited = 0;
    bool operator==(BudgetExceeded const&) const = default;
  };

  std::variant<Found, NoPath, BudgetExceeded> value;
  bool operator==(PathOutcome const&) const = default;
};

core::Result<PathOutcome> shortest_path_bidirectional(GraphArrays const& graph, std::uint32_t source,
                                                      std::uint32_t target, std::uint64_t budget);
core::Result<PathOutcome> shortest_path_bidirectional(store::Dataset const& dataset, std::uint32_t source,
                                                      std::uint32_t target, std::uint64_t budget);

}  // namespace orbel::analysis
