#pragma once
// The outcome of one evaluation of a view's filters: which nodes pass, and
// which edges the time window and the baseline window keep. Copies share the
// masks, which never change once built.

#include <cstdint>
#include <memory>

#include "analysis/bitset.hpp"

namespace orbel::render {

using MaskHandle = std::shared_ptr<const analysis::BitSet>;

struct DisplayMasks {
  MaskHandle node_mask;           // one bit per node of the dataset
  std::uint64_t generation = 0;   // identifies this evaluation; given by the caller
  std::uint64_t shown = 0;        // nodes that pass
  MaskHandle edge_selection;      // edges kept by the window and types; null: every edge
  MaskHandle baseline;            // edges kept by the baseline window; non-null: comparison mode
};

}  // namespace orbel::render
