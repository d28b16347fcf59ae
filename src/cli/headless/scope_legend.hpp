#pragma once
// The legend of a mapping counted over a part of the dataset: the picture of
// a filtered view and a share of one community list what they hold, not the
// whole dataset's counts.

#include "analysis/bitset.hpp"
#include "render/columns.hpp"

namespace orbel::cli::headless {

// The mapping's legend with its counts taken over the nodes of `scope` (a
// bit per node of the dataset; bits past the mapping's columns count as no
// node): each category row's count, the rows no scope node falls in dropped,
// the Other row's count and number of categories, each class's count, the
// nodes without a value and the population. The colours, the rows' order,
// the scale, its domain and the notes stay the mapping's, so the legend
// still explains the colours drawn.
//
// The categories kept are the mapping legend's coded rows, so a legend
// already counted over a larger set gives for `scope` what the mapping's own
// legend gives.
render::Legend scope_legend(render::StyleMapping const& mapping, analysis::BitSet const& scope);

}  // namespace orbel::cli::headless
