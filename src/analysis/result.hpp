#pragma once
// The result of one analysis run: its metadata (`Meta`, stored as meta.json),
// its columns (one typed array file each) and its small tables (tables.json),
// with the builders every analysis assembles its result with and the two JSON
// documents the store writes and reads.
//
//   auto result = new_analysis_result("wcc", "union-find", "undirected");
//   add_result_column(result, "component", ColumnEntity::Node,
//                     column_kind::Partition{groups, 0}, "component, by decreasing size",
//                     ColumnValues(std::move(labels)));
//   result = with_stat(std::move(result), "components", double(groups));
//
// Invariants kept by the builders: meta.columns and values have equal length
// and order, each column's dtype names its values' element type and its len
// is their count, meta.tables names the tables in order. Lengths against the
// dataset are checked when the result is saved.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/edge_selector.hpp"
#include "core/error.hpp"
#include "core/json/error.hpp"
#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t result_layout_version = 2;
inline constexpr std::string_view kOrbelVersion = "1.4.0";

enum class ColumnEntity : std::uint8_t { Node, Edge, Other };
std::string_view column_entity_text(ColumnEntity entity);  // "node", "edge", "other"

namespace column_kind {
struct Numeric {
  bool operator==(Numeric const&) const = default;
};
// Value i is a code whose label is names[i].
struct Categorical {
  std::vector<std::string> names;
  bool operator==(Categorical const&) const = default;
};
// Values are group ids; `level` is the hierarchy level of a multi-level result.
struct Partition {
  std::uint64_t groups = 0;
  std::uint32_t level = 0;
  bool operator==(Partition const&) const = default;
};
// 0 or 1: membership in a node set.
struct Mask {
  bool operator==(Mask const&) const = default;
};
}  // namespace column_kind
using ColumnKind = std::variant<column_kind::Numeric, column_kind::Categorical, column_kind::Partition,
                                column_kind::Mask>;
std::string_view column_kind_text(ColumnKind const& kind);  // "numeric", ...

// The values of one column in memory; the position of the alternative plus one
// is the element type code of its array file.
using ColumnValues = std::variant<std::vector<std::uint8_t>, std::vector<std::uint32_t>, std::vector<std::uint64_t>,
                                  std::vector<std::int64_t>, std::vector<float>, std::vector<double>>;
std::string_view column_values_dtype(ColumnValues const& values);  // "u8" ... "f64"
std::size_t column_values_len(ColumnValues const& values);

struct ColumnMeta {
  std::string name;  // also the stem of the column's file name
  ColumnEntity entity = ColumnEntity::Node;
  ColumnKind kind;
  std::string dtype;  // "u8", "u32", "u64", "i64", "f32" or "f64"; the file's extension
  std::uint64_t len = 0;
  std::string description;
  bool operator==(ColumnMeta const&) const = default;
};

struct NullSummary {
  std::string model;
  std::uint32_t replicas = 0;
  double mean = 0;
  double sd = 0;
  double z = 0;
  bool operator==(NullSummary const&) const = default;
};

// value NaN stands for "no value".
struct Stat {
  double value = 0;
  std::optional<NullSummary> null;
  bool operator==(Stat const&) const = default;
};

struct Table {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::vector<json::Value>> rows;  // one value per heading
  bool operator==(Table const&) const = default;
};

namespace result_status {
struct Completed {
  bool operator==(Completed const&) const = default;
};
struct NotConverged {
  double residual = 0;
  std::uint32_t iterations = 0;
  bool operator==(NotConverged const&) const = default;
};
struct Partial {
  std::string reason;
  bool operator==(Partial const&) const = default;
};
}  // namespace result_status
using ResultStatus = std::variant<result_status::Completed, result_status::NotConverged, result_status::Partial>;

// A residual as status texts write it: shortest round-trip digits, a whole
// value with ".0" (2 -> "2.0"), "NaN", "inf" and "-inf".
std::string residual_text(double residual);

// "Completed", "NotConverged { residual: 0.5, iterations: 20 }",
// "Partial { reason: \"time budget\" }".
std::string result_status_text(ResultStatus const& status);

// Statistics by name, in ascending byte order of the name.
using StatMap = std::map<std::string, Stat>;

struct Meta {
  std::string name;
  std::string analysis;
  std::string algorithm;
  std::uint32_t version = result_layout_version;
  std::string orbel_version{kOrbelVersion};
  std::string dataset_id;
  std::string scope{"full graph"};
  EdgeSelector edges;
  std::string direction;
  json::Value parameters;  // null until the run path fills it
  std::optional<std::uint64_t> seed;
  double wall_seconds = 0;
  ResultStatus status;
  std::vector<ColumnMeta> columns;
  std::vector<std::string> tables;
  StatMap stats;
  json::Value summary;
  // What the result was made from beyond what its run records: for a result
  // the window stores from its own things (saved marks), the fields, edge
  // roles ("role:weight") and results ("analysis:<name>") those things were
  // made from; for a run on a scope whose members something chose (the
  // display's filters, a node set), what chose them. Absent for any other
  // analysis run, whose parameters, scope and edge selection say it.
  std::optional<std::vector<std::string>> made_from;
  // The closed set of fields and roles the result was made from, taken
  // when it was stored (analysis/lineage.hpp); the store writes it. Absent
  // in a result stored before it was kept: what that was made from is not
  // known.
  std::optional<std::vector<std::string>> lineage;
  bool operator==(Meta const&) const = default;
};

struct AnalysisResult {
  Meta meta;
  std::vector<ColumnValues> values;  // parallel to meta.columns
  std::vector<Table> tables;         // parallel to meta.tables
};

// ---- Builders ---------------------------------------------------------------

// `name` goes into both name and analysis; scope "full graph", status
// completed, layout version 2, everything else empty.
AnalysisResult new_analysis_result(std::string_view name, std::string_view algorithm, std::string_view direction);
void add_result_column(AnalysisResult& result, std::string_view name, ColumnEntity entity, ColumnKind kind,
                       std::string_view description, ColumnValues values);
void add_result_table(AnalysisResult& result, Table table);
AnalysisResult with_result_column(AnalysisResult result, std::string_view name, ColumnEntity entity,
                                  ColumnKind kind, std::string_view description, ColumnValues values);
AnalysisResult with_result_table(AnalysisResult result, Table table);
// Enter a statistic (no null summary / with the given one); a statistic of
// the same name is replaced.
AnalysisResult with_stat(AnalysisResult result, std::string_view name, double value);
AnalysisResult with_stat_record(AnalysisResult result, std::string_view name, Stat stat);
inline AnalysisResult with_stat_summary(AnalysisResult result, std::string_view name, Stat stat) {
  return with_stat_record(std::move(result), name, std::move(stat));
}

// The "sizes" table of a partition: headings (first_header, "size"), one row
// per group in label order (group number, size; both integers), the first
// 1,000 groups at most.
Table group_sizes_table(std::span<const std::uint64_t> sizes, std::string_view first_header);

// Summary conversions: non-finite floats become null.
json::Value json_value_list_of_numbers(std::span<const double> values);
json::Value json_value_list_of_counts(std::span<const std::uint64_t> values);
json::Value json_value_list_of_texts(std::span<const std::string> values);
json::Value json_value_list_of_records(std::vector<json::Value> records);
// Inserts key -> value into `object` (made an object first when it is not one).
void json_object_insert(json::Value& object, std::string_view key, json::Value value);
// Adds a note to a result's summary: its "note" when it has none, else one
// more entry of its "notes" list, so no note replaces another.
void add_summary_note(json::Value& summary, std::string text);
// The note of a parameter that ran at the nearest bound of what the run
// supports ("`runs=1` is below 2: ran with 2"), empty when it ran as asked.
std::string bound_note(std::string_view name, double asked, double used, double lo, std::optional<double> hi);

// A node with its score, and the order of "top" tables: score descending in
// the IEEE total order, equal scores by the smaller node first.
struct ScoredNode {
  std::uint32_t node = 0;
  double score = 0;
};
void sort_scored_nodes_desc(std::vector<ScoredNode>& nodes);
// The IEEE 754 total order as a signed integer key (−NaN < −∞ < … < −0 < +0 <
// … < +∞ < +NaN).
std::int64_t total_order_key(double v);

// ---- JSON documents ---------------------------------------------------------

// The value forms of a result's status and statistics, exactly as meta.json
// holds them, for reports that embed a result's outcome: {"state": ...} with
// the variant's members; one object per statistic with "value" and, when it
// has one, "null" (model, replicas, mean, sd, z), figures as numbers, "inf",
// "-inf" or null.
json::Value result_status_to_value(ResultStatus const& status);
json::Value result_stats_to_value(StatMap const& stats);

// meta.json and tables.json: pretty, two-space indent, no final newline.
core::Result<std::string> serialize_meta(Meta const& meta);
core::Result<std::string> serialize_tables(std::vector<Table> const& tables);
// Appends the list of tables as one JSON array to an open writer.
void write_table_list_json(std::vector<Table> const& tables, json::Writer& writer);

// The readers; an error ends with " at line {} column {}" when displayed.
json::Result<Meta> parse_meta_json(std::string_view bytes);
// One statistic figure: null is NaN, "inf" / "-inf" the infinities, any other
// text NaN, a number its value; booleans, arrays and objects are refused.
json::Result<double> read_extended_f64(json::Reader& reader);
// The value of a statistic's "null" key: the literal null (absent) or a summary.
json::Result<std::optional<NullSummary>> read_optional_null_summary(json::Reader& reader);
json::Result<std::vector<Table>> parse_tables_json(std::string_view bytes);

}  // namespace orbel::analysis
