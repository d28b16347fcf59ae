#include "app/state/picking.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <span>

#include <fmt/format.h>

#include "app/shell/frame_rules.hpp"
#include "app/state/app_state.hpp"
#include "render/spatial.hpp"
#include "store/dataset.hpp"
#include "app/lists/edges_between.hpp"

namespace orbel::app {
namespace {

using render::Cell;
using render::SpatialIndex;

// Deep enough for a walk of a depth-16 quadtree: each level leaves at most
// three siblings waiting.
constexpr std::size_t kWalkStack = 4 * (render::kMaxDepth + 2);

// Calls `visit(cell)` for every cell meeting `square`, parents before their
// children and children in quadrant (that is, storage) order.
template <class Visit>
void walk_cells(SpatialIndex const& index, render::Rect const& square, Visit&& visit) {
  if (index.cells.empty() || !render::cell_meets(index.cells[0], square)) return;
  std::array<std::uint32_t, kWalkStack> stack;
  std::size_t top = 0;
  stack[top++] = 0;
  while (top > 0) {
    std::uint32_t const id = stack[--top];
    Cell const& cell = index.cells[id];
    visit(cell);
    // Pushed last-first so that quadrant 0 comes off first.
    for (std::size_t q = 4; q-- > 0;) {
      std::uint32_t const child = cell.children[q];
      if (child == render::kNoCell || child >= index.cells.size()) continue;
      if (!render::cell_meets(index.cells[child], square) || top == stack.size()) continue;
      stack[top++] = child;
    }
  }
}

bool passes(analysis::BitSet const* mask, std::uint32_t v) {
  return !mask || (v < mask->len && analysis::bitset_contains(*mask, v));
}

}  // namespace

NodeRadius node_draw_radius(Workspace const& ws, std::uint32_t node, std::pair<float, float> scale_extra) {
  auto const [scale, extra] = scale_extra;
  NodeRadius out;
  float diameter = ws.style.base_node_px;
  if (ws.style_columns) {
    render::StyleMapping const& mapping = *ws.style_columns;
    diameter = render::node_diameter_at(mapping, node, ws.style.base_node_px, ws.style.size.min_px,
                                        ws.style.size.max_px);
    if (render::MarkSlot const* slot = render::mark_slot_of(mapping, node)) out.factor = slot->size_factor;
  }
  out.radius = {scale * diameter, extra};
  return out;
}

std::optional<Selection> pick_at(AppState const& state, std::array<float, 2> point) {
  if (!state.workspace) return std::nullopt;
  Workspace const& ws = *state.workspace;
  if (!ws.dataset || !ws.scene || !ws.scene->spatial || !ws.scene->positions || !ws.packet) return std::nullopt;
  render::Scene const& scene = *ws.scene;
  render::VisiblePacket const& packet = *ws.packet;
  SpatialIndex const& index = *scene.spatial;
  std::span<render::Point const> const positions = *scene.positions;
  double const zoom = ws.camera.zoom;
  if (!(zoom > 0) || !std::isfinite(zoom)) return std::nullopt;
  double const ppp = state.pixels_per_point;
  double const half_w = state.canvas_size[0] * 0.5, half_h = state.canvas_size[1] * 0.5;
  double const px = point[0], py = point[1];
  // The pointer in layout units (y grows upwards in the layout).
  double const lx = ws.camera.center[0] + (px - half_w) / zoom;
  double const ly = ws.camera.center[1] - (py - half_h) / zoom;
  auto screen_distance = [&](double x, double y) {
    double const sx = half_w + (x - ws.camera.center[0]) * zoom;
    double const sy = half_h - (y - ws.camera.center[1]) * zoom;
    return std::hypot(sx - px, sy - py);
  };
  double const s = static_cast<double>(ws.style.base_node_px) * ppp;

  // 1. The nearest overview group whose disc meets the pointer.
  std::optional<std::size_t> group;
  double dg = std::numeric_limits<double>::infinity();
  for (std::size_t g = 0; g < packet.groups.size(); ++g) {
    auto const& rec = packet.groups[g];
    double const d = screen_distance(rec.x, rec.y);
    double const reach = std::max(rec.spread * std::numbers::sqrt2 * zoom + 0.5 * s, double{kMinGroupPickPx});
    if (d <= reach && d < dg) {
      group = g;
      dg = d;
    }
  }

  // 2.-4. The widest radius any node can be drawn with, in pixels.
  float const factor_with_density = node_size_factor(ws.packet_summary, state.pixels_per_point, ws.style.base_node_px);
  double const density = ppp > 0 ? factor_with_density / ppp : 1.0;
  double widest_factor = 1.0;
  if (ws.style_columns)
    for (auto const& slot : ws.style_columns->mark_slots)
      if (!std::isnan(slot.size_factor)) widest_factor = std::max(widest_factor, double{slot.size_factor});
  double const largest_px = std::max(double{ws.style.base_node_px}, double{ws.style.size.max_px});
  double const search_px =
      std::max(ppp * 0.5 * density * widest_factor * largest_px + kPickSlackPx, double{kMinPickPx});
  double const search = search_px / zoom;

  analysis::BitSet const* mask = ws.display_filter ? ws.display_filter->node_mask.get() : nullptr;

  // 5. The nearest node within the search radius; later ones win ties.
  render::Rect const square{static_cast<float>(lx - search), static_cast<float>(ly - search),
                            static_cast<float>(lx + search), static_cast<float>(ly + search)};
  std::optional<std::uint32_t> node;
  std::uint32_t node_rank = 0;  // its place in the index's order
  double best = search * search;
  walk_cells(index, square, [&](Cell const& cell) {
    if (!cell.is_leaf()) return;
    std::uint32_t const end = std::min<std::uint32_t>(cell.node_end, static_cast<std::uint32_t>(index.order.size()));
    for (std::uint32_t k = cell.node_start; k < end; ++k) {
      std::uint32_t const v = index.order[k];
      if (v >= positions.size()) continue;
      double const dx = positions[v][0] - lx, dy = positions[v][1] - ly;
      double const d2 = dx * dx + dy * dy;
      if (d2 <= best && passes(mask, v)) {
        best = d2;
        node = v;
        node_rank = k;
      }
    }
  });

  // 6. The node holds if no drawn group stands for it and the pointer is
  // within its own drawn radius; a group at least as near wins.
  if (node) {
    bool const marked = ws.style_columns && render::mark_slot_of(*ws.style_columns, *node) != nullptr;
    if (!marked)
      for (std::uint32_t const c : packet.group_cells)
        if (c < index.cells.size() && index.cells[c].node_start <= node_rank && node_rank < index.cells[c].node_end) {
          node.reset();
          break;
        }
  }
  if (node) {
    auto const drawn = node_draw_radius(ws, *node, {static_cast<float>(ppp * density * 0.5), 0.0f});
    double const r = std::max(double{drawn.radius.first} + kPickSlackPx, double{kMinPickPx});
    double const dn = std::sqrt(best) * zoom;
    if (dn <= r) {
      if (group && dg <= dn) return Selection{Selection::Kind::Group, static_cast<std::uint32_t>(*group)};
      return Selection{Selection::Kind::Node, *node};
    }
  }
  // 7.
  if (group) return Selection{Selection::Kind::Group, static_cast<std::uint32_t>(*group)};

  // 8. The nearest edge segment within 4 pixels; later ones win ties, and of
  // parallel edges the first by ID (or by value).
  if (!ws.style.show_edges || packet.edges.kind == render::EdgeRepresentation::Kind::None) return std::nullopt;
  std::span<std::uint32_t const> const src = ws.dataset->src(), dst = ws.dataset->dst();
  double const reach = kEdgePickPx / zoom;
  render::Rect const near{static_cast<float>(lx - reach), static_cast<float>(ly - reach),
                          static_cast<float>(lx + reach), static_cast<float>(ly + reach)};
  std::optional<std::uint32_t> edge;
  double best_edge = reach;
  walk_cells(index, near, [&](Cell const& cell) {
    std::uint32_t const end =
        std::min<std::uint32_t>(cell.edge_end, static_cast<std::uint32_t>(index.edge_order.size()));
    for (std::uint32_t k = cell.edge_start; k < end; ++k) {
      std::uint32_t const e = index.edge_order[k];
      if (e >= src.size() || e >= dst.size()) continue;
      std::uint32_t const a = src[e], b = dst[e];
      if (a >= positions.size() || b >= positions.size() || !passes(mask, a) || !passes(mask, b)) continue;
      double const ax = positions[a][0], ay = positions[a][1];
      double const bx = positions[b][0] - ax, by = positions[b][1] - ay;
      double const len2 = bx * bx + by * by;
      double const t = len2 > 0 ? std::clamp(((lx - ax) * bx + (ly - ay) * by) / len2, 0.0, 1.0) : 0.0;
      double const d = std::hypot(lx - (ax + t * bx), ly - (ay + t * by));
      if (d <= best_edge) {
        best_edge = d;
        edge = e;
      }
    }
  });
  // The edges between two nodes, both directions of a reciprocal pair among
  // them, lie on one line: which of them the walk met last is the file's
  // order, so the pick is the first of them in an order of their own; the
  // inspector lists the others.
  if (edge) return Selection{Selection::Kind::Edge, lists::edges_between(*ws.dataset, *edge).edges.front()};
  return std::nullopt;
}

std::string selection_text(Selection const& selection) {
  constexpr std::string_view kinds[] = {"Node", "Edge", "Group"};
  auto const k = static_cast<std::size_t>(selection.kind);
  return fmt::format("{}({})", k < 3 ? kinds[k] : std::string_view("Unknown"), selection.index);
}

}  // namespace orbel::app
