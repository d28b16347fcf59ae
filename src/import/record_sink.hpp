#pragma once
// The sink of a record import: converts the raw records of each batch (in
// parallel, results in batch order), applies the record policies and the drop
// sets of earlier attempts, records the diagnostics, appends node and edge
// rows to the builder, and resolves edge endpoints at once through the ID
// table or queues them for the join.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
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

// Converts one raw record of the table of `kind`: IDs through encode_id_key,
// cells through convert_cell with the table's null tokens.
ConvertedRecord convert_record(RawRecord const& raw, TableKind kind, RecordImportPlan const& plan);

core::Status record_node_batch(AttemptState& state, RecordBatch const& batch);
core::Status record_edge_batch(AttemptState& state, RecordBatch const& batch);

// The RecordSink the readers of one attempt write to.
class AttemptSink final : public RecordSink {
 public:
  explicit AttemptSink(AttemptState& state) : state_(state) {}
  core::Status node_records(RecordBatch batch) override;
  core::Status edge_records(RecordBatch batch) override;
  void undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) override;

 private:
  AttemptState& state_;
};

}  // namespace orbel::import
