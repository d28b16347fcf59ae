#pragma once
// The graph sink: the one road from a graph reader to the dataset builder.
// Readers push nodes (external ID key, properties, optional position) and
// edges (by node index, or by endpoint keys); the sink turns keys into dense
// node indices with a TextIdTable, creates nodes for endpoints nobody
// declared, keeps the endpoint arrays, and finishes the build with them.
//
// Endpoint resolution is chosen at begin: immediate (a new key gets its node
// at once; edge lists) or deferred (an unknown key waits until finish, so a
// file may declare a node after the edges that use it; graph files). Node rows
// enter the builder in exactly the order their keys enter `ids`, so a key's
// table index is its node row.
//
// Also here: the byte-progress monitor, a small thread that copies a reader's
// byte counter into the job's progress cell every 100 ms during a pass.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"
#include "import/id_resolution.hpp"
#include "import/input.hpp"
#include "store/builder.hpp"
#include "store/edge_semantics.hpp"
#include "store/prop_value.hpp"
#include "store/provenance.hpp"
#include "store/schema.hpp"

namespace orbel::import {

struct NodePosition {
  float x = 0;
  float y = 0;
};

struct SinkOptions {
  std::string dataset_name;  // the builder's source label
  std::vector<store::FieldDef> node_fields;
  std::vector<store::FieldDef> edge_fields;
  std::optional<std::string> node_label_field;
  store::EdgeRoles edge_roles;
  // Sizes the buffers only; the endpoint arrays and the ID table for these
  // counts are reserved from `budget` (labelled "import") before they exist.
  std::uint64_t expected_nodes = 0;
  std::uint64_t expected_edges = 0;
  bool directed = true;
  bool keep_edge_ids = false;
  bool immediate_endpoints = true;
  bool keep_positions = false;
  store::IdType node_id_type = store::IdType::Utf8;
  // Integer keys start in a DenseIdTable (`dense_ids`) instead of `ids`; for
  // callers that resolve keys through edge_lines (edge lists).
  bool dense_integer_ids = false;
  core::MemoryBudget budget{core::kDefaultJobMemoryLimit};
  // Progress stages and cancellation of the build's finish.
  std::optional<core::JobHandle> job;
  // False: the commit leaves whatever appeared at the destination since the
  // import began (another import's bundle) and fails instead.
  bool may_replace = true;
  // The edge field whose text names each edge's direction (a Gephi edge
  // table's `Type`: Directed or Undirected); its values are tallied.
  std::optional<std::size_t> direction_field;
};

// What the direction field said over the edges pushed.
struct DirectionTally {
  std::uint64_t undirected = 0;
  std::uint64_t directed = 0;
  std::uint64_t other = 0;
};

struct SinkOutcome {
  std::filesystem::path dataset;  // the committed bundle, as the builder returns it
  std::optional<std::vector<NodePosition>> positions;
  std::uint64_t placeholders = 0;  // nodes made for endpoints never declared
};

inline constexpr std::uint32_t kUnresolvedNode = 0xFFFFFFFFu;

// Given the staged bundle (read back, not yet committed) and the positions
// kept, in node index order; what it writes into the bundle is committed with
// it. It never fails the build.
using StagedPositions = std::function<void(std::filesystem::path const& staged, std::span<const NodePosition>)>;

class GraphSink {
 public:
  // Open to callers that intern keys themselves before sink_push_node.
  TextIdTable ids;
  // While present, keys are interned here and `ids` is empty; a key that
  // makes the range too sparse moves them all to `ids` (sink_leave_dense_ids).
  std::optional<DenseIdTable> dense_ids;

  std::uint64_t edge_count() const { return sources_.size(); }
  DirectionTally const& direction_tally() const { return direction_tally_; }
  store::IdType node_id_type() const { return id_type_; }

 private:
  GraphSink(store::DatasetBuilder builder, SinkOptions options);

  enum class Side : std::uint8_t { Source, Target };
  struct Pending {
    std::uint32_t edge_row;
    Side side;
    std::string key;
  };

  std::optional<store::DatasetBuilder> builder_;
  std::vector<std::uint32_t> sources_, targets_;
  std::vector<Pending> pending_;
  std::vector<store::PropValue> null_row_;
  std::optional<std::vector<NodePosition>> positions_;
  std::uint64_t placeholders_ = 0;
  std::uint64_t expected_nodes_;
  bool immediate_;
  store::IdType id_type_;
  core::MemoryBudget budget_;
  std::optional<core::JobHandle> job_;
  core::MemoryReservation reservation_;
  std::optional<std::size_t> direction_field_;
  std::uint64_t declared_ = 0;  // nodes the file declared, for the place of a repeat
  DirectionTally direction_tally_;

  core::Result<std::uint32_t> resolve(std::string_view key, std::uint32_t edge_row, Side side);

  friend core::Result<GraphSink> sink_begin(std::filesystem::path const& destination, SinkOptions options);
  friend core::Status sink_declare_node(GraphSink& sink, std::string_view key,
                                       std::optional<std::span<const store::PropValue>> properties,
                                       std::optional<NodePosition> position, std::optional<std::uint64_t> line);
  friend core::Result<std::uint32_t> sink_push_node(GraphSink& sink, std::string_view key,
                                                    std::optional<std::span<const store::PropValue>> properties,
                                                    std::optional<NodePosition> position);
  friend core::Status sink_push_edge(GraphSink& sink, std::uint32_t source, std::uint32_t target,
                                     std::span<const store::PropValue> properties);
  friend core::Status sink_push_plain_edges(GraphSink& sink, std::span<const std::uint32_t> sources,
                                            std::span<const std::uint32_t> targets);
  friend core::Status sink_push_edge_by_keys(GraphSink& sink, std::string_view source_key,
                                             std::string_view target_key, std::optional<std::string_view> edge_id,
                                             std::span<const store::PropValue> properties);
  friend core::Result<SinkOutcome> sink_finish(GraphSink&& sink, store::Provenance provenance,
                                               StagedPositions const& with_positions);
  friend void sink_leave_dense_ids(GraphSink& sink);
};

// Starts the build; it stages beside `destination` and commits there.
core::Result<GraphSink> sink_begin(std::filesystem::path const& destination, SinkOptions options);

// Appends one node row (the null row without properties). Does not touch
// `ids`: the caller has just interned the key.
core::Result<std::uint32_t> sink_push_node(GraphSink& sink, std::string_view key,
                                           std::optional<std::span<const store::PropValue>> properties,
                                           std::optional<NodePosition> position);

// A node the file declares; a repeated key is "node record on line {}: node
// ID `{}` is declared twice" where the reader counts lines (`line`, from 1),
// else "node record {}: …", the record counted among the declared nodes from 1.
core::Status sink_declare_node(GraphSink& sink, std::string_view key,
                               std::optional<std::span<const store::PropValue>> properties,
                               std::optional<NodePosition> position, std::optional<std::uint64_t> line = std::nullopt);

// An edge between known node indices, without an edge ID.
core::Status sink_push_edge(GraphSink& sink, std::uint32_t source, std::uint32_t target,
                            std::span<const store::PropValue> properties);

// Edges between known node indices, without properties or edge IDs; the
// two spans have the same length.
core::Status sink_push_plain_edges(GraphSink& sink, std::span<const std::uint32_t> sources,
                                   std::span<const std::uint32_t> targets);

// An edge named by endpoint keys, resolved immediately or at finish.
core::Status sink_push_edge_by_keys(GraphSink& sink, std::string_view source_key, std::string_view target_key,
                                    std::optional<std::string_view> edge_id,
                                    std::span<const store::PropValue> properties);

// Interns the keys of `dense_ids` into `ids` in index order (so every index
// stays) and drops `dense_ids`.
void sink_leave_dense_ids(GraphSink& sink);

// Resolves pending endpoints (unknown ones become placeholder nodes), then
// finishes and commits the build.
core::Result<SinkOutcome> sink_finish(GraphSink&& sink, store::Provenance provenance,
                                      StagedPositions const& with_positions = {});

// ---- Byte progress ------------------------------------------------------------

class ByteProgress {
 public:
  ByteProgress() = default;
  ByteProgress(ByteProgress const&) = delete;
  ByteProgress& operator=(ByteProgress const&) = delete;
  ~ByteProgress();

  // The counter the reader adds its bytes to.
  ByteCounter const& counter() const { return counter_; }
  // Sets the stop flag, waits for the monitor thread and copies the final
  // count, so the stage ends showing every byte read.
  void stop();

 private:
  friend std::unique_ptr<ByteProgress> start_byte_progress(std::optional<core::ProgressCell> const& cell,
                                                            std::string_view label,
                                                            std::filesystem::path const& path);
  ByteCounter counter_ = make_byte_counter();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
  std::optional<core::ProgressCell> cell_;
};

// Without a cell no thread is started; with one the cell's stage becomes
// (label, file size when readable, "bytes") and done follows the counter.
std::unique_ptr<ByteProgress> start_byte_progress(std::optional<core::ProgressCell> const& cell,
                                                   std::string_view label, std::filesystem::path const& path);

}  // namespace orbel::import
