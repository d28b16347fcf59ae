#pragma once
// Anchoring a new layout to an earlier one: the earlier positions are loaded
// per node (from a slot of this bundle, or of another bundle with nodes
// matched by external ID), and the finished layout is moved onto them with
// the best similarity transform (rotation, uniform scale, optional mirror),
// which keeps a re-run or a new version of a graph recognisable.

#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"
#include "layout/kernels.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

// One pair per node of `dataset`; NaN where the anchor layout has none.
core::Result<std::vector<Point>> load_anchor_positions(store::Dataset const& dataset, store::AnchorParams const& anchor);

// Moves every position by the least-squares similarity transform that maps
// the anchored nodes (finite anchor pairs) onto their anchor positions.
// Returns the relative residual; NaN and no move with fewer than 3 anchored
// nodes.
double fit_to_anchor(std::span<Point> positions, std::span<Point const> anchor);

// The anchor report {"bundle", "residual", "slot", "weight"} after the fit,
// or null without anchor positions or without an anchor in the request.
json::Value align_to_anchor(std::optional<std::vector<Point>> const& anchor, store::LayoutParams const& params,
                            std::span<Point> positions);

}  // namespace orbel::layout
