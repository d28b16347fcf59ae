/*
 * Feeds node and edge rows to a dataset builder while keeping each edge's two endpoints as
 * parallel arrays of 32-bit node indices, which the builder receives only when the build is
 * finished. A sink is begun, fed nodes and edges in any mix its endpoint mode permits, then
 * finished once, which consumes its builder. The shared invariant is positional: a key's index,
 * its node row and its position entry agree, and an edge's row indexes both endpoint arrays. The
 * byte monitor is independent of the sink and shares only a counter, a mutex and a stop flag with
 * its thread.
 */
#include "import/graph_sink.hpp"

#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/huge_pages.hpp"
#include "core/try.hpp"
#include "import/convert.hpp"
#include "import/diagnostics.hpp"
#include "import/text.hpp"

namespace orbel::import {

using core::CoreError;
using core::Result;
using core::Status;

GraphSink::GraphSink(store::DatasetBuilder builder, SinkOptions options)
    : ids(options.dense_integer_ids ? 0 : options.expected_nodes),
      builder_(std::move(builder)),
      null_row_(options.node_fields.size(), store::PropValue(store::PropValue::Null{})),
      expected_nodes_(options.expected_nodes),
      immediate_(options.immediate_endpoints),
      id_type_(options.node_id_type),
      budget_(std::move(options.budget)),
      job_(std::move(options.job)),
      direction_field_(options.direction_field) {
  // Reserving comes first so that data() already points at the full-size buffers when the
  // huge-page advice is given; a later reallocation would move the arrays to memory the advice
  // never covered.
  sources_.reserve(options.expected_edges);
  targets_.reserve(options.expected_edges);
  core::advise_huge_pages(sources_.data(), options.expected_edges * sizeof(std::uint32_t));
  core::advise_huge_pages(targets_.data(), options.expected_edges * sizeof(std::uint32_t));
  if (options.dense_integer_ids && id_type_ == store::IdType::I64) dense_ids.emplace(options.expected_nodes);
  if (options.keep_positions) {
    positions_.emplace();
    positions_->reserve(options.expected_nodes);
  }
}

Result<GraphSink> sink_begin(std::filesystem::path const& destination, SinkOptions options) {
  // What the capacity hints will allocate: two u32 endpoint arrays and the ID
  // table (keys counted at 8 bytes, the integer key size), plus positions.
  std::uint64_t planned = 8 * options.expected_edges + TextIdTable::planned_bytes(options.expected_nodes, 8);
  // A position is two floats, so 1,000 expected nodes add 8,000 bytes to the plan.
  if (options.keep_positions) planned += 8 * options.expected_nodes;
  ORBEL_TRY(auto reservation, core::reserve_memory(options.budget, planned, "import"));

  store::EntitySchema nodes;
  nodes.id_type = options.node_id_type;
  // Copied rather than moved, because the GraphSink constructor still reads node_fields.size() to
  // give the null row its width.
  nodes.fields = options.node_fields;
  nodes.label_field = options.node_label_field;
  store::EntitySchema edges;
  edges.id_type = store::IdType::Utf8;
  edges.fields = options.edge_fields;
  // One row at a time reaches the builder.
  store::BuildCapacity capacity{options.expected_nodes, options.expected_edges, options.budget, 1,
                                sizeof(store::PropValue)};
  ORBEL_TRY(auto builder, store::new_dataset_builder(destination, options.dataset_name, options.directed,
                                                     std::move(nodes), std::move(edges), !options.keep_edge_ids,
                                                     capacity));
  builder.staging.may_replace = options.may_replace;
  ORBEL_TRY_VOID(store::declare_edge_roles(builder, options.edge_roles));
  // Consumes the options, so everything that reads them has to come before this line.
  GraphSink sink(std::move(builder), std::move(options));
  // Kept in the sink so the reservation lives as long as the buffers it accounts for.
  sink.reservation_ = std::move(reservation);
  return sink;
}

Result<std::uint32_t> sink_push_node(GraphSink& sink, std::string_view key,
                                     std::optional<std::span<const store::PropValue>> properties,
                                     std::optional<NodePosition> position) {
  std::span<const store::PropValue> cells = properties ? *properties : std::span<const store::PropValue>(sink.null_row_);
  // The row goes in before the position, so a rejected row leaves no stray position behind.
  ORBEL_TRY(auto row, store::push_node_row(*sink.builder_, id_key_to_ref(key, sink.id_type_), cells));
  if (sink.positions_) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // Every node gets an entry, NaN when it has no position, because the vector is read by node
    // index and a skipped entry would shift all later ones.
    sink.positions_->push_back(position ? *position : NodePosition{kNaN, kNaN});
  }
  return static_cast<std::uint32_t>(row);
}

// Interning the key doubles as the duplicate check, so a key already interned for an edge endpoint
// also counts as a repeat; files that declare nodes after their edges therefore need deferred
// endpoints. The counter goes up before the check and includes the repeat itself: if the third
// record repeats the first and no line is given, the error names record 3.
Status sink_declare_node(GraphSink& sink, std::string_view key,
                         std::optional<std::span<const store::PropValue>> properties,
                         std::optional<NodePosition> position, std::optional<std::uint64_t> line) {
  auto hit = text_id_intern(sink.ids, key);
  ++sink.declared_;
  if (hit.found) {
    const RecordPlace place = line ? RecordPlace{*line, true} : RecordPlace{sink.declared_, false};
    return std::unexpected(CoreError::validation(fmt::format(
        "{}: node ID `{}` is declared twice", record_place_text("node", place), id_key_text(key, sink.node_id_type()))));
  }
  ORBEL_TRY_VOID(sink_push_node(sink, key, properties, position));
  return {};
}

Status sink_push_edge(GraphSink& sink, std::uint32_t source, std::uint32_t target,
                      std::span<const store::PropValue> properties) {
  ORBEL_TRY_VOID(store::push_edge_row(*sink.builder_, std::nullopt, properties));
  if (sink.direction_field_) {
    auto& tally = sink.direction_tally_;
    // A row too short to hold the field, or a cell that is not a string, gives an empty word and
    // is tallied as other. Case is ignored, so "Directed" counts as directed.
    auto const* text = *sink.direction_field_ < properties.size()
                           ? properties[*sink.direction_field_].get_if<store::PropValue::Str>()
                           : nullptr;
    std::string const word = text ? detail::ascii_lower(detail::trim_blank(text->value)) : std::string();
    ++(word == "undirected" ? tally.undirected : word == "directed" ? tally.directed : tally.other);
  }
  sink.sources_.push_back(source);
  sink.targets_.push_back(target);
  return {};
}

Status sink_push_plain_edges(GraphSink& sink, std::span<const std::uint32_t> sources,
                             std::span<const std::uint32_t> targets) {
  // The builder is told only how many rows to add; the endpoints stay in the sink until finish.
  ORBEL_TRY_VOID(store::push_plain_edge_rows(*sink.builder_, sources.size()));
  sink.sources_.insert(sink.sources_.end(), sources.begin(), sources.end());
  sink.targets_.insert(sink.targets_.end(), targets.begin(), targets.end());
  return {};
}

void sink_leave_dense_ids(GraphSink& sink) {
  if (!sink.dense_ids) return;
  const std::vector<std::uint64_t> keys = sink.dense_ids->keys_by_index();
  sink.dense_ids.reset();
  // The table may have been created with no capacity, so it is sized here for the keys plus
  // growth: with 1,000 nodes expected and 800 keys held, it gets 1,600.
  sink.ids = TextIdTable(std::max<std::uint64_t>(sink.expected_nodes_, 2 * keys.size()));
  std::string key;
  for (std::uint64_t k : keys) {
    key.clear();
    append_integer_key(key, k);
    sink.ids.intern(key);
  }
}

// Immediate mode interns a new key and pushes its null row together, keeping index and row equal.
// Deferred mode only looks the key up: interning it here would make a later declaration of that
// node look like a repeat.
Result<std::uint32_t> GraphSink::resolve(std::string_view key, std::uint32_t edge_row, Side side) {
  if (immediate_) {
    auto hit = text_id_intern(ids, key);
    if (!hit.found) ORBEL_TRY_VOID(sink_push_node(*this, key, std::nullopt, std::nullopt));
    return hit.index;
  }
  auto hit = text_id_lookup(ids, key);
  if (hit.found) return hit.index;
  // The key is copied because the caller's view need not outlive this call, while the entry waits
  // until finish.
  pending_.push_back(Pending{edge_row, side, std::string(key)});
  return kUnresolvedNode;
}

Status sink_push_edge_by_keys(GraphSink& sink, std::string_view source_key, std::string_view target_key,
                              std::optional<std::string_view> edge_id, std::span<const store::PropValue> properties) {
  std::optional<store::IdRef> id;
  if (edge_id) id = store::IdRef(*edge_id);
  // The edge row is pushed first because a pending endpoint records its number. The source is
  // resolved before the target, so in immediate mode two new keys get their node indices in that
  // order.
  ORBEL_TRY(auto row, store::push_edge_row(*sink.builder_, id, properties));
  const auto r = static_cast<std::uint32_t>(row);
  ORBEL_TRY(auto s, sink.resolve(source_key, r, GraphSink::Side::Source));
  sink.sources_.push_back(s);
  ORBEL_TRY(auto t, sink.resolve(target_key, r, GraphSink::Side::Target));
  sink.targets_.push_back(t);
  return {};
}

// Suppose only a is declared, with edges a to b and c to b. Pending holds b, c and b again: the
// first b becomes node 1, c becomes node 2, and the second b is found. That makes two
// placeholders, sources 0, 2 and targets 1, 1.
Result<SinkOutcome> sink_finish(GraphSink&& sink, store::Provenance provenance, StagedPositions const& with_positions) {
  auto pending = std::move(sink.pending_);
  SinkOutcome out;
  for (auto const& p : pending) {
    auto hit = text_id_intern(sink.ids, p.key);
    if (!hit.found) {
      ++out.placeholders;
      ORBEL_TRY_VOID(sink_push_node(sink, p.key, std::nullopt, std::nullopt));
    }
    // Rows were pushed one per edge, so edge_row is below both array sizes.
    auto& side = p.side == GraphSink::Side::Source ? sink.sources_ : sink.targets_;
    // Overwrites the kUnresolvedNode that resolve() left in this slot.
    side[p.edge_row] = hit.index;
  }
  pending.clear();
  core::JobHandle const* job = sink.job_ ? &*sink.job_ : nullptr;
  store::StagedCheck positions_step;
  // The step refers to the sink's positions by reference, so they may be moved into the outcome
  // only after finish_dataset_build has returned.
  if (with_positions && sink.positions_) {
    positions_step = [&](std::filesystem::path const& staged) -> core::Status {
      with_positions(staged, *sink.positions_);
      return {};
    };
  }
  ORBEL_TRY(out.dataset, store::finish_dataset_build(std::move(*sink.builder_), sink.sources_, sink.targets_,
                                                     std::move(provenance), sink.budget_, job, positions_step));
  sink.builder_.reset();
  out.positions = std::move(sink.positions_);
  return out;
}

// ---- Byte progress ------------------------------------------------------------

ByteProgress::~ByteProgress() { stop(); }

void ByteProgress::stop() {
  {
    // Setting the flag under the mutex keeps the monitor from missing the wake-up between testing
    // the flag and going to sleep.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Covers a monitor that never started and a second call, such as the destructor running after an
  // explicit stop.
  if (!thread_.joinable()) return;
  thread_.join();
  // Written after the join, so the monitor can no longer replace the final count with an older
  // one.
  if (cell_) core::set_progress_done(*cell_, counter_->load(std::memory_order_relaxed));
}

std::unique_ptr<ByteProgress> start_byte_progress(std::optional<core::ProgressCell> const& cell,
                                                   std::string_view label, std::filesystem::path const& path) {
  auto handle = std::make_unique<ByteProgress>();
  if (!cell) return handle;
  std::error_code ec;
  // The error_code overload does not throw; if the size cannot be read, the stage simply has no
  // total.
  auto size = std::filesystem::file_size(path, ec);
  std::optional<std::uint64_t> total;
  if (!ec) total = size;
  core::set_progress_stage(*cell, label, total, "bytes");
  // The raw pointer stays good when the unique_ptr is moved, since the object itself does not
  // move, and the destructor joins the thread before the members go away.
  ByteProgress* self = handle.get();
  core::ProgressCell monitored = *cell;
  try {
    handle->thread_ = std::thread([self, monitored] {
      std::unique_lock lock(self->mutex_);
      while (!self->stopping_) {
        core::set_progress_done(monitored, self->counter_->load(std::memory_order_relaxed));
        // Waking on the stop flag instead of sleeping the full period keeps
        // the end of a pass from waiting on the monitor.
        self->wake_.wait_for(lock, std::chrono::milliseconds(100), [self] { return self->stopping_; });
      }
    });
    // Set only once the thread exists. The monitor works from its own copy of the cell, so this
    // write does not race with it.
    handle->cell_ = *cell;
  } catch (std::system_error const&) {
    // Progress is not needed for correctness: the pass runs without a monitor.
  }
  return handle;
}

}  // namespace orbel::import
