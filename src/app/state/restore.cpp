#include "app/state/restore.hpp"

#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/jobs/layout_jobs.hpp"
#include "app/lists/state_lists.hpp"
#include "app/state/app_state.hpp"
#include "app/state/focus.hpp"
#include "app/state/labels.hpp"
#include "app/state/layouts.hpp"
#include "app/state/meta_nodes.hpp"
#include "app/state/node_sets.hpp"
#include "app/state/search.hpp"
#include "app/state/view_diff.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "viewmodel/degree_reading.hpp"

namespace orbel::app {
namespace {

// Whether the layers hold exactly these names and steps, in this order.
bool same_layers(std::vector<MetaNode> const& layers,
                 std::vector<std::pair<std::string, std::vector<NodeSetStep>>> const& groups) {
  if (layers.size() != groups.size()) return false;
  for (std::size_t i = 0; i < layers.size(); ++i)
    if (layers[i].name != groups[i].first || layers[i].steps != groups[i].second) return false;
  return true;
}

// Rebuilds every layer from its steps; a layer with a failing step is left
// out with the notice "group `{name}`: {error}".
void rebuild_layers(AppState& state, std::vector<std::pair<std::string, std::vector<NodeSetStep>>> groups) {
  Workspace& ws = *state.workspace;
  std::uint64_t const nodes = ws.dataset->node_count();
  render::Positions const* positions = ws.scene && ws.scene->positions ? ws.scene->positions.get() : nullptr;
  std::vector<MetaNode> rebuilt;
  for (auto& [name, steps] : groups) {
    analysis::BitSet members = analysis::bitset_with_len(nodes);
    bool complete = true;
    for (NodeSetStep const& step : steps) {
      auto mask = node_mask_from_source(state, step.source);
      if (!mask) {
        push_notice(state, fmt::format("group `{}`: {}", name, mask.error()), true);
        complete = false;
        break;
      }
      members = combine_node_masks(step.op, &members, std::move(*mask), nodes);
    }
    if (!complete) continue;
    rebuilt.push_back(build_meta_node(std::move(name), std::move(steps),
                                      std::make_shared<analysis::BitSet const>(std::move(members)), positions));
  }
  ws.layers = std::move(rebuilt);
  start_meta_edges_job(state);
}

// Runs the focus query again; its failure is shown as an error notice.
void rerun_focus(AppState& state, FocusQuery const& query) {
  std::expected<void, std::string> ran;
  switch (query.kind) {
    case FocusQuery::Kind::Neighborhood: ran = focus_neighbourhood(state, query.seed, query.dir, query.hops); break;
    // Searched here, not by the path job: a restored view (an undo) holds
    // its path at once instead of changing again frames later.
    case FocusQuery::Kind::Path: ran = show_shortest_path_now(state, query.seed, query.to); break;
    case FocusQuery::Kind::Doi:
      ran = focus_doi(state, query.seed, query.dir, query.hops, query.keep, query.expanded);
      break;
    case FocusQuery::Kind::Reach: ran = focus_reachability(state, query.seed, query.forward); break;
  }
  if (!ran) push_notice(state, "focus: " + ran.error(), true);
}

// Adds a command to the session recording.
void record(AppState& state, script::ScriptCommand command) {
  record_commands(state.history, std::span<script::ScriptCommand const>(&command, 1));
}

}  // namespace

void restore_view_snapshot(AppState& state, Snapshot snapshot) {
  state.pending_snapshot.reset();
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;

  // A slot the bundle no longer has is skipped; the rest still applies.
  if (snapshot.layout && snapshot.layout != ws.layout_slot)
    if (auto slot = store::resolve_slot_name(dataset, *snapshot.layout)) {
      if (auto write = bundle_writer_lock(dataset.root(), state.held_writer_lock, false))
        (void)store::set_active_slot(dataset, *slot);
      show_layout_slot(state, *slot, false);
    }

  ws.camera = snapshot.camera;
  // The marks, the domain and the category colours keep what they were made
  // from; the filters, the search and the node set are made again from what
  // they read (a view read from a file carries no origins).
  ws.origins = std::move(snapshot.origins.value);
  {
    auto const searched = control::search_origins(dataset);
    ws.origins.filters.clear();
    for (auto const& c : lists::filter_conditions(snapshot.filters))
      ws.origins.filters.merge(control::source_origins(c.field));
    ws.origins.search = snapshot.search.empty() ? control::Origins{} : searched;
    ws.origins.node_set.clear();
    for (auto const& step : snapshot.set_ops)
      control::note_command(ws.origins, script::SetCommand{step.op, step.source}, searched);
    control::close_view_origins(ws.origins, dataset);
  }
  // A recorded view of another program version may name a direction the
  // undirected dataset does not have.
  (void)viewmodel::read_degrees(snapshot.style, snapshot.filters, dataset.directed());
  bool const style_changed = !(ws.style == snapshot.style);
  ws.style = std::move(snapshot.style);
  bool const filter_changed = ws.predicates != snapshot.filters || !(ws.edge_view == snapshot.edges);
  bool const set_changed = ws.node_set_steps != snapshot.set_ops;
  bool const layers_changed = !same_layers(ws.layers, snapshot.groups);
  ws.predicates_edit = std::move(snapshot.filters);
  ws.edge_view_edit = std::move(snapshot.edges);

  std::optional<Selection> selection;
  if (snapshot.selection)
    selection = Selection{static_cast<Selection::Kind>(snapshot.selection->first), snapshot.selection->second};
  ws.selection = selection;
  ws.labels_dirty = true;

  bool const search_changed = ws.search_text != snapshot.search;
  ws.search_edit = std::move(snapshot.search);

  bool const focus_same = (ws.focus && snapshot.focus && ws.focus->query == *snapshot.focus) ||
                          (!ws.focus && !snapshot.focus);
  if (!focus_same) {
    ws.focus.reset();
    ws.focus_overlay.reset();
  }

  if (style_changed) start_style_job(state);
  if (filter_changed) start_filter_job(state);
  if (layers_changed) rebuild_layers(state, std::move(snapshot.groups));
  if (set_changed) {
    clear_node_set(state);
    for (NodeSetStep& step : snapshot.set_ops)
      if (auto applied = apply_node_set_step(state, step.op, std::move(step.source)); !applied)
        push_notice(state, "node set: " + applied.error(), true);
  }
  if (search_changed) {
    run_search(state);
    // A search text that is a whole ID selects that node and flies to it;
    // the restored view keeps the camera and selection it names.
    state.workspace->camera = snapshot.camera;
    state.workspace->selection = selection;
  }
  if (!focus_same && snapshot.focus) rerun_focus(state, *snapshot.focus);
  request_labels(state);
}

void undo(AppState& state) {
  commit_view_change(state);
  auto entry = history_undo(state.history);
  if (!entry) {
    push_notice(state, "nothing to undo", false);
    return;
  }
  restore_view_snapshot(state, std::move(*entry));
}

void redo(AppState& state) {
  auto entry = history_redo(state.history);
  if (!entry) {
    push_notice(state, "nothing to redo", false);
    return;
  }
  restore_view_snapshot(state, std::move(*entry));
}

void request_image_export(AppState& state, std::filesystem::path path, analysis::RequestOrigin origin) {
  record(state, script::ExportImageCommand{path.string()});
  state.export_image_path = std::move(path);
  state.export_image_origin = origin;
}

}  // namespace orbel::app
