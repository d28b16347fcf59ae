#pragma once
// The fringe of a graph: degree-1 leaves hanging off one hub, and connector
// groups (nodes with exactly the same neighbours). They are taken out of the
// force problem before a layout and put back afterwards with closed-form
// geometry: leaves as sunflower discs beside their hub, pushed away from the
// hub's other neighbours, and each connector group as a small sunflower
// cluster at the barycentre of its shared neighbours. Every decision reads
// the dataset's stored symmetric projection (all edges), and the placement
// depends only on node ids, the graph, the leaf order and the core positions.
// Where nodes are ordered, paired or seeded, they go by their rank: their
// place in node-ID order, directed or not, so that two files listing one
// graph in other orders strip and place it alike.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"
#include "layout/kernels.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

struct ConnectorGroup {
  std::vector<std::uint32_t> members;     // by rank, at least two
  std::vector<std::uint32_t> neighbours;  // the members' common row, by rank
};

struct FringeStrip {
  std::vector<std::uint8_t> fringe_status;  // 1 core, 0 stripped
  std::vector<std::uint32_t> hub;           // hub of a leaf, kNoIndex otherwise
  std::vector<ConnectorGroup> groups;       // in acceptance order (by their first member's rank)
  std::optional<std::vector<double>> leaf_key;
  std::vector<std::uint32_t> rank;          // per node (`fringe_ranks`)
};

struct LeavesByHub {
  std::vector<std::uint64_t> off;       // node count + 1
  std::vector<std::uint32_t> leaf_ids;  // by rank within each hub
};

// Per node its rank: its place in node-ID order (when the ID index covers
// the nodes), else its index.
std::vector<std::uint32_t> fringe_ranks(store::Dataset const& dataset);

// The hub of v: its only neighbour when that neighbour has more; for an
// isolated pair the one of lower rank (`rank`, or the index when empty) is
// the hub of the other; none otherwise.
std::uint32_t leaf_hub(store::SymmetricProjection const& sym, std::uint32_t v,
                       std::span<std::uint32_t const> rank = {});

// Leaves, accepted connector groups (an earlier group wins a conflict) and
// the leaf order key. Fails with "no node property `{}`" or the error of
// reading the named column.
core::Result<FringeStrip> strip_fringe(store::Dataset const& dataset, store::FringeParams const& params);

// Keeps the groups whose neighbours all carry one label; the members of the
// others return to the core. Returns the number of groups dropped.
std::size_t dissolve_split_connector_groups(FringeStrip& strip, std::span<std::uint32_t const> labels);

// Leaves grouped by hub, by rank within each (`rank`, or the index when empty).
LeavesByHub leaves_by_hub(std::span<std::uint32_t const> hub, std::span<std::uint32_t const> rank = {});
std::uint64_t count_leaves(FringeStrip const& strip);

// One of 3600 evenly spaced angles, from a node's rank alone.
float fringe_angle(std::uint32_t id);

// Writes the positions of one component's stripped nodes (connector members
// and leaves); core positions are read only. `local` maps dataset nodes to
// indices into `positions`; `groups` lists the component's groups.
void place_fringe(store::SymmetricProjection const& sym, FringeStrip const& strip, LeavesByHub const& leaves,
                  std::span<Point> positions, std::span<std::int32_t const> local, float leaf_spacing,
                  std::span<std::uint32_t const> core_nodes, std::span<std::uint32_t const> groups);

// {"connector_groups", "connector_nodes", "core_nodes", "force_problem_share",
//  "leaf_order", "leaves"}.
json::Value fringe_summary(FringeStrip const& strip, std::optional<std::string> const& leaf_order);

}  // namespace orbel::layout
