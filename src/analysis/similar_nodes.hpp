#pragma once
// The nodes most like one node in a stored embedding: through the similarity
// index when the caller passes one, else by an exact cosine scan of every row, each
// hit with the number of neighbours it shares with the query node and whether
// it is in the query's group.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/embedding_store.hpp"
#include "analysis/similarity_index.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

struct SimilarHit {
  std::uint32_t node = 0;
  float score = 0;  // higher is more similar; at most 1
  std::uint32_t shared = 0;
  std::uint8_t same_group = 2;  // 1 same, 0 different, 2 no groups given
  bool operator==(SimilarHit const&) const = default;
};

struct SimilarResult {
  std::vector<SimilarHit> hits;  // best first, at most k
  std::uint64_t ties = 0;        // hits less than 0.001 below the best score, the best included
  bool approximate = false;      // the index was searched
};

struct ScoredSimilar {
  std::uint32_t node = 0;
  float score = 0;
  bool operator==(ScoredSimilar const&) const = default;
};

// Score descending under the IEEE total order, equal scores by node
// ascending: by `rank` (per node its place in node-ID order) when given,
// else by index.
void sort_similar_nodes_desc(std::vector<ScoredSimilar>& pairs, std::span<const std::uint32_t> rank = {});

// The exact scan: every other node whose row has a positive dot product with
// `query` (single-precision sums in index order), best k first.
std::vector<ScoredSimilar> exact_similar_scan(LoadedEmbedding const& embedding, std::span<const float> query,
                                              std::optional<std::uint32_t> skip, std::size_t k,
                                              std::span<const std::uint32_t> rank = {});

// The search width for k hits: max(8(k + 1), 128).
inline std::size_t similar_search_breadth(std::size_t k) { return std::max<std::size_t>(8 * (k + 1), 128); }

// The index's answer: the k + 1 nearest points and their members, rescored
// as the exact scan scores them (so a node has the same score either way,
// and equal rows tie and order by node), the positive ones best first, at
// most k.
std::vector<ScoredSimilar> index_similar_search(LoadedEmbedding const& embedding, SimilarityIndex& index,
                                                std::span<const float> query, std::optional<std::uint32_t> skip,
                                                std::size_t k, std::span<const std::uint32_t> rank = {});

// Below this many stored values (nodes × dimensions) the exact scan takes a
// few milliseconds, and `similar` uses it even when an index is stored: its
// answer is then exact, whatever the index's build.
inline constexpr std::uint64_t kExactScanValues = std::uint64_t{1} << 24;
inline bool exact_scan_is_quick(LoadedEmbedding const& embedding) {
  return embedding.meta.nodes * embedding.meta.dim <= kExactScanValues;
}

// `node` must be a node of the dataset, the embedding of its revision, and
// `groups`, when given, one label per node. `index` is searched on the
// calling thread. Undirected, equal scores go by node ID, so that two files
// listing one graph in other orders list the same nodes.
SimilarResult find_similar_nodes(store::Dataset const& dataset, LoadedEmbedding const& embedding,
                                 SimilarityIndex* index, std::uint32_t node, std::size_t k,
                                 std::optional<std::span<const std::uint32_t>> groups);

}  // namespace orbel::analysis
