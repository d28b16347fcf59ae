/*
 * Turns a stored bundle into one GEXF or GraphML file. The format is settled first from the path
 * and the option; then the edge selection, result columns, layout positions and optional colour
 * and size mappings are gathered into a single ExportRequest, which the XML writer turns into text
 * through a sink over a durable stream. The request points into locals of export_command, such as
 * the dataset and the layout, so these have to outlive the write. Each step returns its error at
 * once, and the output is opened only after the inputs have loaded.
 */
#include "cli/export_command.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/count_text.hpp"
#include "analysis/bitset.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "cli/analyze_command.hpp"
#include "cli/bundle_checks.hpp"
#include "result_export/result_columns.hpp"
#include "core/durable_stream.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"
#include "render/columns.hpp"
#include "render/scene.hpp"
#include "render/source.hpp"
#include "render/style.hpp"

namespace orbel::cli {

namespace an = analysis;

namespace {

// Looks at the text after the last dot of the file name, in lower case: "Graph.GEXF" gives ext
// "gexf" and the Gexf format. An unknown extension still fills `ext` but yields nullopt; a name
// without a dot leaves `ext` untouched.
std::optional<import::ExportFormat> format_of_extension(std::filesystem::path const& out, std::string& ext) {
  std::string const name = out.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  ext = name.substr(dot + 1);
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char of a non-ASCII name can hold.
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "gexf") return import::ExportFormat::Gexf;
  if (ext == "graphml") return import::ExportFormat::Graphml;
  return std::nullopt;
}

std::string_view format_name(import::ExportFormat f) { return f == import::ExportFormat::Gexf ? "gexf" : "graphml"; }

}  // namespace

// Only a recognised extension can contradict --format. So "out.xml" with --format gexf is written
// as GEXF, "out.graphml" with --format gexf is refused, and "out.xml" without --format is refused
// as undecidable.
std::expected<import::ExportFormat, CommandError> export_format_for(std::filesystem::path const& out,
                                                                    std::optional<ExportFormatArg> format) {
  std::string ext;
  auto by_ext = format_of_extension(out, ext);
  if (!format) {
    if (!by_ext)
      return std::unexpected(error_from_format(
          "cannot tell the format from {}: give --format (gexf, graphml) or end it in .gexf or .graphml",
          core::path_text(out)));
    return *by_ext;
  }
  auto const asked = *format == ExportFormatArg::Gexf ? import::ExportFormat::Gexf : import::ExportFormat::Graphml;
  if (by_ext && *by_ext != asked)
    return std::unexpected(error_from_format("--format {} does not match {} (a .{} file is {}): change one of them",
                                             format_name(asked), core::path_text(out), ext, format_name(*by_ext)));
  return asked;
}

CommandOutcome export_command(Export const& args, CommandContext const& context) {
  auto format = export_format_for(args.out, args.format);
  if (!format) return std::unexpected(std::move(format).error());
  // Started after the format check, so the reported seconds run from opening the bundle through
  // the commit.
  auto const start = std::chrono::steady_clock::now();
  auto opened = open_bundle(args.dataset);
  if (!opened) return std::unexpected(std::move(opened).error());
  store::Dataset const& dataset = **opened;

  // Edges.
  auto selection = edge_selection_from_options(args.types, args.window);
  if (!selection) return std::unexpected(std::move(selection).error());
  auto mask = an::build_edge_mask(*selection, dataset);
  if (!mask) return std::unexpected(error_from_typed(std::move(mask).error()));
  std::vector<std::uint32_t> edges;
  edges.reserve(dataset.edge_count());
  // An empty mask means no restriction, so each edge is kept. Indices are collected in ascending
  // order and stored as 32 bits.
  for (std::uint64_t e = 0; e < dataset.edge_count(); ++e)
    if (!*mask || an::bitset_contains(**mask, e)) edges.push_back(static_cast<std::uint32_t>(e));
  // The edge selection does not narrow the nodes: nodes whose edges were all filtered out are
  // still exported.
  std::vector<std::uint32_t> nodes(dataset.node_count());
  for (std::uint32_t v = 0; v < nodes.size(); ++v) nodes[v] = v;

  // Analysis columns.
  std::vector<std::string> names;
  // Three cases: without the option the stored results are listed, "none" leaves `names` empty,
  // and other text is split at commas into result names.
  if (!args.analyses) {
    // Every stored result is exported: a damaged one is refused, not left out.
    auto every = an::list_stored_results(dataset.root(), dataset.manifest().dataset_id).every("result");
    if (!every) return std::unexpected(error_from_typed(std::move(every).error()));
    for (auto const& meta : *every) names.push_back(meta.name);
  } else if (*args.analyses != "none") {
    for (auto n : split_option_commas(*args.analyses)) names.emplace_back(n);
  }
  std::vector<std::shared_ptr<const an::LoadedColumns>> results;
  for (auto const& name : names) {
    // Asked before loading, so that an absent result ends the command with this check's message
    // rather than the loader's.
    if (auto missing = missing_result(dataset, name)) return std::unexpected(std::move(*missing));
    auto loaded = an::load_result_columns(dataset, name);
    if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
    results.push_back(std::make_shared<const an::LoadedColumns>(std::move(*loaded)));
  }

  // Positions.
  std::optional<store::LayoutSlotData> layout;
  if (args.layout != "none") {
    auto chosen = layout_to_read(dataset, args.layout, args.dataset);
    if (!chosen) return std::unexpected(std::move(chosen).error());
    // An empty slot is not an error here: the export goes on without positions, unless --color or
    // --size asks for them below.
    std::optional<std::string> const slot = std::move(*chosen);
    if (slot) {
      auto loaded = store::load_layout_slot(dataset, *slot);
      if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
      layout = std::move(*loaded);
    }
  }
  if (!layout && (args.color || args.size))
    return std::unexpected(error_from_static_msg("--color and --size need a layout (see --layout)"));

  // Colours and sizes as the application maps them by default: the style's
  // scales and ranges with the given sources, over the scene of the positions.
  render::Style style = render::default_style();
  std::shared_ptr<const render::StyleMapping> mapping;
  if (args.color || args.size) {
    if (args.color) style.color.source = render::parse_mapping_source(*args.color);
    if (args.size) style.size.source = render::parse_mapping_source(*args.size);
    // Both sources are checked even when one option was given, because the style passed to
    // map_style carries both and the other keeps its default. For an analysis source, the part of
    // its name before the slash is the stored result to look for.
    for (render::MappingSource const* source : {&style.color.source, &style.size.source})
      if (source->kind == render::MappingSource::Kind::Analysis)
        if (auto missing = missing_result(dataset, an::split_at_slash(source->name).first))
          return std::unexpected(std::move(*missing));
    // The scene gets its own copy of the positions, since `layout` is still needed for the
    // request's span below.
    auto positions = std::make_shared<render::Positions const>(layout->positions);
    auto scene = render::build_scene(*opened, std::move(positions), 1);
    if (!scene) return std::unexpected(error_from_typed(std::move(scene).error()));
    auto mapped = render::map_style(*scene, 1, style);
    if (!mapped) return std::unexpected(error_from_typed(std::move(mapped).error()));
    mapping = std::make_shared<const render::StyleMapping>(std::move(*mapped));
  }

  import::ExportRequest request;
  request.extra_columns = result_export::result_columns_for_export(dataset, results);
  request.extra_edge_columns = result_export::result_columns_for_export(dataset, results, an::ColumnEntity::Edge);
  request.description = fmt::format("{} (dataset {}){}", dataset.manifest().name, dataset.manifest().dataset_id,
                                    selection->empty() ? std::string()
                                                       : "; edges: " + an::describe_edge_selection(*selection));
  request.dataset = &dataset;
  request.nodes = nodes;
  request.edges = edges;
  // A view into `layout`, not a copy; `layout` must not be reset or moved from before the export
  // is written.
  if (layout) request.positions = std::span<const std::array<float, 2>>(layout->positions);
  if (mapping && args.color)
    request.colour = [mapping](std::uint32_t v) {
      render::Rgba const c = render::node_color_at(*mapping, v);
      return import::Rgba{c[0], c[1], c[2], c[3]};
    };
  // The drawn diameter: area linear in the size position between the range's
  // ends, the base size for a node without a value, times its mark's factor.
  if (mapping && args.size)
    request.size = [mapping, style](std::uint32_t v) {
      return render::node_diameter_at(*mapping, v, style.base_node_px, style.size.min_px, style.size.max_px);
    };

  // Opened this late so that a bad option, a missing result or a failed mapping ends the command
  // before the output is reached.
  auto stream = core::DurableStream::open_output(args.out);
  if (!stream) return std::unexpected(error_from_typed(std::move(stream).error()));
  import::DurableStreamSink sink(*stream);
  if (auto w = import::export_graph_xml(request, *format, sink); !w)
    return std::unexpected(error_from_typed(std::move(w).error()));
  // Writing alone does not finish the output: the commit can fail too, and the "wrote" line must
  // not appear before it has succeeded.
  if (auto c = stream->commit(); !c) return std::unexpected(error_from_typed(std::move(c).error()));

  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  context.err << fmt::format(
      "wrote {} ({}, {}, {}) in {:.2f}s\n", core::path_text(args.out), core::count_text(nodes.size(), "node", "nodes"),
      core::count_text(edges.size(), "edge", "edges"),
      core::count_text(request.extra_columns.size() + request.extra_edge_columns.size(), "analysis column",
                       "analysis columns"),
      seconds);
  return {};
}

}  // namespace orbel::cli
