#pragma once
// k-nearest-neighbour graphs from a vector table (an Arrow IPC file or a
// Parquet file, one row per item): every row is linked to its k nearest rows
// found with an HNSW index, the links are merged into undirected edges that
// carry the similarity, and the graph is written as a table set (nodes.csv,
// edges.csv, manifest.json) for the import pipeline. The table's other
// columns of a plain type become node properties.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/progress.hpp"

namespace orbel::import {

enum class KnnMetric : std::uint8_t { Cosine, Euclidean };

// The index parameters: neighbour limit per node and construction breadth.
inline constexpr std::size_t kKnnConnections = 24;
inline constexpr std::size_t kKnnConstructionBreadth = 200;

struct KnnRequest {
  std::filesystem::path input;
  std::string vector_column;
  std::optional<std::string> id_column;  // none: row numbers
  std::uint64_t k = 10;
  KnnMetric metric = KnnMetric::Cosine;
  std::filesystem::path tables_dir;
  core::MemoryBudget budget{core::default_memory_limit_bytes()};
  // Stages "read table", "build index", "search neighbours" (rows) and
  // "write tables"; nothing is printed.
  std::optional<core::ProgressCell> progress;
};

struct KnnTables {
  std::filesystem::path manifest;
  std::uint64_t rows = 0;
  std::uint64_t dim = 0;
  std::uint64_t edges = 0;
  // Rows left without kNN edges: a null vector, or an all-zero one under
  // cosine (it has no direction, so it would be "similar" to every row).
  std::uint64_t without_vector = 0;
  // Columns of a type the node table cannot hold (timestamps, lists,
  // binary …), left out, in schema order.
  std::vector<std::string> dropped;
};

// Reads the table, builds and searches the index, writes the three files into
// `tables_dir` (created with its parents). A failure leaves what was already
// written in the folder.
core::Result<KnnTables> knn_graph(KnnRequest const& request);

// ---- steps, exposed for their own tests --------------------------------------

// Every row's nearest rows: row i's entries are [i × k, i × k + count[i]) of
// `target` and `similarity`, nearest first as the index returned them.
struct KnnNeighbours {
  std::uint64_t n = 0;
  std::uint64_t k = 0;  // after clamping to n − 1
  std::vector<std::uint32_t> count;
  std::vector<std::uint32_t> target;
  std::vector<float> similarity;
  core::MemoryReservation reservation;
};

// The k nearest rows of every row of the n × dim matrix `vectors` (itself
// excluded wherever the index returned it; k clamped to n − 1). Similarity:
// 1 − d for cosine, 1 / (1 + d) for Euclidean.
core::Result<KnnNeighbours> knn_neighbours(std::span<const float> vectors, std::uint64_t n, std::uint64_t dim,
                                           std::uint64_t k, KnnMetric metric, core::MemoryBudget const& budget,
                                           std::optional<core::ProgressCell> const& progress = std::nullopt);

// One undirected edge: rows lo < hi and the similarity the pair keeps.
struct KnnEdge {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  float similarity = 0;
  bool operator==(KnnEdge const&) const = default;
};

// The pairs linked in either direction, sorted by (lo, hi); a pair found
// twice keeps the larger similarity (a NaN never wins over a number).
core::Result<std::vector<KnnEdge>> symmetric_union(KnnNeighbours const& neighbours, core::MemoryBudget const& budget);

// True when the input's extension selects the Parquet reader: the text after
// the file name's last full stop (none when that stop is the first
// character), ASCII lower-cased, is "pq" or "parquet".
bool knn_input_is_parquet(std::filesystem::path const& input);

// The manifest's name: "{stem} kNN (k = {k})", the stem being the file name
// without that extension, "vectors" when it is not valid UTF-8.
std::string knn_table_set_name(std::filesystem::path const& input, std::uint64_t k);

// The tables folder beside a bundle: `out` without trailing separators, its
// extension replaced by "knn-tables" (appended when it has none).
std::filesystem::path knn_tables_dir(std::filesystem::path const& out);

}  // namespace orbel::import
