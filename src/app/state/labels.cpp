#include "app/state/labels.hpp"

#include <algorithm>

#include "app/jobs/auxiliary.hpp"
#include "app/state/app_state.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::app {

std::vector<std::uint32_t> label_request_nodes(LabelSources const& sources,
                                               std::map<std::uint32_t, std::optional<std::string>> const& known,
                                               std::unordered_set<std::uint32_t> const& pending) {
  std::vector<std::uint32_t> out;
  auto offer = [&](std::uint32_t v) {
    if (out.size() >= kLabelRequestLimit) return;
    if (known.contains(v) || pending.contains(v)) return;
    out.push_back(v);
  };
  for (auto v : sources.packet_nodes) offer(v);
  if (sources.selected_node) offer(*sources.selected_node);
  for (auto const& [v, value] : sources.focus_nodes.first(std::min(sources.focus_nodes.size(), kLabelFocusLimit))) {
    (void)value;
    offer(v);
  }
  for (auto v : sources.search_hits.first(std::min(sources.search_hits.size(), kLabelSearchLimit))) offer(v);
  for (auto v : sources.marks_in_view) offer(v);
  return out;
}

std::array<float, 4> label_view_rect(render::Camera const& camera, std::array<float, 2> canvas_size,
                                     std::array<float, 2> canvas_offset) {
  double const z = camera.zoom;
  double const cx = camera.center[0] - canvas_offset[0] / z;
  double const cy = camera.center[1] + canvas_offset[1] / z;
  double const hx = canvas_size[0] / 2.0 / z;
  double const hy = canvas_size[1] / 2.0 / z;
  return {static_cast<float>(cx - hx), static_cast<float>(cy - hy), static_cast<float>(cx + hx),
          static_cast<float>(cy + hy)};
}

std::vector<std::uint32_t> labelled_marks_in_view(render::StyleMapping const& mapping,
                                                  render::Positions const& positions,
                                                  analysis::BitSet const* node_mask, std::array<float, 4> view) {
  std::vector<std::uint32_t> out;
  if (!mapping.marked_nodes || !mapping.mark_of) return out;
  bool const any_labels =
      std::any_of(mapping.mark_slots.begin(), mapping.mark_slots.end(), [](auto const& s) { return s.labels; });
  if (!any_labels) return out;
  auto const& mark_of = *mapping.mark_of;
  for (std::uint32_t const v : *mapping.marked_nodes) {
    if (out.size() >= kLabelMarkLimit) break;
    if (v >= mark_of.size() || v >= positions.size()) continue;
    std::uint8_t const k = mark_of[v];
    if (k == 0 || k > mapping.mark_slots.size() || !mapping.mark_slots[k - 1].labels) continue;
    if (node_mask && !analysis::bitset_contains(*node_mask, v)) continue;
    auto const [x, y] = positions[v];
    if (x < view[0] || x > view[2] || y < view[1] || y > view[3]) continue;
    out.push_back(v);
  }
  return out;
}

void request_labels(AppState& state) {
  if (!state.workspace || !state.workspace->dataset) return;
  auto& ws = *state.workspace;
  auto const& field = ws.style.label_field;
  if (!field) return;
  auto const& fields = ws.dataset->node_props().fields();
  auto const it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == *field; });
  if (it == fields.end()) return;
  std::size_t const column = static_cast<std::size_t>(it - fields.begin());

  LabelSources sources;
  if (ws.packet) sources.packet_nodes = ws.packet->node_ids;
  if (ws.selection && ws.selection->kind == Selection::Kind::Node) sources.selected_node = ws.selection->index;
  if (ws.focus) sources.focus_nodes = ws.focus->nodes;
  sources.search_hits = ws.search_hits;
  std::vector<std::uint32_t> marks;
  if (ws.style_columns && ws.scene && ws.scene->positions) {
    auto const view = label_view_rect(ws.camera, state.canvas_size, state.canvas_offset);
    analysis::BitSet const* mask = ws.display_filter ? ws.display_filter->node_mask.get() : nullptr;
    marks = labelled_marks_in_view(*ws.style_columns, *ws.scene->positions, mask, view);
    sources.marks_in_view = marks;
  }
  auto nodes = label_request_nodes(sources, ws.labels, ws.label_requests);
  if (nodes.empty()) return;
  ws.label_requests.insert(nodes.begin(), nodes.end());
  spawn_label_loader(state.result_tx, ws.epoch, std::move(nodes),
                     [dataset = ws.dataset, column](std::span<std::uint64_t const> rows) {
                       return store::dataset_property_values(*dataset, store::PropertyEntity::Nodes, column, rows);
                     });
}

}  // namespace orbel::app
