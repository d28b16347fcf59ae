#pragma once
// The records passed between the callers of the visible packet, its builder
// and the canvas renderer: the view request with its budgets, the per-view
// draw list, its two GPU vertex formats, how the packet draws its edges and
// the statistics of one build.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "render/filter.hpp"

namespace orbel::render {

// How a packet draws its edges; the renderer cross-fades when the kind, or
// for aggregates the depth, changes.
struct EdgeRepresentation {
  enum class Kind : std::uint8_t { None = 0, Original = 1, Aggregated = 2 };
  Kind kind = Kind::None;
  std::uint8_t depth = 0;  // cell depth of the aggregate used; 0 otherwise
  bool operator==(EdgeRepresentation const&) const = default;
};

struct PacketRequest {
  std::array<double, 2> center{};  // camera centre, world units
  double zoom = 1;                 // pixels per world unit
  std::array<float, 2> viewport{}; // canvas width and height, pixels
  std::uint64_t node_budget = 0;   // individual nodes plus groups
  std::uint64_t edge_budget = 0;   // original edges
  std::uint64_t agg_budget = 0;    // aggregate connections
  double edge_fill = 0;            // bound on edge ink, in canvas areas
  float group_width = 1;           // widest cell drawn as one group, in node diameters
  std::shared_ptr<const DisplayMasks> display_masks;
  std::shared_ptr<const std::vector<float>> label_rank;  // one per node
  std::uint64_t label_limit = 0;   // 0: no label candidates
  float node_px = 1;               // node diameter; below 1 counts as 1
  float hub_collapse_px = 0;       // 0: hub groups never collapse
  EdgeRepresentation previous_edges;
  bool show_edges = true;
};

// The shader's GroupIn vertex (stride 20, little-endian), uploaded as it is.
struct GroupInstance {
  float x = 0, y = 0;    // centroid
  float spread = 0;      // world units
  float count = 0;       // members represented
  std::uint32_t color = 0;  // RGBA8, red in the low byte
  bool operator==(GroupInstance const&) const = default;
};
static_assert(std::is_standard_layout_v<GroupInstance> && sizeof(GroupInstance) == 20);
static_assert(offsetof(GroupInstance, y) == 4 && offsetof(GroupInstance, spread) == 8 &&
              offsetof(GroupInstance, count) == 12 && offsetof(GroupInstance, color) == 16);

// The shader's AggIn vertex (stride 28), uploaded as it is.
struct AggregateConnection {
  float ax = 0, ay = 0, bx = 0, by = 0;  // world positions of the two ends
  float count = 0;                       // original edges represented
  std::uint32_t color_a = 0, color_b = 0;  // RGBA8 of each end
  bool operator==(AggregateConnection const&) const = default;
};
static_assert(std::is_standard_layout_v<AggregateConnection> && sizeof(AggregateConnection) == 28);
static_assert(offsetof(AggregateConnection, ay) == 4 && offsetof(AggregateConnection, bx) == 8 &&
              offsetof(AggregateConnection, by) == 12 && offsetof(AggregateConnection, count) == 16 &&
              offsetof(AggregateConnection, color_a) == 20 && offsetof(AggregateConnection, color_b) == 24);

struct PacketStats {
  std::uint64_t nodes_in_region = 0;
  std::uint64_t nodes_drawn = 0;
  std::uint64_t groups_drawn = 0;
  std::uint64_t groups_budget = 0;
  std::uint64_t nodes_represented = 0;
  std::uint64_t edges_drawn = 0;
  std::uint64_t edges_represented = 0;
  bool edge_budget_hit = false;
  std::uint64_t agg_edges_omitted = 0;
  bool agg_edges_pending = false;
  std::uint8_t agg_depth_wanted = 0;
  std::uint64_t internal_edges = 0;
  double edge_px_length = 0;
  std::uint64_t edges_omitted_density = 0;
  bool operator==(PacketStats const&) const = default;
};

struct VisiblePacket {
  std::vector<std::uint32_t> node_ids;  // drawn one by one
  std::vector<std::uint32_t> edge_ids;  // empty in comparison mode and when aggregated
  std::vector<GroupInstance> groups;
  std::vector<std::uint32_t> group_cells;  // spatial index cell of each group
  std::vector<AggregateConnection> aggs;   // in comparison mode: the drawn original edges
  std::vector<std::uint32_t> label_ids;    // best first
  std::vector<std::uint32_t> hub_ids;      // collapsed hub groups meeting the view, ascending
  PacketStats stats;
  std::uint64_t scene_generation = 0;
  std::uint64_t mapping_revision = 0;
  std::uint64_t masks_generation = 0;  // 0 without masks
  std::array<double, 2> center{};
  double zoom = 1;
  std::array<float, 4> region{};  // x0, y0, x1, y1, world units
  EdgeRepresentation edges;
  bool has_groups = false;
  bool operator==(VisiblePacket const&) const = default;
};

}  // namespace orbel::render
