#pragma once
// The layout working graph: the undirected adjacency of one component with
// local node indices 0 … n−1, copied out of the dataset before an algorithm
// runs so that the kernels never touch the topology arrays.
//
// Invariants of every graph built here or by the coarsening: entry (u, v)
// exists exactly when (v, u) does, with the same weight; each row is strictly
// ascending and holds no self entry.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace orbel::layout {

struct LayoutGraph {
  std::vector<std::uint64_t> offsets{0};  // n + 1 row starts; offsets[n] = m
  std::vector<std::uint32_t> targets;     // m local neighbour indices
  std::vector<float> weights;             // m entry weights, or empty: all 1
  std::vector<float> node_weights;        // n; 1 for a dataset node, summed by coarsening
  std::vector<float> degrees;             // n summed weighted degrees, or empty

  std::size_t node_count() const { return node_weights.size(); }
  std::size_t entry_count() const { return targets.size(); }
  bool weighted() const { return !weights.empty(); }
  // Row i as a range of entry positions [begin, end).
  std::pair<std::uint64_t, std::uint64_t> row(std::size_t i) const { return {offsets[i], offsets[i + 1]}; }
};

// One node's entries: (target, weight), ascending by target without repeats.
using NeighbourList = std::vector<std::pair<std::uint32_t, float>>;

// Assembles a graph from per-node lists (already sorted and merged); the
// node weights are taken over. `weights` is filled, `degrees` left empty.
LayoutGraph graph_from_lists(std::vector<NeighbourList> const& lists, std::vector<float> node_weights);
// The same without entry weights (every entry weighs 1; `weights` empty).
LayoutGraph unweighted_graph_from_lists(std::vector<NeighbourList> const& lists, std::vector<float> node_weights);

// Appends row i's raw entries, in any order and with repeats, to a list.
using RowGather = std::function<void(std::size_t i, NeighbourList& list)>;
// The graph whose row i is gather(i, ·) after sort_and_merge, equal to
// graph_from_lists over those lists. No list of every row is held: each row
// is gathered twice, once to size the arrays and once to fill them, so that
// the peak is the finished graph and one list per task, not the raw rows of
// the whole graph in per-node allocations.
LayoutGraph graph_from_rows(std::size_t n, RowGather const& gather, std::vector<float> node_weights,
                            bool with_weights);

// Sum of the weights of row i in row order (f32), or the row length for an
// unweighted graph.
float weighted_degree(LayoutGraph const& g, std::size_t i);

// Sorts a raw neighbour list by target and replaces each run of equal targets
// by one entry whose weight is the f32 sum of the run in sorted order.
void sort_and_merge(NeighbourList& list);

}  // namespace orbel::layout
