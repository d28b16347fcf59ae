/*
 * Finds nodes for a typed query, moves the selection and camera to a node, and turns shortest path
 * answers into the focus and the path overlay. Id matches are looked up at once, while the scan of
 * text properties and the path search asked for by request_shortest_path run as jobs that carry
 * the workspace's epoch and dataset. show_shortest_path_now computes its path in place instead and
 * hands the answer to apply_shortest_path, which checks an answer fully before it changes the
 * workspace.
 */
#include "app/state/search.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <expected>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "analysis/shortest_path.hpp"
#include "app/jobs/job_msg.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/lists/state_lists.hpp"
#include "app/lists/view_lists.hpp"
#include "app/state/app_state.hpp"
#include "app/state/labels.hpp"
#include "core/unicode_space.hpp"
#include "store/dataset.hpp"
#include "store/props.hpp"
#include "viewmodel/focus_titles.hpp"

namespace orbel::app {
namespace {

// The zoom below which a flight zooms in: the canvas width over 0.2 % of the
// scene's larger side, but at least 30 layout units across.
constexpr double kFlyExtentShare = 0.002;
constexpr double kFlyMinUnits = 30.0;

// The style's label field is passed to the ordering when there is one. An empty list means there
// is nothing to scan, and run_search then starts no job.
std::vector<lists::SearchColumn> text_columns(store::Dataset const& dataset, std::optional<std::string> const& label,
                                              std::span<std::string const> withheld_fields) {
  std::vector<lists::SearchColumn> columns;
  for (auto& f : viewmodel::search_fields(dataset.node_props().fields(), withheld_fields))
    columns.push_back({f.column, std::move(f.name)});
  lists::order_search_columns(columns, label ? std::optional<std::string_view>(*label) : std::nullopt);
  return columns;
}

}  // namespace

// Clears everything the last search left before it looks at the new query, so an empty or blank
// query simply ends the search. Id hits do not rule out the property scan: both run unless the
// query is exactly the first hit's id.
void run_search(AppState& state, std::span<std::string const> withheld_fields) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  std::string const query(core::trim_unicode_white_space(ws.search_edit));
  ws.search_text = query;
  ws.search_fields.clear();
  // The search reads every text field it compares, whichever of them holds its hits.
  ws.origins.search = query.empty() ? control::Origins{} : control::search_origins(dataset, withheld_fields);
  ws.labels_dirty = true;
  ws.search_hits.clear();
  ws.search_capped = false;
  // Hits of an earlier query would be dropped on arrival; stop its scan.
  if (ws.search_job) core::cancel_job(*ws.search_job);
  ws.search_job.reset();
  if (!query.empty()) {
    // One hit past the cap tells whether the list was cut.
    ws.search_hits = store::search_nodes_by_id_prefix(dataset, query, kSearchIdHitLimit + 1);
    // With a limit of 50, 51 hits are cut to 50 and marked as capped, while exactly 50 are a
    // complete list.
    if (ws.search_hits.size() > kSearchIdHitLimit) {
      ws.search_hits.resize(kSearchIdHitLimit);
      ws.search_capped = true;
    }
  }
  if (!ws.search_hits.empty()) {
    ws.search_fields.emplace_back("id");
    // A query that is a whole id goes straight to its node and skips the property scan. The early
    // return loses no label request, as select_and_fly makes its own.
    if (auto const exact = store::find_node_by_id(dataset, query); exact && *exact == ws.search_hits.front()) {
      select_and_fly(state, *exact);
      return;
    }
  }
  // The length counts bytes, not characters, so a letter outside ASCII counts as two or more in
  // UTF-8.
  if (query.size() >= kPropertySearchMinBytes) {
    auto columns = text_columns(dataset, ws.style.label_field, withheld_fields);
    if (!columns.empty())
      ws.search_job =
          start_job(state.job_list, "search", search_job_body(ws.epoch, ws.dataset, query, std::move(columns)));
  }
  request_labels(state);
}

// The selection is set even when no scene is drawn yet; the camera moves only if the scene has a
// position for the node.
void select_and_fly(AppState& state, std::uint32_t node) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  if (node >= ws.dataset->node_count()) return;
  ws.selection = Selection{Selection::Kind::Node, node};
  ws.neighbour_page = 0;
  ws.labels_dirty = true;
  if (ws.scene && ws.scene->positions && node < ws.scene->positions->size()) {
    auto const [x, y] = (*ws.scene->positions)[node];
    ws.camera.center = {static_cast<double>(x), static_cast<double>(y)};
    auto const& b = ws.scene->bounds;
    double const width = static_cast<double>(b[2]) - b[0];
    double const height = static_cast<double>(b[3]) - b[1];
    double const extent = std::isnan(height) ? width : std::max(width, height);
    // With a canvas 1000 wide and an extent of 100000, the view should span 200 units, a zoom of
    // 5. With an extent of 5000 the share is only 10 units, so 30 is used and the zoom is about
    // 33.3. The order of the arguments matters: std::max returns its first one when that is NaN,
    // so a NaN extent reaches the comparison below instead of turning into 30. The zoom is only
    // ever raised here.
    double const floor = state.canvas_size[0] / std::max(kFlyExtentShare * extent, kFlyMinUnits);
    // A NaN floor (no finite extent) leaves the zoom as it is.
    if (floor > ws.camera.zoom) ws.camera.zoom = floor;
  }
  request_labels(state);
}

// Resolves the target id to an index before the job starts, so an unknown id is told at once and
// costs no search.
void request_shortest_path(AppState& state, std::uint32_t from, std::string_view target) {
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  if (from >= ws.dataset->node_count()) {
    push_notice(state, fmt::format("node index {} is not in the dataset ({})", from,
                            format_count(ws.dataset->node_count(), "node", "nodes")),
                true);
    return;
  }
  auto const to = store::find_node_by_id(*ws.dataset, target);
  if (!to) {
    push_notice(state, fmt::format("node `{}` not found", target), true);
    return;
  }
  start_job(state.job_list, "shortest path", shortest_path_job_body(ws.epoch, ws.dataset, from, *to));
}

// A found path becomes the focus; every answer replaces the path overlay.
// A path naming nodes or edges of another dataset, or whose edge list does
// not join its nodes, is dropped whole.
void apply_shortest_path(AppState& state, msg::ShortestPathFound& p) {
  // Relies on an open workspace, which it does not test; only the dataset may be null.
  auto& ws = *state.workspace;
  if (!ws.dataset) return;
  std::uint64_t const nodes = ws.dataset->node_count();
  std::uint64_t const edges = ws.dataset->edge_count();
  // This and the checks below come before any write to the workspace, so a dropped answer leaves
  // the earlier focus and overlay in place.
  if (p.from >= nodes || p.to >= nodes) return;
  auto overlay = std::make_shared<PathOverlay>();
  overlay->from = p.from;
  overlay->to = p.to;
  if (auto* path = std::get_if<msg::ShortestPathFound::Path>(&p.outcome)) {
    for (std::uint32_t v : path->nodes)
      if (v >= nodes) return;
    for (std::uint32_t e : path->edges)
      if (e >= edges) return;
    // A path of n nodes has n - 1 edges: nodes 4, 7 and 9 need two. The count is compared only
    // when both lists hold something.
    if (!path->nodes.empty() && !path->edges.empty() && path->edges.size() + 1 != path->nodes.size()) return;
    Focus focus;
    focus.query.kind = FocusQuery::Kind::Path;
    focus.query.seed = p.from;
    focus.query.to = p.to;
    // Each node is paired with its number of steps from the start, so 4, 7, 9 become (4, 0), (7,
    // 1), (9, 2).
    for (std::size_t i = 0; i < path->nodes.size(); ++i)
      focus.nodes.emplace_back(path->nodes[i], static_cast<float>(i));
    focus.edges = path->edges;
    // The title gets the number of steps. An empty path is handled apart because 0 - 1 would wrap
    // to a huge unsigned number.
    focus.summary = viewmodel::path_title(ws.dataset->directed(), path->nodes.empty() ? 0 : path->nodes.size() - 1);
    ws.focus = std::move(focus);
    // An unweighted path is the structure's alone.
    ws.origins.focus.clear();
    ws.labels_dirty = true;
    // Moved only now, after the focus has taken its copies; the message no longer holds the lists
    // afterwards.
    overlay->nodes = std::move(path->nodes);
    overlay->edges = std::move(path->edges);
    overlay->found = true;
  } else if (auto* over = std::get_if<msg::ShortestPathFound::BudgetExceeded>(&p.outcome)) {
    overlay->over_budget_visited = over->visited;
  }
  // Also reached without a path: the overlay then holds the two ends, and the visited count if the
  // budget ran out, while the focus stays as it was.
  ws.focus_overlay = std::move(overlay);
  request_labels(state);
}

// Blocks the caller until the search ends. No path or a spent budget comes back as error text and
// leaves the old overlay, whereas such an answer given to apply_shortest_path replaces it.
std::expected<void, std::string> show_shortest_path_now(AppState& state, std::uint32_t from, std::uint32_t to) {
  if (!state.workspace || !state.workspace->dataset) return std::unexpected(std::string("no dataset is open"));
  Workspace& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  // If either index is out of range the larger one is, so that one is named: 3 and 12 among 10
  // nodes reports 12.
  if (from >= dataset.node_count() || to >= dataset.node_count())
    return std::unexpected(fmt::format("node index {} is not in the dataset ({})", std::max(from, to),
                                       format_count(dataset.node_count(), "node", "nodes")));
  auto const outcome = analysis::shortest_path_bidirectional(dataset, from, to, kPathVisitBudget);
  if (!outcome) return std::unexpected(outcome.error().display());
  auto const target = store::node_id_text(dataset, to);
  if (auto const* over = std::get_if<analysis::PathOutcome::BudgetExceeded>(&outcome->value))
    return std::unexpected(
        fmt::format("no path to `{}` found within the budget ({} nodes visited); a path may exist", target, over->visited));
  auto const* found = std::get_if<analysis::PathOutcome::Found>(&outcome->value);
  if (!found) return std::unexpected(fmt::format("no path from `{}` to `{}`", store::node_id_text(dataset, from), target));
  msg::ShortestPathFound answer{ws.epoch, msg::ShortestPathFound::Path{found->nodes, found->edges}, from, to};
  apply_shortest_path(state, answer);
  return {};
}

}  // namespace orbel::app
