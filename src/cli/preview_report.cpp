#include "cli/preview_report.hpp"

#include <cstdint>
#include <filesystem>
#include <ostream>

#include <fmt/format.h>

#include "cli/run.hpp"
#include "core/json/json.hpp"
#include "core/leftovers.hpp"
#include "import/streamed_input.hpp"
#include "import/type_names.hpp"
#include "import/import_report.hpp"

namespace orbel::cli {
namespace {

using import::EdgeListInspection;
using import::GraphFileSummary;
using import::SingleTable;
using import::SourceInspection;
using import::TableFormat;
using import::TableSetSource;
using import::TableSummary;
using import::TooLargeSource;

std::string_view graph_format_name(import::SourceKind kind) {
  switch (kind) {
    case import::SourceKind::TableSet: return "table-set";
    case import::SourceKind::NodeLinkJson: return "node-link";
    case import::SourceKind::EdgeList: return "edge-list";
    case import::SourceKind::GraphMl: return "graph-ml";
    case import::SourceKind::Gexf: return "gexf";
    case import::SourceKind::Gml: return "gml";
    case import::SourceKind::Pajek: return "pajek";
  }
  return "edge-list";
}

json::Value strings(std::vector<std::string> const& list) {
  json::Value::Array a;
  for (auto const& s : list) a.emplace_back(s);
  return json::Value(std::move(a));
}

// A byte as the character with that code point (bytes from 0x80 up become
// two-byte UTF-8 texts).
std::string byte_character(unsigned char b) {
  if (b < 0x80) return std::string(1, static_cast<char>(b));
  return {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
}

}  // namespace

json::Object dialect_report(import::Dialect const& d) {
  json::Object o;
  o.set("delimiter", json::Value(import::delimiter_name(d.delimiter)));
  json::Value::Array comments;
  for (char c : d.comments) comments.emplace_back(byte_character(static_cast<unsigned char>(c)));
  o.set("comments", json::Value(std::move(comments)));
  o.set("header", d.header ? strings(*d.header) : json::Value(nullptr));
  o.set("skip_lines", json::Value(d.skip_lines));
  o.set("quoted", json::Value(d.quoted));
  o.set("width", json::Value(static_cast<std::uint64_t>(d.width)));
  o.set("id_type", json::Value(import::id_type_name(d.id_type)));
  o.set("source_name", json::Value(d.source_name));
  o.set("target_name", json::Value(d.target_name));
  json::Value::Array extra;
  for (auto const& e : d.extra) {
    json::Object x;
    x.set("name", json::Value(e.name));
    x.set("ty", json::Value(import::prop_kind_name(e.ty.kind)));
    extra.emplace_back(std::move(x));
  }
  o.set("extra", json::Value(std::move(extra)));
  if (d.directed_hint)
    o.set("directed_hint", json::Value(json::Value::Array{json::Value(d.directed_hint->directed),
                                                          json::Value(d.directed_hint->reason)}));
  else
    o.set("directed_hint", json::Value(nullptr));
  o.set("sampled_rows", json::Value(d.sampled_rows));
  o.set("notes", strings(d.notes));
  // The guesses the file does not force, as the import prints them.
  if (!d.decisions.empty()) o.set("decisions", import::decisions_value(d.decisions));
  return o;
}

json::Object table_report(TableSummary const& t) {
  json::Object o;
  o.set("path", json::Value(t.path_text));
  o.set("format", json::Value(import::table_format_name(t.format)));
  o.set("file_bytes", json::Value(t.file_bytes));
  o.set("sampled_records", json::Value(t.rows));
  o.set("estimated_records", json::Value(t.estimated_records));
  json::Value::Array columns;
  for (auto const& c : t.columns) {
    json::Object co;
    co.set("name", json::Value(c.name));
    co.set("proposed", json::Value(c.type_name));
    co.set("nulls", json::Value(c.missing));
    co.set("empties", json::Value(c.empty));
    co.set("distinct", json::Value(c.distinct));
    co.set("samples", strings(c.samples));
    columns.emplace_back(std::move(co));
  }
  o.set("columns", json::Value(std::move(columns)));
  json::Object roles;
  for (auto const& [role, column] : t.roles) roles.set(role, json::Value(column));
  o.set("roles", json::Value(std::move(roles)));
  o.set("delimiter", t.delimiter ? json::Value(*t.delimiter) : json::Value(nullptr));
  o.set("gzip", json::Value(t.gzip));
  o.set("provisional", json::Value(true));
  return o;
}

json::Value inspection_report(SourceInspection const& inspection) {
  json::Object o;
  if (auto const* e = std::get_if<EdgeListInspection>(&inspection)) {
    o.set("kind", json::Value("edge-list"));
    o.set("path", json::Value(e->path_text));
    o.set("gzip", json::Value(e->gzip));
    o.set("dialect", json::Value(dialect_report(e->dialect)));
    o.set("directed", json::Value(e->directed));
    o.set("directed_from", json::Value(e->direction_reason));
    o.set("estimated_edges", json::Value(e->estimated_edges));
    json::Value::Array rows;
    for (auto const& row : e->sample_rows) rows.push_back(strings(row));
    o.set("sample", json::Value(std::move(rows)));
  } else if (auto const* big = std::get_if<TooLargeSource>(&inspection)) {
    o.set("kind", json::Value("graph-unscanned"));
    o.set("format", json::Value(graph_format_name(big->kind)));
    o.set("gzip", json::Value(big->gzip));
    o.set("file_bytes", json::Value(big->file_bytes));
  } else if (auto const* ts = std::get_if<TableSetSource>(&inspection)) {
    o.set("kind", json::Value("table-set"));
    o.set("path", json::Value(ts->path_text));
  } else if (auto const* single = std::get_if<SingleTable>(&inspection)) {
    o = table_report(single->table);
    o.set("kind", json::Value("table"));
  } else if (auto const* g = std::get_if<GraphFileSummary>(&inspection)) {
    auto attributes = [](std::vector<std::pair<std::string, std::string>> const& list) {
      json::Value::Array out;
      for (auto const& [name, type] : list) {
        json::Object a;
        a.set("name", json::Value(name));
        a.set("type", json::Value(type));
        out.push_back(json::Value(std::move(a)));
      }
      return json::Value(std::move(out));
    };
    auto optional_text = [](std::optional<std::string> const& t) { return t ? json::Value(*t) : json::Value(nullptr); };
    o.set("kind", json::Value("graph"));
    o.set("format", json::Value(graph_format_name(g->kind)));
    o.set("gzip", json::Value(g->gzip));
    o.set("directed", json::Value(g->directed));
    o.set("directed_from", json::Value(g->direction_reason));
    o.set("nodes", json::Value(g->nodes));
    o.set("edges", json::Value(g->edges));
    o.set("node_attributes", attributes(g->node_attributes));
    o.set("edge_attributes", attributes(g->edge_attributes));
    o.set("node_id_type", json::Value(g->node_id_type));
    o.set("label", optional_text(g->label));
    o.set("weight", optional_text(g->weight));
    o.set("positions", json::Value(g->positions));
    o.set("notes", strings(g->notes));
  }
  return json::Value(std::move(o));
}

std::optional<import::Delimiter> delimiter_from_text(std::string_view text) {
  if (text == "\t" || text == "\\t" || text == "tab") return import::Delimiter::Tab;
  if (text == "," || text == "comma") return import::Delimiter::Comma;
  if (text == ";" || text == "semicolon") return import::Delimiter::Semicolon;
  if (text == "|" || text == "pipe") return import::Delimiter::Pipe;
  if (text == " " || text == "space") return import::Delimiter::Space;
  if (text == "whitespace") return import::Delimiter::Whitespace;
  return std::nullopt;
}

std::expected<std::optional<import::Delimiter>, CommandError> parse_delimiter_option(
    std::optional<std::string> const& text) {
  if (!text) return std::optional<import::Delimiter>{};
  auto d = delimiter_from_text(*text);
  if (!d) return std::unexpected(error_from_format("--delimiter `{}`: use {}", *text, kDelimiterWords));
  return d;
}

namespace {

// What of a one-pass input a preview copies: kind detection reads at most
// 64 MiB of a file's head (an edge list's dialect 4 MiB of it), so more is
// never needed but for scanning a graph file whole, which a cut copy names
// instead of scanning.
constexpr std::uint64_t kPreviewInputBytes = 64ull << 20;

// The report on one file that can be read again and again; graph files above
// `scan_limit` bytes are named, not scanned.
core::Result<json::Value> preview_report(std::filesystem::path const& file,
                                         std::optional<import::Delimiter> delimiter, std::uint64_t scan_limit) {
  json::Value report;
  auto table_format = import::table_format_from_extension(file);
  if (table_format == TableFormat::Jsonl) {
    // JSON Lines is a single table; kind detection would take it for
    // something else, so the name decides first.
    auto table = import::summarize_table_file(file, TableFormat::Jsonl, import::kTablePreviewRows);
    if (!table) return std::unexpected(std::move(table).error());
    json::Object o = table_report(*table);
    o.set("kind", json::Value("table"));
    report = json::Value(std::move(o));
  } else {
    import::SniffOptions options;
    options.delimiter = delimiter;
    auto inspection = import::inspect_import_source(file, options, scan_limit);
    if (!inspection) return std::unexpected(std::move(inspection).error());
    report = inspection_report(*inspection);
    if (std::holds_alternative<EdgeListInspection>(*inspection) && table_format == TableFormat::Csv) {
      // The table view is a bonus: its failure leaves it out.
      if (auto table = import::summarize_table_file(file, TableFormat::Csv, import::kTablePreviewRows))
        report.as_object()->set("table", json::Value(table_report(*table)));
    }
  }
  return report;
}

// A text as it stands inside a JSON string.
std::string json_string_body(std::string const& text) {
  auto quoted = json::write_compact(json::Value(text));
  if (!quoted || quoted->size() < 2) return text;
  return quoted->substr(1, quoted->size() - 2);
}

// Removes a private folder and what it holds, whatever the outcome.
// Removed on the way out, and by a stop signal while the copy is read.
// A folder of ours in the temporary folder, with its lease: removed at the
// end, on a stop, or (after a kill) by the next preview's sweep there.
struct PrivateFolder {
  core::OwnFolder own;
  ~PrivateFolder() {
    std::error_code ec;
    if (!own.path.empty()) std::filesystem::remove_all(own.path, ec);
    own.lease.release();
  }
};

// The sniffer's advice names the import's options; of them preview takes
// only --delimiter, so "pass --decimal comma" reads "import with --decimal
// comma" here.
std::string preview_advice(std::string text) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("pass --", from)) != std::string::npos; from = at + 5) {
    out.append(text, from, at - from);
    out += text.compare(at + 7, 9, "delimiter") == 0 ? "pass " : "import with ";
  }
  out.append(text, from, std::string::npos);
  return out;
}

core::CoreError preview_advice(core::CoreError const& error) {
  using Kind = core::CoreError::Kind;
  switch (error.kind()) {
    case Kind::Format: return core::CoreError::format(preview_advice(error.text()));
    case Kind::Validation: return core::CoreError::validation(preview_advice(error.text()));
    case Kind::Unsupported: return core::CoreError::unsupported(preview_advice(error.text()));
    case Kind::Message: return core::CoreError::message(preview_advice(error.text()));
    default: return error;
  }
}

}  // namespace

CommandOutcome preview_command(Preview const& args, CommandContext const& context) {
  auto delimiter = parse_delimiter_option(args.delimiter);
  if (!delimiter) return std::unexpected(std::move(delimiter).error());
  std::filesystem::path file = args.file;
  // A pipe or standard input is read once, into a private copy that the
  // preview reads in its place and names as the input.
  std::optional<import::SpooledSource> spooled;
  PrivateFolder folder;
  std::uint64_t scan_limit = UINT64_MAX;
  if (import::is_one_pass_input(file)) {
    std::error_code ec;
    auto base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    core::remove_ended_leftovers(base);
    auto own = core::create_own_folder(base / "orbel-preview", "input", true, 0700);
    if (!own) return std::unexpected(error_from_typed(std::move(own).error()));
    folder.own = std::move(*own);
    spooled = import::SpooledSource{folder.own.path / import::copy_file_name(file), import::shown_input_name(file)};
    auto copied = import::spool_one_pass_head(file, spooled->copy, nullptr, kPreviewInputBytes);
    if (!copied) return std::unexpected(error_from_typed(std::move(copied).error()));
    file = spooled->copy;
    if (copied->cut) {
      scan_limit = copied->bytes - 1;
      context.err << fmt::format(
          "note: {} holds more than {} MiB; a preview reads no more of an input that can be read only once, so its "
          "sizes and estimates are of that part, and a graph file is named, not scanned\n",
          spooled->shown, kPreviewInputBytes >> 20);
    }
  }
  auto report = preview_report(file, *delimiter, scan_limit);
  // The texts name the copy; the user knows the input.
  if (!report && spooled)
    return std::unexpected(error_from_typed(preview_advice(import::name_input_in_error(report.error(), *spooled))));
  if (!report) return std::unexpected(error_from_typed(preview_advice(report.error())));
  auto text = json::write_pretty(*report);
  if (!text) return std::unexpected(error_from_other(std::move(text).error()));
  *text = preview_advice(std::move(*text));
  if (spooled)
    *text = import::name_input_in_text(
        std::move(*text), import::SpooledSource{json_string_body(core::path_text(spooled->copy)),
                                                json_string_body(spooled->shown)});
  context.out << *text << "\n";
  return {};
}

}  // namespace orbel::cli
