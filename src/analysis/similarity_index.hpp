#pragma once
// The approximate nearest-neighbour index over a stored embedding (HNSW),
// kept beside it in derived/index/<name>/:
//   hnsw.hnsw.graph  the index component's own dump;
//   hnsw.members     the nodes whose rows equal another's: (point, member)
//                    pairs of little-endian u32, ascending;
//   hnsw.hnsw.data   our record of them (compact JSON: dim, points, the
//                    payload checksum of the embedding.u16 it was built from,
//                    and the byte sizes and XXH3-64 of the graph and member
//                    files);
//   hnsw.json        {"dataset_id","ef_construction","m","points"}, compact.
// All are written under temporary names and renamed into place, the
// descriptor last. A loader never trusts the dump: the component reads sizes
// from its file, so the graph file must match our record byte for byte first.
//
// Rows that are equal value for value (many low-degree nodes of a real graph
// share one row) are one point, the lowest node of them, with the others as
// its members. Thousands of copies of one vector, all at distance 0 from
// each other, fill every neighbour list they touch and trap the search on
// that plateau, so that it misses the nearest distinct rows.
//
// The graph itself depends on the order in which the pool's threads insert
// the points, so two builds can differ; the search results of `similar`
// are made exact enough not to show it (similar_nodes.hpp).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/embedding_store.hpp"
#include "core/error.hpp"
#include "core/hnsw_spaces.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

// 1 − cosine of two single-precision vectors (the index's own distance).
using core::cosine_distance;

// "HNSW load: {}" as a plain-message error.
core::CoreError hnsw_load_error(std::string_view message);

class SimilarityIndex {
 public:
  ~SimilarityIndex();
  SimilarityIndex(SimilarityIndex&&) noexcept;
  SimilarityIndex& operator=(SimilarityIndex&&) noexcept;

  std::uint64_t dim() const;
  std::uint64_t points() const;
  // The other nodes whose row equals the row of point `node`, ascending;
  // empty for a node that is no point or has no copies.
  std::span<const std::uint32_t> members_of(std::uint32_t node) const;
  // Up to k (node, distance) pairs, nearest first, searching with width ef.
  // One thread at a time (the search width is index state).
  std::vector<std::pair<std::uint32_t, float>> search(std::span<const float> query, std::size_t k, std::size_t ef);

  struct Impl;

 private:
  explicit SimilarityIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend core::Result<std::optional<SimilarityIndex>> load_similarity_index(store::Dataset const&,
                                                                           LoadedEmbedding const&);
  friend core::Result<std::uint64_t> build_similarity_index(store::Dataset const&, LoadedEmbedding const&,
                                                            BitSet const*, std::size_t, std::size_t);
  friend core::Result<SimilarityIndex> build_index_in_memory(std::span<const float>, std::span<const std::uint32_t>,
                                                             std::uint64_t, std::size_t, std::size_t);
};

inline constexpr std::size_t kMaxIndexConnections = 256;
inline constexpr std::string_view kTooManyConnections = "max_nb_connection must be less equal than 256";

// Plain-message errors: kTooManyConnections above kMaxIndexConnections, "`--m`
// must be at least 2" below 2.
core::Status check_index_connections(std::size_t m);

// An index over `count` rows of `vectors` (row-major, `dim` wide) with the
// given ids, inserted in parallel. Validation errors for m below 2 or above
// kMaxIndexConnections.
core::Result<SimilarityIndex> build_index_in_memory(std::span<const float> vectors,
                                                    std::span<const std::uint32_t> ids, std::uint64_t dim,
                                                    std::size_t m, std::size_t ef_construction);

// Indexes the non-zero rows of the nodes in `scope` (all nodes without one),
// one point per distinct row, and stores the index beside the embedding;
// returns the number of nodes indexed (points and their members).
// "HNSW dump: the index has no points" before anything is written when no
// row qualifies; "HNSW dump: {}" when the dump fails.
core::Result<std::uint64_t> build_similarity_index(store::Dataset const& dataset, LoadedEmbedding const& embedding,
                                                   BitSet const* scope, std::size_t m, std::size_t ef_construction);

// No index when hnsw.json is absent, names another revision, or describes an
// index of another embedding (dim, points or matrix checksum differ); a
// format error when hnsw.json is not JSON; "HNSW load: ..." when the dump is
// missing, damaged or does not match its record.
core::Result<std::optional<SimilarityIndex>> load_similarity_index(store::Dataset const& dataset,
                                                                   LoadedEmbedding const& embedding);

}  // namespace orbel::analysis
