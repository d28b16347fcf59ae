/*
 * Works out which nodes may show a label and asks a background loader for the labels neither known
 * nor already requested. request_labels compares five sources of candidates with what LabelScan
 * kept from the last refresh and sets the passed count of each changed source back to zero.
 * gather_candidates then resumes each source at its count, up to a shared limit. The nodes taken
 * enter label_requests before the loader starts, so the next refresh passes over them.
 * label_request_nodes does the same gathering from zero and keeps no state.
 */
#include "app/state/labels.hpp"
#include "core/reads.hpp"

#include <algorithm>
#include <ranges>

#include "app/jobs/auxiliary.hpp"
#include "app/state/app_state.hpp"
#include "app/ui/display_text.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"

namespace orbel::app {

namespace {

using KnownLabels = std::map<std::uint32_t, std::optional<std::string>>;
using PendingLabels = std::unordered_set<std::uint32_t>;
using Sources = std::array<std::span<std::uint32_t const>, 5>;  // in gathering order
// These values index both Sources and the `passed` counts, so their order has to match the
// initialiser lists in label_request_nodes and request_labels.
enum SourceIndex : std::size_t { kPacket, kSelected, kFocus, kHits, kMarks };

// Offers each source's candidates after its first `passed` ones, in order,
// until kLabelRequestLimit are taken; `passed` becomes how far each source was
// scanned. Once the taken ones are asked for, every passed candidate is known
// or pending.
std::vector<std::uint32_t> gather_candidates(Sources const& sources, std::array<std::size_t, 5>& passed,
                                             KnownLabels const& known, PendingLabels const& pending) {
  std::vector<std::uint32_t> out;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    auto const source = sources[k];
    // A stored count may exceed the length of a source that has become shorter, so it is cut to
    // the current size.
    std::size_t i = std::min(passed[k], source.size());
    // When the limit is reached, the remaining sources keep their counts for the next call. With
    // 5000 unknown packet nodes, the first refresh takes 4000 and the next takes the last 1000
    // before it moves on to the selected node.
    for (; i < source.size() && out.size() < kLabelRequestLimit; ++i) {
      std::uint32_t const v = source[i];
      // Nodes taken in this same call are not checked, so one that is both in the packet and
      // selected can appear twice in the result.
      if (!known.contains(v) && !pending.contains(v)) out.push_back(v);
    }
    passed[k] = i;
  }
  return out;
}

std::vector<std::uint32_t> first_focus_nodes(std::span<std::pair<std::uint32_t, float> const> focus) {
  std::vector<std::uint32_t> out;
  out.reserve(std::min(focus.size(), kLabelFocusLimit));
  for (auto const& [v, value] : focus.first(std::min(focus.size(), kLabelFocusLimit))) {
    (void)value;
    out.push_back(v);
  }
  return out;
}

// The span points into the optional itself, so the optional has to outlive it and keep its value.
std::span<std::uint32_t const> one_or_none(std::optional<std::uint32_t> const& v) {
  if (!v) return {};
  return {&*v, 1};
}

}  // namespace

std::vector<std::uint32_t> label_request_nodes(LabelSources const& sources, KnownLabels const& known,
                                               PendingLabels const& pending) {
  // Needs a name of its own because `all` only views these ids and is read until the function
  // returns.
  auto const focus = first_focus_nodes(sources.focus_nodes);
  Sources const all{sources.packet_nodes, one_or_none(sources.selected_node), focus,
                    sources.search_hits.first(std::min(sources.search_hits.size(), kLabelSearchLimit)),
                    sources.marks_in_view};
  std::array<std::size_t, 5> passed{};
  return gather_candidates(all, passed, known, pending);
}

std::array<float, 4> label_view_rect(render::Camera const& camera, std::array<float, 2> canvas_size,
                                     std::array<float, 2> canvas_offset) {
  double const z = camera.zoom;
  // The offset is in pixels, so dividing by the zoom gives world units. It is added for y because
  // world y grows upwards and canvas y downwards. With centre (0, 0), zoom 2, an 800 by 600 canvas
  // and offset (100, 0), the centre moves to x = -50 and the rectangle spans -250 to 150 by -150
  // to 150.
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
  // Without a single mark that has labels on, no node can qualify, and the walk over the marked
  // nodes is saved.
  bool const any_labels =
      std::any_of(mapping.mark_slots.begin(), mapping.mark_slots.end(), [](auto const& s) { return s.labels; });
  if (!any_labels) return out;
  auto const& mark_of = *mapping.mark_of;
  for (std::uint32_t const v : *mapping.marked_nodes) {
    // The limit counts accepted nodes, so marks skipped below do not use it up.
    if (out.size() >= kLabelMarkLimit) break;
    // An id beyond either table is passed over rather than read out of bounds.
    if (v >= mark_of.size() || v >= positions.size()) continue;
    std::uint8_t const k = mark_of[v];
    // Mark 0 means unmarked and slots count from 1, so mark 3 reads mark_slots[2].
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
  // The labels drawn are the window's own reading, not part of what the
  // command asking for them makes.
  core::ReadScope unrecorded(nullptr);
  auto& ws = *state.workspace;
  auto const& field = ws.style.label_field;
  if (!field) return;
  auto const& fields = ws.dataset->node_props().fields();
  auto const it = std::find_if(fields.begin(), fields.end(), [&](auto const& f) { return f.name == *field; });
  if (it == fields.end()) return;
  std::size_t const column = static_cast<std::size_t>(it - fields.begin());

  // Restart what changed since the last refresh (see LabelScan).
  auto& scan = ws.label_scan;
  // Fewer known labels than last time means they were emptied, and candidates passed as known may
  // be unknown again. The fresh LabelScan has zero counts for all five sources.
  if (!scan.dataset.same(ws.dataset) || scan.field != *field || ws.labels.size() < scan.known_count) {
    scan = LabelScan{};
    scan.dataset.set(ws.dataset);
    scan.field = *field;
  }
  // Compared by identity, not content, so a new packet has to arrive as a new object to be
  // noticed.
  if (!scan.packet.same(ws.packet)) {
    scan.packet.set(ws.packet);
    scan.passed[kPacket] = 0;
  }
  std::optional<std::uint32_t> selected;
  if (ws.selection && ws.selection->kind == Selection::Kind::Node) selected = ws.selection->index;
  if (selected != scan.selected) {
    scan.selected = selected;
    scan.passed[kSelected] = 0;
  }
  std::span<std::pair<std::uint32_t, float> const> focus;
  if (ws.focus) focus = ws.focus->nodes;
  focus = focus.first(std::min(focus.size(), kLabelFocusLimit));
  // Compares node ids alone; focus values that change while the nodes and their order stay the
  // same do not restart the source.
  if (!std::ranges::equal(focus, scan.focus, {}, [](auto const& p) { return p.first; })) {
    scan.focus = first_focus_nodes(focus);
    scan.passed[kFocus] = 0;
  }
  auto const hits =
      std::span<std::uint32_t const>(ws.search_hits).first(std::min(ws.search_hits.size(), kLabelSearchLimit));
  if (!std::ranges::equal(hits, scan.hits)) {
    scan.hits.assign(hits.begin(), hits.end());
    scan.passed[kHits] = 0;
  }
  if (ws.style_columns && ws.scene && ws.scene->positions) {
    auto const view = label_view_rect(ws.camera, state.canvas_size, state.canvas_offset);
    render::MaskHandle const mask = ws.display_filter ? ws.display_filter->node_mask : nullptr;
    // Any difference in style, positions, mask or visible rectangle means a new search, so panning
    // repeats it. A still view skips the walk over the marked nodes.
    if (!scan.marks_found || !scan.style_columns.same(ws.style_columns) || !scan.positions.same(ws.scene->positions) ||
        !scan.node_mask.same(mask) || scan.view != view) {
      auto marks = labelled_marks_in_view(*ws.style_columns, *ws.scene->positions, mask.get(), view);
      scan.marks_found = true;
      scan.style_columns.set(ws.style_columns);
      scan.positions.set(ws.scene->positions);
      scan.node_mask.set(mask);
      scan.view = view;
      // A new search that finds the same marks keeps the count, so a small pan does not offer them
      // all again.
      if (marks != scan.marks) {
        scan.marks = std::move(marks);
        scan.passed[kMarks] = 0;
      }
    }
  } else if (scan.marks_found || !scan.marks.empty()) {
    // Clearing the flag forces a new search once style columns and positions are back, even if
    // they are the same objects as before.
    scan.marks_found = false;
    scan.marks.clear();
    scan.passed[kMarks] = 0;
  }

  std::span<std::uint32_t const> packet_nodes;
  if (ws.packet) packet_nodes = ws.packet->node_ids;
  // The spans view the packet and the copies in `scan`, so neither may change until the gathering
  // is done.
  Sources const sources{packet_nodes, one_or_none(scan.selected), scan.focus, scan.hits, scan.marks};
  auto nodes = gather_candidates(sources, scan.passed, ws.labels, ws.label_requests);
  // Stored before the early return, so a refresh that asks for nothing still notes how many labels
  // are known.
  scan.known_count = ws.labels.size();
  if (nodes.empty()) return;
  // Has to come before the loader call, which moves `nodes` away. The set also absorbs duplicates.
  ws.label_requests.insert(nodes.begin(), nodes.end());
  // The loader's function holds its own share of the dataset and copies of the column and field
  // name, so it does not read the workspace.
  spawn_label_loader(state.result_tx, ws.epoch, std::move(nodes),
                     [dataset = ws.dataset, column, name = *field](std::span<std::uint64_t const> rows) {
                       auto values =
                           store::dataset_property_values(*dataset, store::PropertyEntity::Nodes, column, rows);
                       // A label reads as the inspector and the table show the value.
                       if (values)
                         for (auto& cell : *values)
                           if (cell.second)
                             cell.second = ui::property_cell_for_display(*dataset, store::PropertyEntity::Nodes, name,
                                                                         std::move(*cell.second));
                       return values;
                     });
}

}  // namespace orbel::app
