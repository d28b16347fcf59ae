#pragma once
// Which nodes of a packet region are drawn one by one and which quadtree
// cells are drawn as groups (density kernels) instead, under a budget of
// marks: each node drawn and each group is one mark.
//
// A cheap complete depth-first pass is tried first. Only when its marks would
// pass the budget does a best-first refinement run, opening cells in order of
// their on-screen size so that the budget goes to the largest cells of the
// view first; cells it cannot open become groups by budget.
//
// The outcome is identical for any thread count: the first pass runs the
// children of very large cells in parallel, but it completes exactly when the
// marks of the whole traversal fit the budget (every early stop implies they
// do not), and children's lists are appended in child order.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/bitset.hpp"
#include "render/spatial.hpp"

namespace orbel::render {

// Whether a node is drawn at all: in the display masks' node set (when there
// are masks), and not a member of a collapsed hub group.
struct DrawableNodes {
  analysis::BitSet const* mask = nullptr;      // null: every node; beyond its length: hidden
  std::span<const std::uint32_t> group_of_node;  // hub group per node; empty when none collapsed
  std::span<const std::uint8_t> collapsed;       // per hub group

  // False when every node is drawable, so that callers skip the test.
  bool tests() const { return mask != nullptr || !group_of_node.empty(); }
  bool operator()(std::uint32_t v) const {
    if (mask != nullptr && !(v < mask->len && analysis::bitset_contains(*mask, v))) return false;
    if (v < group_of_node.size()) {
      std::uint32_t const g = group_of_node[v];
      if (g < collapsed.size() && collapsed[g]) return false;
    }
    return true;
  }
};

// The level-of-detail parameters of one packet. A cell is a group by detail
// when lod_px >= F, or when F <= group_px and its members' discs would cover
// more than `density` times its square (m x node_px^2 > density x F^2), F
// being its on-screen side (side x zoom) in pixels.
struct LevelOfDetail {
  float zoom = 1;     // pixels per world unit
  float lod_px = 0;   // 0 with level of detail off
  float node_px = 1;  // node diameter, at least 1
  float group_px = 1;
  float density = 0;  // +infinity with level of detail off
};

bool is_group_by_detail(Cell const& cell, LevelOfDetail const& lod);

// Appends the nodes drawn one by one to `nodes` and the cells drawn as groups
// to `groups`; returns how many cells became groups because of the budget.
// Only cells meeting `region` are visited; `view` (inside the region) weighs
// the refinement, margin cells counting half.
std::uint64_t select_nodes_by_budget(SpatialIndex const& index, Rect const& region, Rect const& view,
                                     std::uint64_t node_budget, DrawableNodes const& drawable,
                                     std::vector<std::uint32_t>& nodes, LevelOfDetail const& lod,
                                     std::vector<std::uint32_t>& groups);

struct BudgetPass {
  bool completed = false;
  std::uint64_t marks = 0;  // marks added that are not yet in the shared counter
};

// The first pass over the subtree of `cell`. Children of cells above 32767
// members run in parallel and add their marks to `counter` themselves.
BudgetPass collect_within_budget(SpatialIndex const& index, std::uint32_t cell, Rect const& region,
                                 LevelOfDetail const& lod, std::uint64_t budget, std::atomic<std::uint64_t>& counter,
                                 DrawableNodes const& drawable, std::vector<std::uint32_t>& nodes,
                                 std::vector<std::uint32_t>& groups);

}  // namespace orbel::render
