/*
 * Draws the inspector's bodies for a selected node and supplies the row and style helpers that the
 * edge, group and exploration sections share. Degrees come straight from the offsets of the
 * compressed rows, and result values are read afresh on each draw, while stored properties go
 * through the caller's NodePropertiesMemo so that they are read once per selection. The neighbour
 * list draws a page it is given and edits the caller's direction and offset, which select the page
 * to fetch next. Row clicks are stored in the deferred slot, as selecting another node changes the
 * state being drawn.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/inspector/inspector_node_sections.hpp"
#include "app/ui/inspector/result_values.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "analysis/node_row_columns.hpp"
#include "analysis/result_columns.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/display_text.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/ui/inspector/neighbour_actions.hpp"
#include "app/kit/row_layout.hpp"
#include "app/kit/segmented_control.hpp"
#include "app/ui/inspector/similar_section.hpp"
#include "app/kit/small_controls.hpp"
#include "app/kit/text_looks.hpp"
#include "render/source.hpp"
#include "viewmodel/field_label.hpp"
#include "store/dataset.hpp"
#include "store/parallel_edges.hpp"
#include "store/failure_words.hpp"

namespace orbel::app::ui {

namespace {

constexpr float kRowHeight = 24.0f;
constexpr float kRowInset = 6.0f;
constexpr std::string_view kNull = "∅ null";

// Row n spans off[n] to off[n + 1], so offsets {0, 3, 5} give node 1 a length of 2. A node without
// a closing offset, such as node 2 here, has length 0. The cast comes before the addition so that
// the largest 32-bit node cannot wrap to 0 and pass the test.
std::uint64_t row_length(store::CompressedRows const& rows, std::uint32_t node) {
  if (static_cast<std::size_t>(node) + 1 >= rows.off.size()) return 0;
  return rows.off[node + 1] - rows.off[node];
}

std::string label_of(viewmodel::FieldKey::Kind kind, std::string name = {},
                     std::span<std::string const> results = {}) {
  return viewmodel::field_label({kind, std::move(name)}, results);
}

std::vector<std::string> result_names(std::span<analysis::LoadedColumns const> results) {
  std::vector<std::string> names;
  for (auto const& result : results) names.push_back(result.meta.name);
  return names;
}

// The keys are set before the read, so a failure is remembered too and is not retried on every
// frame. The caller stores the result names in the memo itself.
void fill_properties(NodePropertiesMemo& memo, store::Dataset const& dataset, std::uint32_t node,
                     std::span<std::string const> results) {
  memo.dataset = &dataset;
  memo.dataset_root = dataset.root();
  memo.node = node;
  memo.filled = true;
  memo.rows.clear();
  ++memo.reads;
  auto row = store::dataset_property_row(dataset, store::PropertyEntity::Nodes, node);
  if (!row) {
    memo.rows.emplace_back("Properties", store::failure_words(row.error()));
    return;
  }
  for (auto& [name, text] : *row) {
    std::string shown = text ? property_cell_for_display(dataset, store::PropertyEntity::Nodes, name, std::move(*text))
                             : std::string(kNull);
    memo.rows.emplace_back(label_of(viewmodel::FieldKey::Kind::Property, name, results), std::move(shown));
  }
}

}  // namespace

// Every push is counted in pushed_, because ImGui's style stack must be left as it was found. The
// disabled look multiplies the current alpha, so it adds to any fading already in force.
InspectorBodyScope::InspectorBodyScope(bool enabled) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6.0f));
  ++pushed_;
  if (!enabled) {
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.38f);
    ++pushed_;
  }
}

InspectorBodyScope::~InspectorBodyScope() { ImGui::PopStyleVar(pushed_); }

// Pushed on top of the constructor's spacing and kept until the scope ends, so widgets drawn
// before this call keep their gap of 6. Each call adds one more entry for the destructor to pop.
void InspectorBodyScope::tight() {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  ++pushed_;
}

InspectorRow inspector_row(ImGuiID id) {
  // The floor of 1 keeps the row's size positive when the panel has no width left.
  float const width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  Response const r = allocate(ImVec2(width, kRowHeight), Sense::Click, id);
  // Painted before the function returns, so the caller's text lands on top of the highlight.
  if (r.hovered) Painter::current().rect_filled(r.rect, 3.0f, white_at(13));
  ImRect inner = r.rect;
  inner.Min.x += kRowInset;
  inner.Max.x -= kRowInset;
  return {r, inner};
}

std::uint64_t node_out_degree(store::Dataset const& dataset, std::uint32_t node) {
  return row_length(dataset.out_rows(), node);
}

std::uint64_t node_in_degree(store::Dataset const& dataset, std::uint32_t node) {
  return row_length(dataset.in_rows(), node);
}

std::uint64_t node_degree(store::Dataset const& dataset, std::uint32_t node) {
  // An undirected edge sits in its source's out-row and its target's in-row,
  // so the two rows together are the node's one neighbour list (a self-loop
  // counts twice, as degree counts it).
  return node_out_degree(dataset, node) + node_in_degree(dataset, node);
}

std::vector<ResultValueRow> node_result_rows(std::span<analysis::LoadedColumns const> results, std::uint32_t node,
                                             std::function<std::string(std::uint32_t)> const& node_name) {
  std::vector<ResultValueRow> out;
  for (auto const& result : results) {
    auto const is_node = [](analysis::LoadedColumn const& c) { return c.meta.entity == analysis::ColumnEntity::Node; };
    // The number of node columns decides the keys: a result "rank" with one is shown as "rank",
    // while a result "hits" with "hub" and "authority" gives "hits/hub" and "hits/authority".
    // Columns of other entities are not counted, since they get no row here.
    auto const node_columns = std::ranges::count_if(result.columns, is_node);
    for (auto const& column : result.columns) {
      if (!is_node(column)) continue;
      std::string key = label_of(viewmodel::FieldKey::Kind::Result,
                                 node_columns <= 1 ? result.meta.name
                                                   : fmt::format("{}/{}", result.meta.name, column.meta.name));
      std::string value = result_value_for_display(column, node);
      // A node column has one entry per node, so its length is the node count.
      if (node_name && analysis::column_holds_node_rows(result, column))
        if (auto const row = analysis::stored_node_row(column, node, column.size())) value = node_name(*row);
      out.push_back({std::move(key), std::move(value), column.meta.description});
    }
  }
  return out;
}

void node_properties_section(bool enabled, store::Dataset const& dataset,
                             std::span<analysis::LoadedColumns const> results, std::uint32_t node,
                             NodePropertiesMemo& memo) {
  InspectorBodyScope scope(enabled);
  scope.tight();
  if (dataset.directed()) {
    key_value_row(label_of(viewmodel::FieldKey::Kind::OutDegree), format_grouped_u64(node_out_degree(dataset, node)));
    key_value_row(label_of(viewmodel::FieldKey::Kind::InDegree), format_grouped_u64(node_in_degree(dataset, node)));
  } else {
    key_value_row(label_of(viewmodel::FieldKey::Kind::Degree), format_grouped_u64(node_degree(dataset, node)));
  }
  std::vector<std::string> const names = result_names(results);
  // The root is compared along with the address because a newly opened dataset may be allocated
  // where the old one was. The result names belong to the key since they are passed in when the
  // property labels are made.
  if (!memo.filled || memo.dataset != &dataset || memo.node != node || memo.dataset_root != dataset.root() ||
      memo.results != names) {
    memo.results = names;
    fill_properties(memo, dataset, node, names);
  }
  for (auto const& [key, value] : memo.rows) key_value_row(key, value);
  // A stored row outside the dataset reads as having no value, so node_id_text is asked only for
  // nodes that exist.
  auto const name_of = [&](std::uint32_t row) {
    return row < dataset.node_count() ? store::node_id_text(dataset, row) : std::string(kNoValueText);
  };
  for (auto const& row : node_result_rows(results, node, name_of)) {
    Response const r = key_value_row(row.key, row.value);
    if (!row.description.empty()) on_hover_text(r, row.description);
  }
}

core::Result<analysis::NeighbourPage> inspector_neighbour_page(store::Dataset const& dataset, std::uint32_t node,
                                                               std::uint8_t direction, std::uint64_t offset) {
  // An undirected dataset gives the whole list whatever the direction says; otherwise 1 means
  // incoming and any other value outgoing.
  analysis::Direction const rows = !dataset.directed() ? analysis::Direction::Both
                                   : direction == 1    ? analysis::Direction::In
                                                       : analysis::Direction::Out;
  return analysis::neighbour_page(dataset, node, rows, offset, kNeighbourPageSize);
}

std::string neighbour_range_text(analysis::NeighbourPage const& page) {
  // Offset 50 with 50 entries of 120 reads "51–100 of 120". An empty list reads "0–0 of 0", which
  // is why 1 is added only when there are entries in total.
  std::uint64_t const first = page.total != 0 ? page.offset + 1 : page.offset;
  std::uint64_t const last = page.offset + page.entries.size();
  return fmt::format("{}–{} of {}", first, last, format_grouped_u64(page.total));
}

void node_neighbours_section(bool enabled, std::optional<Workspace> const& workspace,
                             analysis::NeighbourPage const& page, std::uint8_t& direction, std::uint64_t& offset,
                             DeferredOp& op) {
  InspectorBodyScope scope(enabled);
  store::Dataset const* dataset = workspace && workspace->dataset ? workspace->dataset.get() : nullptr;
  // An undirected dataset has one neighbour list: no direction to choose and
  // no arrow telling which end of the edge the file listed first.
  bool const directed = dataset == nullptr || dataset->directed();
  if (directed && segmented_control(direction, {SegmentOption<std::uint8_t>{"Outgoing", 0, {}},
                                                SegmentOption<std::uint8_t>{"Incoming", 1, {}}})
                      .changed) {
    // The offset counts within one direction's list and would point to an unrelated place in the
    // other.
    offset = 0;
  }
  small_grey_label(neighbour_range_text(page));
  // Called only after the switch and the range line, so those two keep their gap while the rows
  // close up.
  scope.tight();
  for (std::size_t i = 0; i < page.entries.size(); ++i) {
    analysis::NeighbourEntry const entry = page.entries[i];
    // The position serves as the ID, because a neighbour joined by several edges appears more than
    // once.
    InspectorRow const row = inspector_row(ImGui::GetCurrentWindow()->GetID(static_cast<int>(i)));
    Painter const painter = Painter::current();
    float const cy = row.inner.GetCenter().y;
    float const size = ImGui::GetFontSize();
    std::string_view const arrow = !directed ? "" : entry.outgoing ? "→" : "←";
    ImVec2 const a = measure_text(arrow, size);
    painter.text(ImVec2(row.inner.Min.x, cy - a.y * 0.5f), arrow, size, theme::kHint);
    std::string const label = node_label(workspace, entry.neighbour);
    float const x = row.inner.Min.x + (directed ? a.x + ImGui::GetStyle().ItemSpacing.x : 0.0f);
    ImVec2 const t = measure_text(label, size);
    paint_cut_text(painter, ImVec2(x, cy - t.y * 0.5f), std::max(row.inner.Max.x - x, 0.0f), label, size,
                   theme::kText);
    if (row.response.hovered) {
      // The edge's ID only where the file gave one; a generated one is its line.
      bool const named = dataset != nullptr && entry.edge < dataset->edge_count() && store::edge_ids_given(*dataset);
      on_hover_text(row.response,
                    named ? fmt::format("{}\nedge {}", label, store::edge_id_text(*dataset, entry.edge)) : label);
    }
    if (row.response.clicked) {
      // The neighbour is copied into the closure, which runs after the page's entry may have gone.
      op.store([node = entry.neighbour](AppState& state) { select_node_and_centre(state, node); });
    }
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // Both edges are taken before the first button is drawn, since SameLine moves the cursor and
  // shrinks the width left.
  float const left = ImGui::GetCursorScreenPos().x;
  float const right = left + ImGui::GetContentRegionAvail().x;
  previous_page_button(offset);
  ImGui::SameLine();
  // Only measured here, to place the button that neighbour_next_button draws below.
  float const next_width =
      kit_button_width(KitButton{"Next", true, false, ButtonStyle::Quiet, IconKind::ChevronRight});
  // Aligns "Next" to the right edge, but in a narrow panel starts it no further left than the end
  // of the previous button, so the two do not overlap.
  float const x = std::max(ImGui::GetCursorScreenPos().x, right - next_width);
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
  neighbour_next_button(offset, page.total);
}

void node_similar_section(bool enabled, AppState const& state, std::uint32_t node, DeferredOp& op) {
  InspectorBodyScope scope(enabled);
  similar_panel(state, node, op);
}

}  // namespace orbel::app::ui
