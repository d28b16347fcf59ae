/*
 * Turns raw records into encoded ID keys and typed column values, then applies them to one import
 * attempt. Conversion fills a ConvertedBatch and leaves the attempt unchanged, so chunks and CSV
 * pieces can be converted in parallel; applying walks them in input order and adds rows, interned
 * IDs and diagnostics. Under the hash join, edges that follow a complete node set get their ends
 * from the ID table at once. Otherwise edge rows are stored with unresolved ends and the endpoint
 * keys go to a sorter.
 */
#include "import/record_sink.hpp"

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/try.hpp"
#include "import/convert.hpp"

namespace orbel::import {

void ConvertedBatch::clear() {
  valid.clear();
  number.clear();
  location.clear();
  messages.clear();
  key_bytes.clear();
  key_ends.clear();
  key_hashes.clear();
  known.clear();
  edge_id_bytes.clear();
  edge_id_ends.clear();
  values.clear();
  nulled.clear();
}

namespace {

std::size_t keys_per_record(TableKind kind) { return kind == TableKind::Nodes ? 1 : 2; }

// Keys lie back to back and a key begins where the one before it ends: with ends 3, 3, 7 they take
// bytes 0-2, none, and 3-6. An edge has its source at 2 * i and its target at 2 * i + 1.
std::string_view key_at(ConvertedBatch const& b, std::size_t k) {
  const std::uint32_t begin = k == 0 ? 0 : b.key_ends[k - 1];
  return std::string_view(b.key_bytes).substr(begin, b.key_ends[k] - begin);
}

// No ends at all means the batch carries no edge IDs. An invalid record in a batch that has them
// gives an empty text, not nullopt.
std::optional<std::string_view> edge_id_at(ConvertedBatch const& b, std::size_t i) {
  if (b.edge_id_ends.empty()) return std::nullopt;
  const std::uint32_t begin = i == 0 ? 0 : b.edge_id_ends[i - 1];
  return std::string_view(b.edge_id_bytes).substr(begin, b.edge_id_ends[i] - begin);
}

// Fills `known` for every key from the table, the loads of keys ahead
// started in steps as the edge-list lookups do: a probe misses the cache
// three times (slot, offsets, bytes).
void look_up_ahead(TextIdTable const& ids, ConvertedBatch& b) {
  // Key 100 has its slot fetched at k = 76, its offsets at 84 and its bytes at 92, so each load
  // can build on the one before.
  constexpr std::size_t kStep = 8;
  const std::size_t keys = b.key_ends.size();
  b.known.assign(keys, IdLookup{});
  auto const& hashes = b.key_hashes;
  for (std::size_t k = 0; k < std::min(keys, 3 * kStep); ++k) ids.prefetch(hashes[k]);
  for (std::size_t k = 0; k < keys; ++k) {
    if (k + 3 * kStep < keys) ids.prefetch(hashes[k + 3 * kStep]);
    if (k + 2 * kStep < keys) ids.prefetch_text(hashes[k + 2 * kStep]);
    if (k + kStep < keys) ids.prefetch_bytes(hashes[k + kStep]);
    auto key = key_at(b, k);
    if (!key.empty()) b.known[k] = ids.lookup_hashed(key, hashes[k]);
  }
}

core::CoreError record_error(AttemptState const& s, std::string_view what, std::uint64_t location,
                             std::string_view message) {
  // Every reader places a record by the line it begins on.
  return core::CoreError::validation(fmt::format("{}: {}", record_where(s, what, RecordPlace{location, true}), message));
}

std::string id_text(AttemptState const& s, std::string_view key) { return id_key_text(key, s.plan.node_id_type); }

// Creates the sorter with the first endpoint, so edges that are resolved at once do not open one.
// The run counter gives a new sorter its own name.
core::Status push_endpoint(AttemptState& s, std::string_view key, std::uint64_t slot, std::uint64_t record) {
  if (!s.endpoint_sorter) {
    s.endpoint_sorter.emplace(s.work_dir, fmt::format("edges-{}", s.sorter_runs++), s.options.sort_buffer,
                              s.method == JoinMethod::External);
  }
  return sorter_push(*s.endpoint_sorter, key, slot, record);
}

// The nulled-value texts of record i, found by walking the list in order.
class NulledCursor {
 public:
  explicit NulledCursor(ConvertedBatch const& b) : list_(b.nulled) {}
  // Calls f(text) for record i's entries; records are asked in ascending order.
  template <class F>
  void each(std::size_t i, F&& f) {
    while (at_ < list_.size() && list_[at_].first < i) ++at_;
    for (; at_ < list_.size() && list_[at_].first == i; ++at_) f(list_[at_].second);
  }

 private:
  std::vector<std::pair<std::uint32_t, std::string>> const& list_;
  // Never moves back, so a batch's list is walked once. Entries of records the caller skipped are
  // passed over when a later record is asked for.
  std::size_t at_ = 0;
};

// Converts records [lo, hi) of a raw batch into `out`.
void convert_raw(RecordBatch const& batch, std::size_t lo, std::size_t hi, ConvertContext const& cx,
                 ConvertedBatch& out) {
  std::vector<RawCell> cells;
  for (std::size_t i = lo; i < hi; ++i) {
    RawRecord const& r = batch[i];
    cells.clear();
    for (auto const& v : r.cells) cells.push_back(raw_cell(v));
    append_converted(out, cx, cells, r.valid, r.message, r.position, r.number);
  }
  finish_converted(out, cx);
}

// A key missing from the table proves a missing node just when the table holds the whole node set;
// before that the node may still come.
bool immediate_edges(AttemptState const& s) { return s.method == JoinMethod::Hash && s.node_set_complete; }

ConvertContext context_for(AttemptState const& s, TableKind kind) {
  ConvertContext cx{s.plan, kind};
  cx.hash_keys = s.method == JoinMethod::Hash;
  if (kind == TableKind::Edges && immediate_edges(s)) cx.lookup = &s.node_ids;
  return cx;
}

// Raw batches are converted in chunks on the pool and applied in order.
constexpr std::size_t kConvertChunk = 1024;

core::Status convert_and_apply(AttemptState& s, RecordBatch const& batch, TableKind kind) {
  const ConvertContext cx = context_for(s, kind);
  // Rounds up: 2500 records make 3523 / 1024 = 3 chunks, the last holding records 2048 to 2499. An
  // empty batch makes none.
  const std::size_t chunks = (batch.size() + kConvertChunk - 1) / kConvertChunk;
  std::vector<ConvertedBatch> parts(chunks);
  core::parallel_for(0, chunks, 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t c = lo; c < hi; ++c)
      convert_raw(batch, c * kConvertChunk, std::min(batch.size(), (c + 1) * kConvertChunk), cx, parts[c]);
  });
  // Order matters here: it fixes the row order and which of two duplicate IDs counts as the first.
  for (auto const& part : parts)
    ORBEL_TRY_VOID(kind == TableKind::Nodes ? apply_node_batch(s, part) : apply_edge_batch(s, part));
  return {};
}

}  // namespace

// Appends one record, valid or not, so that indexes stay aligned across the batch. Cells come as
// ID then columns for nodes, and as source, target, edge ID if planned, then columns for edges.
void append_converted(ConvertedBatch& out, ConvertContext const& cx, std::span<const RawCell> cells, bool valid,
                      std::string_view message, std::uint64_t position, std::uint64_t number) {
  RecordImportPlan const& plan = cx.plan;
  TablePlan const& table = cx.kind == TableKind::Nodes ? plan.nodes : plan.edges;
  const std::size_t key_mark = out.key_bytes.size();
  const std::size_t id_mark = out.edge_id_bytes.size();
  const std::size_t value_mark = out.values.size();
  const std::size_t nulled_mark = out.nulled.size();
  const auto record = static_cast<std::uint32_t>(out.valid.size());
  const bool edge_ids = cx.kind == TableKind::Edges && plan.edge_id_type.has_value();
  // Mind the names: the batch's `number` holds the record's position, which the drop sets are
  // keyed by, and `location` holds the number that messages show.
  out.number.push_back(position);
  out.location.push_back(number);

  // An invalid record keeps empty keys and null values.
  auto invalid = [&](std::string text) {
    out.key_bytes.resize(key_mark);
    out.edge_id_bytes.resize(id_mark);
    out.values.resize(value_mark);
    // Cutting back first is what clears the row. Growing alone would keep the values converted
    // before the failure, say columns 0 and 1 when column 2 fails.
    out.values.resize(value_mark + table.columns.size());
    out.nulled.resize(nulled_mark);
    out.valid.push_back(0);
    out.messages.push_back(std::move(text));
    for (std::size_t k = 0; k < keys_per_record(cx.kind); ++k) out.key_ends.push_back(static_cast<std::uint32_t>(key_mark));
    if (edge_ids) out.edge_id_ends.push_back(static_cast<std::uint32_t>(id_mark));
  };
  if (!valid) return invalid(std::string(message));
  auto cell = [&](std::size_t i) { return i < cells.size() ? cells[i] : RawCell::absent(); };
  // Held back until the columns have converted, because `invalid` pushes its own ends; pushing
  // these early would give a failed record too many.
  std::uint32_t ends[2] = {0, 0};
  // On failure the record is already stored as invalid, so the caller has to return at once.
  auto encode = [&](std::size_t i, store::IdType type, std::string& key, std::string_view prefix) -> bool {
    auto st = encode_id_key(cell(i), type, key);
    if (!st) invalid(fmt::format("{}: {}", prefix, st.error()));
    return st.has_value();
  };
  std::size_t first_column = 1;
  if (cx.kind == TableKind::Nodes) {
    if (!encode(0, plan.node_id_type, out.key_bytes, "id")) return;
    ends[0] = static_cast<std::uint32_t>(out.key_bytes.size());
  } else {
    if (!encode(0, plan.node_id_type, out.key_bytes, "source")) return;
    ends[0] = static_cast<std::uint32_t>(out.key_bytes.size());
    if (!encode(1, plan.node_id_type, out.key_bytes, "target")) return;
    ends[1] = static_cast<std::uint32_t>(out.key_bytes.size());
    first_column = 2;
    if (edge_ids) {
      if (!encode(2, *plan.edge_id_type, out.edge_id_bytes, "edge id")) return;
      first_column = 3;
    }
  }
  // Values start null; a failed cell under the null-value policy stays so.
  out.values.resize(value_mark + table.columns.size());
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    ColumnPlan const& col = table.columns[c];
    auto v = convert_cell(cell(first_column + c), col.type, col.nullable, table.null_tokens);
    if (v) {
      out.values[value_mark + c] = std::move(*v);
    } else if (plan.invalid_record_policy == InvalidRecordPolicy::NullValue && col.nullable) {
      out.nulled.emplace_back(record, fmt::format("{}: {}", col.name, v.error()));
    } else {
      // Also reached under the null-value policy when the column is not nullable; the whole record
      // is then invalid.
      return invalid(fmt::format("field `{}`: {}", col.name, v.error()));
    }
  }
  out.valid.push_back(1);
  out.messages.emplace_back();
  for (std::size_t k = 0; k < keys_per_record(cx.kind); ++k) out.key_ends.push_back(ends[k]);
  if (edge_ids) out.edge_id_ends.push_back(static_cast<std::uint32_t>(out.edge_id_bytes.size()));
}

// Belongs after the last append, since it hashes the keys of the whole batch. Without hashing the
// hash list stays empty, and the apply functions tell from its size whether hashes are there.
void finish_converted(ConvertedBatch& out, ConvertContext const& cx) {
  if (!cx.hash_keys) return;
  const std::size_t keys = out.key_ends.size();
  out.key_hashes.resize(keys);
  for (std::size_t k = 0; k < keys; ++k) {
    auto key = key_at(out, k);
    out.key_hashes[k] = key.empty() ? 0 : hash_id_text(key);
  }
  if (cx.lookup) look_up_ahead(*cx.lookup, out);
}

// Sends a single record through the batch path, so both convert by the same rules. An invalid one
// returns with its message and places but no keys or values.
ConvertedRecord convert_record(RawRecord const& raw, TableKind kind, RecordImportPlan const& plan) {
  ConvertedBatch b;
  const ConvertContext cx{plan, kind};
  convert_raw(RecordBatch{raw}, 0, 1, cx, b);
  ConvertedRecord out;
  out.valid = b.valid[0] != 0;
  out.message = std::move(b.messages[0]);
  out.number = b.number[0];
  out.location = b.location[0];
  if (!out.valid) return out;
  out.key = std::string(key_at(b, 0));
  if (kind == TableKind::Edges) out.target = std::string(key_at(b, 1));
  if (auto id = edge_id_at(b, 0)) out.edge_id = std::string(*id);
  out.values = std::move(b.values);
  for (auto& [record, text] : b.nulled) out.nulled.push_back(std::move(text));
  return out;
}

core::Status apply_node_batch(AttemptState& s, ConvertedBatch const& b) {
  const bool hashed = b.key_hashes.size() == b.size();
  const std::size_t columns = s.plan.nodes.columns.size();
  NulledCursor nulled(b);
  // Interning misses the cache on the slot; it is fetched a few records ahead.
  constexpr std::size_t kAhead = 16;
  if (hashed && s.method == JoinMethod::Hash)
    for (std::size_t i = 0; i < std::min(b.size(), kAhead); ++i) s.node_ids.prefetch(b.key_hashes[i]);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (hashed && s.method == JoinMethod::Hash && i + kAhead < b.size()) s.node_ids.prefetch(b.key_hashes[i + kAhead]);
    const std::uint64_t location = b.location[i];
    // Checked before validity, so a record listed here is reported as a duplicate even if it
    // failed to convert.
    if (!s.node_drops.empty() && s.node_drops.contains(b.number[i])) {
      record_diagnostic(s.diagnostics, "nodes", "duplicate_dropped", location,
                        "later record with an existing node ID dropped (keep-first)");
      continue;
    }
    if (!b.valid[i]) {
      if (s.plan.invalid_record_policy == InvalidRecordPolicy::Reject)
        return std::unexpected(record_error(s, "node", location, b.messages[i]));
      // Any policy other than Reject drops the record, the null-value policy included.
      record_diagnostic(s.diagnostics, "nodes", "invalid_dropped", location, b.messages[i]);
      continue;
    }
    nulled.each(i, [&](std::string const& text) {
      record_diagnostic(s.diagnostics, "nodes", "value_nulled", location, text);
    });
    const std::string_view key = key_at(b, i);
    const store::IdRef id = id_key_to_ref(key, s.plan.node_id_type);
    const std::span<const store::PropValue> values(b.values.data() + i * columns, columns);
    // The external join does not look for duplicates here: the row goes in, and its key is sorted
    // with the row and the position.
    if (s.method == JoinMethod::External) {
      ORBEL_TRY(auto row, store::push_node_row(s.builder, id, values));
      s.node_places.note(b.number[i], location);
      ORBEL_TRY_VOID(sorter_push(*s.node_sorter, key, row, b.number[i]));
      continue;
    }
    // Interning looks up and inserts in one step, so `found` means that an earlier record, in this
    // batch or before, has the ID. A new key is followed by one row, which keeps table indexes and
    // node rows in step.
    const IdLookup found = hashed ? s.node_ids.intern_hashed(key, b.key_hashes[i]) : s.node_ids.intern(key);
    if (found.found) {
      if (s.plan.duplicate_id_policy == DuplicateIdPolicy::KeepFirst) {
        record_diagnostic(s.diagnostics, "nodes", "duplicate_dropped", location,
                          fmt::format("duplicate ID {}", id_text(s, key)));
        continue;
      }
      return std::unexpected(record_error(
          s, "node", location, fmt::format("duplicate node ID {}, which an earlier record has", id_text(s, key))));
    }
    ORBEL_TRY_VOID(store::push_node_row(s.builder, id, values));
  }
  return {};
}

core::Status apply_edge_batch(AttemptState& s, ConvertedBatch const& b) {
  const bool immediate = immediate_edges(s);
  const bool hashed = b.key_hashes.size() == 2 * b.size();
  const bool ahead = b.known.size() == 2 * b.size();
  const std::size_t columns = s.plan.edges.columns.size();
  NulledCursor nulled(b);
  auto edge_id_ref = [&](std::size_t i) -> std::optional<store::IdRef> {
    auto id = edge_id_at(b, i);
    if (!id || !s.plan.edge_id_type) return std::nullopt;
    return id_key_to_ref(*id, *s.plan.edge_id_type);
  };
  for (std::size_t i = 0; i < b.size(); ++i) {
    const std::uint64_t location = b.location[i];
    if (!s.edge_drops.empty() && s.edge_drops.contains(b.number[i])) {
      record_diagnostic(s.diagnostics, "edges", "missing_endpoint_dropped", location,
                        "edge with a missing endpoint dropped");
      continue;
    }
    if (!b.valid[i]) {
      if (s.plan.invalid_record_policy == InvalidRecordPolicy::Reject)
        return std::unexpected(record_error(s, "edge", location, b.messages[i]));
      record_diagnostic(s.diagnostics, "edges", "invalid_dropped", location, b.messages[i]);
      continue;
    }
    nulled.each(i, [&](std::string const& text) {
      record_diagnostic(s.diagnostics, "edges", "value_nulled", location, text);
    });
    const std::span<const store::PropValue> values(b.values.data() + i * columns, columns);
    if (!immediate) {
      ORBEL_TRY(auto row, store::push_edge_row(s.builder, edge_id_ref(i), values));
      // One entry per edge row, even while the ends are unknown, so that a row indexes both lists.
      s.src.push_back(kUnresolved);
      s.dst.push_back(kUnresolved);
      s.edge_places.note(b.number[i], location);
      // The slot names the row and the end: row 5 sends its source as 10 and its target as 11.
      ORBEL_TRY_VOID(push_endpoint(s, key_at(b, 2 * i), 2 * row, b.number[i]));
      ORBEL_TRY_VOID(push_endpoint(s, key_at(b, 2 * i + 1), 2 * row + 1, b.number[i]));
      continue;
    }
    std::uint32_t ends[2] = {0, 0};
    bool dropped = false;
    // Stops at a dropped source, so an edge missing both ends is reported once.
    for (std::size_t e = 0; e < 2 && !dropped; ++e) {
      const std::size_t k = 2 * i + e;
      const std::string_view key = key_at(b, k);
      IdLookup found = ahead ? b.known[k] : IdLookup{};
      // The table only grows while edges are resolved, so hits found ahead
      // stay right; misses are looked up again, after any node added since.
      if (!found.found) found = hashed ? s.node_ids.lookup_hashed(key, b.key_hashes[k]) : s.node_ids.lookup(key);
      if (found.found) {
        ends[e] = found.index;
        continue;
      }
      // Without a node table the endpoints define the nodes, whatever the missing-endpoint policy.
      // For an edge from a new ID to itself, the source adds the node and the target, a miss in
      // the ahead lookup, finds it in the second lookup.
      if (s.plan.nodes_absent) {
        ORBEL_TRY_VOID(store::push_node_row(s.builder, id_key_to_ref(key, s.plan.node_id_type), {}));
        IdLookup ins = hashed ? s.node_ids.intern_hashed(key, b.key_hashes[k]) : s.node_ids.intern(key);
        if (ins.found) return std::unexpected(core::CoreError::message("node index collision"));
        ends[e] = ins.index;
        continue;
      }
      switch (s.plan.missing_endpoint_policy) {
        case MissingEndpointPolicy::DropEdge:
          record_diagnostic(s.diagnostics, "edges", "missing_endpoint_dropped", location,
                            fmt::format("missing endpoint {}", id_text(s, key)));
          dropped = true;
          break;
        case MissingEndpointPolicy::Reject:
          return std::unexpected(
              record_error(s, "edge", location, fmt::format("missing endpoint node ID {}", id_text(s, key))));
        case MissingEndpointPolicy::Placeholder: {
          ORBEL_TRY_VOID(create_placeholder_node(s, key));
          // Interned so that later edges with this key get the same node instead of another
          // placeholder.
          IdLookup ins = s.node_ids.intern(key);
          if (ins.found) return std::unexpected(core::CoreError::message("placeholder collision"));
          ends[e] = ins.index;
          break;
        }
      }
    }
    // Neither a row nor ends are added, which keeps src and dst aligned with the edge rows.
    if (dropped) continue;
    ORBEL_TRY_VOID(store::push_edge_row(s.builder, edge_id_ref(i), values));
    s.src.push_back(ends[0]);
    s.dst.push_back(ends[1]);
  }
  return {};
}

core::Status record_node_batch(AttemptState& s, RecordBatch const& batch) {
  return convert_and_apply(s, batch, TableKind::Nodes);
}

core::Status record_edge_batch(AttemptState& s, RecordBatch const& batch) {
  return convert_and_apply(s, batch, TableKind::Edges);
}

core::Status AttemptSink::node_records(RecordBatch batch) { return record_node_batch(state_, batch); }

core::Status AttemptSink::edge_records(RecordBatch batch) {
  // Arriving edges mean the nodes are in, which lets the hash join resolve ends at once. A
  // node-link plan with deferred links leaves the flag as it was.
  if (!(state_.plan.node_link && state_.plan.defer_links)) state_.node_set_complete = true;
  return record_edge_batch(state_, batch);
}

void AttemptSink::undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) {
  count_ignored_field(state_.diagnostics, table, field, count);
}

void CsvAttemptSink::undeclared_field(std::string_view table, std::string_view field, std::uint64_t count) {
  count_ignored_field(state_.diagnostics, table, field, count);
}

// Tells whether one block may be converted while another is applied. Immediate edges read the ID
// table during conversion, and applying them inserts into it when nodes are absent or placeholders
// are made; that combination must not overlap.
bool CsvAttemptSink::may_overlap() const {
  AttemptState const& s = state_;
  const bool adds_nodes = s.plan.nodes_absent || s.plan.missing_endpoint_policy == MissingEndpointPolicy::Placeholder;
  return !(kind_ == TableKind::Edges && immediate_edges(s) && adds_nodes);
}

// Must run before the slot's pieces are converted, as growing the list can move its batches. The
// list never shrinks: 3 pieces after a block of 8 leave 5 old batches, which count_ keeps out of
// end_block.
void CsvAttemptSink::begin_block(std::size_t slot, std::size_t pieces) {
  if (parts_[slot].size() < pieces) parts_[slot].resize(pieces);
  count_[slot] = pieces;
}

void CsvAttemptSink::convert_piece(std::size_t slot, std::size_t index, CsvPiece const& piece) {
  const ConvertContext cx = context_for(state_, kind_);
  ConvertedBatch& out = parts_[slot][index];
  out.clear();
  for (std::size_t i = 0; i < piece.records.size(); ++i) {
    CsvRecord const& r = piece.records[i];
    append_converted(out, cx, piece.cells_of(i), r.valid, r.message, r.position, r.number);
  }
  finish_converted(out, cx);
}

// Applies by piece index, whatever order the conversions finished in, and so must follow them. The
// first error leaves the remaining pieces unapplied.
core::Status CsvAttemptSink::end_block(std::size_t slot) {
  for (std::size_t i = 0; i < count_[slot]; ++i) {
    ConvertedBatch const& part = parts_[slot][i];
    ORBEL_TRY_VOID(kind_ == TableKind::Nodes ? apply_node_batch(state_, part) : apply_edge_batch(state_, part));
  }
  return {};
}

}  // namespace orbel::import
