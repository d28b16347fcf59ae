#pragma once
// What the user is looking at, exported: the current scope as a GraphML or
// GEXF file or as a table-set folder that the import reads back, and the
// active layout as a position CSV with its sidecar. The operations copy what
// the jobs need on the UI thread and start them; the jobs report back as
// notices.
//
// The scope is the first of: the focus, the node set, the selected node's
// neighbourhood, the display filter, the shown search hits.
//
// Each operation takes the origin of its command. A command read from a
// stored file (a script, a preset, the tour, a replayed session) never
// replaces an existing file nor writes into a non-empty folder: such a file
// could otherwise overwrite anything the user can write. Menus, panels, typed
// lines and agents replace as asked.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/registry.hpp"
#include "app/jobs/export_jobs.hpp"
#include "import/export_xml.hpp"

namespace orbel::app {

class AppState;

// Edges of a selected node's neighbourhood scope, at most.
inline constexpr std::uint64_t kExportNeighbourEdgeCap = 1'000'000;

// The label of the current scope; none without a dataset or a scope.
std::optional<std::string> export_scope_label(AppState const& state);
// The nodes and edges of the same scope.
std::optional<ExportSelection> export_selection(AppState const& state);

// The graph format a file name asks for: its extension (after the last dot
// of the name; a name whose only dot is its first character has none),
// ASCII-lowercased, "graphml" or "gexf"; none for anything else.
std::optional<import::ExportFormat> graph_export_format(std::filesystem::path const& path);

// The refusal for a stored-file origin when `target` exists (as a file, or
// as a non-empty folder when `folder`): "export: `{}` exists; a script does
// not replace files". None when the export may go ahead.
std::optional<std::string> export_replace_refusal(analysis::RequestOrigin origin, std::filesystem::path const& target,
                                                  bool folder);

// "export graph": records "export-graph {}", checks the extension, and
// exports the scope (the whole graph without one).
void export_graph(AppState& state, std::filesystem::path const& path,
                  analysis::RequestOrigin origin = analysis::RequestOrigin::CommandLine);
// "export subgraph": records "exportsub {}"; needs a scope.
void export_subgraph(AppState& state, std::filesystem::path const& folder,
                     analysis::RequestOrigin origin = analysis::RequestOrigin::CommandLine);
// "export positions": records "export-positions {}"; the CSV and its sidecar.
void export_positions(AppState& state, std::filesystem::path const& path,
                      analysis::RequestOrigin origin = analysis::RequestOrigin::CommandLine);

}  // namespace orbel::app
