#pragma once
// Tie strengths of weighted runs: the dataset's edge weights, widened to
// 64-bit floats, or the refusal a user sees when the dataset has none that
// can serve as tie strengths. The values are handed over unchanged; every
// run that reads them checks them with check_tie_strengths, one rule for
// all of them.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/graph_view.hpp"
#include "core/error.hpp"
#include "store/edge_semantics.hpp"

namespace orbel::analysis {

// "Count", "Similarity", "Strength", "Distance", "Cost".
std::string_view weight_kind_title(store::WeightKind kind);

// None when `weighted` is false (the dataset is not looked at). Otherwise one
// value per dataset edge, indexed by edge id, whatever the view's masks.
// Validation errors: "weighted=true needs a weight role; this dataset declares
// none", "the weight role `{}` is a {}, not a tie strength; it cannot weight a
// random walk". A view over a caller's own arrays (no dataset) uses their
// weight array when it has one.
core::Result<std::optional<std::vector<double>>> load_tie_strengths(GraphView const& view, bool weighted);

// The one rule for the weights a run reads: every weight of the view's
// edges must be a finite number of at least 0 (−0.0 passes). A missing
// weight (NaN), an infinite or a negative one is refused, naming the lowest
// such edge row, its value and its ends' IDs: validation error "edge row {}
// (weight {}, from {} to {}): tie strengths must be finite and
// non-negative" ("between {} and {}" on undirected data), the value
// "missing" for NaN. Edges the view hides (a `--min-weight` selection hides the missing
// ones) are not looked at, nor ids at or beyond the weights' length.
core::Status check_tie_strengths(GraphView const& view, std::span<const double> weights);
// The same over single-precision weights (the dataset's own array).
core::Status check_tie_strengths(GraphView const& view, std::span<const float> weights);

// The lowest edge row among the view's edges whose weight the rule refuses;
// none when every weight passes.
std::optional<std::size_t> first_bad_tie_strength(GraphView const& view, std::span<const double> weights);

}  // namespace orbel::analysis
