/*
 * Finds the nodes whose embedding rows have the largest positive dot products with a query row.
 * Candidates come either from a parallel scan of all rows or from a similarity index, and both
 * routes score them with score_rows and order them with Better, so they differ only in which nodes
 * are considered. find_similar_nodes picks the route by whether it is given an index, then adds to
 * each hit the shared neighbour count and the group comparison, and counts the near ties at the
 * top.
 */
#include "analysis/similar_nodes.hpp"

#include <algorithm>

#include "core/half_float.hpp"
#include "analysis/result.hpp"
#include "core/pool.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

// Also the size of the callers' `scores` and `block` arrays. score_rows clears this many scores
// even when `count` is smaller, so a shorter array would be overrun.
constexpr std::size_t kRowsAtOnce = 8;

// The dot products of up to kRowsAtOnce half rows with `query` (the first
// `width` columns), each a single-precision sum in column order. The rows go
// side by side rather than one long chain after another. The exact scan and
// the rescoring of the index's candidates both score through here, so that
// a node gets the same score either way.
void score_rows(std::uint16_t const* const* rows, std::size_t count, std::span<const float> query, std::size_t width,
                float* scores) {
  std::fill_n(scores, kRowsAtOnce, 0.0f);
  for (std::size_t c = 0; c < width; ++c) {
    float const qc = query[c];
    for (std::size_t r = 0; r < count; ++r) scores[r] += core::f16_to_f32(rows[r][c]) * qc;
  }
}

// Score descending, equal scores by rank (the node index without one).
struct Better {
  std::span<const std::uint32_t> rank;
  // A node beyond the end of `rank` falls back to its index, which makes an empty span valid.
  std::uint32_t place(std::uint32_t v) const { return v < rank.size() ? rank[v] : v; }
  bool operator()(ScoredSimilar const& a, ScoredSimilar const& b) const {
    // Equality is decided on the keys, so that the sort has one consistent order to work with.
    auto const ka = total_order_key(a.score), kb = total_order_key(b.score);
    return ka != kb ? ka > kb : place(a.node) < place(b.node);
  }
};

// Merges the two rows, which must be in ascending order. Rows {1, 4, 7} and {2, 4, 7, 9} share 4
// and 7, giving 2.
std::uint32_t shared_neighbours(store::SymmetricProjection const& sym, std::uint32_t a, std::uint32_t b) {
  auto i = sym.off[a], ie = sym.off[a + 1];
  auto j = sym.off[b], je = sym.off[b + 1];
  std::uint32_t shared = 0;
  while (i < ie && j < je) {
    if (sym.nbr[i] < sym.nbr[j]) {
      ++i;
    } else if (sym.nbr[j] < sym.nbr[i]) {
      ++j;
    } else {
      ++shared;
      ++i;
      ++j;
    }
  }
  return shared;
}

}  // namespace

void sort_similar_nodes_desc(std::vector<ScoredSimilar>& pairs, std::span<const std::uint32_t> rank) {
  std::sort(pairs.begin(), pairs.end(), Better{rank});
}

// Each piece of the node range keeps its own short list, and the lists are joined and sorted at
// the end.
std::vector<ScoredSimilar> exact_similar_scan(LoadedEmbedding const& embedding, std::span<const float> query,
                                              std::optional<std::uint32_t> skip, std::size_t k,
                                              std::span<const std::uint32_t> rank) {
  std::vector<ScoredSimilar> out;
  Better const better{rank};
  auto const dim = static_cast<std::size_t>(embedding.meta.dim);
  std::size_t const width = std::min(dim, query.size());
  std::size_t const nodes = static_cast<std::size_t>(embedding.meta.nodes);
  // An all-zero query scores 0 everywhere and could yield no hit. The test for k = 0 also protects
  // the k - 1 in prune.
  if (k == 0 || std::all_of(query.begin(), query.end(), [](float v) { return v == 0.0f; })) return out;
  k = std::min(k, nodes);
  // At most four pieces per thread, and fewer for small inputs: 5000 nodes on 8 threads give
  // min(32, 5) = 5 pieces.
  std::size_t const pieces = std::max<std::size_t>(1, std::min<std::size_t>(core::thread_count() * 4, nodes / 1024 + 1));
  std::vector<std::vector<ScoredSimilar>> kept(pieces);
  auto const values = embedding.values.values();
  core::parallel_pieces(nodes, pieces, [&](std::size_t piece, std::size_t lo, std::size_t hi) {
    auto& list = kept[piece];
    // Moves the k best to the front in no particular order and drops the rest. The list must hold
    // at least k entries.
    auto prune = [&] {
      std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k - 1), list.end(), better);
      list.resize(k);
    };
    float scores[kRowsAtOnce];
    std::uint16_t const* block[kRowsAtOnce];
    for (std::size_t first = lo; first < hi; first += kRowsAtOnce) {
      std::size_t const rows = std::min(kRowsAtOnce, hi - first);
      for (std::size_t r = 0; r < rows; ++r) block[r] = values.data() + (first + r) * dim;
      score_rows(block, rows, query, width, scores);
      for (std::size_t r = 0; r < rows; ++r) {
        std::size_t const i = first + r;
        // Written as a negation so that a NaN score is dropped along with zero and negative ones.
        if ((skip && i == *skip) || !(scores[r] > 0.0f)) continue;
        list.push_back({static_cast<std::uint32_t>(i), scores[r]});
        // Waiting for more than 4k entries spreads the cost of pruning: with k = 10 a list is cut
        // at 41 entries, and 31 more must arrive before the next cut.
        if (list.size() > 4 * k) prune();
      }
    }
  });
  // A node among the k best overall is also among the k best of its piece, so no pruning can have
  // lost it.
  for (auto& list : kept) out.insert(out.end(), list.begin(), list.end());
  sort_similar_nodes_desc(out, rank);
  if (out.size() > k) out.resize(k);
  return out;
}

// The index only proposes candidates. Its distances are ignored and the scores are computed from
// the stored rows, so fewer than k hits can come back.
std::vector<ScoredSimilar> index_similar_search(LoadedEmbedding const& embedding, SimilarityIndex& index,
                                                std::span<const float> query, std::optional<std::uint32_t> skip,
                                                std::size_t k, std::span<const std::uint32_t> rank) {
  std::vector<ScoredSimilar> out;
  auto const dim = static_cast<std::size_t>(embedding.meta.dim);
  std::size_t const width = std::min(dim, query.size());
  std::uint64_t const nodes = embedding.meta.nodes;
  if (k == 0 || std::all_of(query.begin(), query.end(), [](float v) { return v == 0.0f; })) return out;
  // k + 1 points, so that k remain when one of them is the query itself;
  // each point stands for at least one node.
  std::vector<std::uint32_t> candidates;
  for (auto const& [point, distance] : index.search(query, k + 1, similar_search_breadth(k))) {
    candidates.push_back(point);
    auto const members = index.members_of(point);
    candidates.insert(candidates.end(), members.begin(), members.end());
  }
  // Besides the query node, this removes ids past the embedding's rows, which would be read out of
  // bounds below.
  std::erase_if(candidates, [&](std::uint32_t id) { return id >= nodes || (skip && id == *skip); });
  auto const values = embedding.values.values();
  float scores[kRowsAtOnce];
  std::uint16_t const* block[kRowsAtOnce];
  for (std::size_t first = 0; first < candidates.size(); first += kRowsAtOnce) {
    std::size_t const rows = std::min(kRowsAtOnce, candidates.size() - first);
    for (std::size_t r = 0; r < rows; ++r) block[r] = values.data() + std::size_t{candidates[first + r]} * dim;
    score_rows(block, rows, query, width, scores);
    for (std::size_t r = 0; r < rows; ++r)
      if (scores[r] > 0.0f) out.push_back({candidates[first + r], scores[r]});
  }
  sort_similar_nodes_desc(out, rank);
  // Members can swell the candidates well beyond k, so the cut has to follow the sort.
  if (out.size() > k) out.resize(k);
  return out;
}

// `node` must have a row in the embedding, and `groups`, when given, an entry for it and for each
// hit.
SimilarResult find_similar_nodes(store::Dataset const& dataset, LoadedEmbedding const& embedding,
                                 SimilarityIndex* index, std::uint32_t node, std::size_t k,
                                 std::optional<std::span<const std::uint32_t>> groups) {
  SimilarResult result;
  std::uint64_t const nodes = std::min<std::uint64_t>(embedding.meta.nodes, dataset.node_count());
  k = static_cast<std::size_t>(std::min<std::uint64_t>(k, nodes));
  auto const query = embedding_row_f32(embedding, node);
  bool const zero = std::all_of(query.begin(), query.end(), [](float v) { return v == 0.0f; });
  std::vector<std::uint32_t> const rank = store::undirected_id_ranks(dataset);
  std::vector<ScoredSimilar> found;
  if (index) {
    // Set whenever an index is given, even if an all-zero row means that no search is made.
    result.approximate = true;
    if (!zero) found = index_similar_search(embedding, *index, query, node, k, rank);
  } else {
    found = exact_similar_scan(embedding, query, node, k, rank);
  }
  auto const& sym = dataset.sym();
  for (auto const& [id, score] : found) {
    // same_group stays 2 when no groups are given; otherwise it becomes 1 for the same group and 0
    // for a different one.
    SimilarHit hit{id, score, shared_neighbours(sym, node, id), 2};
    if (groups) hit.same_group = (*groups)[id] == (*groups)[node] ? 1 : 0;
    result.hits.push_back(hit);
  }
  // The hits are sorted, so the first has the best score, and it counts itself. Scores 0.9, 0.8995
  // and 0.898 give 2 ties.
  if (!result.hits.empty()) {
    float const best = result.hits.front().score;
    for (auto const& hit : result.hits)
      if (best - hit.score < 0.001f) ++result.ties;
  }
  return result;
}

}  // namespace orbel::analysis
