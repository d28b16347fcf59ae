/*
 * Reduces a graph of communities to a square of edge counts, compares each with the count expected
 * from the communities' degrees, and draws the result as a clickable heat map. Weights come first;
 * the display order and the cell colours are both derived from them and cached between frames,
 * since neither is cheap. The order maps screen positions to community indices, so drawing and hit
 * testing must use the same one, while weights and colours stay in index order. A click becomes
 * either a node selection or a request for one community's member matrix, which is drawn from a
 * texture. The window body at the end chooses between these pictures on each frame.
 */
#include "app/views/matrix.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "app/jobs/community_jobs.hpp"
#include "app/kit/facade.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/state/derived_views.hpp"
#include "app/state/layers.hpp"
#include "app/ui/inspector/neighbour_actions.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "app/kit/text_looks.hpp"
#include "app/views/flow_view.hpp"
#include "app/views/view_pickers.hpp"
#include "core/unicode_space.hpp"
#include "render/palette.hpp"
#include "render/source.hpp"
#include "store/dataset.hpp"

namespace orbel::app::views {

std::vector<double> community_weights(render::MetaGraph const& graph, std::size_t n) {
  // The result has the side of this clamped n, not of the caller's. With 5 nodes and n = 8 it
  // holds 25 values, which matrix_cell would reject for n = 8, so callers clamp first.
  n = std::min(n, graph.nodes.size());
  std::vector<double> w(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) w[i * n + i] = static_cast<double>(graph.nodes[i].internal_edges);
  for (render::MetaEdge const& e : graph.edges) {
    if (e.a >= n || e.b >= n) continue;
    // Undirected: both cells hold the pair's edges, whichever end came first.
    w[e.a * n + e.b] = static_cast<double>(graph.directed ? e.a_to_b : e.total());
    // With n = 3, a = 0, b = 2, a_to_b = 5 and b_to_a = 1, a directed graph gets w[2] = 5 and w[6]
    // = 1. Cells are assigned, not summed, so the edge list must hold one entry per pair.
    w[e.b * n + e.a] = static_cast<double>(graph.directed ? e.b_to_a : e.total());
  }
  return w;
}

MatrixCell matrix_cell(render::MetaGraph const& graph, std::span<const double> weights, std::size_t n,
                       std::size_t r, std::size_t c) {
  MatrixCell cell;
  // An index or weight array out of range gives the default cell, whose colour 0 is fully
  // transparent, unlike the faint grey of a valid cell without edges.
  if (r >= n || c >= n || r >= graph.nodes.size() || c >= graph.nodes.size() || weights.size() < n * n) return cell;
  // At least 1, so that a graph without edges does not divide by zero below.
  double const total = std::max(static_cast<double>(graph.edge_count), 1.0);
  cell.observed = weights[r * n + c];
  // Each count converts on its own: the product of two u64 counts may overflow.
  if (graph.directed) {
    // A row sending 10 edges and a column receiving 20, out of 100 in all, give 10 * 20 / 100 = 2
    // expected edges.
    cell.expected =
        static_cast<double>(graph.nodes[r].out_edges) * static_cast<double>(graph.nodes[c].in_edges) / total;
  } else {
    // The configuration model: d_r·d_c / 2m edges between two communities of
    // degree sums d_r and d_c, and d_r² / 4m inside one (each internal edge
    // adds two to its community's degree sum).
    double const dr = static_cast<double>(graph.nodes[r].out_edges + graph.nodes[r].in_edges);
    double const dc = static_cast<double>(graph.nodes[c].out_edges + graph.nodes[c].in_edges);
    // For degree sums 20 and 30 and 100 edges this is 600 / 200 = 3. On the diagonal, a degree sum
    // of 20 gives 400 / 200 / 2 = 1.
    cell.expected = dr * dc / (2.0 * total) / (r == c ? 2.0 : 1.0);
  }
  // The floor keeps the ratio finite when a community has no edges in the direction asked for.
  cell.ratio = cell.observed / std::max(cell.expected, 1e-9);
  // Zero has to be taken out before the logarithm, which would be minus infinity.
  if (cell.observed == 0) {
    cell.colour = straight_from_premultiplied(10, 10, 10, 10);
  } else {
    // The logarithm makes the scale symmetric: a ratio of 1 maps to 0, 2 to 0.125 and one half to
    // -0.125. It takes a ratio of 256 to reach 1.
    std::uint32_t const rgba = render::diverging_color(static_cast<float>(std::log2(cell.ratio) * 0.125));
    // The ramp's colour has red in its lowest byte. Unpacking it and going through IM_COL32 leaves
    // the channel order to ImGui's own configuration.
    cell.colour = IM_COL32(rgba & 0xff, (rgba >> 8) & 0xff, (rgba >> 16) & 0xff, (rgba >> 24) & 0xff);
  }
  return cell;
}

std::string community_name(render::CategoryInfo const* categories, std::uint32_t label) {
  // A null table, a label past its end and an empty name all fall through to the number, so label
  // 12 reads "#12".
  if (categories && label < categories->labels.size() && !categories->labels[label].empty())
    return categories->labels[label];
  return "#" + std::to_string(label);
}

std::string cut_code_points(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < count && i < text.size(); ++k) {
    char32_t cp = 0;
    // Advancing by at least one byte guarantees the loop moves on even if the decoder reports no
    // length. A two-byte "é" counts once, so cutting "éa" to 1 keeps two bytes and never half a
    // character.
    i += std::max<std::size_t>(core::decode_utf8_at(text, i, cp), 1);
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

ImU32 community_colour(render::CategoryInfo const* categories, std::uint32_t label) {
  if (categories) {
    auto const it = categories->color_of_code.find(label);
    // Only the alpha byte is replaced: 0x40112233 becomes 0xff112233, so a translucent category
    // still gives readable text.
    if (it != categories->color_of_code.end()) return (it->second & 0x00ffffffu) | 0xff000000u;
  }
  return IM_COL32(92, 94, 105, 255);
}

std::span<const std::uint64_t> matrix_order(MatrixOrderCache& cache, std::string_view graph_key,
                                            std::span<const double> weights, std::size_t n, SeriationFn seriate) {
  // The weights are not part of the key, so graph_key must change whenever they do, or a stale
  // order is returned. The span returned points into the cache and is valid until the next
  // recomputation.
  std::string key = fmt::format("{}|{}", graph_key, n);
  if (cache.key != key || cache.order.size() != n) {
    std::vector<std::uint64_t> order = seriate(weights, n);
    std::vector<std::uint64_t> sorted = order;
    // A sorted permutation of 0..n-1 equals its own indices, which catches gaps, duplicates and
    // values out of range in one pass: {2, 0, 0} sorts to {0, 0, 2} and fails at index 1. Callers
    // index the graph's nodes with these values unchecked.
    std::ranges::sort(sorted);
    bool permutation = sorted.size() == n;
    for (std::size_t i = 0; permutation && i < n; ++i) permutation = sorted[i] == i;
    if (!permutation) {
      order.resize(n);
      std::iota(order.begin(), order.end(), std::uint64_t{0});
    }
    // The key is stored only after the order has been computed, so an exception from `seriate`
    // leaves the earlier entry intact.
    cache.key = std::move(key);
    cache.order = std::move(order);
  }
  return cache.order;
}

std::optional<MatrixHit> matrix_hit(ImVec2 pointer, ImVec2 matrix_top_left, float cell,
                                    std::span<const std::uint64_t> order) {
  // Written as a negation so that a NaN cell size is refused as well.
  if (!(cell > 0) || order.empty()) return std::nullopt;
  // Floor, not a plain cast: with cells of 10 pixels, a pointer 3 pixels left of the matrix gives
  // -1, where truncation would give column 0. An offset of 25 gives column 2.
  double const fx = std::floor((pointer.x - matrix_top_left.x) / cell);
  double const fy = std::floor((pointer.y - matrix_top_left.y) / cell);
  double const n = static_cast<double>(order.size());
  // The range is checked while the value is still a double, because converting a negative or
  // oversized one to an index is undefined.
  if (!(fy >= 0 && fy < n)) return std::nullopt;
  std::size_t const py = static_cast<std::size_t>(fy);
  if (fx >= 0 && fx < n) return MatrixHit{order[py], order[static_cast<std::size_t>(fx)], false};
  // There is no left limit here; the caller's hover test confines the pointer to the label strip.
  // Right of the matrix nothing is hit.
  if (pointer.x < matrix_top_left.x) return MatrixHit{order[py], order[py], true};
  return std::nullopt;
}

std::string matrix_tooltip(std::string_view row_name, std::string_view column_name, MatrixCell const& cell,
                           bool directed) {
  return fmt::format(
      "{} {} {}: {:.0f} edges, {:.1f} expected (degree-corrected), ratio {:.2f}\n"
      "click: node set = both (\u2318 add); double-click the diagonal: look inside",
      row_name, directed ? "\u2192" : "\u2013", column_name, cell.observed, cell.expected, cell.ratio);
}

MatrixClick matrix_click(render::MetaGraph const& graph, MatrixHit const& hit, bool clicked, bool double_clicked,
                         bool primary) {
  MatrixClick out;
  if (!clicked || hit.row >= graph.nodes.size() || hit.column >= graph.nodes.size()) return out;
  std::uint32_t const a = graph.nodes[hit.row].label;
  std::uint32_t const b = graph.nodes[hit.column].label;
  // Label hits carry row == column, so double-clicking a row label opens that community too. The
  // first click of the pair arrives on its own as a Select, so the community is also selected
  // before it opens.
  if (hit.row == hit.column && double_clicked) {
    out.kind = MatrixClick::Kind::OpenInside;
    out.labels = {a};
  } else if (primary) {
    out.kind = MatrixClick::Kind::Select;
    // A diagonal cell or a label yields its community once, not twice.
    out.labels = a == b ? std::vector<std::uint32_t>{a} : std::vector<std::uint32_t>{a, b};
  }
  return out;
}

MatrixGeometry matrix_geometry(ImVec2 available, std::size_t n) {
  MatrixGeometry g;
  // 110 pixels are kept for row labels and 52 for what lies below. 710 x 452 gives min(600, 400) =
  // 400, and with 40 communities a cell of 10 and labels of size 8. The minimum of 120 wins even
  // when the space is smaller, so the square may then overflow it.
  g.side = std::max(std::min(available.x - 110.0f, std::max(available.y - 52.0f, 0.0f)), 120.0f);
  g.cell = n == 0 ? 0.0f : g.side / static_cast<float>(n);
  g.label_size = std::clamp(0.8f * g.cell, 7.0f, 11.0f);
  return g;
}

std::optional<std::pair<std::size_t, std::size_t>> member_hit(ImVec2 pointer, ImVec2 top_left, float side,
                                                              std::size_t m) {
  if (!(side > 0) || m == 0) return std::nullopt;
  double const mm = static_cast<double>(m);
  // In a square of side 300 with 3 members, an offset of 150 gives floor(3 * 150 / 300) = 1. An
  // offset equal to the side gives m and is refused below.
  double const row = std::floor(mm * (pointer.y - top_left.y) / side);
  double const col = std::floor(mm * (pointer.x - top_left.x) / side);
  if (!(row >= 0 && row < mm && col >= 0 && col < mm)) return std::nullopt;
  return std::pair{static_cast<std::size_t>(row), static_cast<std::size_t>(col)};
}

CrispImage crisp_member_image(std::span<std::uint8_t const> image, std::size_t n, std::size_t target) {
  CrispImage out;
  if (n == 0 || image.size() < n * n * 4) return out;
  // For a target of 512, 64 members give blocks of 8 texels with lines, and 100 give blocks of 5
  // without. 3000 members give 0, raised to 1, so the texture is then 3000 wide and exceeds the
  // target; 4 members stop at blocks of 64, a side of 256.
  std::size_t const k = std::clamp<std::size_t>(target / n, 1, 64);
  bool const lines = k >= 6;
  std::size_t const side = n * k;
  out.side = static_cast<std::uint32_t>(side);
  // The zero fill is what makes the separator lines transparent, since the loops below skip those
  // texels.
  out.rgba.assign(side * side * 4, 0);
  for (std::size_t y = 0; y < side; ++y) {
    if (lines && y % k == k - 1) continue;
    for (std::size_t x = 0; x < side; ++x) {
      if (lines && x % k == k - 1) continue;
      // Integer division maps each texel back to its source cell: with k = 8, texels 8 to 15 all
      // read cell 1.
      std::size_t const from = ((y / k) * n + x / k) * 4, to = (y * side + x) * 4;
      std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(from), 4, out.rgba.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  return out;
}

namespace {

// A click that ends a second press in quick succession.
bool ended_double_click() { return ImGui::GetIO().MouseClickedLastCount[ImGuiMouseButton_Left] >= 2; }

bool command_modifier() { return ImGui::GetIO().KeyCtrl; }

// The weights and cell colours of the meta-graph last shown, per community
// count: a cell's colour takes a logarithm and a ramp look-up, too many to
// redo for 6,400 cells every frame.
struct MatrixCells {
  // Weak, so the cache does not keep a replaced meta-graph alive. Comparing the locked pointer
  // also means a new graph allocated at an old address is not mistaken for the cached one.
  std::weak_ptr<MetaGraph const> graph;
  std::size_t n = 0;
  std::vector<double> weights;
  std::vector<ImU32> colours;  // row-major by community index
};

// Needs n no larger than the node count, which draw_matrix ensures; otherwise the weights would
// have a smaller side than the colours. Colours are stored by community index, so a change of
// order does not invalidate them.
MatrixCells const& matrix_cells(std::shared_ptr<MetaGraph const> const& held, std::size_t n) {
  auto& cells = kit_record<MatrixCells>(kit_id("community-matrix-cells"));
  if (cells.n == n && cells.graph.lock() == held) return cells;
  cells.graph = held;
  cells.n = n;
  cells.weights = community_weights(*held, n);
  cells.colours.assign(n * n, 0);
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < n; ++c) cells.colours[r * n + c] = matrix_cell(*held, cells.weights, n, r, c).colour;
  return cells;
}

void draw_matrix(AppState& state, Workspace& ws, render::CategoryInfo const& cats) {
  // A result whose key no longer matches the current settings is treated like a missing one, so an
  // outdated matrix is not shown under new settings.
  if (!ws.meta_graph_result || ws.meta_graph_key != meta_graph_key(ws)) {
    ImGui::TextUnformatted("contracting communities\u2026");
    return;
  }
  // A shared copy keeps the graph alive to the end of this call, even if a click handled below
  // replaces the workspace's result.
  std::shared_ptr<MetaGraph const> const held = ws.meta_graph_result;
  render::MetaGraph const& graph = *held;
  // Runs before n is read, so a dragged slider takes effect in the same frame.
  communities_slider(state.matrix_communities);
  std::size_t const n = std::min<std::size_t>(state.matrix_communities, graph.nodes.size());
  if (n == 0) return;
  MatrixCells const& cells = matrix_cells(held, n);
  std::vector<double> const& w = cells.weights;
  std::span<const std::uint64_t> const order = matrix_order(state.matrix_order, *ws.meta_graph_key, w, n);

  MatrixGeometry const geo = matrix_geometry(ImGui::GetContentRegionAvail(), n);
  // One item covers both the label strip and the matrix, so clicks on labels and on cells arrive
  // in the same response. The matrix itself begins 110 pixels in.
  Response const response = allocate(ImVec2(geo.side + 110.0f, geo.side + 4.0f), Sense::Click, "community matrix");
  Painter const painter = Painter::current();
  ImVec2 const origin(response.rect.Min.x + 110.0f, response.rect.Min.y);
  for (std::size_t p = 0; p < n; ++p) {
    // p and q are screen positions, r and order[q] community indices. Mixing them would put
    // colours under the wrong labels.
    std::size_t const r = order[p];
    std::uint32_t const label = graph.nodes[r].label;
    float const top = origin.y + static_cast<float>(p) * geo.cell;
    std::string const name = cut_code_points(community_name(&cats, label), 18);
    ImVec2 const size = measure_text(name, geo.label_size);
    painter.text(ImVec2(origin.x - 4.0f - size.x, top + geo.cell / 2 - size.y / 2), name, geo.label_size,
                 community_colour(&cats, label));
    for (std::size_t q = 0; q < n; ++q) {
      ImVec2 const min(origin.x + static_cast<float>(q) * geo.cell, top);
      // The half pixel left free separates neighbouring cells. With at most 80 communities and a
      // side of at least 120, a cell is never below 1.5 pixels, so the rectangle keeps a positive
      // size.
      painter.rect_filled(ImRect(min, ImVec2(min.x + geo.cell - 0.5f, min.y + geo.cell - 0.5f)), 0.0f,
                          cells.colours[r * n + order[q]]);
    }
  }
  if (response.hovered) {
    if (auto const hit = matrix_hit(ImGui::GetIO().MousePos, origin, geo.cell, order)) {
      if (!hit->on_labels) {
        // Computed again for the hovered cell alone, because the cache keeps colours but not the
        // expected count or the ratio.
        MatrixCell const cell = matrix_cell(graph, w, n, hit->row, hit->column);
        std::string const text =
            matrix_tooltip(community_name(&cats, graph.nodes[hit->row].label),
                           community_name(&cats, graph.nodes[hit->column].label), cell, graph.directed);
        on_hover_text(response, ui::format_shortcut(text).view());
      }
      MatrixClick const click = matrix_click(graph, *hit, response.clicked, ended_double_click(), true);
      if (click.kind == MatrixClick::Kind::OpenInside) {
        request_community_matrix(state, click.labels.front());
      } else if (click.kind == MatrixClick::Kind::Select) {
        select_matrix_rows(state, command_modifier(), render::mapping_source_spec(ws.style.color.source),
                           click.labels);
      }
    }
  }
  ui::small_grey_label_wrapped(fmt::format(
      "{}the {} largest of {} communities, ordered by spectral seriation. Colour: "
      "observed / expected edges (degree-corrected), blue below, orange above, grey none.",
      graph.directed ? "rows send, columns receive; " : "", n, graph.nodes.size()));
}

// One button per large community that opens its member matrix: what a
// double-click on the diagonal does, within reach of a single click.
void look_inside_buttons(AppState& state, Workspace const& ws, render::CategoryInfo const& cats) {
  if (!ws.meta_graph_result) return;
  render::MetaGraph const& graph = *ws.meta_graph_result;
  std::size_t const shown = std::min<std::size_t>(graph.nodes.size(), 8);
  if (shown == 0) return;
  ui::small_grey_label("Look inside");
  // The right edge is measured before the first button, while the cursor is still at the start of
  // the row.
  float const right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  for (std::size_t i = 0; i < shown; ++i) {
    std::uint32_t const label = graph.nodes[i].label;
    KitButton const button{cut_code_points(community_name(&cats, label), 18), true, false, ButtonStyle::Secondary,
                           std::nullopt};
    if (i > 0) {
      ImGui::SameLine();
      // SameLine has already moved the cursor behind the previous button, so this tests where the
      // next one would end and breaks the line if it would cross the edge.
      if (ImGui::GetCursorScreenPos().x + kit_button_width(button) > right) ImGui::NewLine();
    }
    // Names cut to 18 code points can coincide, so the index keeps the ImGui identifiers apart.
    ImGui::PushID(static_cast<int>(i));
    if (kit_button(button).clicked) request_community_matrix(state, label);
    ImGui::PopID();
  }
}

void draw_member_matrix(AppState& state, Workspace& ws, render::CategoryInfo const& cats) {
  // While a matrix is being built the buttons are hidden too, so no further request can start from
  // this view.
  if (ws.matrix_pending) {
    ImGui::TextUnformatted("building the matrix\u2026");
    return;
  }
  look_inside_buttons(state, ws, cats);
  if (!ws.community_matrix) {
    ImGui::TextWrapped("%s", "Pick a community above, or double-click a diagonal cell of the matrix, to look inside "
                             "it (up to 3 000 members).");
    return;
  }
  std::shared_ptr<CommunityMatrix const> const held = ws.community_matrix;
  CommunityMatrix const& matrix = *held;
  std::size_t const m = matrix.members.size();
  ui::label(ui::medium_text(fmt::format("{} \u00b7 {} \u00b7 {}", community_name(&cats, matrix.community),
                                        format_count(m, "member", "members"),
                                        format_count(matrix.edge_count, "internal edge", "internal edges")),
                            12.0f));
  if (m == 0) return;
  // The label alone is not enough, since another workspace may use the same one; the epoch tells
  // them apart.
  bool const current = state.member_texture && state.member_texture->epoch == ws.epoch &&
                       state.member_texture->label == matrix.community;
  // If creating the texture fails, member_texture stays empty and the next frame tries again.
  if (!current && state.make_gui_texture && matrix.image.size() >= m * m * 4) {
    state.member_texture.reset();  // the old texture is freed before the new one is made
    CrispImage const crisp = crisp_member_image(matrix.image, m);
    if (auto texture = state.make_gui_texture(crisp.rgba, crisp.side, crisp.side, "nodetrix"))
      state.member_texture = MemberTexture{ws.epoch, matrix.community, texture->id, std::move(texture->storage)};
  }
  ImVec2 const avail = ImGui::GetContentRegionAvail();
  // 36 pixels are kept for the caption, and the square never falls below 200, even in a smaller
  // window.
  float const side = std::max(std::min(avail.x, std::max(avail.y - 36.0f, 0.0f)), 200.0f);
  Response const response = allocate(ImVec2(side, side), Sense::Click, "member matrix");
  if (state.member_texture && state.member_texture->label == matrix.community)
    Painter::current().list()->AddImage(reinterpret_cast<ImTextureID>(state.member_texture->id), response.rect.Min,
                                        response.rect.Max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE);
  if (response.hovered && ws.dataset) {
    if (auto const hit = member_hit(ImGui::GetIO().MousePos, response.rect.Min, side, m)) {
      bool const directed = ws.dataset->directed();
      std::string const text = fmt::format("row {} {} column {}\nclick: select the row's node",
                                           store::node_id_text(*ws.dataset, matrix.members[hit->first]),
                                           directed ? "\u2192" : "\u2013",
                                           store::node_id_text(*ws.dataset, matrix.members[hit->second]));
      on_hover_text(response, text);
      // Only the row's member is selected; the column serves the tooltip alone.
      if (response.clicked) ui::select_node(state, matrix.members[hit->first]);
    }
  }
  ui::small_grey_label_wrapped(fmt::format(
      "{}embers in reverse Cuthill\u2013McKee order, so dense blocks and chains sit near the diagonal.",
      ws.dataset && !ws.dataset->directed() ? "M" : "Rows send, columns receive; m"));
}

}  // namespace

void draw_communities_window(AppState& state) {
  if (!state.workspace) return;
  Workspace& ws = *state.workspace;
  // Drawn before the dataset and category checks, so the mode can be switched even when there is
  // nothing to show yet.
  matrix_mode_picker(ws.communities_view);
  if (!ws.dataset) return;
  render::CategoryInfo const* cats = ws.style_columns ? ws.style_columns->category_info.get() : nullptr;
  if (!cats) {
    ImGui::TextWrapped("%s", "Colour by a partition (e.g. analysis:leiden) or a categorical property first.");
    return;
  }
  // The numbers follow the order of the picker's labels, so reordering those means reordering
  // these cases. Any other value draws nothing below the picker.
  switch (ws.communities_view) {
    case 0: draw_matrix(state, ws, *cats); break;
    case 1: draw_flow_view(state); break;
    case 2: draw_member_matrix(state, ws, *cats); break;
    default: break;
  }
}

}  // namespace orbel::app::views
