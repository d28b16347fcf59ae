#include "import/record_sink.hpp"

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/try.hpp"
#include "import/convert.hpp"

namespace orbel::import {

namespace {

bool fail_id(ConvertedRecord& out, std::string_view prefix, std::string const& error) {
  out.valid = false;
  out.message = fmt::format("{}: {}", prefix, error);
  return false;
}

bool encode(RawValue const& cell, store::IdType type, std::string& key, ConvertedRecord& out,
            std::string_view prefix) {
  auto st = encode_id_key(raw_cell(cell), type, key);
  if (!st) return fail_id(out, prefix, st.error());
  return true;
}

std::vector<ConvertedRecord> convert_batch(RecordBatch const& batch, TableKind kind, RecordImportPlan const& plan) {
  std::vector<ConvertedRecord> out(batch.size());
  core::parallel_for(0, batch.size(), 512, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) out[i] = convert_record(batch[i], kind, plan);
  });
  return out;
}

core::CoreError record_error(std::string_view what, std::uint64_t location, std::string_view message) {
  return core::CoreError::validation(fmt::format("{} record at {}: {}", what, location, message));
}

std::string id_text(AttemptState const& s, std::string_view key) { return id_key_text(key, s.plan.node_id_type); }

core::Status push_endpoint(AttemptState& s, std::string_view key, std::uint64_t slot, std::uint64_t record) {
  if (!s.endpoint_sorter) {
    s.endpoint_sorter.emplace(s.work_dir, fmt::format("edges-{}", s.sorter_runs++), s.options.sort_buffer,
                              s.method == JoinMethod::External);
  }
  return sorter_push(*s.endpoint_sorter, key, slot, record);
}

std::optional<store::IdRef> edge_id_ref(AttemptState const& s, ConvertedRecord const& r) {
  if (!r.edge_id || !s.plan.edge_id_type) return std::nullopt;
  return id_key_to_ref(*r.edge_id, *s.plan.edge_id_type);
}

}  // namespace

ConvertedRecord convert_record(RawRecord const& raw, TableKind kind, RecordImportPlan const& plan) {
  ConvertedRecord out;
  out.number = raw.position;
  out.location = raw.number;
  if (!raw.valid) {
    out.valid = false;
    out.message = raw.message;
    return out;
  }
  TablePlan const& table = kind == TableKind::Nodes ? plan.nodes : plan.edges;
  auto cell = [&](std::size_t i) -> RawValue const& {
    static const RawValue absent = RawAbsent{};
    return i < raw.cells.size() ? raw.cells[i] : absent;
  };
  std::size_t first_column = 1;
  if (kind == TableKind::Nodes) {
    if (!encode(cell(0), plan.node_id_type, out.key, out, "id")) return out;
  } else {
    if (!encode(cell(0), plan.node_id_type, out.key, out, "source")) return out;
    if (!encode(cell(1), plan.node_id_type, out.target, out, "target")) return out;
    first_column = 2;
    if (plan.edge_id_type) {
      std::string id;
      if (!encode(cell(2), *plan.edge_id_type, id, out, "edge id")) return out;
      out.edge_id = std::move(id);
      first_column = 3;
    }
  }
  // Values start null; a failed cell under the null-value policy stays so.
  out.values.resize(table.columns.size());
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    ColumnPlan const& col = table.columns[c];
    auto v = convert_cell(raw_cell(cell(first_column + c)), col.type, col.nullable, table.null_tokens);
    if (v) {
      out.values[c] = std::move(*v);
    } else if (plan.invalid_record_policy == InvalidRecordPolicy::NullValue && col.nullable) {
      out.nulled.push_back(fmt::format("{}: {}", col.name, v.error()));
    } else {
      out.valid = false;
      out.message = fmt::format("field `{}`: {}", col.name, v.error());
      out.values.clear();
      out.nulled.clear();
      return out;
    }
  }
  return out;
}

core::Status record_node_batch(AttemptState& s, RecordBatch const& batch) {
  auto records = convert_batch(batch, TableKind::Nodes, s.plan);
  for (auto& r : records) {
    if (s.node_drops.contains(r.number)) {
      record_diagnostic(s.diagnostics, "nodes", "duplicate_dropped", r.location,
                        "later record with an existing node ID dropped (keep-first)");
      continue;
    }
    if (!r.valid) {
      if (s.plan.invalid_record_policy == InvalidRecordPolicy::Reject)
        return std::unexpected(record_error("node", r.location, r.message));
      record_diagnostic(s.diagnostics, "nodes", "invalid_dropped", r.location, std::move(r.message));
      continue;
    }
    for (auto& text : r.nulled) record_diagnostic(s.diagnostics, "nodes", "value_nulled", r.location, std::move(text));
    store::IdRef id = id_key_to_ref(r.key, s.plan.node_id_type);
    if (s.method == JoinMethod::External) {
      ORBEL_TRY(auto row, store::push_node_row(s.builder, id, r.values));
      ORBEL_TRY_VOID(sorter_push(*s.node_sorter, r.key, row, r.number));
      continue;
    }
    IdLookup found = s.node_ids.lookup(r.key);
    if (found.found) {
      if (s.plan.duplicate_id_policy == DuplicateIdPolicy::KeepFirst) {
        record_diagnostic(s.diagnostics, "nodes", "duplicate_dropped", r.location,
                          fmt::format("duplicate ID {}", id_text(s, r.key)));
        continue;
      }
      return std::unexpected(record_error(
          "node", r.location,
          fmt::format("duplicate node ID {} (first seen at row {})", id_text(s, r.key), found.index)));
    }
    ORBEL_TRY_VOID(store::push_node_row(s.builder, id, r.values));
    s.node_ids.intern(r.key);
  }
  return {};
}

core::Status record_edge_batch(AttemptState& s, RecordBatch const& batch) {
  auto records = convert_batch(batch, TableKind::Edges, s.plan);
  bool const immediate = s.method == JoinMethod::Hash && s.node_set_complete;
  // The ID table only grows while edges are resolved, so hits found ahead on
  // the pool stay right; misses are looked up again in order below, after any
  // node the batch itself added.
  std::vector<IdLookup> ahead;
  if (immediate) {
    ahead.resize(2 * records.size());
    core::parallel_for(0, records.size(), 1024, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        if (!records[i].valid) continue;
        ahead[2 * i] = s.node_ids.lookup(records[i].key);
        ahead[2 * i + 1] = s.node_ids.lookup(records[i].target);
      }
    });
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto& r = records[i];
    if (s.edge_drops.contains(r.number)) {
      record_diagnostic(s.diagnostics, "edges", "missing_endpoint_dropped", r.location,
                        "edge with a missing endpoint dropped");
      continue;
    }
    if (!r.valid) {
      if (s.plan.invalid_record_policy == InvalidRecordPolicy::Reject)
        return std::unexpected(record_error("edge", r.location, r.message));
      record_diagnostic(s.diagnostics, "edges", "invalid_dropped", r.location, std::move(r.message));
      continue;
    }
    for (auto& text : r.nulled) record_diagnostic(s.diagnostics, "edges", "value_nulled", r.location, std::move(text));
    if (!immediate) {
      ORBEL_TRY(auto row, store::push_edge_row(s.builder, edge_id_ref(s, r), r.values));
      s.src.push_back(kUnresolved);
      s.dst.push_back(kUnresolved);
      ORBEL_TRY_VOID(push_endpoint(s, r.key, 2 * row, r.number));
      ORBEL_TRY_VOID(push_endpoint(s, r.target, 2 * row + 1, r.number));
      continue;
    }
    std::uint32_t ends[2] = {0, 0};
    bool dropped = false;
    for (int e = 0; e < 2 && !dropped; ++e) {
      std::string const& key = e == 0 ? r.key : r.target;
      IdLookup found = ahead[2 * i + e];
      if (!found.found) found = s.node_ids.lookup(key);
      if (found.found) {
        ends[e] = found.index;
        continue;
      }
      if (s.plan.nodes_absent) {
        ORBEL_TRY_VOID(store::push_node_row(s.builder, id_key_to_ref(key, s.plan.node_id_type), {}));
        IdLookup ins = s.node_ids.intern(key);
        if (ins.found) return std::unexpected(core::CoreError::message("node index collision"));
        ends[e] = ins.index;
        continue;
      }
      switch (s.plan.missing_endpoint_policy) {
        case MissingEndpointPolicy::DropEdge:
          record_diagnostic(s.diagnostics, "edges", "missing_endpoint_dropped", r.location,
                            fmt::format("missing endpoint {}", id_text(s, key)));
          dropped = true;
          break;
        case MissingEndpointPolicy::Reject:
          return std::unexpected(
              record_error("edge", r.location, fmt::format("missing endpoint node ID {}", id_text(s, key))));
        case MissingEndpointPolicy::Placeholder: {
          ORBEL_TRY_VOID(create_placeholder_node(s, key));
          IdLookup ins = s.node_ids.intern(key);
          if (ins.found) return std::unexpected(core::CoreError::message("placeholder collision"));
          ends[e] = ins.index;
          break;
        }
      }
    }
    if (dropped) continue;
    ORBEL_TRY_VOID(store::push_edge_row(s.builder, edge_id_ref(s, r), r.values));
    s.src.push_back(ends[0]);
    s.dst.push_back(ends[1]);
  }
  return {};
}

core::Status AttemptSink::node_records(RecordBatch batch) { return record_node_batch(state_, batch); }

core::Status AttemptSink::edge_records(RecordBatch batch) {
  if (!(state_.plan.node_link && state_.plan.defer_links)) state_.node_set_complete = true;
  return record_edge_batch(state_, batch);
}

void AttemptSink::undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) {
  count_ignored_field(state_.diagnostics, table, field, count);
}

}  // namespace orbel::import
