/*
 * Runs the graph queries behind a focus and turns each result into the workspace's Focus: nodes
 * with a value, edges, a title and the query that produced it. The neighbourhood, interest and
 * reach searches share one path: open a read log, check the node, run the analysis, fill a Focus
 * and hand it to set_focus, which stores it with the log's tokens and asks for labels. Since
 * set_focus comes last, an earlier error leaves the old focus in place. Expanding an interest
 * focus reruns that search from its stored query with one more node.
 */
#include "app/state/focus.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "analysis/interest.hpp"
#include "analysis/neighbourhood.hpp"
#include "analysis/result_store.hpp"
#include "analysis/temporal_reach.hpp"
#include "app/state/app_state.hpp"
#include "app/state/labels.hpp"
#include "core/reads.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"
#include "viewmodel/focus_titles.hpp"

namespace orbel::app {
namespace {

constexpr std::string_view kNoDataset = "no dataset is open";
// Marks a reached node that no edge led to; such an entry adds no edge to the focus.
constexpr std::uint32_t kNoEdge = 0xFFFFFFFFu;

// An undirected edge is stored once, in the orientation of the file's
// columns; following only its out- or in-rows would give a neighbourhood that
// changes when the columns are swapped. Such a dataset has one neighbourhood.
FocusDir followed_dir(store::Dataset const& dataset, FocusDir dir) {
  return dataset.directed() ? dir : FocusDir::Both;
}

analysis::Direction to_direction(FocusDir dir) {
  switch (dir) {
    case FocusDir::Out: return analysis::Direction::Out;
    case FocusDir::In: return analysis::Direction::In;
    case FocusDir::Both: break;
  }
  return analysis::Direction::Both;
}

// Guards the index before any row lookup: the degree of v reads off[v + 1], which exists only for
// v below the node count.
std::expected<void, std::string> check_node(store::Dataset const& dataset, std::uint32_t node) {
  if (node < dataset.node_count()) return {};
  return std::unexpected(fmt::format("node index {} is not in the dataset ({})", node,
                                     format_count(dataset.node_count(), "node", "nodes")));
}

// The first node column of a stored "pagerank" result as f64, scaled by the
// node count so that the average is 1; none without such a column.
std::optional<std::vector<double>> pagerank_prior(Workspace const& ws) {
  // The list of stored results is asked first, so a dataset without this result is not asked to
  // load it. A failed load also gives none, and the caller then falls back to degrees.
  if (std::find(ws.stored_results.begin(), ws.stored_results.end(), "pagerank") == ws.stored_results.end())
    return std::nullopt;
  auto loaded = analysis::load_result_columns(*ws.dataset, "pagerank");
  if (!loaded) return std::nullopt;
  std::uint64_t const n = ws.dataset->node_count();
  for (auto const& column : loaded->columns) {
    // The length must match as well as the entity, because the copy below reads exactly n values.
    if (column.meta.entity != analysis::ColumnEntity::Node || column.size() != n) continue;
    std::vector<double> prior(n);
    std::visit(
        [&](auto const& array) {
          // The column's element type varies, so each value is converted to double before scaling.
          // With 1000 nodes, a stored 0.003 becomes 3, three times the average.
          auto const values = array.values();
          for (std::uint64_t v = 0; v < n; ++v) prior[v] = static_cast<double>(values[v]) * static_cast<double>(n);
        },
        column.values);
    return prior;
  }
  return std::nullopt;
}

// A focus search runs in a read log of its own, so that the focus records
// what it was found from however it was asked: a command, the inspector's
// rows and chips, a key on the canvas, a saved view reopened.
std::shared_ptr<core::ReadLog> focus_reads() { return std::make_shared<core::ReadLog>(); }

// Needs an open workspace, which callers have checked. The focus and its origins are replaced
// together, so the tokens describe the search that found this focus and not the one before.
void set_focus(AppState& state, Focus focus, core::ReadLog const& reads) {
  Workspace& ws = *state.workspace;
  ws.focus = std::move(focus);
  ws.origins.focus = reads.tokens();
  ws.labels_dirty = true;
  request_labels(state);
}

}  // namespace

std::string_view focus_dir_word(FocusDir dir) {
  switch (dir) {
    case FocusDir::Out: return "Out";
    case FocusDir::In: return "In";
    case FocusDir::Both: break;
  }
  return "Both";
}

std::expected<void, std::string> focus_neighbourhood(AppState& state, std::uint32_t node, FocusDir dir,
                                                     std::uint32_t hops) {
  if (!state.workspace || !state.workspace->dataset) return {};
  auto const reads = focus_reads();
  // Opened before the dataset is queried, so that what the search reads lands in this log;
  // set_focus takes its tokens at the end.
  core::ReadScope const reading(reads);
  store::Dataset const& dataset = *state.workspace->dataset;
  if (auto ok = check_node(dataset, node); !ok) return ok;
  // Replaced before the query, the title and the stored query use it, so all three name the
  // direction really followed. On an undirected dataset, asking for Out gives Both.
  dir = followed_dir(dataset, dir);
  std::uint32_t const seeds[] = {node};
  auto result =
      analysis::reach_within_hops(dataset, seeds, to_direction(dir), hops, kFocusNodeCap, kNeighbourhoodEdgeCap);
  if (!result) return std::unexpected(result.error().display());
  Focus focus;
  focus.nodes.reserve(result->nodes.size());
  // The hop count becomes the node's value in the focus.
  for (auto const& [v, hop] : result->nodes) focus.nodes.emplace_back(v, static_cast<float>(hop));
  focus.edges = std::move(result->edges);
  focus.summary = viewmodel::neighbourhood_title(dataset, hops, focus_dir_word(dir), node);
  focus.query.kind = FocusQuery::Kind::Neighborhood;
  focus.query.seed = node;
  focus.query.hops = hops;
  focus.query.dir = dir;
  focus.truncated = result->truncated;
  set_focus(state, std::move(focus), *reads);
  return {};
}

std::expected<void, std::string> focus_doi(AppState& state, std::uint32_t node, FocusDir dir, std::uint32_t hops,
                                           std::uint32_t budget, std::span<std::uint32_t const> expanded) {
  if (!state.workspace || !state.workspace->dataset) return {};
  auto const reads = focus_reads();
  core::ReadScope const reading(reads);
  Workspace const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  if (auto ok = check_node(dataset, node); !ok) return ok;
  // Expanded nodes come from the caller like the seed does, so one bad index fails the call before
  // any search.
  for (std::uint32_t const v : expanded)
    if (auto ok = check_node(dataset, v); !ok) return ok;
  dir = followed_dir(dataset, dir);

  // The interest of a node is its scaled pagerank where a stored result gives one, otherwise its
  // degree.
  std::function<double(std::uint32_t)> interest;
  if (auto prior = pagerank_prior(ws)) {
    // The vector is moved into the function, which then owns it; the local prior ends with this
    // if.
    interest = [prior = std::move(*prior)](std::uint32_t v) { return prior[v]; };
  } else {
    auto const out = dataset.out_rows().off, in = dataset.in_rows().off;
    interest = [out, in](std::uint32_t v) {
      // Out-degree plus in-degree: out offsets 10 and 14 with in offsets 3 and 5 give 4 + 2 = 6.
      return static_cast<double>((out[v + 1] - out[v]) + (in[v + 1] - in[v]));
    };
  }
  // A borrowed pointer: the workspace keeps the set alive, and the search ends before this call
  // returns.
  analysis::BitSet const* set = ws.node_set.get();
  // Interest favours the node set's members.
  if (set) core::note_reads(ws.origins.node_set);
  // The length test comes before the bit lookup, so a node past the end of the set is simply not a
  // member. Without a node set the answer is false for every node.
  std::function<bool(std::uint32_t)> const in_set = [set](std::uint32_t v) {
    return set && v < set->len && analysis::bitset_contains(*set, v);
  };
  std::uint32_t const seeds[] = {node};
  analysis::DoiWeights const weights{1.0, 0.5, 0.6};
  auto result = analysis::most_interesting_nearby(dataset, seeds, to_direction(dir), hops, budget, expanded,
                                                  kDoiPerExpanded, interest, in_set, weights, kDoiNodeCap, kDoiEdgeCap);
  if (!result) return std::unexpected(result.error().display());

  Focus focus;
  focus.nodes.reserve(result->nodes.size());
  for (auto const& [v, value] : result->nodes) focus.nodes.emplace_back(v, static_cast<float>(value));
  focus.edges = std::move(result->edges);
  focus.badges = std::move(result->hidden);
  // Reads focus.nodes.size(), so the nodes must be filled in by now; the title sets that count
  // against the number reachable.
  focus.summary = viewmodel::interest_title(dataset, focus.nodes.size(), result->reachable, hops, focus_dir_word(dir),
                                            node, expanded.size());
  // Seed, direction, hops, budget and expanded nodes are all kept because expand_doi_focus repeats
  // the search from them. The expanded nodes are copied, as the span belongs to the caller.
  focus.query.kind = FocusQuery::Kind::Doi;
  focus.query.seed = node;
  focus.query.dir = dir;
  focus.query.hops = hops;
  focus.query.keep = budget;
  focus.query.expanded.assign(expanded.begin(), expanded.end());
  focus.truncated = result->truncated;
  set_focus(state, std::move(focus), *reads);
  return {};
}

std::expected<void, std::string> expand_doi_focus(AppState& state, std::uint32_t node) {
  if (!state.workspace || !state.workspace->dataset) return std::unexpected(std::string(kNoDataset));
  auto const& focus = state.workspace->focus;
  if (!focus || focus->query.kind != FocusQuery::Kind::Doi)
    return std::unexpected(std::string("expand needs a DOI focus (`doi`)"));
  // The focus expanded keeps what it was found from.
  auto const reads = focus_reads();
  core::ReadScope const reading(reads);
  // Noted in the outer log, since focus_doi opens a log of its own for the repeated search.
  core::note_reads(state.workspace->origins.focus);
  FocusQuery const q = focus->query;  // a copy: the call replaces the focus
  std::vector<std::uint32_t> expanded = q.expanded;
  // The new node is not checked here: focus_doi checks the whole expanded list, and on an error
  // the present focus stays.
  expanded.push_back(node);
  auto done = focus_doi(state, q.seed, q.dir, q.hops, q.keep, expanded);
  // set_focus has just written the inner log's tokens, so the outer log's, which include the
  // earlier origins noted above, are put in their place. After a failure the old focus is still
  // there and its origins must stay too.
  if (done) state.workspace->origins.focus = reads->tokens();
  return done;
}

std::expected<void, std::string> focus_reachability(AppState& state, std::uint32_t node, bool forward) {
  // An error here, whereas focus_neighbourhood and focus_doi return success without a dataset.
  if (!state.workspace || !state.workspace->dataset) return std::unexpected(std::string(kNoDataset));
  auto const reads = focus_reads();
  core::ReadScope const reading(reads);
  Workspace const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  auto const& time = dataset.manifest().edge_semantics.time;
  if (!time) return std::unexpected(std::string("this dataset declares no time role"));
  if (auto ok = check_node(dataset, node); !ok) return ok;

  // Where the search starts in time. Forward begins at the earliest moment and backward at the
  // latest: first the edge window's end, else the bound the dataset declares, else the limit of
  // the type, which excludes nothing. A window of 100 to 500 starts forward at 100 and backward at
  // 500.
  std::int64_t start = forward ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (auto const& window = ws.edge_view_edit.window)
    start = forward ? window->first : window->second;
  else if (auto const bound = forward ? time->min_us : time->max_us)
    start = *bound;

  std::uint32_t const seeds[] = {node};
  auto result = analysis::temporal_reach(dataset, seeds, start, forward);
  if (!result) return std::unexpected(result.error().display());

  std::uint64_t const n = result->reached.size();
  // The cap is applied to the finished result, so n still counts every node reached.
  std::uint64_t const shown = std::min<std::uint64_t>(n, kFocusNodeCap);
  Focus focus;
  focus.nodes.reserve(shown);
  for (std::uint64_t i = 0; i < shown; ++i) {
    auto const& entry = result->reached[i];
    // Integer division spreads the listed nodes over bands 0 to 7 by their place in the list, not
    // by their times. With 100 shown, i = 12 gives 96 / 100 = 0, i = 13 gives 1 and i = 99 gives
    // 7. With none shown the loop does not run, so there is no division by zero.
    focus.nodes.emplace_back(entry.node, static_cast<float>(kReachBands * i / shown));
    if (entry.via_edge != kNoEdge) focus.edges.push_back(entry.via_edge);
  }
  focus.truncated = n > kFocusNodeCap;
  // The title gets the full count, and the cap only when nodes were cut off.
  focus.summary = viewmodel::reach_title(dataset, n, forward, node,
                                         focus.truncated ? std::optional<std::uint64_t>(kFocusNodeCap) : std::nullopt,
                                         result->upper_bound);
  // Reach keeps `forward` in place of a direction, and sets no hops, since the search has no hop
  // limit to repeat.
  focus.query.kind = FocusQuery::Kind::Reach;
  focus.query.seed = node;
  focus.query.forward = forward;
  set_focus(state, std::move(focus), *reads);
  return {};
}

}  // namespace orbel::app
