#pragma once
// The table-set manifest: a JSON document describing a property graph kept as
// one edge table and an optional node table (CSV or JSON Lines files beside
// the manifest), with typed property columns, edge roles and the policies
// applied to bad records. Reading, validating, and turning a table's declared
// properties into the ordered typed columns its reader fills.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/error.hpp"
#include "core/json/value.hpp"
#include "store/edge_semantics.hpp"
#include "store/prop_type.hpp"
#include "store/schema.hpp"

namespace orbel::import {

inline constexpr std::string_view kTableSetFormat = "property-graph-table-set";

enum class TableFormat : std::uint8_t { Csv, Jsonl };
enum class UndeclaredFields : std::uint8_t { Ignore, Review };
enum class InvalidRecordPolicy : std::uint8_t { Reject, Drop, NullValue };
enum class MissingEndpointPolicy : std::uint8_t { Reject, DropEdge, Placeholder };
enum class DuplicateIdPolicy : std::uint8_t { Reject, KeepFirst };

struct IdSpec {
  std::string field;
  store::IdType type = store::IdType::Utf8;
  bool operator==(IdSpec const&) const = default;
};

// One declared property column. `type`, `unit` and `tz` are kept as written;
// parse_column_type interprets them.
struct PropSpec {
  std::optional<std::string> field;  // source column; the property name when absent
  std::string type;
  bool nullable = true;
  std::optional<std::string> unit;
  std::optional<std::string> tz;
  bool operator==(PropSpec const&) const = default;
};

// Property name to declaration, in ascending byte order of the names.
using Properties = std::map<std::string, PropSpec>;

struct NodeTable {
  std::string path;
  TableFormat format = TableFormat::Csv;
  IdSpec id;
  Properties properties;
  std::optional<std::string> label;
  std::vector<std::string> null_tokens;
  std::optional<std::string> delimiter;
  UndeclaredFields undeclared_fields = UndeclaredFields::Ignore;
  bool operator==(NodeTable const&) const = default;
};

struct EdgeTable {
  std::string path;
  TableFormat format = TableFormat::Csv;
  std::optional<IdSpec> id;
  std::string source;
  std::string target;
  std::optional<store::IdType> endpoint_id_type;
  Properties properties;
  std::vector<std::string> null_tokens;
  std::optional<std::string> delimiter;
  UndeclaredFields undeclared_fields = UndeclaredFields::Ignore;
  store::EdgeRoles roles;
  bool operator==(EdgeTable const&) const = default;
};

struct TableSet {
  std::string format;
  std::uint32_t format_version = 0;
  bool directed = false;
  std::string id_normalization = "none";
  InvalidRecordPolicy invalid_record_policy = InvalidRecordPolicy::Reject;
  MissingEndpointPolicy missing_endpoint_policy = MissingEndpointPolicy::Reject;
  DuplicateIdPolicy duplicate_id_policy = DuplicateIdPolicy::Reject;
  std::optional<NodeTable> nodes;  // absent: the nodes are the edge endpoints
  EdgeTable edges;
  std::optional<std::string> name;
  bool operator==(TableSet const&) const = default;
};

// One typed column of a table, in the order its reader fills it.
struct ColumnPlan {
  std::string name;
  store::PropType type;
  bool nullable = true;
  std::string field;  // the column or JSON Lines key the values come from
  bool operator==(ColumnPlan const&) const = default;
};

struct LoadedTableSet {
  TableSet spec;
  // The parent of the manifest path; empty for a bare file name (the current
  // directory). Table paths are joined to it.
  std::filesystem::path dir;
};

// The names of the enumerations, as manifests write them.
std::string_view table_format_name(TableFormat v);
std::string_view undeclared_fields_name(UndeclaredFields v);
std::string_view invalid_record_policy_name(InvalidRecordPolicy v);
std::string_view missing_endpoint_policy_name(MissingEndpointPolicy v);
std::string_view duplicate_id_policy_name(DuplicateIdPolicy v);

// "none", the default of id_normalization for every reader of a TableSet.
std::string default_id_normalization();

// Reads, parses and validates (with the path rule) a manifest file.
core::Result<LoadedTableSet> load_table_set(std::filesystem::path const& manifest);

// A manifest's text as a TableSet, with the JSON reader's messages and
// positions; no validation.
json::Result<TableSet> parse_table_set(std::string_view text);

// A TableSet from a value tree (the desktop import dialog's settings), with
// the text reader's keys, defaults and messages (a null is named "null"); the
// messages carry no position. The tree is consumed.
json::Result<TableSet> read_table_set_value(json::Value tree);

// `resolved_paths` skips the rule that table paths stay inside the manifest's
// directory (for a table set handed over in memory with resolved paths).
core::Status validate_table_set(TableSet const& spec, bool resolved_paths);

core::Result<store::PropType> parse_column_type(PropSpec const& spec);

// The columns of one table: properties in byte order of their names, with the
// property named `first` (the node table's label) moved to the front.
core::Result<std::vector<ColumnPlan>> build_table_schema(Properties const& properties,
                                                         std::optional<std::string_view> first);

// Readers from an already parsed JSON value (the edge_roles member and
// property declarations of JSON sources). Objects by key, arrays by position;
// messages carry no position.
json::Result<store::EdgeRoles> read_edge_roles(json::Value const& v);
json::Result<store::WeightDecl> read_weight_decl(json::Value const& v);
json::Result<store::TimeDecl> read_time_decl(json::Value const& v);
json::Result<PropSpec> read_prop_spec(json::Value const& v);
json::Result<Properties> read_properties(json::Value const& v);

}  // namespace orbel::import
