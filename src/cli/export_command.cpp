#include "cli/export_command.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "analysis/bitset.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/result_columns.hpp"
#include "cli/analyze_command.hpp"
#include "core/durable_stream.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"
#include "store/manifest.hpp"

namespace orbel::cli {

namespace an = analysis;

namespace {

constexpr std::uint32_t kNoGroup = 0xFFFFFFFFu;

std::optional<import::ExportFormat> format_of_extension(std::filesystem::path const& out, std::string& ext) {
  std::string const name = out.filename().string();
  auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  ext = name.substr(dot + 1);
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == "gexf") return import::ExportFormat::Gexf;
  if (ext == "graphml") return import::ExportFormat::Graphml;
  return std::nullopt;
}

std::string_view format_name(import::ExportFormat f) { return f == import::ExportFormat::Gexf ? "gexf" : "graphml"; }

class DurableSink final : public import::ByteSink {
 public:
  explicit DurableSink(core::DurableStream& stream) : stream_(stream) {}
  core::Status write(std::string_view bytes) override { return stream_.write(bytes); }
  // The stream syncs on commit, which the command calls after the document.
  core::Status flush() override { return {}; }

 private:
  core::DurableStream& stream_;
};

std::string integer_text(auto v) { return fmt::format("{}", v); }

}  // namespace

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

std::optional<std::string> result_value_text(an::LoadedColumn const& column, std::uint32_t node) {
  if (node >= column.size()) return std::nullopt;
  if (auto const* cat = std::get_if<an::column_kind::Categorical>(&column.meta.kind)) {
    double const x = an::stored_column_value_f64(column, node);
    std::uint64_t index = 0;
    if (x >= 18446744073709551615.0) index = std::numeric_limits<std::uint64_t>::max();
    else if (x > 0) index = static_cast<std::uint64_t>(x);  // NaN compares false and stays 0
    if (index < cat->names.size()) return cat->names[index];
    return std::nullopt;
  }
  if (std::holds_alternative<an::column_kind::Mask>(column.meta.kind)) {
    double const x = an::stored_column_value_f64(column, node);
    return std::string(x != 0.0 ? "true" : "false");
  }
  bool const partition = std::holds_alternative<an::column_kind::Partition>(column.meta.kind);
  return std::visit(
      [&](auto const& array) -> std::optional<std::string> {
        auto const v = array.values()[node];
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_floating_point_v<T>) {
          if (!std::isfinite(v)) return std::nullopt;
          if constexpr (std::is_same_v<T, float>) return import::float_text(v);
          else return import::double_text(v);
        } else {
          if constexpr (std::is_same_v<T, std::uint32_t>)
            if (partition && v == kNoGroup) return std::nullopt;
          return integer_text(v);
        }
      },
      column.values);
}

std::vector<import::ExportColumn> result_columns_for_export(
    std::vector<std::shared_ptr<const an::LoadedColumns>> const& results) {
  std::vector<import::ExportColumn> out;
  for (auto const& result : results) {
    for (std::size_t c = 0; c < result->columns.size(); ++c) {
      auto const& column = result->columns[c];
      if (column.meta.entity != an::ColumnEntity::Node) continue;
      import::AttrType type = import::AttrType::Long;
      if (std::holds_alternative<an::column_kind::Categorical>(column.meta.kind)) type = import::AttrType::String;
      else if (std::holds_alternative<an::column_kind::Mask>(column.meta.kind)) type = import::AttrType::Boolean;
      else if (std::holds_alternative<store::MappedArray<double>>(column.values)) type = import::AttrType::Double;
      else if (std::holds_alternative<store::MappedArray<float>>(column.values)) type = import::AttrType::Float;
      // The closure shares ownership of the loaded result, so the mapped
      // column outlives the request.
      an::LoadedColumn const* col = &column;
      out.push_back({fmt::format("{}/{}", result->meta.name, column.meta.name), type,
                     [result, col](std::uint32_t v) { return result_value_text(*col, v); }});
    }
  }
  return out;
}

CommandOutcome export_command(Export const& args, CommandContext const& context) {
  auto format = export_format_for(args.out, args.format);
  if (!format) return std::unexpected(std::move(format).error());
  auto const start = std::chrono::steady_clock::now();
  auto opened = store::open_dataset(args.dataset);
  if (!opened) return std::unexpected(error_from_typed(std::move(opened).error()));
  store::Dataset const& dataset = **opened;

  // Edges.
  auto selection = edge_selection_from_options(args.types, args.window);
  if (!selection) return std::unexpected(std::move(selection).error());
  auto mask = an::build_edge_mask(*selection, dataset);
  if (!mask) return std::unexpected(error_from_typed(std::move(mask).error()));
  std::vector<std::uint32_t> edges;
  edges.reserve(dataset.edge_count());
  for (std::uint64_t e = 0; e < dataset.edge_count(); ++e)
    if (!*mask || an::bitset_contains(**mask, e)) edges.push_back(static_cast<std::uint32_t>(e));
  std::vector<std::uint32_t> nodes(dataset.node_count());
  for (std::uint32_t v = 0; v < nodes.size(); ++v) nodes[v] = v;

  // Analysis columns.
  std::vector<std::string> names;
  if (!args.analyses) {
    for (auto const& meta : an::list_stored_results(dataset.root(), dataset.manifest().dataset_id))
      names.push_back(meta.name);
  } else if (*args.analyses != "none") {
    for (auto n : split_option_commas(*args.analyses)) names.emplace_back(n);
  }
  std::vector<std::shared_ptr<const an::LoadedColumns>> results;
  for (auto const& name : names) {
    auto loaded = an::load_result_columns(dataset, name);
    if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
    results.push_back(std::make_shared<const an::LoadedColumns>(std::move(*loaded)));
  }

  // Positions.
  std::optional<store::LayoutSlotData> layout;
  if (args.layout != "none") {
    std::optional<std::string> slot = args.layout ? args.layout : store::read_active_slot(dataset);
    if (slot) {
      auto loaded = store::load_layout_slot(dataset, *slot);
      if (!loaded) return std::unexpected(error_from_typed(std::move(loaded).error()));
      layout = std::move(*loaded);
    }
  }
  if (!layout && (args.color || args.size))
    return std::unexpected(error_from_static_msg("--color and --size need a layout (see --layout)"));
  if (args.color || args.size)
    return std::unexpected(
        error_from_typed(core::CoreError::unsupported("colours and sizes of a style are not available yet")));

  import::ExportRequest request;
  request.extra_columns = result_columns_for_export(results);
  request.description = fmt::format("{} (dataset {}){}", dataset.manifest().name, dataset.manifest().dataset_id,
                                    selection->empty() ? std::string()
                                                       : "; edges: " + an::describe_edge_selection(*selection));
  request.dataset = &dataset;
  request.nodes = nodes;
  request.edges = edges;
  if (layout) request.positions = std::span<const std::array<float, 2>>(layout->positions);

  auto stream = core::DurableStream::open_output(args.out);
  if (!stream) return std::unexpected(error_from_typed(std::move(stream).error()));
  DurableSink sink(*stream);
  if (auto w = import::export_graph_xml(request, *format, sink); !w)
    return std::unexpected(error_from_typed(std::move(w).error()));
  if (auto c = stream->commit(); !c) return std::unexpected(error_from_typed(std::move(c).error()));

  double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  context.err << fmt::format("wrote {} ({} nodes, {} edges, {} analysis columns) in {:.2f}s\n",
                             core::path_text(args.out), nodes.size(), edges.size(), request.extra_columns.size(),
                             seconds);
  return {};
}

}  // namespace orbel::cli
