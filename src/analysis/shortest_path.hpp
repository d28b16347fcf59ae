#pragma once
// A path with the fewest edges between two nodes over all edges of a dataset,
// searched from both ends at once, giving up once a budget of visited nodes
// is spent. On a directed dataset the forward side follows out-rows and the
// backward side in-rows; on an undirected one both follow both rows.

#include <cstdint>
#include <functional>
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

// Whether node a comes before node b.
using NodeLess = std::function<bool(std::uint32_t, std::uint32_t)>;

// With `id_less`, each level is expanded in that order of its nodes and each
// node's rows in that order of the neighbours (parallel edges by edge row),
// so which of several shortest paths is found depends on that order alone.
core::Result<PathOutcome> shortest_path_bidirectional(GraphArrays const& graph, std::uint32_t source,
                                                      std::uint32_t target, std::uint64_t budget,
                                                      NodeLess const& id_less = {});
// Undirected, by node ID: the rows of an undirected node hold its edges by
// the file's column order, and the same graph gives the same path whatever
// the file's order.
core::Result<PathOutcome> shortest_path_bidirectional(store::Dataset const& dataset, std::uint32_t source,
                                                      std::uint32_t target, std::uint64_t budget);

}  // namespace orbel::analysis
