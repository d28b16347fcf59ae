#pragma once
// The nodes of a view in node-ID order. Where a seeded, hashed or
// tie-breaking step would follow the file's numbering of the nodes (two
// imports of one graph number them differently), it runs in this order or on
// these keys instead, so that the result is a function of the graph and its
// IDs alone.

#include <cstdint>
#include <bit>
#include <cmath>
#include <span>
#include <vector>

#include "analysis/edge_swaps.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/symmetric.hpp"

namespace orbel::analysis {

struct NodeIdOrder {
  std::vector<std::uint32_t> rank;  // per node index: its place in node-ID order
  std::vector<std::uint32_t> node;  // per place: the node index
  std::vector<std::uint64_t> key;   // per node index: a 64-bit hash of its ID text
  std::size_t size() const { return rank.size(); }
};

// From the view's dataset; index order (and the index as the key) when the
// view has none.
NodeIdOrder node_id_order(GraphView const& view);
// Index order over n nodes.
NodeIdOrder index_order(std::size_t n);
// Per node its place in node-ID order on an undirected view of a dataset
// (`store::undirected_id_ranks`, without the ID hashes `node_id_order`
// computes); empty otherwise: the node index decides.
std::vector<std::uint32_t> undirected_id_ranks(GraphView const& view);

// `graph` renumbered so that node p is `order.node[p]`; rows ascending in the
// new numbering, their weights with them.
CommunityGraph community_graph_in_id_order(CommunityGraph const& graph, NodeIdOrder const& order);

// `csr` with the same rows, each listed in node-ID order of the neighbours
// (not ascending index), so that sums along a row run in an order the file
// does not set.
SymmetricCsr rows_in_id_order(SymmetricCsr const& csr, NodeIdOrder const& order);

// `list` renumbered so that node p is `order.node[p]`: an undirected pair
// holds its end of smaller place first, and the pairs run in ascending order
// of (first, second), as a list built row by row in that numbering would.
SimpleEdgeList simple_edge_list_in_id_order(SimpleEdgeList const& list, NodeIdOrder const& order);

// The view renumbered so that node p is `order.node[p]`, over arrays it owns:
// each row lists its neighbours by place, ascending; edges keep their
// numbers (the edge mask, weights, types and times stay valid) and the node
// mask moves with its nodes. On an undirected view every incident edge of a
// node sits in its out-row and the in-rows are empty, so a walk over both
// never depends on which end of an edge the file named first. It carries no
// symmetric projection and no dataset: it serves walks over rows.
class IdOrderedView {
 public:
  IdOrderedView(GraphView const& view, NodeIdOrder const& order);
  IdOrderedView(IdOrderedView const&) = delete;
  IdOrderedView& operator=(IdOrderedView const&) = delete;
  GraphView const& view() const { return view_; }

 private:
  std::vector<std::uint32_t> src_, dst_;
  std::vector<std::uint64_t> out_off_, in_off_;
  std::vector<std::uint32_t> out_nbr_, out_eid_, in_nbr_, in_eid_;
  GraphView view_;
};

// The value an order by score compares where its ties go by node ID: scores
// that agree to their last 12 bits are ties, because a score summed over
// neighbours in the file's order moves the last bits of two equal nodes'
// scores apart. Values that are not finite stay as they are.
inline double tie_rounded(double v) {
  if (!std::isfinite(v)) return v;
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(v) + 0x800) & ~std::uint64_t{0xFFF});
}

// values[v] for a node v indexed by place in ID order, read back per node
// index: out[v] = values[order.rank[v]].
template <class T>
std::vector<T> from_id_order(std::span<const T> values, NodeIdOrder const& order) {
  std::vector<T> out(values.size());
  for (std::size_t v = 0; v < values.size() && v < order.size(); ++v) out[v] = values[order.rank[v]];
  return out;
}
// The inverse: out[p] = values[order.node[p]].
template <class T>
std::vector<T> to_id_order(std::span<const T> values, NodeIdOrder const& order) {
  std::vector<T> out(values.size());
  for (std::size_t p = 0; p < values.size() && p < order.size(); ++p) out[p] = values[order.node[p]];
  return out;
}

}  // namespace orbel::analysis
