#pragma once
// Eigenvector centrality: the principal eigenvector of the view's adjacency
// (read along in-edges when directed, both ways when undirected).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

// Entry a of A·x: x over a's visible in-edges, and on an undirected dataset
// also over its visible out-edges other than loops (a loop counts once). 0
// for a node outside the view.
double adjacency_product(GraphView const& view, std::optional<std::vector<double>> const& weights,
                         std::span<const double> x, std::uint32_t a);

struct RayleighResidual {
  double residual = 0;  // ‖y − λx‖₁ / (|λ| + 1)
  double lambda = 0;    // y · x
};
// x of unit norm and y = A·x; chunked sums, identical for any thread count.
RayleighResidual rayleigh_residual(std::span<const double> y, std::span<const double> x);

}  // namespace orbel::analysis
