#pragma once
// The coarsening hierarchy of the multilevel layout: each step pairs nodes
// along heavy edges (weight over the product of the node weights), attaches
// low-degree leftovers to the group of their heaviest neighbour, and
// contracts every group into one node carrying the summed weights and
// degrees. It stops at a node-count floor, a level limit, or when a step
// would not shrink the graph enough; the topology of intermediate levels is
// released when the hierarchy outgrows its storage budget. Every level but
// the newest is held packed (packed_rows.hpp) while coarsening goes on, and
// opened when the driver refines it: the hierarchy works on one level at a
// time, and a packed level takes about half the bytes.
//
// The result is a pure function of the graph, the parameters and the seed.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "layout/graph.hpp"
#include "layout/packed_rows.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

struct LevelReport {
  std::uint64_t nodes = 0;
  std::uint64_t entries = 0;
  double ratio = 0;  // nodes / nodes of the level below
  bool aggressive = false;
  bool retained = true;
};

struct CoarseHierarchy {
  std::vector<LayoutGraph> levels;                  // a packed level's topology is empty here
  std::vector<PackedRows> packed;                   // one per level; holds rows while the level is packed
  std::vector<std::uint8_t> released;               // 1 when the level's topology was dropped
  std::vector<std::vector<std::uint32_t>> parents;  // node of level l → node of level l + 1
  std::vector<LevelReport> reports;                 // one per level above 0
  std::string stop;
};

struct Matching {
  std::vector<std::uint32_t> parent;
  std::uint32_t count = 0;
};

// Told before each level is coarsened: its index and node count.
using CoarsenHook = std::function<void(std::size_t level, std::uint64_t nodes)>;

// Requires entry weights on the input (the weighted builder or graph_from_lists).
CoarseHierarchy coarsen_level(LayoutGraph graph, store::CoarsenParams const& params, std::uint64_t seed,
                              CoarsenHook const& on_level = {});
// Level l with its topology in place: a packed level is unpacked (and stays
// so); a released level has none.
LayoutGraph& open_level(CoarseHierarchy& h, std::size_t l);
Matching match_level(LayoutGraph const& g, std::uint64_t level_seed, bool aggressive);
LayoutGraph contract_level(LayoutGraph const& g, std::vector<std::uint32_t> const& parent, std::uint32_t count);

// {"aggressive", "entries", "nodes", "ratio", "retained"}; a non-finite ratio is null.
json::Value level_report_value(LevelReport const& r);

}  // namespace orbel::layout
