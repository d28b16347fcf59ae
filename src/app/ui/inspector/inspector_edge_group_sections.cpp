/*
 * Draws the inspector's rows for a selected edge and for a selected quadtree group, and computes
 * the numbers and member order those rows show. Each section opens an InspectorBodyScope, lays out
 * rows through inspector_row or key_value_row and leaves workspace changes to closures stored in
 * the DeferredOp slot, so the data being drawn stays put until drawing ends. The group summary is
 * drawn every frame from a scene that may hold very many nodes and links, so its two linear passes
 * go through the caller's GroupEdgeMemo and rerun only when their keys change. The camera is the
 * exception to the deferral: it is written directly when the zoom button is clicked.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/inspector/inspector_edge_group_sections.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "analysis/bitset.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/display_text.hpp"
#include "app/ui/inspector/inspector_node_sections.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/ui/inspector/neighbour_actions.hpp"
#include "app/kit/text_looks.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "store/parallel_edges.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::ui {

namespace {

constexpr std::size_t kMemberRows = 12;
// Bounds the copy and the sort in highest_degree_members. In a cell with more members the order
// covers just the first 200 000 in index order, so a node of higher degree beyond them is not
// listed.
constexpr std::size_t kSortedMembersCap = 200'000;

// Centres the text vertically in the row and cuts it at the row's inner right edge. When x already
// lies past that edge the width becomes 0 instead of negative.
void paint_label(Painter const& painter, InspectorRow const& row, float x, std::string_view text, float size,
                 ImU32 colour) {
  ImVec2 const t = measure_text(text, size);
  paint_cut_text(painter, ImVec2(x, row.inner.GetCenter().y - t.y * 0.5f), std::max(row.inner.Max.x - x, 0.0f), text,
                 size, colour);
}

// The row's ID is hashed from the word alone, so two rows with the same word need different ID
// scopes around them. Both ends of the view are passed because a string_view need not end in a
// null character.
void endpoint_row(std::string_view word, std::uint32_t node, std::optional<Workspace> const& workspace,
                  DeferredOp& op) {
  InspectorRow const row = inspector_row(ImGui::GetCurrentWindow()->GetID(word.data(), word.data() + word.size()));
  Painter const painter = Painter::current();
  ImVec2 const w = measure_text(word, 11.0f);
  painter.text(ImVec2(row.inner.Min.x, row.inner.GetCenter().y - w.y * 0.5f), word, 11.0f, theme::kHint);
  std::string const label = node_label(workspace, node);
  paint_label(painter, row, row.inner.Min.x + w.x + ImGui::GetStyle().ItemSpacing.x, label, ImGui::GetFontSize(),
              theme::kText);
  on_hover_text(row.response, label);
  // The node is captured by value, since the closure runs after this function's locals are gone.
  if (row.response.clicked) op.store([node](AppState& state) { select_node(state, node); });
}

// Counts the nodes in the cell's slice of index.order whose bit is set in the mask. The slice is
// cut off at the end of the order, and a node at or past mask.len counts as hidden; that test has
// to come before the bit lookup. The cost is linear in the cell's members, which is why
// group_summary_section keeps the result.
std::uint64_t members_shown(render::SpatialIndex const& index, render::Cell const& cell, analysis::BitSet const& mask) {
  std::uint64_t shown = 0;
  for (std::uint32_t k = cell.node_start; k < cell.node_end && k < index.order.size(); ++k) {
    std::uint32_t const node = index.order[k];
    if (node < mask.len && analysis::bitset_contains(mask, node)) ++shown;
  }
  return shown;
}

// Whether `held` still names the object `current` owns.
template <class T>
bool same_object(std::weak_ptr<T const> const& held, std::shared_ptr<T const> const& current) {
  // Compares owners, not addresses. The weak pointer keeps its control block allocated, so an
  // object created later at the same address still has a different owner and is not mistaken for
  // the old one. A null current gives false, which makes the memo count as stale.
  return current && !held.expired() && !held.owner_before(current) && !current.owner_before(held);
}

// A share of 0.256 reads "26%". A group past the end of the shares is treated as NaN, and NaN has
// its own branch so that the text is spelled the same way whatever the formatter would print.
std::string share_text(std::span<float const> shares, std::uint32_t group) {
  double const share = group < shares.size() ? static_cast<double>(shares[group]) * 100.0
                                             : std::numeric_limits<double>::quiet_NaN();
  if (std::isnan(share)) return "NaN%";
  return fmt::format("{:.0f}%", share);
}

}  // namespace

// One pass over all links, adding each to the side on which the group stands. With links 3→5 of
// count 4, 3→2 of count 1 and 2→3 of count 7, group 3 gives {5, 7}. A link from the group to
// itself would be added to both sums.
std::pair<std::uint64_t, std::uint64_t> group_link_sums(render::EdgeAggregate const& aggregate, std::uint32_t group) {
  std::uint64_t to = 0, from = 0;
  for (render::GroupLink const& link : aggregate.links) {
    if (link.from == group) to += link.count;
    if (link.to == group) from += link.count;
  }
  return {to, from};
}

std::vector<std::uint32_t> highest_degree_members(render::SpatialIndex const& index, std::uint32_t group,
                                                  std::span<float const> degrees) {
  if (group >= index.cells.size()) return {};
  render::Cell const& cell = index.cells[group];
  // The end is clamped to the order first and the start to that end, so a range that overhangs or
  // is reversed gives an empty list and the subtraction cannot wrap.
  std::uint64_t const end = std::min<std::uint64_t>(cell.node_end, index.order.size());
  std::uint64_t const start = std::min<std::uint64_t>(cell.node_start, end);
  std::uint64_t const count = std::min<std::uint64_t>(end - start, kSortedMembersCap);
  std::vector<std::uint32_t> members(index.order.begin() + static_cast<std::ptrdiff_t>(start),
                                     index.order.begin() + static_cast<std::ptrdiff_t>(start + count));
  // A node without an entry in the degrees sorts as degree 0.
  auto const degree = [&](std::uint32_t node) { return node < degrees.size() ? degrees[node] : 0.0f; };
  // Descending by a total order, so that a NaN degree cannot break the strict ordering the sort
  // requires; a plain > would leave NaN equivalent to every number. A positive NaN comes before
  // infinity. Stability keeps ties in index order.
  std::ranges::stable_sort(members, [&](std::uint32_t a, std::uint32_t b) {
    return std::strong_order(degree(a), degree(b)) > 0;
  });
  return members;
}

void zoom_camera_to_cell(render::Camera& camera, std::array<float, 2> canvas_size, render::Cell const& cell) {
  double const w = canvas_size[0], h = canvas_size[1];
  // std::min with a NaN returns its first argument, so each side is tested separately. When both
  // are NaN the result is NaN and the check below rejects it.
  double const shorter = std::isnan(w) ? h : std::isnan(h) ? w : std::min(w, h);
  // On an 800 by 600 canvas a cell of side 50 gives 600 / 50 * 0.9 = 10.8, so the cell spans 540
  // of the 600 pixels. A side of 0 gives infinity or NaN, and a canvas side of 0 gives a zoom of
  // 0.
  double const zoom = shorter / static_cast<double>(cell.side) * 0.9;
  // Checked before anything is written, so the centre and the zoom change together or not at all.
  if (!std::isfinite(zoom) || zoom <= 0.0) return;
  // The corner is the cell's lowest coordinate on both axes, so half a side is added: corner (10,
  // 20) with side 50 centres on (35, 45).
  camera.center = {static_cast<double>(cell.corner[0]) + static_cast<double>(cell.side) / 2.0,
                   static_cast<double>(cell.corner[1]) + static_cast<double>(cell.side) / 2.0};
  camera.zoom = zoom;
}

namespace {

// The word is a view without ownership; endpoint_rows fills it with string literals, which outlive
// the row.
struct EndpointRow {
  std::string_view word;
  std::uint32_t node = 0;
};

// Without a dataset the ends are labelled as if the graph were directed, in the order given.
std::array<EndpointRow, 2> endpoint_rows(store::Dataset const* dataset, std::uint32_t source, std::uint32_t target) {
  if (!dataset || dataset->directed()) return {{{"Source", source}, {"Target", target}}};
  // Undirected, neither end is a source: both are shown in the one order of
  // their node IDs under the same word.
  auto const [first, second] = store::edge_ends_shown(*dataset, source, target);
  return {{{"End", first}, {"End", second}}};
}

}  // namespace

void edge_endpoints_section(bool enabled, std::uint32_t source, std::uint32_t target,
                            std::optional<Workspace> const& workspace, DeferredOp& op) {
  InspectorBodyScope scope(enabled);
  scope.tight();
  auto const rows = endpoint_rows(workspace && workspace->dataset ? workspace->dataset.get() : nullptr, source, target);
  for (int i = 0; i < 2; ++i) {
    // In an undirected graph both rows carry the word "End" and would hash to one ID; the pushed
    // index keeps their hover and click states apart.
    ImGui::PushID(i);
    endpoint_row(rows[i].word, rows[i].node, workspace, op);
    ImGui::PopID();
  }
}

// A failed read becomes a single row with the failure's words, and a row without properties gets a
// grey line. A null value is shown as its own mark, so it can be told from an empty string.
void edge_properties_section(bool enabled, store::Dataset const& dataset, std::uint32_t edge) {
  InspectorBodyScope scope(enabled);
  scope.tight();
  auto row = store::dataset_property_row(dataset, store::PropertyEntity::Edges, edge);
  if (!row) {
    key_value_row("Properties", store::failure_words(row.error()));
    return;
  }
  if (row->empty()) {
    small_grey_label("No properties.");
    return;
  }
  for (auto& [name, text] : *row)
    key_value_row(name, text ? property_cell_for_display(dataset, store::PropertyEntity::Edges, name, std::move(*text))
                             : "∅ null");
}

std::string parallel_edge_text(store::Dataset const& dataset, std::uint32_t edge) {
  if (store::edge_ids_given(dataset)) return "edge " + store::edge_id_text(dataset, edge);
  // Without IDs an edge is named by what it carries, as the file gave it.
  std::vector<std::string> parts;
  // The weight role's column is among the edge's properties, where it reads
  // as the file wrote it; the role's number is added only when it is not.
  auto row = store::dataset_property_row(dataset, store::PropertyEntity::Edges, edge);
  // If the property row could not be read, weight_listed stays false and the weight alone can
  // still name the edge.
  auto const& weight_role = dataset.manifest().edge_semantics.weight;
  bool const weight_listed = row && weight_role && std::ranges::any_of(*row, [&](auto const& cell) {
    return cell.first == weight_role->field;
  });
  if (auto w = dataset.weight(); w && edge < w->size() && !weight_listed)
    parts.push_back("weight " + format_compact_number((*w)[edge]));
  if (row)
    for (auto& [name, text] : *row)
      parts.push_back(fmt::format(
          "{} {}", name,
          text ? property_cell_for_display(dataset, store::PropertyEntity::Edges, name, std::move(*text))
               : std::string("∅ null")));
  if (parts.empty()) return "an edge with no ID and no values";
  std::string out = parts.front();
  // Parts "kind road" and "lane 2" give "kind road · lane 2".
  for (std::size_t i = 1; i < parts.size(); ++i) out += " \u00b7 " + parts[i];
  return out;
}

void parallel_edges_section(bool enabled, store::Dataset const& dataset, std::uint32_t edge,
                            lists::EdgesBetween const& between, DeferredOp& op) {
  InspectorBodyScope scope(enabled);
  scope.tight();
  std::span<std::uint32_t const> const parallels = between.edges;
  // Both directions of a reciprocal pair are listed: each row says its own.
  bool const both_ways = dataset.directed() && between.first_direction < parallels.size();
  for (std::size_t i = 0; i < parallels.size(); ++i) {
    std::uint32_t const e = parallels[i];
    // The ID comes from the position in the list, because two parallel edges may well have the
    // same text.
    InspectorRow const row = inspector_row(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)));
    std::string const text =
        both_ways ? fmt::format("{} → {} \u00b7 {}", store::node_id_text(dataset, dataset.src()[e]),
                                store::node_id_text(dataset, dataset.dst()[e]), parallel_edge_text(dataset, e))
                  : parallel_edge_text(dataset, e);
    paint_label(Painter::current(), row, row.inner.Min.x, text, ImGui::GetFontSize(),
                e == edge ? theme::kText : theme::kHint);
    on_hover_text(row.response, e == edge ? text + "\nshown here" : text + "\nclick: show this edge");
    // A click on the edge already shown stores nothing. The workspace is tested inside the
    // closure, as it is the state at the time the closure runs that counts.
    if (row.response.clicked && e != edge)
      op.store([e](AppState& state) {
        if (state.workspace) state.workspace->selection = Selection{Selection::Kind::Edge, e};
      });
  }
}

void group_summary_section(bool enabled, render::Scene const& scene, std::uint32_t group,
                           std::optional<std::span<float const>> shares, render::DisplayMasks const* filter,
                           GroupEdgeMemo& memo) {
  InspectorBodyScope scope(enabled);
  scope.tight();
  // Nothing is drawn without a spatial index or for a group past its cells; the cell lookup below
  // relies on this.
  if (!scene.spatial || group >= scene.spatial->cells.size()) return;
  render::SpatialIndex const& index = *scene.spatial;
  render::Cell const& cell = index.cells[group];
  key_value_row("Members", format_grouped_u64(cell.node_end - cell.node_start));
  if (filter != nullptr && filter->node_mask) {
    // The member count depends on the index, the filter's generation and the group, so a change in
    // any of the three forces a new pass. These keys are separate from those of the link sums,
    // since either result can go stale while the other still holds.
    if (!same_object(memo.shown_index, scene.spatial) || memo.shown_generation != filter->generation ||
        memo.shown_group != group) {
      memo.shown = members_shown(index, cell, *filter->node_mask);
      memo.shown_index = scene.spatial;
      memo.shown_generation = filter->generation;
      memo.shown_group = group;
      ++memo.passes;
    }
    key_value_row("Shown by filter", format_grouped_u64(memo.shown));
  }
  key_value_row("Depth", fmt::format("{}", cell.depth));
  // Without an aggregate for this depth and filter the three edge rows are left out, so that
  // missing data does not read as zero edges.
  if (render::EdgeAggregateHandle const aggregate = render::find_edge_aggregate(scene, cell.depth, filter)) {
    if (!same_object(memo.aggregate, aggregate) || memo.group != group) {
      std::tie(memo.to_others, memo.from_others) = group_link_sums(*aggregate, group);
      memo.aggregate = aggregate;
      memo.group = group;
      ++memo.passes;
    }
    auto const internal = aggregate->internal.find(group);
    // A group with no entry in the internal counts has no internal edges, hence the 0.
    key_value_row("Internal edges", format_grouped_u64(internal != aggregate->internal.end() ? internal->second : 0));
    key_value_row("To other groups", format_grouped_u64(memo.to_others));
    key_value_row("From other groups", format_grouped_u64(memo.from_others));
  }
  if (shares) key_value_row("Dominant category share", share_text(*shares, group));
}

void group_members_section(bool enabled, std::span<std::uint32_t const> members,
                           std::optional<Workspace> const& workspace, DeferredOp& op,
                           std::array<float, 2> canvas_size, render::Cell const& cell, render::Camera& camera) {
  InspectorBodyScope scope(enabled);
  scope.tight();
  // Only the rows drawn are limited; the list passed in may be far longer.
  std::size_t const rows = std::min(members.size(), kMemberRows);
  for (std::size_t i = 0; i < rows; ++i) {
    std::uint32_t const node = members[i];
    InspectorRow const row = inspector_row(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)));
    paint_label(Painter::current(), row, row.inner.Min.x, node_label(workspace, node), ImGui::GetFontSize(),
                theme::kText);
    if (row.response.clicked) op.store([node](AppState& state) { select_node_and_zoom(state, node); });
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // The button sets the camera at once, while the row clicks above wait in the deferred slot.
  if (kit_button(KitButton{"Zoom into group", false, true, ButtonStyle::Secondary, IconKind::Fit}).clicked) {
    zoom_camera_to_cell(camera, canvas_size, cell);
  }
}

}  // namespace orbel::app::ui
