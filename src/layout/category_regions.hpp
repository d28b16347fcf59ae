#pragma once
// Category regions: the nodes of each category (a categorical node property
// or a stored partition) are pulled towards their own sector of a circle
// around the layout's centre, in the angular order their centroids already
// have, and each group shrinks about its centroid. `strength` 0 moves
// nothing; 1 puts every centroid on its circle point at 0.3 of its size.

#include <cstdint>
#include <span>

#include "core/error.hpp"
#include "layout/kernels.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

// Returns the number of non-empty groups; fails with the group resolution's error.
core::Result<std::uint64_t> apply_category_regions(store::Dataset const& dataset, std::span<Point> positions,
                                                   store::CategoryAnchor const& category);

// The same on given group labels (kNoGroup: none) with `groups` groups.
std::uint64_t apply_category_regions(std::span<Point> positions, std::span<std::uint32_t const> group,
                                     std::size_t groups, float strength);

}  // namespace orbel::layout
