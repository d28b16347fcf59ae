#pragma once
// Record readers of the record import: JSON sources to batches of raw
// records. A node-link document (one JSON object with "nodes" and "edges" or
// "links" arrays) is read as a stream by the JSON core's pull reader: a scan
// that summarises it (counts, flags, value-type evidence of IDs and fields)
// and a records pass. A JSON Lines table (one object per line) is parsed in
// parallel per batch. Both hand owned batches of at most kRecordBatch records
// to a RecordSink on the calling thread, in input order, and read the job's
// cancellation flag before every full batch.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "core/job.hpp"
#include "core/json/value.hpp"
#include "import/attribute_typing.hpp"
#include "import/convert.hpp"
#include "import/input.hpp"

namespace orbel::import {

inline constexpr std::size_t kRecordBatch = 32768;
// Largest node-link record or JSON Lines line (its line feed counted).
inline constexpr std::uint64_t kMaxRecordBytes = 16u << 20;

// One raw cell: absent (the record has no such field), a text (CSV) or a
// JSON value as parsed (null included).
struct RawAbsent {
  bool operator==(RawAbsent const&) const = default;
};
using RawValue = std::variant<RawAbsent, std::string, json::Value>;

// The borrowed view convert_cell and encode_id_key take.
RawCell raw_cell(RawValue const& value);

struct RawRecord {
  bool valid = true;
  std::vector<RawValue> cells;  // valid: one per asked field, in the asked order
  std::string message;          // invalid: why
  std::uint64_t position = 0;   // 0-based among the records of its table or array
  std::uint64_t number = 0;     // where messages place it (a line, or position + 1)
};
using RecordBatch = std::vector<RawRecord>;

enum class TableKind : std::uint8_t { Nodes, Edges };
std::string_view table_kind_name(TableKind kind);  // "nodes", "edges"

// Implemented by the record import. Errors stop the reader, which returns
// them unchanged.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual core::Status node_records(RecordBatch batch) = 0;
  virtual core::Status edge_records(RecordBatch batch) = 0;
  virtual void undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) = 0;
};

// Hands a batch to the sink operation of the table kind.
core::Status send_batch(RecordSink& sink, TableKind kind, RecordBatch batch);

// Gathers records into batches allocated at full capacity. A full batch is
// handed over unless the job was cancelled (then the batch is dropped and the
// cancelled error returned); the last batch is handed over even when empty.
class BatchSender {
 public:
  BatchSender(RecordSink& sink, TableKind kind, core::CancelFlag const* cancel);
  core::Status push(RawRecord record);
  core::Status finish();

 private:
  RecordSink& sink_;
  TableKind kind_;
  core::CancelFlag const* cancel_;
  RecordBatch batch_;
};

// ---- Node-link JSON ---------------------------------------------------------

struct NodeLinkOptions {
  std::vector<std::string> node_fields;
  std::vector<std::string> edge_fields;
  std::set<std::string> text_fields;
  bool node_ids_are_positions = false;
  bool ids_as_text = false;
  // Attribute values read as missing where their column reads them so
  // (reads_missing_words); the scan observed them with the same words.
  MissingWords missing_words = missing_words_for(std::nullopt);
  std::set<std::string> reads_missing;
};

struct NodeLinkSummary {
  std::uint64_t node_count = 0;  // every array element, object or not
  std::uint64_t edge_count = 0;
  std::uint64_t nodes_without_id = 0;
  ValueTypeDetector node_ids;
  ValueTypeDetector endpoints;  // "source" and "target" together
  std::map<std::string, ValueTypeDetector> node_fields;
  std::map<std::string, ValueTypeDetector> edge_fields;
  // Every edge element has an "id" that is not null (false without edges).
  bool all_edges_have_id = false;
  std::optional<bool> directed;
  std::optional<bool> multigraph;
  std::optional<json::Value> schema_version;
  std::optional<json::Value> property_types;
  bool has_nodes = false;
  std::optional<std::string> edge_key;  // "edges" or "links"
  bool edges_before_nodes = false;
  std::vector<std::string> other_arrays;  // non-empty arrays under other keys, in order met
  // NaN, Infinity and -Infinity as Python's json writes them, read as null.
  std::uint64_t non_finite = 0;
  // The words the attribute detectors count as missing.
  MissingWords missing_words = missing_words_for(std::nullopt);
};

// Feeds one JSON value into the evidence: null is not observed, a string is a
// quoted string (or, with `words`, a missing word), an array or object its
// compact text.
void observe_json_value(ValueTypeDetector& detector, json::Value const& value, MissingWords const* words = nullptr);

core::Result<NodeLinkSummary> scan_node_link(std::filesystem::path const& path, ByteCounter counter,
                                             MissingWords words = missing_words_for(std::nullopt));

core::Status read_node_link_records(std::filesystem::path const& path, NodeLinkOptions const& options,
                                    RecordSink& sink, core::CancelFlag const* cancel, ByteCounter counter);

// A string or null unchanged; any other value becomes the text of its compact
// JSON form.
json::Value json_value_text(json::Value const& value);

// ---- JSON Lines -------------------------------------------------------------

core::Status read_jsonl_records(std::filesystem::path const& path, std::span<const std::string> fields,
                                bool stop_on_undeclared, TableKind kind, RecordSink& sink,
                                core::CancelFlag const* cancel, ByteCounter counter);

}  // namespace orbel::import
