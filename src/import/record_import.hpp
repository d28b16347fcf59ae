#pragma once
// One attempt of a record import: a node-link document, or a node table and
// an edge table of a table set, read through the record readers into the
// record sink, node IDs resolved by an in-memory hash table or an external
// sort-merge join, the diagnostics written and the bundle finished. Policy
// outcomes that cannot be repaired once rows are appended (a later duplicate
// node under keep-first, an edge with a missing endpoint under drop-edge found
// by the join) end the attempt with a restart request naming the records to
// leave out; the pipeline runs the next attempt.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "import/diagnostics.hpp"
#include "import/id_resolution.hpp"
#include "import/import_options.hpp"
#include "import/record_readers.hpp"
#include "import/table_set.hpp"
#include "store/builder.hpp"
#include "store/edge_semantics.hpp"
#include "store/schema.hpp"

namespace orbel::import {

// One table of a record import: where it is, how it is read, and which
// reader field feeds which column.
struct TablePlan {
  std::filesystem::path path;
  TableFormat format = TableFormat::Csv;
  UndeclaredFields undeclared = UndeclaredFields::Ignore;
  std::vector<ColumnPlan> columns;
  // The fields the reader is asked for: the ID fields (node: id; edge:
  // source, target and the edge ID field when declared), then each column's
  // field, in column order.
  std::vector<std::string> fields;
  std::vector<std::string> null_tokens;
  char delimiter = ',';
};

struct NodeLinkPlan {
  std::filesystem::path path;
  NodeLinkOptions options;
  std::uint64_t nodes = 0;
  std::uint64_t edges = 0;
};

struct RecordImportPlan {
  std::optional<NodeLinkPlan> node_link;
  TablePlan nodes;
  TablePlan edges;
  bool nodes_absent = false;
  store::IdType node_id_type = store::IdType::Utf8;
  std::optional<store::IdType> edge_id_type;
  InvalidRecordPolicy invalid_record_policy = InvalidRecordPolicy::Reject;
  MissingEndpointPolicy missing_endpoint_policy = MissingEndpointPolicy::Reject;
  DuplicateIdPolicy duplicate_id_policy = DuplicateIdPolicy::Reject;
  store::EdgeRoles roles;
  std::optional<std::string> label_field;
  bool directed = false;
  std::string direction_reason;  // node-link plans: why that directedness
  std::string name;
  std::vector<std::filesystem::path> sources;
  std::vector<std::string> notes;
  bool defer_links = false;
};

enum class JoinMethod : std::uint8_t { Hash, External };
std::string_view join_method_name(JoinMethod method);  // "hash", "external-sort-merge"

inline constexpr std::uint32_t kUnresolved = 0xFFFFFFFFu;
inline constexpr std::uint64_t kJoinCancelEvery = 1u << 20;

// Everything one attempt owns; the sink writes into it.
struct AttemptState {
  RecordImportPlan const& plan;
  ImportOptions const& options;
  JoinMethod method;
  std::filesystem::path work_dir;
  std::set<std::uint64_t> const& node_drops;
  std::set<std::uint64_t> const& edge_drops;
  store::DatasetBuilder builder;
  TextIdTable node_ids;
  std::optional<ExternalSorter> node_sorter;
  std::optional<ExternalSorter> endpoint_sorter;
  std::vector<std::uint32_t> src, dst;
  std::vector<std::uint64_t> node_drop_list, edge_drop_list;
  ImportDiagnostics diagnostics;
  std::uint64_t spill_bytes = 0;
  bool node_set_complete = false;
  std::uint32_t sorter_runs = 0;  // names the sorters' run files apart
  RecordPlaces node_places = {}, edge_places = {};  // the external join's records, named after sorting
};

struct RecordImportFinished {
  std::filesystem::path dataset;
  ImportDiagnostics diagnostics;
  std::uint64_t scratch_bytes = 0;
};
struct RecordImportRestart {
  std::vector<std::uint64_t> nodes;
  std::vector<std::uint64_t> edges;
};
using RecordImportOutcome = std::variant<RecordImportFinished, RecordImportRestart, core::CoreError>;

RecordImportOutcome run_record_import(RecordImportPlan const& plan, std::filesystem::path const& destination,
                                      ImportOptions const& options, JoinMethod method,
                                      std::filesystem::path const& work_dir,
                                      std::set<std::uint64_t> const& node_drops,
                                      std::set<std::uint64_t> const& edge_drops, std::uint64_t expected_nodes,
                                      std::uint64_t expected_edges);

// How an error message names one record: "node record on line 3" (or
// "node record 2", a record placed by its number), after the file and its
// format where the record is one of a graph file's (node-link JSON), as the
// other graph formats name theirs.
std::string record_where(AttemptState const& s, std::string_view entity, RecordPlace place);

// A node for a missing endpoint: every property null, one diagnostic.
core::Result<std::uint32_t> create_placeholder_node(AttemptState& state, std::string_view key);

// The provenance policies of a plan and join method.
std::map<std::string, std::string> record_import_policies(RecordImportPlan const& plan, JoinMethod method);

}  // namespace orbel::import
