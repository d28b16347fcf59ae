/*
 * Turns the import dialog's record into an import request, or into a text saying why that cannot
 * be done. build_import_request takes the single source if there is one and adds the roles from
 * source_edge_roles. Otherwise import_table_set_json writes the two tables as a table set
 * description, which import::parse_table_set reads back, so that the window's choices pass through
 * the reader's checks. The dialog is read and not changed, and nothing is kept between calls.
 */
#include "app/ui/import/import_request.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/lists/panel_lists.hpp"
#include "app/lists/view_lists.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/import/import_dialog.hpp"
#include "core/error.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

// The position is the number the dialog stores, so reordering these names or inserting one would
// change what an existing choice means.
constexpr std::array<std::string_view, 5> kWeightKinds{"count", "similarity", "strength", "distance", "cost"};
// Same order as kSemantics in source_edge_roles, which maps the single source's choice; the two
// have to change together.
constexpr std::array<std::string_view, 5> kTimeSemantics{"unknown", "event", "valid-interval", "observed-first",
                                                         "observed-interval"};
constexpr std::array<std::string_view, 3> kInvalidRecord{"reject", "drop", "null-value"};
constexpr std::array<std::string_view, 3> kMissingEndpoint{"reject", "drop-edge", "placeholder"};
constexpr std::array<std::string_view, 2> kDuplicateId{"reject", "keep-first"};

// The name at a choice index; an index past the list gives a name the reader
// refuses, so a corrupted choice is reported instead of silently replaced.
template <std::size_t N>
json::Value choice(std::array<std::string_view, N> const& names, std::uint8_t index) {
  // With five names, index 4 is the last one and index 5 gives the text "choice 5".
  if (index < N) return json::Value(names[index]);
  return json::Value(fmt::format("choice {}", index));
}

// JSON text is UTF-8, so a path in other bytes is refused here instead of being altered on the
// way. An empty path, which is how a table not chosen arrives, passes.
std::expected<std::string, std::string> path_value(fs::path const& path) {
  if (!core::is_valid_utf8(path.native()))
    return std::unexpected(
        fmt::format("table path `{}` is not valid UTF-8: rename the file to import it", core::path_text(path)));
  return path.native();
}

// A path without a known table format, an empty one included, is written as csv.
json::Value format_value(fs::path const& path) {
  return json::Value(table_format_of_path(path) == import::TableFormat::Jsonl ? "jsonl" : "csv");
}

// `left_out` names the columns already used as ID or endpoints; an empty name in it stands for a
// role not set.
json::Value properties(std::vector<ImportColumn> const& columns, std::vector<std::string> const& left_out) {
  std::vector<lists::EditorColumn> editor;
  editor.reserve(columns.size());
  for (auto const& c : columns) editor.push_back({c.name, c.type, c.include});
  json::Object object;
  for (auto& [name, value] : lists::manifest_members(editor, left_out)) object.set(std::move(name), std::move(value));
  return json::Value(std::move(object));
}

json::Value id_spec(std::string const& field, bool int64) {
  json::Object id;
  id.set("field", json::Value(field));
  id.set("type", json::Value(int64 ? "int64" : "utf8"));
  return json::Value(std::move(id));
}

}  // namespace

// None leaves the roles the file suggests in force, while a value replaces them as a whole. A
// value is therefore built only for an edge list whose chosen start column is still among its
// extra columns.
std::optional<store::EdgeRoles> source_edge_roles(ImportDialog const& d) {
  if (d.source_time_start.empty() || !d.source_preview) return std::nullopt;
  auto const* edges = std::get_if<import::EdgeListInspection>(&*d.source_preview);
  if (!edges) return std::nullopt;
  auto const& extra = edges->dialect.extra;
  auto const column = [&](std::string const& name) -> import::ExtraColumn const* {
    auto const it = std::ranges::find(extra, name, &import::ExtraColumn::name);
    return it == extra.end() ? nullptr : &*it;
  };
  // A choice the file (read again with other settings) no longer has is none.
  if (!column(d.source_time_start)) return std::nullopt;
  store::EdgeRoles roles;
  store::TimeDecl time{d.source_time_start, std::nullopt, store::TimeSemantics::Unknown};
  // An end that equals the start or is no longer in the file is dropped, which leaves a time with
  // a start alone.
  if (!d.source_time_end.empty() && d.source_time_end != d.source_time_start && column(d.source_time_end))
    time.end = d.source_time_end;
  constexpr std::array<store::TimeSemantics, 5> kSemantics{
      store::TimeSemantics::Unknown, store::TimeSemantics::Event, store::TimeSemantics::ValidInterval,
      store::TimeSemantics::ObservedFirst, store::TimeSemantics::ObservedInterval};
  // A number past the table keeps Unknown, unlike in the table set, where choice() writes a name
  // the reader refuses.
  if (d.source_time_semantics < kSemantics.size()) time.semantics = kSemantics[d.source_time_semantics];
  roles.time = std::move(time);
  // Declared roles replace the suggested ones: the weight the file suggests
  // is declared with them, as the reader would have taken it.
  auto const& hint = edges->dialect.weight_hint;
  // A column serves as time or as weight, not both, and a weight must be numeric. If the file
  // suggests w and w is an I64 column, it is declared as the weight; with w chosen as the time
  // start, the roles carry the time alone.
  if (auto const* w = hint ? column(hint->column) : nullptr;
      w && w->name != d.source_time_start && w->name != d.source_time_end &&
      (w->ty.kind == store::PropKind::I64 || w->ty.kind == store::PropKind::U64 || w->ty.kind == store::PropKind::F64))
    roles.weight = store::WeightDecl{w->name, hint->kind};
  return roles;
}

std::expected<std::string, std::string> import_table_set_json(ImportDialog const& d) {
  fs::path const nodes_file = d.nodes_file.value_or(fs::path());
  fs::path const edges_file = d.edges_file.value_or(fs::path());
  auto nodes_path = path_value(nodes_file);
  if (!nodes_path) return std::unexpected(std::move(nodes_path).error());
  auto edges_path = path_value(edges_file);
  if (!edges_path) return std::unexpected(std::move(edges_path).error());

  json::Value::Array tokens;
  // One token list serves both tables: it is copied into the nodes and then moved into the edges,
  // so the nodes have to be written first.
  for (auto& t : lists::null_tokens(d.null_tokens)) tokens.emplace_back(std::move(t));

  json::Object nodes;
  nodes.set("path", json::Value(std::move(*nodes_path)));
  nodes.set("format", format_value(nodes_file));
  // The node ID is int64 only if its column is declared exactly so; uint64, categorical or a
  // column that is not found give utf8.
  bool int64_id = false;
  for (auto const& c : d.node_columns)
    if (c.name == d.node_id_column) {
      int64_id = c.type == "int64";
      break;
    }
  nodes.set("id", id_spec(d.node_id_column, int64_id));
  nodes.set("null_tokens", json::Value(tokens));
  nodes.set("properties", properties(d.node_columns, {d.node_id_column}));
  if (!d.label_column.empty()) nodes.set("label", json::Value(d.label_column));

  json::Object edges;
  edges.set("path", json::Value(std::move(*edges_path)));
  edges.set("format", format_value(edges_file));
  edges.set("source", json::Value(d.source_column));
  edges.set("target", json::Value(d.target_column));
  edges.set("null_tokens", json::Value(std::move(tokens)));
  edges.set("properties", properties(d.edge_columns, {d.source_column, d.target_column, d.edge_id_column}));
  // An edge ID is declared utf8 whatever its column's type, whereas the node ID above follows its
  // column.
  if (!d.edge_id_column.empty()) edges.set("id", id_spec(d.edge_id_column, false));
  json::Object roles;
  if (!d.type_column.empty()) roles.set("type", json::Value(d.type_column));
  if (!d.weight_column.empty()) {
    json::Object weight;
    weight.set("field", json::Value(d.weight_column));
    weight.set("kind", choice(kWeightKinds, d.weight_kind));
    roles.set("weight", json::Value(std::move(weight)));
  }
  // The end is written inside this block, so an end column without a start has no effect.
  if (!d.time_start_column.empty()) {
    json::Object time;
    time.set("start", json::Value(d.time_start_column));
    time.set("semantics", choice(kTimeSemantics, d.time_semantics));
    if (!d.time_end_column.empty()) time.set("end", json::Value(d.time_end_column));
    roles.set("time", json::Value(std::move(time)));
  }
  // Roles not chosen are left out rather than written empty, and so is the whole member when there
  // are none.
  if (!roles.empty()) edges.set("roles", json::Value(std::move(roles)));

  json::Object spec;
  spec.set("format", json::Value(import::kTableSetFormat));
  spec.set("format_version", json::Value(std::uint64_t{1}));
  // The tables have their own flag; `directed` belongs to the single source and is read by
  // import_direction.
  spec.set("directed", json::Value(d.tables_directed));
  spec.set("invalid_record_policy", choice(kInvalidRecord, d.invalid_record_choice));
  spec.set("missing_endpoint_policy", choice(kMissingEndpoint, d.missing_endpoint_choice));
  spec.set("duplicate_id_policy", choice(kDuplicateId, d.duplicate_id_choice));
  spec.set("nodes", json::Value(std::move(nodes)));
  spec.set("edges", json::Value(std::move(edges)));
  auto text = json::write_pretty(json::Value(std::move(spec)));
  if (!text) return std::unexpected(text.error().display());
  return std::move(*text);
}

// A single source wins over tables still in the record, and its branch cannot fail here. The table
// branch can fail in writing the text, in reading it back or in the type check, and passes on the
// first error it meets.
std::expected<ImportRequest, std::string> build_import_request(ImportDialog const& d) {
  if (d.source)
    return ImportRequest(ImportFileRequest{*d.source, sniff_options_for(d.delimiter_choice, d.header_choice), {},
                                           source_edge_roles(d)});
  auto text = import_table_set_json(d);
  if (!text) return std::unexpected(std::move(text).error());
  auto set = import::parse_table_set(*text);
  if (!set) return std::unexpected(set.error().display());
  // The reader keeps declared type names as written; one it cannot type is
  // refused here rather than by the job.
  auto const check = [](import::Properties const& properties) -> std::expected<void, std::string> {
    for (auto const& [name, spec] : properties)
      if (auto type = import::parse_column_type(spec); !type)
        return std::unexpected(fmt::format("property `{}`: {}", name, type.error().display()));
    return {};
  };
  // A parsed set may come without a node table, so that one is tested first; the edge table is a
  // plain member.
  if (set->nodes)
    if (auto ok = check(set->nodes->properties); !ok) return std::unexpected(std::move(ok).error());
  if (auto ok = check(set->edges.properties); !ok) return std::unexpected(std::move(ok).error());
  return ImportRequest(ImportTableSetRequest{std::move(*set)});
}

}  // namespace orbel::app::ui
