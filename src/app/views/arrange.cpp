/*
 * Turns a small edge list into one of two drawings and lets a click in it select a node. Plain
 * functions compute positions, strokes and hit tests; the draw functions at the end feed them the
 * arrangement held by the workspace and pass the hovered node back to the window. The hive plot is
 * laid out anew in each frame, while the BioFabric layout is cached until the arrangement object
 * changes. Layout and drawing must skip the same edges, those with an end outside the node range,
 * because the ends are used as indices.
 */
#include "app/views/arrange.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <string_view>

#include "app/kit/facade.hpp"
#include "app/lists/view_orders.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/layers.hpp"
#include "app/ui/inspector/neighbour_actions.hpp"
#include "app/kit/text_looks.hpp"
#include "app/views/view_pickers.hpp"

namespace orbel::app::views {

namespace {

bool valid(ArrangedEdge const& e, std::size_t n) { return e.source < n && e.target < n; }

// Logarithmic share of the largest weight: 0 for weight 0, 1 for the largest. With weights 1 and
// 3, the lighter edge gets ln 2 / ln 4 = 0.5. The floor of 1e-6 avoids dividing by zero when the
// largest weight is 0.
float stroke_t(std::uint64_t weight, std::uint64_t max_weight) {
  double const top = std::max(std::log1p(static_cast<double>(max_weight)), 1e-6);
  return static_cast<float>(std::log1p(static_cast<double>(weight)) / top);
}

// Clamping comes before the cast, so a value beyond 255 saturates instead of wrapping round to a
// faint one.
std::uint8_t alpha_of(float value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

}  // namespace

std::array<std::string_view, 3> hive_axis_names(bool directed) {
  if (directed) return {"sources", "transit", "sinks"};
  return {"low degree", "middle degree", "high degree"};
}

std::string_view hive_caption(bool directed) {
  if (directed)
    return "Axes: nodes that only send (within this subgraph), both send and receive (or have no edge in it), only "
           "receive; position along an axis is the degree rank. Curves are coloured by their source.";
  return "Axes: the low, middle and high thirds of the degrees within this subgraph (the dataset is undirected, so "
         "no node sends or receives); position along an axis is the degree rank. Curves are coloured by their first "
         "end (by node ID; among communities, the larger).";
}

float hive_axis_degrees(HiveClass axis) { return 90.0f + 120.0f * static_cast<float>(axis); }

// The sine is subtracted because screen y grows downwards; a fraction above 1 gives a point beyond
// the tip, which the axis names use.
ImVec2 hive_point(HiveClass axis, double fraction, ImVec2 centre, float radius) {
  double const theta = hive_axis_degrees(axis) * std::numbers::pi / 180.0;
  return ImVec2(centre.x + static_cast<float>(fraction * radius * std::cos(theta)),
                centre.y - static_cast<float>(fraction * radius * std::sin(theta)));
}

// Three passes: sum the weights per node, give each node an axis, then order the members of an
// axis and space them evenly. The result is indexed by node, not by axis order, so callers can
// look up an edge's ends directly.
std::vector<HiveNode> hive_nodes(std::size_t n, std::span<const ArrangedEdge> edges, ImVec2 centre, float radius,
                                 bool directed) {
  std::vector<std::uint64_t> out(n, 0), in(n, 0), degree(n, 0);
  for (ArrangedEdge const& e : edges) {
    if (!valid(e, n)) continue;
    out[e.source] += e.weight;
    in[e.target] += e.weight;
    degree[e.source] += e.weight;
    degree[e.target] += e.weight;  // a self-loop counts twice
  }
  std::vector<HiveNode> nodes(n);
  std::vector<std::uint64_t> members[3];
  std::vector<std::uint64_t> distinct(degree);
  std::ranges::sort(distinct);
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  for (std::size_t v = 0; v < n; ++v) {
    // The two tests add up to the class: sending only gives 0 + 0 = source, both ways 1 + 0 =
    // transit, no edges 0 + 1 = transit, receiving only 1 + 1 = sink. A node whose sole edge is a
    // self-loop is transit.
    int k = (in[v] != 0 ? 1 : 0) + (out[v] == 0 ? 1 : 0);
    if (!directed) {
      // Ranking among the distinct degrees keeps equal degrees on one axis. For distinct degrees
      // 1, 2, 5, 9 the ranks 0 to 3 give 0, 3/4, 6/4, 9/4, cut to axes 0, 0, 1, 2. The rank is
      // below the number of distinct degrees, so k stays at most 2; if all degrees are equal,
      // every node lands on axis 0.
      auto const rank = static_cast<std::size_t>(std::ranges::lower_bound(distinct, degree[v]) - distinct.begin());
      k = static_cast<int>(3 * rank / distinct.size());
    }
    nodes[v].axis = static_cast<HiveClass>(k);
    members[k].push_back(v);
  }
  for (int k = 0; k < 3; ++k) {
    lists::order_hive_axis(members[k], degree);
    // Counting at least two members keeps the divisor at 1 or more, so a lone node sits at 0.1.
    // Three members sit at 0.1, 0.55 and 1.
    double const span = static_cast<double>(std::max<std::size_t>(members[k].size(), 2) - 1);
    for (std::size_t i = 0; i < members[k].size(); ++i) {
      HiveNode& node = nodes[members[k][i]];
      node.fraction = 0.1 + 0.9 * static_cast<double>(i) / span;
      node.point = hive_point(node.axis, node.fraction, centre, radius);
    }
  }
  return nodes;
}

// Between axes, the offsets of both ends from the centre are added and scaled by 0.35, which bends
// the curve inwards. On a shared axis that point would lie on the axis itself and the curve would
// be hidden along it, so the mean distance is turned aside instead; this also opens a self-loop
// into a visible spur.
ImVec2 hive_control_point(HiveNode const& from, HiveNode const& to, ImVec2 centre, float radius) {
  if (from.axis != to.axis) {
    return ImVec2(centre.x + 0.35f * ((from.point.x - centre.x) + (to.point.x - centre.x)),
                  centre.y + 0.35f * ((from.point.y - centre.y) + (to.point.y - centre.y)));
  }
  double const theta = hive_axis_degrees(from.axis) * std::numbers::pi / 180.0 + 0.35;
  double const distance = (from.fraction + to.fraction) * radius / 2.0;
  return ImVec2(centre.x + static_cast<float>(distance * std::cos(theta)),
                centre.y - static_cast<float>(distance * std::sin(theta)));
}

// Legs of 60 and 50 make 110 / 24 = 4.58, so 5 segments. Coordinates that are not finite give 2,
// since casting such a value to int would be undefined.
int hive_curve_segments(ImVec2 from, ImVec2 control, ImVec2 to) {
  double const length = std::hypot(control.x - from.x, control.y - from.y) + std::hypot(to.x - control.x, to.y - control.y);
  double const segments = std::ceil(length / 24.0);
  return std::isfinite(segments) ? static_cast<int>(std::clamp(segments, 2.0, 12.0)) : 2;
}

// Over t from 0 to 1 the width runs from 0.5 to 2.5 and the alpha from 30 to 150, so the lightest
// edge still shows.
EdgeStroke hive_stroke(std::uint64_t weight, std::uint64_t max_weight) {
  float const t = stroke_t(weight, max_weight);
  EdgeStroke s{2.0f * t + 0.5f, alpha_of(120.0f * t + 30.0f)};
  if (s.alpha == 0) s.width = 0;  // a fully transparent curve is skipped
  return s;
}

// The width stays at 1 and the weight shows in the alpha alone, from 60 to 220.
EdgeStroke biofabric_stroke(std::uint64_t weight, std::uint64_t max_weight) {
  return {1.0f, alpha_of(160.0f * stroke_t(weight, max_weight) + 60.0f)};
}

// Edges that all weigh 0 give 0, not 1; stroke_t's floor copes with that.
std::uint64_t max_edge_weight(std::span<const ArrangedEdge> edges) {
  if (edges.empty()) return 1;
  std::uint64_t m = 0;
  for (ArrangedEdge const& e : edges) m = std::max(m, e.weight);
  return m;
}

std::optional<std::size_t> hive_hovered(std::span<const HiveNode> nodes, ImVec2 pointer) {
  std::optional<std::size_t> best;
  // Distances are compared squared, so 36 stands for a radius of 6. The strict comparison below
  // leaves out a node at exactly 6 and keeps the first of equally near ones.
  float best_d2 = 36.0f;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    float const dx = nodes[i].point.x - pointer.x;
    float const dy = nodes[i].point.y - pointer.y;
    float const d2 = dx * dx + dy * dy;
    if (d2 < best_d2) {
      best_d2 = d2;
      best = i;
    }
  }
  return best;
}

// Rows must be settled before columns, because a column's place depends on the rows its edge
// joins. Edge indices in the result refer to the input list, including the ignored edges, so the
// caller can use them on that same list.
BioFabricLayout biofabric_layout(std::size_t n, std::span<const ArrangedEdge> edges) {
  BioFabricLayout layout;
  layout.rows = n;
  std::vector<std::uint64_t> count(n, 0);
  for (ArrangedEdge const& e : edges) {
    if (!valid(e, n)) continue;
    ++count[e.source];
    ++count[e.target];
  }
  layout.row_of = lists::ranks_of(lists::biofabric_row_order(count));
  std::vector<lists::EdgeRows> rows;
  rows.reserve(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    ArrangedEdge const& e = edges[i];
    if (!valid(e, n)) continue;
    std::uint64_t const a = layout.row_of[e.source];
    std::uint64_t const b = layout.row_of[e.target];
    // The input index travels with the row pair, so the edge can still be found after sorting.
    rows.push_back({std::min(a, b), std::max(a, b), i});
  }
  lists::order_biofabric_columns(rows);
  layout.columns = std::max<std::size_t>(rows.size(), 1);
  // An ignored edge keeps column 0, which a drawn edge may hold as well; edge_in_column is the
  // list to go by for what is drawn.
  layout.column_of.assign(edges.size(), 0);
  layout.span.assign(n, std::nullopt);
  for (std::uint64_t c = 0; c < rows.size(); ++c) {
    std::uint64_t const i = rows[c].edge;
    layout.column_of[i] = c;
    layout.edge_in_column.push_back(i);
    for (std::uint64_t v : {edges[i].source, edges[i].target}) {
      auto& s = layout.span[v];
      // A first edge opens the span at its own column and later ones widen it. A self-loop visits
      // its node twice with the same column, which changes nothing.
      s = s ? std::pair{std::min(s->first, c), std::max(s->second, c)} : std::pair{c, c};
    }
  }
  return layout;
}

// The half puts the line in the middle of its column: with 4 columns, left 8 and inner 400, column
// 0 is at 58 and column 3 at 358. The division relies on columns being at least 1.
float biofabric_x(BioFabricLayout const& layout, std::uint64_t column, float left, float inner) {
  return (static_cast<float>(column) + 0.5f) / static_cast<float>(layout.columns) * inner + left;
}

float biofabric_y(BioFabricLayout const& layout, std::uint64_t row, float top, float inner) {
  return (static_cast<float>(row) + 0.5f) / static_cast<float>(std::max<std::size_t>(layout.rows, 1)) * inner + top;
}

std::optional<std::size_t> biofabric_hovered(BioFabricLayout const& layout, float pointer_y, float square_top,
                                             float inner) {
  if (layout.rows == 0 || inner <= 0) return std::nullopt;
  // Inverse of biofabric_y, with the same inset of 8 that draw_biofabric uses; change both
  // together. With 5 rows over an inner height of 100, a pointer 45 below the inner top gives
  // 2.25, so row 2.
  double const r = std::floor((pointer_y - square_top - 8.0) / inner * static_cast<double>(layout.rows));
  // The negated comparison also turns away NaN, which would pass a plain r < 0 test and then reach
  // the cast.
  if (!(r >= 0) || r >= static_cast<double>(layout.rows)) return std::nullopt;
  auto const row = static_cast<std::uint64_t>(r);
  // row_of maps node to row, so the way back is a search through the nodes.
  for (std::size_t v = 0; v < layout.row_of.size(); ++v)
    if (layout.row_of[v] == row) return v;
  return std::nullopt;
}

std::string arrangement_tooltip(Arrangement const& arrangement, std::size_t node) {
  std::string text = node < arrangement.labels.size() ? arrangement.labels[node] : std::string();
  text += "\nclick: select";
  if (arrangement.nodes.empty()) text += " (communities: colour shows which)";
  return text;
}

std::optional<std::uint32_t> arrangement_click_target(Arrangement const& arrangement, std::size_t node) {
  if (node < arrangement.nodes.size()) return arrangement.nodes[node];
  return std::nullopt;
}

}  // namespace orbel::app::views

// ---- window ------------------------------------------------------------------

namespace orbel::app::views {

namespace {

// The lowest byte is red, then green, then blue; the top byte is ignored. A node without a colour
// entry is white.
std::array<std::uint8_t, 3> rgb_of(Arrangement const& a, std::size_t v) {
  std::uint32_t const c = v < a.colours.size() ? a.colours[v] : 0xffffffffu;
  return {static_cast<std::uint8_t>(c & 0xff), static_cast<std::uint8_t>((c >> 8) & 0xff),
          static_cast<std::uint8_t>((c >> 16) & 0xff)};
}

ImU32 opaque(std::array<std::uint8_t, 3> c) { return IM_COL32(c[0], c[1], c[2], 255); }

// Painted from back to front: axes and names, then curves, then node dots, so the dots stay
// visible over dense curves. Returns the node under the pointer, or none when the pointer is null.
std::optional<std::size_t> draw_hive(Painter const& painter, Arrangement const& a, ImRect square,
                                     ImVec2 const* pointer) {
  ImVec2 const c = square.GetCenter();
  float const radius = 0.45f * square.GetWidth();
  std::size_t const n = a.labels.size();
  auto const nodes = hive_nodes(n, a.edges, c, radius, a.directed);
  auto const names = hive_axis_names(a.directed);
  for (int k = 0; k < 3; ++k) {
    auto const axis = static_cast<HiveClass>(k);
    painter.line(c, hive_point(axis, 1.0, c, radius), 1.0f, IM_COL32(90, 90, 90, 255));
    // A fraction above 1 puts the name 12 past the tip: with a radius of 180 it is 192 / 180, so
    // 192 from the centre. The text is then centred on that point.
    ImVec2 const at = hive_point(axis, (radius + 12.0f) / radius, c, radius);
    ImVec2 const size = measure_text(names[k], 11.0f);
    painter.text(ImVec2(at.x - size.x / 2, at.y - size.y / 2), names[k], 11.0f, IM_COL32(200, 200, 200, 255));
  }
  std::uint64_t const w_max = max_edge_weight(a.edges);
  for (ArrangedEdge const& e : a.edges) {
    // Same bounds as in hive_nodes; without this the lookups in nodes below would run past the
    // end.
    if (e.source >= n || e.target >= n) continue;
    EdgeStroke const s = hive_stroke(e.weight, w_max);
    if (s.width <= 0) continue;
    auto const rgb = rgb_of(a, e.source);
    ImVec2 const cp = hive_control_point(nodes[e.source], nodes[e.target], c, radius);
    ImVec2 const from = nodes[e.source].point, to = nodes[e.target].point;
    painter.list()->AddBezierQuadratic(from, cp, to, premultiplied_at(rgb[0], rgb[1], rgb[2], s.alpha), s.width,
                                       hive_curve_segments(from, cp, to));
  }
  for (std::size_t v = 0; v < n; ++v) painter.circle_filled(nodes[v].point, 2.5f, opaque(rgb_of(a, v)));
  return pointer ? hive_hovered(nodes, *pointer) : std::nullopt;
}

// The BioFabric layout and column alphas of the arrangement last drawn: a
// subgraph is laid out once, not per frame.
struct BioFabricCache {
  // Weak, so the cache does not keep a replaced subgraph alive. It is also surer than a raw
  // pointer: a new arrangement at a reused address does not match, because the old one has expired
  // and locks to null.
  std::weak_ptr<Arrangement const> source;
  BioFabricLayout layout;
  std::vector<std::uint8_t> alpha;  // per column
};

BioFabricCache const& biofabric_cache(std::shared_ptr<Arrangement const> const& held) {
  auto& cache = kit_record<BioFabricCache>(kit_id("arrangement-biofabric"));
  // Identity of the object decides, not its contents, so an arrangement changed in place would
  // keep its old layout. held must not be null: it would equal an empty cache, and it is
  // dereferenced below.
  if (cache.source.lock() == held) return cache;
  Arrangement const& a = *held;
  cache.source = held;
  cache.layout = biofabric_layout(a.labels.size(), a.edges);
  std::uint64_t const w_max = max_edge_weight(a.edges);
  cache.alpha.clear();
  cache.alpha.reserve(cache.layout.edge_in_column.size());
  for (std::uint64_t const e : cache.layout.edge_in_column)
    cache.alpha.push_back(biofabric_stroke(a.edges[e].weight, w_max).alpha);
  return cache;
}

// Node rows go down first and edge columns over them. Both take their positions from the cached
// layout, while colours are read from the arrangement in each frame.
std::optional<std::size_t> draw_biofabric(Painter const& painter, std::shared_ptr<Arrangement const> const& held,
                                          ImRect square, ImVec2 const* pointer) {
  Arrangement const& a = *held;
  std::size_t const n = a.labels.size();
  BioFabricCache const& cache = biofabric_cache(held);
  BioFabricLayout const& layout = cache.layout;
  float const inner = square.GetWidth() - 16.0f;
  float const left = square.Min.x + 8.0f;
  float const top = square.Min.y + 8.0f;
  for (std::size_t v = 0; v < n; ++v) {
    // A node without edges has no span and no line, though its row still answers to the pointer.
    if (!layout.span[v]) continue;
    auto const rgb = rgb_of(a, v);
    float const y = biofabric_y(layout, layout.row_of[v], top, inner);
    painter.line(ImVec2(biofabric_x(layout, layout.span[v]->first, left, inner), y),
                 ImVec2(biofabric_x(layout, layout.span[v]->second, left, inner), y), 1.0f,
                 premultiplied_at(rgb[0], rgb[1], rgb[2], 200));
  }
  // Walking edge_in_column passes over the ignored edges, so the ends can index row_of unchecked.
  // A self-loop has r0 equal to r1 and so gives a line of no length.
  for (std::uint64_t col = 0; col < layout.edge_in_column.size(); ++col) {
    ArrangedEdge const& e = a.edges[layout.edge_in_column[col]];
    auto const rgb = rgb_of(a, e.source);
    std::uint64_t const r0 = std::min(layout.row_of[e.source], layout.row_of[e.target]);
    std::uint64_t const r1 = std::max(layout.row_of[e.source], layout.row_of[e.target]);
    float const x = biofabric_x(layout, col, left, inner);
    painter.line(ImVec2(x, biofabric_y(layout, r0, top, inner)), ImVec2(x, biofabric_y(layout, r1, top, inner)), 1.0f,
                 premultiplied_at(rgb[0], rgb[1], rgb[2], cache.alpha[col]));
  }
  return pointer ? biofabric_hovered(layout, pointer->y, square.Min.y, inner) : std::nullopt;
}

}  // namespace

// The request and the style picker come before the early returns, so a subgraph is asked for and
// the style can be changed even while there is nothing to draw.
void draw_arrangement_window(AppState& state) {
  request_arrangement(state);
  arrange_style_picker(state.arrange_style);
  if (!state.workspace || !state.workspace->arrangement) {
    ImGui::TextWrapped("%s", "Build a node set, focus a neighbourhood, or show the meta-graph (colour by a partition) "
                             "to arrange it.");
    return;
  }
  // Hold the subgraph for the frame: a job result may replace it.
  std::shared_ptr<Arrangement const> const held = state.workspace->arrangement;
  Arrangement const& a = *held;
  std::string header = a.caption;
  if (a.truncated) header += " (largest by degree)";
  header += " \u00b7 scope: node set, else focus, else communities";
  ui::small_grey_label(header);
  if (a.labels.empty()) return;

  // The drawing is a square: a free width of 1000 gives 760, and one of 200 gives 260, wider than
  // the space there is.
  float const side = std::clamp(ImGui::GetContentRegionAvail().x, 260.0f, 760.0f);
  Response const response = allocate(ImVec2(side, side), Sense::Click, "arrangement");
  // One clip rectangle for the whole drawing: a painter whose clip differs
  // from the list's would push and pop it around each of the thousands of shapes.
  ImDrawList* const list = Painter::current().list();
  list->PushClipRect(response.rect.Min, response.rect.Max, true);
  // Taken after the push, so that the painter carries the new clip rectangle.
  Painter const painter = Painter::current();
  painter.rect_filled(response.rect, 4.0f, IM_COL32(0, 0, 0, 255));
  painter.rect_stroke(response.rect, 4.0f, 1.0f, straight_from_premultiplied(13, 13, 13, 13),
                      StrokeSide::Centre);
  // The pointer over the drawing, or none while it is elsewhere.
  ImVec2 const mouse = ImGui::GetIO().MousePos;
  ImVec2 const* const pointer = response.hovered ? &mouse : nullptr;
  // Style 0 is the hive plot; any other value draws BioFabric.
  bool const hive = state.arrange_style == 0;
  std::optional<std::size_t> const hovered =
      hive ? draw_hive(painter, a, response.rect, pointer) : draw_biofabric(painter, held, response.rect, pointer);
  list->PopClipRect();
  if (hovered) {
    on_hover_text(response, arrangement_tooltip(a, *hovered));
    // Without a dataset there is no node to select, and for a community arrangement_click_target
    // returns none, so such a click does nothing.
    if (response.clicked && state.workspace->dataset)
      if (auto const node = arrangement_click_target(a, *hovered)) ui::select_node(state, *node);
  }
  ImGui::PushTextWrapPos(0.0f);
  std::string_view const caption = hive ? hive_caption(a.directed)
                                         : "Each node is a horizontal line (rows by degree); each edge a vertical "
                                           "segment joining "
                                           "its two rows, in column order, so nothing overlaps.";
  // The end pointer is passed because a string_view need not end in a zero byte.
  ImGui::TextUnformatted(caption.data(), caption.data() + caption.size());
  ImGui::PopTextWrapPos();
}

}  // namespace orbel::app::views
