#pragma once
// Trustworthiness and continuity of a layout's k-neighbourhoods with a
// bounded horizon: for a sampled node, the first H nodes of a breadth-first
// search over the symmetric projection stand for its graph ranking and its H
// nearest drawn nodes for its layout ranking. Trustworthiness penalises drawn
// neighbours that are far in the graph, continuity graph neighbours that are
// drawn far away; both are 1 minus the normalised penalty sum.
//
// Each sampled node keeps sets bounded by H; penalties are gathered in sample
// order, so the result does not depend on the thread count.

#include <cstdint>
#include <span>
#include <utility>

#include "analysis/graph_arrays.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "layout/kernels.hpp"
#include "layout/quality/grid.hpp"

namespace orbel::layout {

struct TrustReport {
  std::uint64_t k = 0;
  std::uint64_t sample = 0;
  double trustworthiness = 1.0;
  double continuity = 1.0;
};

struct TrustPenalties {
  std::uint64_t trustworthiness = 0;
  std::uint64_t continuity = 0;
  bool operator==(TrustPenalties const&) const = default;
};

// The two rank-excess sums of node v with k neighbours and horizon H.
TrustPenalties trust_penalties_of_node(analysis::GraphArrays const& graph, LayoutGrid const& grid, std::uint32_t v,
                                       std::uint64_t k, std::uint64_t horizon);

// 2 / max(N k (2H - 3k - 1), 1). For k of 2H/3 or more the divisor is not
// positive and the clamp gives meaningless values; callers refuse such k.
double trust_normaliser(std::uint64_t sample, std::uint64_t k, std::uint64_t horizon);

// Over a sample of up to c nodes that have a neighbour (50 c draws at most).
core::Result<TrustReport> trust_and_continuity(analysis::GraphArrays const& graph, std::span<Point const> positions,
                                               std::uint64_t k, std::uint64_t c, std::uint64_t horizon,
                                               std::uint64_t seed, core::MemoryBudget const& budget);

}  // namespace orbel::layout
