#pragma once
// An opened dataset bundle: the manifest, the topology arrays, the external ID
// columns with the sorted node-ID index and the property tables, all mapped
// read-only and shared by every thread without locks.
//
// Opening costs O(files): it reads the manifest, sizes every listed file, maps
// every array (headers only) and checks lengths against the manifest's counts.
// The deeper structural check (offsets monotone, indices in range, rows in
// agreement with the endpoint arrays, projection shape, ID index) is O(n + m)
// and runs once, in parallel, the first time `check_structure` is called; the
// graph views call it before their first traversal, and kernels that run after
// it index the arrays without per-element checks.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/reads.hpp"
#include "store/arrow/column.hpp"
#include "store/ids.hpp"

namespace orbel::store {

struct Manifest;
class PropertyTable;

// An unsigned 128-bit number (the dataset identity read as hexadecimal).
__extension__ using DatasetKey = unsigned __int128;

// Compressed rows of one direction (out: by source, in: by target). The row of
// node v is positions off[v] .. off[v + 1] - 1 of nbr and eid, in ascending
// edge order.
struct CompressedRows {
  std::span<const std::uint64_t> off;  // n + 1
  std::span<const std::uint32_t> nbr;  // m
  std::span<const std::uint32_t> eid;  // m
};

// The undirected simple projection: distinct neighbours in ascending order,
// with the number of edges per pair and, with a weight role, merged weights.
struct SymmetricProjection {
  std::span<const std::uint64_t> off;   // n + 1
  std::span<const std::uint32_t> nbr;   // sym_arcs
  std::span<const std::uint32_t> mult;  // sym_arcs
  core::WeightValues w;                 // merged weights, with a weight role
};

class Dataset;
using DatasetHandle = std::shared_ptr<const Dataset>;

class Dataset {
 public:
  ~Dataset();
  Dataset(Dataset const&) = delete;
  Dataset& operator=(Dataset const&) = delete;

  // The bundle folder as the caller passed it to open_dataset.
  std::filesystem::path const& root() const;
  Manifest const& manifest() const;
  std::uint64_t node_count() const { return node_count_; }
  std::uint64_t edge_count() const { return edge_count_; }
  bool directed() const { return directed_; }

  std::span<const std::uint32_t> src() const { return src_; }
  std::span<const std::uint32_t> dst() const { return dst_; }
  CompressedRows const& out_rows() const { return out_rows_; }
  CompressedRows const& in_rows() const { return in_rows_; }
  SymmetricProjection const& sym() const { return sym_; }

  // Edge-role arrays, absent when the manifest declares no such role. Their
  // values are recorded as read where they are read (core/reads.hpp).
  core::TypeValues etype() const { return etype_; }
  core::WeightValues weight() const { return weight_; }
  core::TimeValues t0() const { return t0_; }
  core::TimeValues t1() const { return t1_; }

  IdColumn const& node_id_column() const { return node_ids_; }
  std::span<const std::uint32_t> node_id_index() const { return node_id_index_; }
  // Null when edge IDs are generated.
  IdColumn const* edge_id_column() const { return edge_ids_ ? &*edge_ids_ : nullptr; }

  // Property tables guard their shard caches themselves, so they are usable
  // through a shared const Dataset. Their fields and category lists are in
  // memory; reads that open shard files go through the dataset_property_*
  // functions below, which check first that the bundle was not replaced.
  PropertyTable const& node_props() const;
  PropertyTable const& edge_props() const;

  // The manifest's dataset_id read as a hexadecimal number; 0 when it is not one.
  DatasetKey dataset_key() const { return dataset_key_; }

  // The one-time O(n + m) structural check. Thread-safe; later calls return
  // the first call's result at once.
  Status check_structure() const;

  // The ID group of that check alone: the text ID columns' offsets and
  // UTF-8, and the sorted node-ID index. Once, like check_structure, which
  // runs it too. Whatever hands out IDs without traversing the graph (exports
  // of positions, lookups by ID) passes it first: over damaged offsets the
  // accessors read every ID as the empty text, which would be written as a
  // node's ID rather than refused.
  Status check_ids() const;

  // Whether the bundle folder is still the one that was opened (same device
  // and inode); lazy reads of files call this first and fail with
  // "{root}: the bundle was replaced since it was opened; reopen it".
  Status check_not_replaced() const;

  struct Files;

 private:
  Dataset();
  friend Result<DatasetHandle> open_dataset(std::filesystem::path const& root);
  friend Status verify_mapped_array(Dataset const& dataset, std::string_view name);

  std::unique_ptr<Files> files_;
  std::uint64_t node_count_ = 0;
  std::uint64_t edge_count_ = 0;
  bool directed_ = false;
  std::span<const std::uint32_t> src_, dst_;
  CompressedRows out_rows_, in_rows_;
  SymmetricProjection sym_;
  core::TypeValues etype_;
  core::WeightValues weight_;
  core::TimeValues t0_, t1_;
  IdColumn node_ids_;
  std::span<const std::uint32_t> node_id_index_;
  std::optional<IdColumn> edge_ids_;
  DatasetKey dataset_key_ = 0;
  mutable std::once_flag structure_once_;
  mutable std::optional<CoreError> structure_error_;
  mutable std::once_flag ids_once_;
  mutable std::optional<CoreError> ids_error_;
};

// Maps the bundle at `root` read-only and checks that its pieces agree with
// the manifest. The result is shared, immutable and safe to read from any
// thread.
Result<DatasetHandle> open_dataset(std::filesystem::path const& root);

// Recomputes the payload checksum of the mapped array the bundle-relative
// `name` was opened from and compares it with its header (verification uses
// it). A name the Dataset did not map is an error naming it.
Status verify_mapped_array(Dataset const& dataset, std::string_view name);

// ---- Property reads -------------------------------------------------------------
// The reads of the property tables, each preceded by check_not_replaced: a
// bundle replaced since opening has other shard files under the same names,
// which must not be mixed with the opened manifest.

enum class PropertyEntity : std::uint8_t { Nodes, Edges };

// (field name, text) per field of one row; empty past the last row.
Result<std::vector<std::pair<std::string, std::optional<std::string>>>> dataset_property_row(
    Dataset const& dataset, PropertyEntity entity, std::uint64_t row);
// (row, text) of every column for the given rows, one list per column.
Result<std::vector<std::vector<std::pair<std::uint64_t, std::optional<std::string>>>>> dataset_property_table_values(
    Dataset const& dataset, PropertyEntity entity, std::span<const std::uint64_t> rows);
// (row, text) of one column for the given rows.
Result<std::vector<std::pair<std::uint64_t, std::optional<std::string>>>> dataset_property_values(
    Dataset const& dataset, PropertyEntity entity, std::size_t column, std::span<const std::uint64_t> rows);
Result<std::vector<double>> dataset_property_column_f64(Dataset const& dataset, PropertyEntity entity,
                                                        std::size_t column);
Result<std::vector<double>> dataset_property_f64_for_rows(Dataset const& dataset, PropertyEntity entity,
                                                          std::size_t column, std::span<const std::uint64_t> rows);
Result<std::vector<std::uint32_t>> dataset_categorical_codes(Dataset const& dataset, PropertyEntity entity,
                                                             std::size_t column);
Result<arrow::IpcFile> dataset_property_shard(Dataset const& dataset, PropertyEntity entity, std::size_t shard,
                                              std::size_t column);

// Node rows must be below node_count and edge rows below edge_count.
std::string node_id_text(Dataset const& dataset, std::uint32_t row);
// "e{row}" when edge IDs are generated.
std::string edge_id_text(Dataset const& dataset, std::uint32_t row);
// Per node its place in node-ID order, for answers, drawings and exports
// that list nodes and break ties in an order the file's numbering does not
// set; the index itself when the dataset's ID index does not cover its nodes.
std::vector<std::uint32_t> node_id_ranks(Dataset const& dataset);
// `node_id_ranks` on undirected data; empty on directed data, whose orders,
// draws and ties keep the node index.
std::vector<std::uint32_t> undirected_id_ranks(Dataset const& dataset);

// The two ends of an edge stored as (source, target), in the order they are
// shown to a user. Directed, as stored. Undirected, the end whose node ID sorts
// first (integers by value, texts byte-wise) comes first: the stored
// orientation only repeats the column order of the imported file. Every place
// that names both ends of an undirected edge uses this order.
std::pair<std::uint32_t, std::uint32_t> edge_ends_shown(Dataset const& dataset, std::uint32_t source,
                                                        std::uint32_t target);
std::optional<std::uint32_t> find_node_by_id(Dataset const& dataset, std::string_view key);
std::vector<std::uint32_t> search_nodes_by_id_prefix(Dataset const& dataset, std::string_view key,
                                                     std::size_t limit);

}  // namespace orbel::store
