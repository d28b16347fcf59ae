#pragma once
// A sink that keeps what the record readers hand it, for the reader tests.

#include <string>
#include <tuple>
#include <vector>

#include "import/record_readers.hpp"

namespace orbel::import::testing {

struct CollectingSink : RecordSink {
  struct Call {
    TableKind kind;
    std::size_t size;
  };
  std::vector<Call> calls;
  std::vector<RawRecord> nodes, edges;
  std::vector<std::tuple<std::string, std::string, std::uint64_t>> undeclared;
  // Set to fail the n-th records call (0-based).
  std::optional<std::size_t> fail_call;

  core::Status take(TableKind kind, RecordBatch batch) {
    if (fail_call && *fail_call == calls.size()) return std::unexpected(core::CoreError::message("sink refused"));
    calls.push_back({kind, batch.size()});
    auto& to = kind == TableKind::Nodes ? nodes : edges;
    for (auto& r : batch) to.push_back(std::move(r));
    return {};
  }
  core::Status node_records(RecordBatch batch) override { return take(TableKind::Nodes, std::move(batch)); }
  core::Status edge_records(RecordBatch batch) override { return take(TableKind::Edges, std::move(batch)); }
  void undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) override {
    // Undeclared reports before any batch are told apart by the call count.
    undeclared.emplace_back(std::string(table), std::string(field), count);
    undeclared_before_batches = undeclared_before_batches || calls.empty();
  }
  bool undeclared_before_batches = false;
};

inline std::string cell_text(RawRecord const& r, std::size_t i) {
  if (auto* t = std::get_if<std::string>(&r.cells.at(i))) return *t;
  if (auto* j = std::get_if<json::Value>(&r.cells.at(i))) {
    if (auto* s = j->as_string()) return "json:" + *s;
    if (j->is_null()) return "null";
    if (auto* u = j->as_unsigned()) return "u:" + std::to_string(*u);
    return "json";
  }
  return "<absent>";
}

}  // namespace orbel::import::testing
