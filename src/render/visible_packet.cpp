// The packet builder: region and hub collapse, node marks under the budget,
// group instances, the edge choice, label candidates.

#include "render/visible_packet.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "store/prop_value.hpp"
#include "render/node_marks.hpp"
#include "render/packet_edges.hpp"

namespace orbel::render {

namespace {

constexpr std::size_t kGroupGrain = 64;
constexpr std::size_t kHubGrain = 4096;
constexpr float kHubViewGrowth = 0.1f;  // collapsed hubs are listed when near the view
constexpr float kDetailShare = 0.375f;  // lod_px as a share of group_px
constexpr float kDetailDensity = 6.0f;

// A key whose unsigned order is the IEEE total order of the float (so NaN of
// positive sign sorts above +infinity).
std::uint32_t total_order_key(float v) {
  auto const bits = std::bit_cast<std::uint32_t>(v);
  // Negative floats have every bit inverted, so a larger magnitude gets a smaller key; the others
  // gain the top bit, which puts them above all negatives. For example -1.0f (0xBF800000) becomes
  // 0x407FFFFF and 1.0f (0x3F800000) becomes 0xBF800000.
  return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

void choose_labels(PacketRequest const& request, std::span<const Point> positions, Rect const& view,
                   VisiblePacket& packet) {
  std::vector<std::uint32_t> candidates;
  // Tested against the view, not the larger region, so no label goes to a node that is off screen
  // when the packet is built. A node without a position is passed over.
  for (std::uint32_t v : packet.node_ids)
    if (v < positions.size() && point_inside(positions[v], view)) candidates.push_back(v);
  std::uint64_t const limit = request.label_limit;
  if (!request.label_rank) {
    // Without ranks the first candidates in the packet's node order win.
    if (candidates.size() > limit) candidates.resize(limit);
    packet.label_ids = std::move(candidates);
    return;
  }
  std::vector<float> const& rank = *request.label_rank;
  // A node without a rank entry ranks below every other.
  auto key = [&](std::uint32_t v) { return v < rank.size() ? total_order_key(rank[v]) : 0u; };
  auto higher = [&](std::uint32_t a, std::uint32_t b) { return key(a) > key(b); };
  if (candidates.size() > limit) {
    // Only a partition around the cut is needed here, which is cheaper than sorting every
    // candidate. The size test above keeps the middle iterator inside the range.
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(limit), candidates.end(),
                     higher);
    candidates.resize(limit);
  }
  // nth_element leaves the kept part unordered, so it still has to be sorted. When nothing was
  // cut, equal ranks stay in packet order.
  std::stable_sort(candidates.begin(), candidates.end(), higher);
  packet.label_ids = std::move(candidates);
}

}  // namespace

Rect packet_view_rect(PacketRequest const& request) {
  // Half extents in world units, computed in double and narrowed to float only at the corners. A
  // viewport 800 wide at zoom 2 gives hx = 200. The zoom must not be zero.
  double const hx = request.viewport[0] * 0.5 / request.zoom, hy = request.viewport[1] * 0.5 / request.zoom;
  return {static_cast<float>(request.center[0] - hx), static_cast<float>(request.center[1] - hy),
          static_cast<float>(request.center[0] + hx), static_cast<float>(request.center[1] + hy)};
}

Rect packet_region(Rect const& view) {
  float const w = view[2] - view[0], h = view[3] - view[1];
  // The result has twice the view's width and height: a side from 0 to 100 becomes -50 to 150.
  return {view[0] - 0.5f * w, view[1] - 0.5f * h, view[2] + 0.5f * w, view[3] + 0.5f * h};
}

VisiblePacket build_visible_packet(Scene const& scene, StyleMapping const& mapping, PacketRequest const& request) {
  VisiblePacket packet;
  SpatialIndex const& index = *scene.spatial;
  std::span<const Point> positions;
  if (scene.positions) positions = *scene.positions;
  DisplayMasks const* masks = request.display_masks.get();

  Rect const view = packet_view_rect(request);
  Rect const region = packet_region(view);
  float const w = view[2] - view[0], h = view[3] - view[1];
  auto const zoom = static_cast<float>(request.zoom);

  // Hub groups too small on screen collapse, in view or not; those near the
  // view are listed for the renderer to draw as discs.
  DrawableNodes drawable;
  if (masks) drawable.mask = masks->node_mask.get();
  // Bytes rather than vector<bool>, whose packed bits could not be written from several threads at
  // once.
  std::vector<std::uint8_t> collapsed;
  if (HubGroups const* hubs = scene.hub_groups.get(); hubs && request.hub_collapse_px > 0) {
    std::size_t const count = hubs->radii.size();
    collapsed.resize(count);
    core::parallel_for(0, count, kHubGrain, [&](std::size_t lo, std::size_t hi) {
      // Compares the diameter on screen: radius 3 at zoom 2 is 12 px, which collapses at a limit
      // of 13 but not at 12.
      for (std::size_t i = lo; i < hi; ++i) collapsed[i] = request.hub_collapse_px > hubs->radii[i] * 2.0f * zoom;
    });
    Rect const near{view[0] - kHubViewGrowth * w, view[1] - kHubViewGrowth * h, view[2] + kHubViewGrowth * w,
                    view[3] + kHubViewGrowth * h};
    for (std::size_t i = 0; i < count && i < hubs->centroids.size(); ++i) {
      if (!collapsed[i]) continue;
      auto const [x, y] = hubs->centroids[i];
      float const r = hubs->radii[i];
      // Tests the disc's bounding box, edges included, so a disc just off a corner may be listed
      // too. The loop is serial, which keeps hub_ids ascending.
      if (x + r >= near[0] && x - r <= near[2] && y + r >= near[1] && y - r <= near[3])
        packet.hub_ids.push_back(static_cast<std::uint32_t>(i));
    }
    // The group test is set up only if some hub did collapse, wherever it lies; otherwise nodes
    // are not filtered by group.
    if (std::find(collapsed.begin(), collapsed.end(), 1) != collapsed.end()) {
      drawable.group_of_node = hubs->group_of_node;
      drawable.collapsed = collapsed;
    }
  }

  // Level of detail only when the region holds more than half the budget.
  std::uint64_t const in_region = count_visible_nodes(index, region, positions);
  packet.stats.nodes_in_region = in_region;
  LevelOfDetail lod;
  lod.zoom = zoom;
  // Written so that NaN, like anything below 1, becomes 1.
  lod.node_px = request.node_px >= 1.0f ? request.node_px : 1.0f;
  lod.group_px = request.group_width * lod.node_px;
  // With a budget of 1000, 500 nodes in the region keep full detail and 501 switch level of detail
  // on.
  if (in_region > request.node_budget / 2) {
    // For example, node_px 2 and group_width 4 make group_px 8 and lod_px 3.
    lod.lod_px = kDetailShare * lod.group_px;
    lod.density = kDetailDensity;
  } else {
    lod.lod_px = 0.0f;
    lod.density = std::numeric_limits<float>::infinity();
  }

  std::vector<std::uint32_t> group_cells;
  // Needs the finished filter and level of detail. It fills both the single nodes and the cells to
  // be drawn as groups, which the steps below read.
  packet.stats.groups_budget =
      select_nodes_by_budget(index, region, view, request.node_budget, drawable, packet.node_ids, lod, group_cells);
  packet.stats.nodes_drawn = packet.node_ids.size();

  std::vector<std::uint32_t> represented(group_cells.size());
  // Each cell writes its own slot of `represented`, so the counts do not depend on how the work is
  // split among threads.
  core::parallel_for(0, group_cells.size(), kGroupGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      Cell const& c = index.cells[group_cells[k]];
      // With no filter the cell's half-open range of index.order gives the count directly, without
      // visiting its nodes.
      if (!drawable.tests()) {
        represented[k] = c.node_end - c.node_start;
        continue;
      }
      std::uint32_t n = 0;
      for (std::uint32_t i = c.node_start; i < c.node_end; ++i) n += drawable(index.order[i]);
      represented[k] = n;
    }
  });
  // Serial, so that groups keep the order of the selection. A cell whose nodes are all filtered
  // out is dropped, so fewer groups may be drawn than were selected.
  for (std::size_t k = 0; k < group_cells.size(); ++k) {
    if (represented[k] == 0) continue;
    std::uint32_t const cell = group_cells[k];
    Cell const& c = index.cells[cell];
    std::uint32_t const color = cell < mapping.cell_colors.size() ? mapping.cell_colors[cell] : 0u;
    // The kernel's count is a float, exact up to 2^24 nodes; nodes_represented adds up the
    // integers instead.
    packet.groups.push_back({c.mean[0], c.mean[1], c.spread, static_cast<float>(represented[k]), color});
    // Pushed together with the group, so that group_cells[i] is the cell of groups[i].
    packet.group_cells.push_back(cell);
    packet.stats.nodes_represented += represented[k];
  }
  packet.stats.groups_drawn = packet.groups.size();
  packet.has_groups = !packet.groups.empty();

  if (request.show_edges) choose_packet_edges(scene, mapping, request, region, drawable, packet);
  // Must follow the node selection, since candidates are taken from packet.node_ids.
  if (request.label_limit > 0) choose_labels(request, positions, view, packet);

  packet.scene_generation = scene.generation;
  packet.mapping_revision = mapping.revision;
  // 0 stands for a request without masks.
  packet.masks_generation = masks ? masks->generation : 0;
  packet.center = request.center;
  packet.zoom = request.zoom;
  packet.region = region;
  return packet;
}

std::string packet_stats_text(PacketStats const& s) {
  auto yes_no = [](bool b) { return b ? "true" : "false"; };
  // Values are matched to names by position alone, so a new field must be added at the same place
  // in the text and in the arguments. Doubled braces print as single ones.
  return fmt::format(
      "PacketStats {{ nodes_in_region: {}, nodes_drawn: {}, groups_drawn: {}, groups_budget: {}, "
      "nodes_represented: {}, edges_drawn: {}, edges_represented: {}, edge_budget_hit: {}, agg_edges_omitted: {}, "
      "agg_edges_pending: {}, agg_depth_wanted: {}, internal_edges: {}, edge_px_length: {}, "
      "edges_omitted_density: {} }}",
      s.nodes_in_region, s.nodes_drawn, s.groups_drawn, s.groups_budget, s.nodes_represented, s.edges_drawn,
      s.edges_represented, yes_no(s.edge_budget_hit), s.agg_edges_omitted, yes_no(s.agg_edges_pending),
      unsigned{s.agg_depth_wanted}, s.internal_edges, store::float_debug_text(s.edge_px_length),
      s.edges_omitted_density);
}

}  // namespace orbel::render
