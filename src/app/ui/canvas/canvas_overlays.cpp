/*
 * Paints three layers over the graph from the workspace's current scene and packet: dashed links
 * to similar nodes, discs for overview groups with their member counts, and rings around cells
 * holding nodes of the node set. Each painter checks for the data it needs and draws nothing
 * without it. World positions go through world_to_screen with the live camera, so the layers
 * follow pans and zooms at once. Lengths are scaled to physical pixels by the zoom and divided by
 * pixels per point before drawing.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/canvas/canvas_overlays.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "analysis/similar_nodes.hpp"
#include "app/jobs/derived_jobs.hpp"
#include "app/kit/numbers.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/state/meta_nodes.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"

namespace orbel::app::ui {
namespace {

constexpr ImU32 kBright = IM_COL32(0xed, 0xed, 0xed, 0xff);

// The old alpha is cleared first; otherwise its bits would mix with the new ones.
ImU32 with_alpha(ImU32 colour, std::uint8_t alpha) {
  return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(alpha) << IM_COL32_A_SHIFT);
}

std::uint8_t truncated_alpha(double a) {
  if (!(a >= 0.0)) return 0;  // NaN too
  // The cap comes before the cast because converting an out-of-range double to a byte is
  // undefined.
  return static_cast<std::uint8_t>(std::min(a, 255.0));
}

// The node's position on screen, none for a node beyond the positions.
std::optional<ImVec2> node_on_screen(render::Positions const& positions, std::uint32_t node,
                                     render::Camera const& camera, CanvasFrame const& frame) {
  if (node >= positions.size()) return std::nullopt;
  auto const [x, y] = positions[node];
  return world_to_screen(camera, frame, {x, y});
}

// Opaque: the disc's shades scale all four channels, so a translucent node
// colour would have its alpha scaled twice.
ImU32 display_colour(Workspace const& ws, std::uint32_t node) {
  if (!ws.style_columns) return kNoStyleColour;
  auto const c = render::node_color_at(*ws.style_columns, node);
  return kit_rgba(channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2]));
}

}  // namespace

std::uint8_t similar_link_alpha(double score, double top) {
  // A top score of 0 would divide by zero, so every link then counts as full strength. Half the
  // top score gives 0.5 * 175 + 80 = 167.5, cut to 167; the top itself gives 255. NaN survives the
  // clamp and falls back to 80.
  double const share = top != 0.0 ? score / top : 1.0;
  double const a = std::clamp(share * 175.0 + 80.0, 0.0, 255.0);
  return std::isnan(a) ? 80 : truncated_alpha(a);
}

std::uint8_t node_set_ring_alpha(std::uint64_t in_set, std::uint64_t size) {
  // The square root lifts small shares so that they stay visible: 1 node of 100 gives 0.1 * 175 +
  // 80, cut to 97, where a linear share would give 81. The size is raised to at least 1 to avoid
  // dividing by zero.
  double const share = static_cast<double>(in_set) / static_cast<double>(std::max<std::uint64_t>(size, 1));
  return truncated_alpha(std::clamp(std::sqrt(share) * 175.0 + 80.0, 0.0, 255.0));
}

// Alpha is scaled along with the colour, so an opaque colour at 0.35 becomes translucent with its
// channels already multiplied to match: 200 becomes 70 and alpha 255 becomes 89.
ImU32 scaled_colour(ImU32 colour, float k) {
  auto channel = [&](int shift) {
    float const v = std::round(static_cast<float>((colour >> shift) & 0xffu) * k);
    return static_cast<ImU32>(std::clamp(v, 0.0f, 255.0f)) << shift;
  };
  return channel(IM_COL32_R_SHIFT) | channel(IM_COL32_G_SHIFT) | channel(IM_COL32_B_SHIFT) |
         channel(IM_COL32_A_SHIFT);
}

std::optional<float> count_label_size(float radius) {
  // Written as a negated comparison so that NaN also gets no label. Past the minimum, a radius of
  // 20 gives size 12 and one of 30 is held at 13.
  if (!(radius >= kMinCountLabelRadius)) return std::nullopt;
  return std::clamp(radius * 0.6f, 9.0f, 13.0f);
}

std::vector<std::uint32_t> overview_disc_groups(std::span<std::uint32_t const> ids,
                                                std::span<std::uint32_t const> member_counts) {
  std::vector<std::uint32_t> order(ids.begin(), ids.end());
  lists::order_overview_groups(order, member_counts);
  // The order puts the largest groups last, so trimming from the front drops the smallest.
  // Painting in this order also lays larger discs over smaller ones.
  if (order.size() > kMaxOverviewDiscs) order.erase(order.begin(), order.end() - kMaxOverviewDiscs);
  return order;
}

void paint_similar_links(AppState const& state, CanvasFrame const& frame, Painter const& painter) {
  if (!state.workspace || !state.workspace->scene || !state.workspace->scene->positions) return;
  Workspace const& ws = *state.workspace;
  if (!ws.similar || !ws.similar->result || ws.similar->result->hits.empty()) return;
  auto const& positions = *ws.scene->positions;
  auto const& hits = ws.similar->result->hits;
  auto const anchor = node_on_screen(positions, ws.similar->node, ws.camera, frame);
  if (!anchor) return;
  // Scales every link's alpha, so the hits must come best first; a later, higher score would
  // merely be clamped to full alpha.
  double const top = hits.front().score;
  for (auto const& hit : hits) {
    auto const at = node_on_screen(positions, hit.node, ws.camera, frame);
    // A hit without a position is skipped alone, while a missing anchor above ends the whole
    // layer.
    if (!at) continue;
    ImVec2 const line[] = {*anchor, *at};
    painter.dashed_polyline(line, 6.0f, 4.0f, 1.5f, with_alpha(kBright, similar_link_alpha(hit.score, top)));
    painter.circle_stroke(*at, 4.0f, 1.5f, kBright);
  }
}

void paint_overview_discs(AppState const& state, CanvasFrame const& frame, Painter const& painter) {
  if (!state.workspace || !state.workspace->scene || !state.workspace->packet) return;
  Workspace const& ws = *state.workspace;
  render::HubGroups const* groups = ws.scene->hub_groups.get();
  if (!groups || ws.packet->hub_ids.empty()) return;
  // The four tables are read with the same group index, so the shortest one sets the limit and
  // groups beyond it are dropped before drawing.
  std::size_t const table = std::min({groups->centroids.size(), groups->radii.size(), groups->hubs.size(),
                                      groups->member_counts.size()});
  std::vector<std::uint32_t> drawn;
  for (std::uint32_t g : overview_disc_groups(ws.packet->hub_ids, groups->member_counts))
    if (g < table) drawn.push_back(g);

  struct Disc {
    ImVec2 centre;
    float radius;
  };
  std::vector<Disc> discs;
  discs.reserve(drawn.size());
  auto const* positions = ws.scene->positions.get();
  for (std::uint32_t g : drawn) {
    auto const [cx, cy] = groups->centroids[g];
    ImVec2 const centre = world_to_screen(ws.camera, frame, {cx, cy});
    // World radius times zoom is in physical pixels, and dividing by pixels per point gives
    // points: 30 at zoom 0.5 and 2 pixels per point is 7.5. The floor of 2 keeps distant groups
    // visible.
    float const r = std::max(static_cast<float>(groups->radii[g] * ws.camera.zoom / frame.ppp), 2.0f);
    std::uint32_t const hub = groups->hubs[g];
    ImU32 const c = display_colour(ws, hub);
    if (auto const node = positions ? node_on_screen(*positions, hub, ws.camera, frame) : std::nullopt) {
      float const dx = centre.x - node->x, dy = centre.y - node->y;
      float const d = std::hypot(dx, dy);
      // The connecting line runs from the hub's node to the disc's rim and is left out when the
      // node lies inside. Since r is at least 2, this test also keeps the division by d away from
      // zero.
      if (d > r) {
        ImVec2 const edge(centre.x - r * dx / d, centre.y - r * dy / d);
        painter.line(*node, edge, 1.0f, scaled_colour(c, 0.7f));
      }
    }
    painter.circle_filled(centre, r, scaled_colour(c, 0.35f));
    painter.circle_stroke(centre, r, 1.0f, scaled_colour(c, 0.9f));
    discs.push_back({centre, r});
  }

  // Count labels from the largest disc down; a box meeting one placed before
  // is left out.
  std::vector<ImRect> boxes;
  // Runs after all discs are painted so that none covers a label. It relies on discs and drawn
  // having matching indices, so the loop above must push exactly one disc per group.
  for (std::size_t i = drawn.size(); i-- > 0 && boxes.size() < kMaxDiscCountLabels;) {
    auto const size = count_label_size(discs[i].radius);
    if (!size) continue;
    std::string const text = "+" + format_grouped_u64(groups->member_counts[drawn[i]]);
    // The box is 4 wider and 2 taller than the text, and the text starts at (2, 1) inside it,
    // which keeps it centred with a small margin.
    ImVec2 const extent = measure_text(text, *size) + ImVec2(4, 2);
    ImRect const box(discs[i].centre - extent * 0.5f, discs[i].centre + extent * 0.5f);
    if (std::any_of(boxes.begin(), boxes.end(), [&](ImRect const& b) { return b.Overlaps(box); })) continue;
    boxes.push_back(box);
    painter.text(box.Min + ImVec2(2, 1), text, *size, IM_COL32_WHITE);
  }
}

void paint_node_set_rings(AppState& state, CanvasFrame const& frame, Painter const& painter) {
  if (!state.workspace || !state.workspace->scene || !state.workspace->packet || !state.workspace->node_set) return;
  auto const ranks = node_set_ranks(state);
  if (!ranks) return;
  Workspace const& ws = *state.workspace;
  auto const& cells = ws.scene->spatial->cells;
  auto const& packet = *ws.packet;
  float const node_px = ws.style.base_node_px * frame.ppp / 2.0f;
  std::size_t const instances = std::min(packet.groups.size(), packet.group_cells.size());
  for (std::size_t i = 0; i < instances; ++i) {
    std::uint32_t const cell = packet.group_cells[i];
    if (cell >= cells.size()) continue;
    std::uint32_t const start = cells[cell].node_start, end = cells[cell].node_end;
    if (end < start || end >= ranks->size()) continue;
    // Ranks are running counts of set members before each node, so a difference counts the members
    // in a cell without walking it: ranks 4 at node 10 and 7 at node 15 mean 3 of those 5 nodes.
    // The entry at the end index is needed too, hence the bounds check above.
    std::uint32_t const k = (*ranks)[end] - (*ranks)[start];
    if (k == 0) continue;
    std::uint32_t const size = end == start ? 1 : end - start;
    auto const& group = packet.groups[i];
    ImVec2 const centre = world_to_screen(ws.camera, frame, {group.x, group.y});
    // Worked out in physical pixels with a floor of 6, then turned into points with a gap of 2
    // added. A spread of 10 at zoom 1 with node_px 2 gives about 16.1 pixels, or 10.1 points at 2
    // pixels per point.
    double const radius_px = std::max(group.spread * std::numbers::sqrt2 * ws.camera.zoom + node_px, 6.0);
    float const radius = static_cast<float>(radius_px / frame.ppp) + 2.0f;
    painter.circle_stroke(centre, radius, 1.5f, with_alpha(kBright, node_set_ring_alpha(k, size)));
  }
}

void canvas_overlays(AppState& state, CanvasFrame const& frame, Painter const& painter) {
  if (!state.workspace || !state.workspace->dataset || !state.workspace->scene) return;
  // Later layers cover earlier ones, so the rings stay visible on top of the discs and links.
  paint_similar_links(state, frame, painter);
  paint_overview_discs(state, frame, painter);
  paint_node_set_rings(state, frame, painter);
}

}  // namespace orbel::app::ui
