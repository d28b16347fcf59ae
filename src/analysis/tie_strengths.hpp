#pragma once
// Tie strengths of weighted runs: the dataset's edge weights, widened to
// 64-bit floats, or the refusal a user sees when the dataset has none that
// can serve as tie strengths. The values are handed over unchanged; the
// kernels that need finite, non-negative weights check them with
// check_tie_strengths, a separate step, so that each caller chooses how NaN
// (a missing weight) is treated.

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

enum class NanWeights : std::uint8_t {
  Missing,  // NaN passes: a missing weight, which the projection skips
  Refused,  // NaN is refused like a negative weight
};

// The lowest edge id among the view's edges whose weight is negative (−0.0
// passes) or infinite, or NaN when refused: validation error "edge row {}:
// tie strengths must be finite and non-negative". Ids at or beyond the
// weights' length are not looked at.
core::Status check_tie_strengths(GraphView const& view, std::span<const double> weights, NanWeights nan);

// The lowest edge row whose weight check_tie_strengths would refuse, among
// all rows of `weights` (`view` null) or only the view's edges; none when
// every weight passes.
std::optional<std::size_t> first_bad_tie_strength(std::span<const double> weights, NanWeights nan,
                                                  GraphView const* view);

}  // namespace orbel::analysis
