#pragma once
// The bodies of the three export jobs: a GraphML or GEXF file of a scope,
// a table-set folder of a scope (nodes.csv, edges.csv, manifest.json and
// provenance.json, which the import reads back as a new dataset) and the
// active layout's position CSV with its sidecar.
//
// Every file goes through the durable write: it is produced under a
// temporary name beside its target and renamed into place only once it is
// complete, so a failed or cancelled export leaves the earlier files as they
// were. The folder's four files are renamed only after all of them were
// written.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/jobs/job_list.hpp"
#include "core/durable_stream.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "import/export_xml.hpp"
#include "render/columns.hpp"
#include "render/filter.hpp"
#include "render/style.hpp"
#include "store/dataset.hpp"

namespace orbel::app {

// The nodes and edges of an export scope; no edge list means the edges
// induced by the nodes.
struct ExportSelection {
  std::vector<std::uint32_t> nodes;
  std::optional<std::vector<std::uint32_t>> edges;
  bool truncated = false;
  bool operator==(ExportSelection const&) const = default;
};

// The edges among `nodes`: for each node in list order, its out-edges whose
// target is listed, in adjacency order, each once (from its source). With a
// mask, only edges whose bit is set.
std::vector<std::uint32_t> induced_edges(store::Dataset const& dataset, std::span<std::uint32_t const> nodes,
                                         analysis::BitSet const* edge_mask);

// "export graph".
struct GraphExportRequest {
  std::filesystem::path path;
  import::ExportFormat format = import::ExportFormat::Graphml;
  ExportSelection selection;
  store::DatasetHandle dataset;
  std::shared_ptr<render::DisplayMasks const> filter;  // when a filter is active
  std::shared_ptr<std::vector<std::array<float, 2>> const> positions;
  std::shared_ptr<render::StyleMapping const> style_columns;
  render::Style style;
  std::vector<std::string> results;  // stored result names
  std::string description;
};

JobBody export_graph_job_body(GraphExportRequest request);

// "export subgraph".
struct SubgraphExportRequest {
  std::filesystem::path folder;
  ExportSelection selection;
  std::string dataset_name;
  std::string scope_label;
  store::DatasetHandle dataset;
  std::shared_ptr<render::DisplayMasks const> filter;
};

inline constexpr std::size_t kExportCsvChunkRows = 1'048'576;

// Appends the leading cells of one row (no separator after the last). Called
// from several threads at once, for different rows.
using RowCells = std::function<void(std::string& line, std::uint32_t row)>;

// Writes one CSV of the table set into `out`: the header (`fixed` names, then
// the fields), then one line per row with the row's leading cells and its
// field values (null as a bare \N). Rows go in chunks of kExportCsvChunkRows,
// each formatted in parallel; the cancellation flag is read before each
// chunk. The stream is not committed.
core::Status write_table_csv(core::DurableStream& out, core::JobHandle const& job, store::Dataset const& dataset,
                             store::PropertyEntity entity, std::span<std::uint32_t const> rows,
                             std::span<std::string_view const> fixed, RowCells const& row_cells);

// The body of "export subgraph": the success message, or the failure.
core::Result<std::string> write_subgraph_table_set(SubgraphExportRequest const& request, core::JobHandle const& job);

JobBody export_subgraph_job_body(SubgraphExportRequest request);

// "export positions".
struct PositionsExportRequest {
  std::filesystem::path path;
  store::DatasetHandle dataset;
};

// The body of "export positions": the success message, or the failure.
core::Result<std::string> write_positions_export(PositionsExportRequest const& request, core::JobHandle const& job);

JobBody export_positions_job_body(PositionsExportRequest request);

}  // namespace orbel::app
