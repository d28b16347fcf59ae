/*
 * Writes a selection of the graph to disk as one graph XML file or as a folder of two CSV tables
 * with a manifest and a provenance record, and writes the active layout's positions as CSV. For a
 * selection, the edges are settled first, then the node and edge indices are checked, and only
 * then are rows formatted. Output goes to durable streams whose commit is the last step, so an
 * error or cancel returns before it. Each job body owns its request and ends with a notice, while
 * the folder and position exports do their work in functions that return the notice's text.
 */
#include "app/jobs/export_jobs.hpp"
#include "app/kit/numbers.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "app/lists/state_lists.hpp"
#include "core/csv_field.hpp"
#include "core/durable.hpp"
#include "core/json/json.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "result_export/result_columns.hpp"
#include "store/ids.hpp"
#include "store/layout/position_csv.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using core::CoreError;

// Rows a piece of the parallel formatting holds.
constexpr std::size_t kPieceRows = 16'384;
// A backslash and a capital N stand for a missing value. The table writer emits this token, and
// the manifest and provenance declare it, so all three take it from here; an empty string is a
// value and is written as one.
constexpr std::string_view kNullCell = "\\N";

// Rows are later used to index the dataset's columns directly, so this has to run before any
// writing. The first index out of range ends the export; with 5 nodes, index 5 is refused.
core::Status check_indices(store::Dataset const& dataset, ExportSelection const& selection,
                           std::span<std::uint32_t const> edges) {
  for (std::uint32_t v : selection.nodes)
    if (v >= dataset.node_count())
      return std::unexpected(
          CoreError::validation(fmt::format("export: node {} of {} does not exist", v, dataset.node_count())));
  for (std::uint32_t e : edges)
    if (e >= dataset.edge_count())
      return std::unexpected(
          CoreError::validation(fmt::format("export: edge {} of {} does not exist", e, dataset.edge_count())));
  return {};
}

// Null means that no edge is filtered out. The pointer is borrowed from the filter and is good
// only while the caller holds it.
analysis::BitSet const* edge_mask_of(std::shared_ptr<render::DisplayMasks const> const& filter) {
  return filter && filter->edge_selection ? filter->edge_selection.get() : nullptr;
}

// The scope's own edges, or those induced by its nodes under the filter's
// edge mask (the stage is shown only then).
std::vector<std::uint32_t> scope_edges(store::Dataset const& dataset, ExportSelection const& selection,
                                       std::shared_ptr<render::DisplayMasks const> const& filter,
                                       core::JobHandle const& job) {
  // A list that is present but empty is still the scope's answer: no edges are exported, and none
  // are induced in its place.
  if (selection.edges) return *selection.edges;
  core::set_progress_stage(job.progress, "collect induced edges");
  return induced_edges(dataset, selection.nodes, edge_mask_of(filter));
}

std::vector<lists::PropDecl> decls_of(std::vector<store::FieldDef> const& fields) {
  std::vector<lists::PropDecl> decls;
  decls.reserve(fields.size());
  for (auto const& f : fields) decls.push_back({f.name, f.type});
  return decls;
}

json::Value properties_value(std::vector<store::FieldDef> const& fields) {
  json::Object object;
  // The field types pass through the list code that builds manifest properties, so the names and
  // types declared here come from the same fields that write_table_csv turns into columns.
  for (auto& [name, type] : lists::manifest_properties(decls_of(fields))) object.set(std::move(name), std::move(type));
  return json::Value(std::move(object));
}

json::Value null_tokens() {
  json::Value::Array tokens;
  // Read back with this token list, a cell holding the token is a null and not a two-character
  // text.
  tokens.emplace_back(kNullCell);
  return json::Value(std::move(tokens));
}

// IDs are declared as text whatever type the dataset keeps them in, matching the CSV, which holds
// their external form.
json::Value utf8_id() {
  json::Object id;
  id.set("field", json::Value("id"));
  id.set("type", json::Value("utf8"));
  return json::Value(std::move(id));
}

core::Result<std::string> pretty_text(json::Value const& value) {
  json::Writer w(json::Layout::Pretty);
  w.value(value);
  // The writer reports its failure at the end, and it is converted here to the error type the jobs
  // return.
  auto text = w.finish();
  if (!text) return std::unexpected(text.error().to_core());
  return std::move(*text);
}

// The table-set import description of the folder's two tables.
json::Value subgraph_manifest(store::Dataset const& dataset, std::string_view dataset_name) {
  auto const& manifest = dataset.manifest();
  json::Object nodes;
  nodes.set("format", json::Value("csv"));
  nodes.set("id", utf8_id());
  // Without a label field the key is written with a null, not left out.
  nodes.set("label", manifest.nodes.label_field ? json::Value(*manifest.nodes.label_field) : json::Value(nullptr));
  nodes.set("null_tokens", null_tokens());
  nodes.set("path", json::Value("nodes.csv"));
  nodes.set("properties", properties_value(manifest.nodes.fields));
  json::Object edges;
  edges.set("endpoint_id_type", json::Value("utf8"));
  edges.set("format", json::Value("csv"));
  edges.set("id", utf8_id());
  edges.set("null_tokens", null_tokens());
  // The paths and the names of the ID, source and target columns must match the files and headings
  // that write_subgraph_table_set produces, since this description is how an importer finds them.
  edges.set("path", json::Value("edges.csv"));
  edges.set("properties", properties_value(manifest.edges.fields));
  edges.set("source", json::Value("source"));
  edges.set("target", json::Value("target"));
  json::Object top;
  // Carries the dataset's direction over; the tables themselves name a source and a target in
  // either case.
  top.set("directed", json::Value(dataset.directed()));
  top.set("duplicate_id_policy", json::Value("reject"));
  top.set("edges", json::Value(std::move(edges)));
  top.set("format", json::Value("property-graph-table-set"));
  top.set("format_version", json::Value(std::uint64_t{1}));
  top.set("id_normalization", json::Value("none"));
  top.set("invalid_record_policy", json::Value("reject"));
  top.set("missing_endpoint_policy", json::Value("reject"));
  top.set("name", json::Value(fmt::format("{} — subgraph", dataset_name)));
  top.set("nodes", json::Value(std::move(nodes)));
  return json::Value(std::move(top));
}

json::Value subgraph_provenance(store::Dataset const& dataset, SubgraphExportRequest const& request,
                                std::uint64_t edge_count) {
  json::Object top;
  // The text is fixed and states the rule for both kinds of scope; the scope's label below tells
  // which one applies.
  top.set("edge_rule", json::Value("focus/neighbourhood: the scope's own edges; filter/search: node-induced"));
  // The count is passed in because induced edges are not part of the request, whereas the nodes
  // are.
  top.set("edges", json::Value(edge_count));
  top.set("nodes", json::Value(static_cast<std::uint64_t>(request.selection.nodes.size())));
  top.set("null_token", json::Value(kNullCell));
  top.set("scope", json::Value(request.scope_label));
  top.set("source_dataset", json::Value(dataset.manifest().dataset_id));
  top.set("source_name", json::Value(request.dataset_name));
  top.set("truncated", json::Value(request.selection.truncated));
  return json::Value(std::move(top));
}

// One file of the folder, written whole under a temporary name.
core::Result<core::DurableStream> json_file(fs::path const& path, json::Value const& value) {
  // The text is completed before the stream is opened, so a value that cannot be written creates
  // no file. The stream comes back uncommitted, and the caller decides when it takes its final
  // name.
  ORBEL_TRY(auto text, pretty_text(value));
  ORBEL_TRY(auto out, core::DurableStream::open(path, 0666, 0));
  ORBEL_TRY_VOID(out.write(text));
  return out;
}

}  // namespace

std::vector<std::uint32_t> induced_edges(store::Dataset const& dataset, std::span<std::uint32_t const> nodes,
                                         analysis::BitSet const* edge_mask) {
  std::uint64_t const n = dataset.node_count();
  // One byte per node: 0 is outside, 1 is a member still to be visited, 2 is a member already
  // visited. Both non-zero states count as membership when a neighbour is tested. For nodes {3, 5,
  // 3} the second 3 finds state 2 and is passed over.
  std::vector<std::uint8_t> member(n, 0);
  for (std::uint32_t v : nodes)
    if (v < n) member[v] = 1;
  auto const& out = dataset.out_rows();
  std::vector<std::uint32_t> edges;
  for (std::uint32_t v : nodes) {
    // A node listed twice contributes its edges once.
    if (v >= n || member[v] != 1) continue;
    member[v] = 2;
    // Only outgoing rows are walked, so an edge is met at the end it is stored under. The result
    // follows the order of the listed nodes and then of their rows, not the order of edge numbers.
    for (std::uint64_t k = out.off[v]; k < out.off[v + 1]; ++k) {
      std::uint32_t const e = out.eid[k];
      if (!member[out.nbr[k]]) continue;
      // The length is tested before the bit is read; an edge beyond the mask's end counts as
      // filtered out.
      if (edge_mask && (e >= edge_mask->len || !analysis::bitset_contains(*edge_mask, e))) continue;
      edges.push_back(e);
    }
  }
  return edges;
}

JobBody export_graph_job_body(GraphExportRequest request) {
  return [request = std::move(request)](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    store::Dataset const& dataset = *request.dataset;
    // Induced edges may be collected before the check because induced_edges skips nodes outside
    // the dataset itself.
    std::vector<std::uint32_t> const edges = scope_edges(dataset, request.selection, request.filter, ctx.handle);
    ORBEL_TRY_VOID(check_indices(dataset, request.selection, edges));

    // A result that cannot be read is left out.
    std::vector<std::shared_ptr<analysis::LoadedColumns const>> results;
    for (auto const& name : request.results)
      if (auto loaded = analysis::load_result_columns(dataset, name))
        results.push_back(std::make_shared<analysis::LoadedColumns const>(std::move(*loaded)));

    import::ExportRequest xml;
    xml.extra_columns = result_export::result_columns_for_export(dataset, results);
    xml.extra_edge_columns = result_export::result_columns_for_export(dataset, results, analysis::ColumnEntity::Edge);
    xml.description = request.description;
    xml.dataset = &dataset;
    xml.nodes = request.selection.nodes;
    xml.edges = edges;
    // Positions are passed as a view of the request's own array, without a copy, and only when
    // there is exactly one per node; otherwise the file is written without them.
    if (request.positions && request.positions->size() == dataset.node_count())
      xml.positions = std::span<std::array<float, 2> const>(*request.positions);
    if (auto columns = request.style_columns) {
      // The callback captures the columns by value, so it does not depend on the variable of the
      // enclosing block, which ends before the export runs.
      xml.colour = [columns](std::uint32_t v) {
        render::Rgba const c = render::node_color_at(*columns, v);
        return import::Rgba{c[0], c[1], c[2], c[3]};
      };
      // The drawn diameter: area linear in the size position between the
      // style's range, the base size without a position, times the mark's
      // size factor.
      xml.size = [columns, style = request.style](std::uint32_t v) {
        return render::node_diameter_at(*columns, v, style.base_node_px, style.size.min_px, style.size.max_px);
      };
    }

    // The total is the sum of both kinds of row: 300 nodes and 700 edges make 1,000.
    core::set_progress_stage(ctx.handle.progress, "write", request.selection.nodes.size() + edges.size(), "rows");
    ORBEL_TRY(auto out, core::DurableStream::open_output(request.path));
    import::DurableStreamSink sink(out);
    ORBEL_TRY_VOID(import::export_graph_xml(xml, request.format, sink, ctx.handle.cancel.get()));
    // Reached only after the XML has been written without an error or cancel.
    ORBEL_TRY_VOID(out.commit());
    return JobMsg(msg::Notice{fmt::format("exported {} and {} to {}",
                                          format_count(request.selection.nodes.size(), "node", "nodes"),
                                          format_count(edges.size(), "edge", "edges"), core::path_text(request.path))});
  };
}

// Writes the heading and then one line per entry of rows, in the order given, repeats included;
// with no rows the heading is all there is. row_cells must append as many cells as fixed has
// names, with commas between them but none at the end. It is called from parallel pieces, so it
// may only read shared data.
core::Status write_table_csv(core::DurableStream& out, core::JobHandle const& job, store::Dataset const& dataset,
                             store::PropertyEntity entity, std::span<std::uint32_t const> rows,
                             std::span<std::string_view const> fixed, RowCells const& row_cells) {
  auto const& fields =
      entity == store::PropertyEntity::Nodes ? dataset.manifest().nodes.fields : dataset.manifest().edges.fields;
  std::string header;
  // Counts the names instead of looking at the text, because a first name that adds nothing to the
  // heading would still need a comma after it.
  std::size_t names = 0;
  auto add_name = [&](std::string_view name) {
    if (names++ > 0) header += ',';
    core::append_table_csv_field(header, name);
  };
  for (auto name : fixed) add_name(name);
  for (auto const& f : fields) add_name(f.name);
  header += '\n';
  ORBEL_TRY_VOID(out.write(header));

  std::size_t const field_count = fields.size();
  // Per field and chunk row, the value text; null for no value.
  std::vector<std::optional<std::string> const*> cells;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order;  // (row, position in the chunk)
  std::vector<std::uint64_t> sorted_rows;
  std::vector<std::string> parts;
  std::vector<std::vector<std::pair<std::uint64_t, std::optional<std::string>>>> values(field_count);
  for (std::size_t start = 0; start < rows.size(); start += kExportCsvChunkRows) {
    // A cancel is noticed once per chunk, before the chunk's values are read.
    ORBEL_TRY_VOID(core::check_cancelled(job));
    std::size_t const count = std::min(kExportCsvChunkRows, rows.size() - start);
    auto const chunk = rows.subspan(start, count);
    if (field_count > 0) {
      // The store answers in shard order, so the rows are asked for in
      // ascending order and matched back to their places.
      order.clear();
      // A chunk of rows {9, 4, 9} sorts to (4, 1), (9, 0), (9, 2): each row keeps its place in the
      // chunk, and equal rows stay in the order of their places.
      for (std::size_t i = 0; i < count; ++i) order.emplace_back(chunk[i], static_cast<std::uint32_t>(i));
      std::ranges::sort(order);
      sorted_rows.clear();
      for (auto const& [row, pos] : order) sorted_rows.push_back(row);
      // Clears what the previous chunk left, since a row without an answer is never assigned below
      // and its old pointer would lead to another row's value.
      cells.assign(count * field_count, nullptr);
      for (std::size_t f = 0; f < field_count; ++f) {
        ORBEL_TRY(values[f], store::dataset_property_values(dataset, entity, f, sorted_rows));
        // Both lists ascend, so one pass matches them. Answers for 4, 9, 9 go to places 1, 0 and 2
        // of the chunk above, and a row the store gave no answer for is passed without moving past
        // the next answer.
        std::size_t k = 0;
        for (auto const& [row, pos] : order) {
          while (k < values[f].size() && values[f][k].first < row) ++k;
          if (k < values[f].size() && values[f][k].first == row) {
            // The table is row-major by chunk place: with 3 fields, field 2 of place 1 is entry 5.
            cells[pos * field_count + f] = &values[f][k].second;
            ++k;  // a repeated row has its own answer
          }
        }
      }
    }
    // The chunk's lines are formatted in parallel pieces and written in order.
    std::size_t const pieces = (count + kPieceRows - 1) / kPieceRows;
    parts.resize(pieces);
    core::parallel_pieces(count, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      // Each piece touches only its own string, so the pieces need no lock. Clearing it first
      // removes the previous chunk's lines.
      std::string& part = parts[p];
      part.clear();
      for (std::size_t i = lo; i < hi; ++i) {
        row_cells(part, chunk[i]);
        for (std::size_t f = 0; f < field_count; ++f) {
          // The comma leads each property cell, as the fixed cells are already on the line.
          part += ',';
          auto const* cell = cells[i * field_count + f];
          // Two cases end in the null token: no answer from the store, and an answer that holds no
          // value.
          if (cell && *cell) core::append_table_csv_field(part, **cell);
          else part += kNullCell;
        }
        part += '\n';
      }
    });
    for (std::size_t p = 0; p < pieces; ++p) ORBEL_TRY_VOID(out.write(parts[p]));
    // Counted after the chunk's text has been handed to the stream, so progress does not run ahead
    // of the writing.
    core::set_progress_done(job.progress, start + count);
  }
  return {};
}

core::Result<std::string> write_subgraph_table_set(SubgraphExportRequest const& request, core::JobHandle const& job) {
  store::Dataset const& dataset = *request.dataset;
  std::error_code ec;
  // A folder that already exists is no error, so an export can be repeated into the same place.
  fs::create_directories(request.folder, ec);
  if (ec) return std::unexpected(CoreError::io_at(request.folder, core::SystemError::from_code(ec.value())));
  std::vector<std::uint32_t> const edges = scope_edges(dataset, request.selection, request.filter, job);
  // The cell writers below index src and dst by edge without a test of their own, so they rely on
  // this check.
  ORBEL_TRY_VOID(check_indices(dataset, request.selection, edges));

  std::span<std::uint32_t const> const nodes = request.selection.nodes;
  store::IdColumn const& node_ids = dataset.node_id_column();
  core::set_progress_stage(job.progress, "write nodes", nodes.size(), "rows");
  // The stream stays open and uncommitted while the other three files are prepared.
  ORBEL_TRY(auto nodes_out, core::DurableStream::open(request.folder / "nodes.csv", 0666, 0));
  std::string_view const node_head[] = {"id"};
  ORBEL_TRY_VOID(write_table_csv(nodes_out, job, dataset, store::PropertyEntity::Nodes, nodes, node_head,
                                 [&](std::string& line, std::uint32_t v) {
                                   store::append_id_csv_field(line, store::external_id_at(node_ids, v), true);
                                 }));

  core::set_progress_stage(job.progress, "write edges", edges.size(), "rows");
  ORBEL_TRY(auto edges_out, core::DurableStream::open(request.folder / "edges.csv", 0666, 0));
  std::string_view const edge_head[] = {"id", "source", "target"};
  auto const src = dataset.src();
  auto const dst = dataset.dst();
  ORBEL_TRY_VOID(write_table_csv(edges_out, job, dataset, store::PropertyEntity::Edges, edges, edge_head,
                                 [&](std::string& line, std::uint32_t e) {
                                   core::append_table_csv_field(line, store::edge_id_text(dataset, e));
                                   line += ',';
                                   // The ends are written as external node IDs, in the same form
                                   // as the id column of the node table, so the two tables join on
                                   // them.
                                   store::append_id_csv_field(line, store::external_id_at(node_ids, src[e]), true);
                                   line += ',';
                                   store::append_id_csv_field(line, store::external_id_at(node_ids, dst[e]), true);
                                 }));

  ORBEL_TRY(auto manifest_out,
            json_file(request.folder / "manifest.json", subgraph_manifest(dataset, request.dataset_name)));
  // The edge count is that of the rows written, whether the edges came with the scope or were
  // induced.
  ORBEL_TRY(auto provenance_out, json_file(request.folder / "provenance.json",
                                           subgraph_provenance(dataset, request, edges.size())));
  // Renamed only now, together: a failure or cancel before this point leaves
  // every earlier file of the folder as it was.
  ORBEL_TRY_VOID(core::check_cancelled(job));
  ORBEL_TRY_VOID(nodes_out.commit());
  ORBEL_TRY_VOID(edges_out.commit());
  ORBEL_TRY_VOID(manifest_out.commit());
  ORBEL_TRY_VOID(provenance_out.commit());
  return fmt::format("exported {} and {} to {}{}", format_count(nodes.size(), "node", "nodes"),
                     format_count(edges.size(), "edge", "edges"), core::path_text(request.folder),
                     request.selection.truncated ? " (truncated)" : "");
}

JobBody export_subgraph_job_body(SubgraphExportRequest request) {
  return [request = std::move(request)](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    ORBEL_TRY(auto text, write_subgraph_table_set(request, ctx.handle));
    return JobMsg(msg::Notice{std::move(text)});
  };
}

core::Result<std::string> write_positions_export(PositionsExportRequest const& request, core::JobHandle const& job) {
  store::Dataset const& dataset = *request.dataset;
  // The export covers the active layout of the whole dataset, not a selection; with no active slot
  // it fails before the target path is touched.
  auto slot = store::read_active_slot(dataset);
  if (!slot) return std::unexpected(CoreError::validation("no layout to export"));
  ORBEL_TRY(auto data, store::load_layout_slot(dataset, *slot));
  core::set_progress_stage(job.progress, "write CSV", dataset.node_count(), "rows");
  // The writer receives the progress object and reports against the total set above. What it
  // returns on success does not change the notice, so the value is dropped on purpose while its
  // error still ends the job.
  ORBEL_TRY(auto wrote_sidecar, store::write_position_csv_and_sidecar(request.path, dataset, data, job.progress));
  (void)wrote_sidecar;
  return fmt::format("exported positions to {}", core::path_text(request.path));
}

JobBody export_positions_job_body(PositionsExportRequest request) {
  return [request = std::move(request)](JobContext const& ctx) -> core::Result<std::optional<JobMsg>> {
    ORBEL_TRY(auto text, write_positions_export(request, ctx.handle));
    return JobMsg(msg::Notice{std::move(text)});
  };
}

}  // namespace orbel::app
