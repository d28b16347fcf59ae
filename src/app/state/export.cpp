/*
 * Resolves the workspace's current scope to nodes and edges, and starts the jobs that write a
 * graph file, a table-set folder or a position CSV. current_scope picks one scope, and both the
 * label and the selection are derived from it, so the two agree while the state is unchanged. An
 * export operation checks that it has a dataset, passes the destination gate, copies its inputs
 * into a request, starts the job and hands the command to record_on_success. A subgraph export
 * whose name asks for a graph file goes over to the graph export.
 */
#include "app/state/export.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <bit>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "app/jobs/export_jobs.hpp"
#include "app/state/export_gate.hpp"
#include "app/state/app_state.hpp"
#include "core/error.hpp"
#include "render/source.hpp"
#include "script/command.hpp"
#include "store/dataset.hpp"
#include "store/layout/position_csv.hpp"
#include "store/manifest.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

// Listed in the order current_scope tests them. The label and the selection each switch over this
// type, so a new kind needs a case in both besides its test.
enum class Scope : std::uint8_t { Focus, NodeSet, Neighbourhood, Filter, Search };

// The scope of the workspace, tested in order; none without one.
std::optional<Scope> current_scope(Workspace const& ws) {
  // Callers dereference ws.dataset as soon as a scope is returned, so without a dataset there must
  // be no scope, even if search hits remain.
  if (!ws.dataset) return std::nullopt;
  if (ws.focus) return Scope::Focus;
  if (ws.node_set) return Scope::NodeSet;
  // The index must be below the node count because neighbourhood reads off[v + 1]. Another kind of
  // selection, or an index past the end, falls through to the filter.
  if (ws.selection && ws.selection->kind == Selection::Kind::Node && ws.selection->index < ws.dataset->node_count())
    return Scope::Neighbourhood;
  // A filter without a node mask offers no node list to export, so it does not count and the
  // search hits are tried next.
  if (ws.display_filter && ws.display_filter->node_mask) return Scope::Filter;
  if (!ws.search_hits.empty()) return Scope::Search;
  return std::nullopt;
}

// Lists the set bits as node indices. Words and the bits in them are walked from low to high, so
// the result ascends without a sort.
std::vector<std::uint32_t> members_ascending(analysis::BitSet const& set, std::uint64_t node_count) {
  std::vector<std::uint32_t> out;
  for (std::size_t w = 0; w < set.words.size(); ++w) {
    // bits &= bits - 1 clears the lowest set bit, so the loop runs once per member. In word 1, the
    // bits 0b1001 give 64 + 0 = 64 and then 64 + 3 = 67.
    for (std::uint64_t bits = set.words[w]; bits != 0; bits &= bits - 1) {
      std::uint64_t const v = w * 64 + static_cast<std::uint64_t>(std::countr_zero(bits));
      // Indices ascend, so the first one at or past the node count ends the whole walk, not just
      // this word.
      if (v >= node_count) return out;
      out.push_back(static_cast<std::uint32_t>(v));
    }
  }
  return out;
}

// The node's out-edges then its in-edges, at most the cap; the nodes are
// their endpoints and the node, ascending and once each.
ExportSelection neighbourhood(store::Dataset const& dataset, std::uint32_t v) {
  auto const& out = dataset.out_rows();
  auto const& in = dataset.in_rows();
  // The degree before the cap: out offsets 10 and 14 with in offsets 3 and 5 give 4 + 2 = 6. It
  // sizes the list here and decides the truncated flag at the end.
  std::uint64_t const degree = (out.off[v + 1] - out.off[v]) + (in.off[v + 1] - in.off[v]);
  std::vector<std::uint32_t> edges;
  edges.reserve(std::min(degree, kExportNeighbourEdgeCap));
  // Both directions share one cap and the out-rows go first, so a node whose out-edges fill the
  // cap exports none of its in-edges.
  for (auto const* rows : {&out, &in})
    for (std::uint64_t k = rows->off[v]; k < rows->off[v + 1] && edges.size() < kExportNeighbourEdgeCap; ++k)
      edges.push_back(rows->eid[k]);
  auto const src = dataset.src();
  auto const dst = dataset.dst();
  std::vector<std::uint32_t> nodes;
  nodes.reserve(2 * edges.size() + 1);
  // Added by hand so that a node without edges still yields itself.
  nodes.push_back(v);
  for (std::uint32_t e : edges) {
    nodes.push_back(src[e]);
    nodes.push_back(dst[e]);
  }
  std::ranges::sort(nodes);
  // unique drops only adjacent repeats, so the sort has to come first. For node 5 with edges 5→2
  // and 7→5 the list 5, 5, 2, 7, 5 becomes 2, 5, 7.
  nodes.erase(std::ranges::unique(nodes).begin(), nodes.end());
  return ExportSelection{std::move(nodes), std::move(edges), degree > kExportNeighbourEdgeCap};
}

}  // namespace

std::optional<std::string> export_scope_label(AppState const& state) {
  if (!state.workspace) return std::nullopt;
  Workspace const& ws = *state.workspace;
  auto scope = current_scope(ws);
  if (!scope) return std::nullopt;
  // current_scope has already tested the member that each case dereferences, so no case checks it
  // again. The same holds for the switch in export_selection.
  switch (*scope) {
    case Scope::Focus: return fmt::format("focus: {}", ws.focus->summary);
    case Scope::NodeSet: return fmt::format("node set ({})", format_count(ws.node_set_count, "node", "nodes"));
    case Scope::Neighbourhood:
      return fmt::format("neighbourhood of {}", store::node_id_text(*ws.dataset, ws.selection->index));
    case Scope::Filter: return fmt::format("display filter ({})", format_count(ws.display_filter->shown, "node", "nodes"));
    case Scope::Search: return fmt::format("search hits for “{}”", ws.search_text);
  }
  return std::nullopt;
}

// A focus and a neighbourhood bring their own edges; the node set and the filter pass none and
// give nodes alone.
std::optional<ExportSelection> export_selection(AppState const& state) {
  if (!state.workspace) return std::nullopt;
  Workspace const& ws = *state.workspace;
  auto scope = current_scope(ws);
  if (!scope) return std::nullopt;
  std::uint64_t const n = ws.dataset->node_count();
  switch (*scope) {
    case Scope::Focus: {
      ExportSelection s;
      s.nodes.reserve(ws.focus->nodes.size());
      // The value paired with each node is dropped, and the nodes keep the focus's own order,
      // whereas the other scopes give ascending indices.
      for (auto const& [v, value] : ws.focus->nodes) s.nodes.push_back(v);
      s.edges = ws.focus->edges;
      s.truncated = ws.focus->truncated;
      return s;
    }
    case Scope::NodeSet: return ExportSelection{members_ascending(*ws.node_set, n), std::nullopt, false};
    case Scope::Neighbourhood: return neighbourhood(*ws.dataset, ws.selection->index);
    case Scope::Filter:
      return ExportSelection{members_ascending(*ws.display_filter->node_mask, n), std::nullopt, false};
    case Scope::Search: {
      ExportSelection s;
      // Sorted as a copy, so the hits in the workspace keep the order they are shown in.
      s.nodes = ws.search_hits;
      std::ranges::sort(s.nodes);
      return s;
    }
  }
  return std::nullopt;
}

std::optional<import::ExportFormat> graph_export_format(fs::path const& path) {
  // The library's rule: ".gexf" and ".." have no extension.
  std::string ext = path.filename().extension().string();
  if (ext.empty()) return std::nullopt;
  // Drops the dot. A name ending in a dot has the extension ".", which is empty after this and
  // matches neither format.
  ext.erase(0, 1);
  // Only A to Z are changed, whatever the locale: "Map.GEXF" gives "gexf".
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
  });
  if (ext == "graphml") return import::ExportFormat::Graphml;
  if (ext == "gexf") return import::ExportFormat::Gexf;
  return std::nullopt;
}

std::optional<std::string> export_replace_refusal(analysis::RequestOrigin origin, fs::path const& target,
                                                  bool folder) {
  if (origin != analysis::RequestOrigin::StoredFile) return std::nullopt;
  std::error_code ec;
  // Looks at a link itself, not at what it points to: a dangling link counts as existing, and a
  // link to an empty folder is not taken for an empty folder.
  auto const status = fs::symlink_status(target, ec);
  if (ec || !fs::exists(status)) return std::nullopt;
  // An empty folder holds nothing to replace.
  if (folder && fs::is_directory(status) && fs::is_empty(target, ec) && !ec) return std::nullopt;
  // Reached for an existing file or link, for any folder when a file is wanted, and for a folder
  // that has entries or whose entries could not be read.
  return fmt::format("export: `{}` exists; a script does not replace files", core::path_text(target));
}

void export_graph(AppState& state, fs::path const& path, analysis::RequestOrigin origin) {
  // Tested before the dataset, so a wrong extension gives its notice even when nothing is open.
  auto const format = graph_export_format(path);
  if (!format) {
    push_notice(state, "export: the file must end in .gexf or .graphml", true);
    return;
  }
  if (!state.workspace || !state.workspace->dataset) return;
  // The gate pushes its own notice when it refuses. It runs before the selection is built, so a
  // refused export does not pay for the node list.
  if (refused_destinations(state, "export", {{path, store::WriteKind::File, kGateFile, {}, {}}}, origin)) return;
  Workspace const& ws = *state.workspace;
  store::Dataset const& dataset = *ws.dataset;
  auto label = export_scope_label(state);
  auto selection = export_selection(state);
  GraphExportRequest request;
  if (selection) {
    request.selection = std::move(*selection);
  } else {
    // Without a scope the whole graph goes out, as the explicit list 0 to node count - 1.
    request.selection.nodes.resize(dataset.node_count());
    for (std::uint32_t v = 0; v < request.selection.nodes.size(); ++v) request.selection.nodes[v] = v;
  }
  request.path = path;
  request.format = *format;
  request.dataset = ws.dataset;
  request.filter = ws.display_filter;
  if (ws.scene) request.positions = ws.scene->positions;
  request.style_columns = ws.style_columns;
  request.style = ws.style;
  request.results = ws.stored_results;
  auto const& manifest = dataset.manifest();
  // The truncated flag is read from the request because the selection has been moved into it by
  // now.
  request.description = fmt::format(
      "{} (dataset {}) · scope: {}{} · layout: {} · colour: {} · size: {}", manifest.name, manifest.dataset_id,
      label.value_or("whole graph"), request.selection.truncated ? " (truncated)" : "",
      ws.layout_slot.value_or("none"), render::mapping_source_spec(ws.style.color.source),
      render::mapping_source_spec(ws.style.size.source));
  record_on_success(state, start_job(state.job_list, "export graph", export_graph_job_body(std::move(request))),
                    script::ExportGraphCommand{core::path_text(path)});
}

void export_subgraph(AppState& state, fs::path const& folder, analysis::RequestOrigin origin) {
  if (!state.workspace || !state.workspace->dataset) return;
  // Fetched first because a missing label means there is no scope. This also holds for names
  // ending in .gexf or .graphml, so the whole-graph fallback of export_graph is not reached from
  // here.
  auto label = export_scope_label(state);
  if (!label) {
    push_notice(state, "nothing to export: focus, select a node, filter or search first", true);
    return;
  }
  // A name ending in .graphml or .gexf asks for that file, not for a folder
  // of tables by that name: the scope goes out as the graph export writes it.
  if (graph_export_format(folder)) {
    // The path is then gated as a file rather than a folder, and the command recorded is the graph
    // export's.
    export_graph(state, folder, origin);
    return;
  }
  auto selection = export_selection(state);
  if (!selection) return;
  // Gated as a folder, so for a stored-file command an existing empty folder passes the replace
  // check.
  if (refused_destinations(state, "export", {{folder, store::WriteKind::Folder, kGateFolder, {}, {}}}, origin))
    return;
  Workspace const& ws = *state.workspace;
  SubgraphExportRequest request;
  request.folder = folder;
  request.selection = std::move(*selection);
  request.dataset_name = ws.dataset->manifest().name;
  request.scope_label = std::move(*label);
  request.dataset = ws.dataset;
  request.filter = ws.display_filter;
  record_on_success(state,
                    start_job(state.job_list, "export subgraph", export_subgraph_job_body(std::move(request))),
                    script::ExportSubCommand{core::path_text(folder)});
}

void export_positions(AppState& state, fs::path const& path, analysis::RequestOrigin origin) {
  if (!state.workspace || !state.workspace->dataset) return;
  // position_export_outputs lists what the export will write, so the gate judges every listed path
  // before the job starts. The scope plays no part here: the request holds just the path and the
  // dataset.
  if (refused_destinations(state, "export", store::position_export_outputs(path, kGateFile), origin)) return;
  record_on_success(state,
                    start_job(state.job_list, "export positions",
                              export_positions_job_body(PositionsExportRequest{path, state.workspace->dataset})),
                    script::ExportPositionsCommand{core::path_text(path)});
}

}  // namespace orbel::app
