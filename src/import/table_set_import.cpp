/*
 * Builds the plan of a record import from a table set and the user's options. plan_table_set lays
 * out the edge table first, then the node table if there is one, then the sources, name,
 * direction, roles and policies. For each table it orders the typed columns, derives from them the
 * list of fields to read, resolves the path and only then settles the delimiter, since an
 * undeclared one is guessed from the file at that path.
 */
#include "import/table_set_import.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/try.hpp"
#include "import/dialect.hpp"
#include "import/input.hpp"
#include "import/paths.hpp"
#include "import/streamed_input.hpp"

namespace orbel::import {

namespace {

inline constexpr std::size_t kDelimiterSampleBytes = 65536;

// A declared delimiter wins and the file is not sampled. If the sample cannot be read, the guess
// is made from empty text, so the read error itself is not reported here.
core::Result<char> table_delimiter(std::optional<std::string> const& declared, std::filesystem::path const& path) {
  if (declared) return parse_delimiter(*declared);
  auto head = read_input_head(path, kDelimiterSampleBytes);
  return guess_table_delimiter(head ? std::string_view(*head) : std::string_view());
}

// A table is read more than once (sniffed, sized, then read in passes that
// may restart); a pipe or device would give its content only once, and
// opening a FIFO without a writer would wait for ever.
core::Result<std::filesystem::path> table_path(std::filesystem::path const& dir, std::string const& path) {
  std::filesystem::path p(path);
  if (!p.is_absolute()) p = dir / p;
  if (is_one_pass_input(p))
    return std::unexpected(core::CoreError::validation(fmt::format(
        "{} is a pipe or device, whose content can be read only once; a table of a table set must be a file",
        core::path_text(p))));
  return p;
}

}  // namespace

// The length counts bytes, not characters: "§" takes two bytes in UTF-8 and is refused. The
// two-byte spelling of a tab is the one exception.
core::Result<char> parse_delimiter(std::string_view declared) {
  if (declared.size() == 1) return declared[0];
  if (declared == "\\t") return '\t';
  return std::unexpected(core::CoreError::validation(fmt::format("delimiter `{}` must be a single byte", declared)));
}

core::Result<RecordImportPlan> plan_table_set(TableSet set, std::filesystem::path const& dir,
                                              std::filesystem::path const& source, ImportOptions const& options) {
  RecordImportPlan plan;
  EdgeTable& e = set.edges;
  ORBEL_TRY(plan.edges.columns, build_table_schema(e.properties, std::nullopt));
  // The order matters: source, target, the edge id if declared, then one field per column in
  // column order. Column k is therefore field 2 + k, or 3 + k with an edge id. A field that serves
  // two purposes is listed twice.
  plan.edges.fields = {e.source, e.target};
  if (e.id) plan.edges.fields.push_back(e.id->field);
  for (auto const& c : plan.edges.columns) plan.edges.fields.push_back(c.field);
  ORBEL_TRY(plan.edges.path, table_path(dir, e.path));
  plan.edges.format = e.format;
  plan.edges.undeclared = e.undeclared_fields;
  plan.edges.null_tokens = e.null_tokens;
  // The user's missing-value words join the ones the manifest names.
  auto add_null_words = [&](std::vector<std::string>& tokens) {
    if (!options.null_words) return;
    for (auto const& w : *options.null_words)
      if (std::find(tokens.begin(), tokens.end(), w) == tokens.end()) tokens.push_back(w);
  };
  add_null_words(plan.edges.null_tokens);
  ORBEL_TRY(plan.edges.delimiter, table_delimiter(e.delimiter, plan.edges.path));
  plan.notes.push_back(fmt::format("table set: {} edges table", e.format == TableFormat::Csv ? "CSV" : "JSONL"));

  if (set.nodes) {
    NodeTable& n = *set.nodes;
    // The label is handed to build_table_schema as the column to put first, so one that names no
    // property is refused before that call.
    if (n.label && !n.properties.contains(*n.label))
      return std::unexpected(
          core::CoreError::validation(fmt::format("label `{}` is not a declared node property", *n.label)));
    ORBEL_TRY(plan.nodes.columns, build_table_schema(n.properties, n.label));
    plan.nodes.fields = {n.id.field};
    for (auto const& c : plan.nodes.columns) plan.nodes.fields.push_back(c.field);
    ORBEL_TRY(plan.nodes.path, table_path(dir, n.path));
    plan.nodes.format = n.format;
    plan.nodes.undeclared = n.undeclared_fields;
    plan.nodes.null_tokens = n.null_tokens;
    add_null_words(plan.nodes.null_tokens);
    ORBEL_TRY(plan.nodes.delimiter, table_delimiter(n.delimiter, plan.nodes.path));
    plan.node_id_type = n.id.type;
    plan.label_field = n.label;
  } else {
    plan.notes.push_back("no nodes table: the nodes are the edge endpoints, in order of first appearance");
    plan.nodes_absent = true;
    // Without a nodes table the IDs take the type declared for the edge endpoints, or Utf8; with
    // one, its id type decides and endpoint_id_type is not consulted here.
    plan.node_id_type = e.endpoint_id_type.value_or(store::IdType::Utf8);
  }
  if (e.id) plan.edge_id_type = e.id->type;

  // The wizard's label stands for no file, so it is kept out of the sources.
  bool const wizard = source == std::filesystem::path(kWizardSource);
  if (!wizard) plan.sources.push_back(source);
  if (set.nodes) plan.sources.push_back(plan.nodes.path);
  plan.sources.push_back(plan.edges.path);

  if (options.name) plan.name = *options.name;
  else if (set.name) plan.name = *set.name;
  // Tables chosen one by one have no manifest to name the dataset after:
  // their nodes table does, or else their edges table.
  else if (wizard) plan.name = path_stem_text(std::filesystem::path(set.nodes ? plan.nodes.path : plan.edges.path));
  else plan.name = path_stem_text(source);
  // This also catches an empty name given by the options or the manifest.
  if (plan.name.empty()) plan.name = "dataset";
  plan.directed = requested_direction(options).value_or(set.directed);
  plan.roles = options.roles ? *options.roles : e.roles;
  plan.invalid_record_policy = set.invalid_record_policy;
  plan.missing_endpoint_policy = set.missing_endpoint_policy;
  plan.duplicate_id_policy = set.duplicate_id_policy;
  return plan;
}

}  // namespace orbel::import
