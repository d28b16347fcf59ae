#pragma once
// Degree-preserving randomisation: the loop-free, duplicate-free edge list of
// a view, its degree arrays, an open-addressing set of its edges and the
// double-edge-swap kernel (Maslov–Sneppen) that randomises a copy of the list
// while keeping every node's out- and in-degree (directed) or degree
// (undirected). The null models measure their statistics on such replicas.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/distinct_adjacency.hpp"
#include "analysis/graph_view.hpp"

namespace orbel::analysis {

using NodePair = std::pair<std::uint32_t, std::uint32_t>;  // (source, target)

// Directed: one pair per distinct ordered pair u != v of the view, row by row
// of the distinct out-adjacency. Undirected: one pair (u, v), u < v, per
// adjacent pair of the view's symmetric projection, row by row.
struct SimpleEdgeList {
  std::vector<NodePair> pairs;
  std::uint64_t node_count = 0;
  bool directed = true;
};

SimpleEdgeList build_simple_edge_list(GraphView const& view);

// out[u] and in[v] counted over the pairs; for an undirected list both hold
// the total degree (out + in).
struct DegreeArrays {
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> in;
};
DegreeArrays degree_arrays(SimpleEdgeList const& list);

// A set of directed node pairs: 64-bit keys source x 2^32 + target in a flat
// power-of-two array (at least 16 slots and 2 x the pairs it was built from),
// MurmurHash3's finaliser for the home slot, linear probing, and
// backward-shift deletion, so a long run of removals and insertions never
// lengthens the probe chains. Built and changed by one thread.
class EdgeSet {
 public:
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  explicit EdgeSet(std::span<const NodePair> pairs);

  static constexpr std::uint64_t key(std::uint32_t source, std::uint32_t target) {
    return (std::uint64_t{source} << 32) | target;
  }
  bool contains(std::uint64_t key) const;
  // False when the key was there already.
  bool insert(std::uint64_t key);
  // False when the key was absent.
  bool remove(std::uint64_t key);

  std::uint64_t capacity() const { return slots_.size(); }
  std::span<const std::uint64_t> slots() const { return slots_; }
  std::uint64_t home_slot(std::uint64_t key) const;

 private:
  std::vector<std::uint64_t> slots_;
  std::uint64_t mask_ = 0;
};

inline EdgeSet build_edge_key_set(std::span<const NodePair> pairs) { return EdgeSet(pairs); }

// Pairs (u, v) of the list whose reverse (v, u) is in the set; a loop counts
// (its reverse is itself) and so does every copy of a repeated pair.
std::uint64_t count_reciprocated_edges(std::span<const NodePair> pairs, EdgeSet const& set);

// Each pair rewritten so that its end with the smaller (degree, index) comes
// first; same length and order.
std::vector<NodePair> orient_pairs_by_degree(std::span<const NodePair> pairs,
                                             std::span<const std::uint64_t> degrees);

// `attempts` double edge swaps on the list in place, drawn from the
// xoshiro256** stream of `seed`; returns the accepted ones. A swap exchanges
// the targets of two pairs and is refused when it would make a loop or a
// repeated pair. Sequential; the outcome depends only on the list, the
// attempts and the seed.
std::uint64_t randomise_edges(SimpleEdgeList& list, std::uint64_t attempts, std::uint64_t seed);

// Which rows a pair (u, v) enters: v in u's row (out-rows), u in v's row
// (in-rows), or both.
enum class PairRows : std::uint8_t { Out, In, Both };

// Compressed rows over `node_count` nodes, each sorted ascending with repeats
// removed. Sources and targets must be below node_count.
DistinctAdjacency edge_rows_to_csr(std::span<const NodePair> pairs, std::uint64_t node_count, PairRows rows);

}  // namespace orbel::analysis
