#pragma once
// The sink of a record import: converts the raw records of each batch on the
// pool into column-wise batches (ID keys with their hashes, typed values, and
// for edges of a hash join the endpoints already looked up), then, on the
// reading thread and in record order, applies the record policies and the
// drop sets of earlier attempts, records the diagnostics, appends node and
// edge rows to the builder, and resolves edge endpoints through the ID table
// or queues them for the join. CSV tables arrive as pieces framed on the
// pool and are converted there too; JSON sources as owned record batches.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "import/csv_table.hpp"
#include "import/record_import.hpp"
#include "import/record_readers.hpp"
#include "store/prop_value.hpp"

namespace orbel::import {

struct ConvertedRecord {
  bool valid = true;
  std::string message;  // invalid: why
  std::string key;      // node ID key, or the edge's source key
  std::string target;   // edges: the target key
  std::optional<std::string> edge_id;
  std::vector<store::PropValue> values;  // one per column, in column order
  std::vector<std::string> nulled;       // "{column}: {error}" per value set to null
  std::uint64_t number = 0;              // record number, stable across attempts
  std::uint64_t location = 0;            // where messages place the record
};

// Converted records, column by column. A node record has one key, an edge
// record two (source, target); an invalid record has empty keys and null
// values, and its message.
struct ConvertedBatch {
  std::vector<std::uint8_t> valid;
  std::vector<std::uint64_t> number;    // record number, stable across attempts
  std::vector<std::uint64_t> location;  // where messages place the record
  std::vector<std::string> messages;    // invalid: why
  std::string key_bytes;
  std::vector<std::uint32_t> key_ends;
  std::vector<std::uint64_t> key_hashes;  // hash_id_text per key, when the ID table will see them
  std::vector<IdLookup> known;            // per key, when looked up ahead (not found: look again)
  std::string edge_id_bytes;              // edge ID keys, when the plan has edge IDs
  std::vector<std::uint32_t> edge_id_ends;
  std::vector<store::PropValue> values;                      // one per column per record
  std::vector<std::pair<std::uint32_t, std::string>> nulled;  // (record, "{column}: {error}"), in order

  std::size_t size() const { return valid.size(); }
  void clear();
};

// What a conversion needs to know besides the records.
struct ConvertContext {
  RecordImportPlan const& plan;
  TableKind kind;
  bool hash_keys = false;                  // fill key_hashes
  TextIdTable const* lookup = nullptr;     // edges: fill `known` from this table (nobody interns meanwhile)
};

// Appends one record: IDs through encode_id_key, cells (one per asked field)
// through convert_cell with the table's null tokens.
void append_converted(ConvertedBatch& out, ConvertContext const& cx, std::span<const RawCell> cells, bool valid,
                      std::string_view message, std::uint64_t position, std::uint64_t number);
// After the last append: the hashes and the lookups ahead.
void finish_converted(ConvertedBatch& out, ConvertContext const& cx);

// Converts one raw record of the table of `kind` (one record's batch, unpacked).
ConvertedRecord convert_record(RawRecord const& raw, TableKind kind, RecordImportPlan const& plan);

core::Status apply_node_batch(AttemptState& state, ConvertedBatch const& batch);
core::Status apply_edge_batch(AttemptState& state, ConvertedBatch const& batch);

core::Status record_node_batch(AttemptState& state, RecordBatch const& batch);
core::Status record_edge_batch(AttemptState& state, RecordBatch const& batch);

// The RecordSink the JSON readers of one attempt write to.
class AttemptSink final : public RecordSink {
 public:
  explicit AttemptSink(AttemptState& state) : state_(state) {}
  core::Status node_records(RecordBatch batch) override;
  core::Status edge_records(RecordBatch batch) override;
  void undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) override;

 private:
  AttemptState& state_;
};

// The CsvPieceSink of one table of an attempt: each piece converted where it
// was framed, the pieces applied in order at the end of each block.
class CsvAttemptSink final : public CsvPieceSink {
 public:
  CsvAttemptSink(AttemptState& state, TableKind kind) : state_(state), kind_(kind) {}
  void undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) override;
  // Unless applying a block may add nodes that the next block's lookups
  // ahead would read.
  bool may_overlap() const override;
  void begin_block(std::size_t slot, std::size_t pieces) override;
  void convert_piece(std::size_t slot, std::size_t index, CsvPiece const& piece) override;
  core::Status end_block(std::size_t slot) override;

 private:
  AttemptState& state_;
  TableKind kind_;
  std::vector<ConvertedBatch> parts_[2];  // kept between blocks for their room
  std::size_t count_[2] = {0, 0};
};

}  // namespace orbel::import
