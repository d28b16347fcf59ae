/*
 * Renumbers graph structures by the order of their node IDs, so that an analysis run on them does
 * not follow the numbering of the input file. An order is built first and then handed to the
 * reordering functions; its `node` maps a place to a node and its `rank` maps a node back to its
 * place, and the two must stay inverse to each other. Community graphs, edge lists and
 * IdOrderedView are rewritten so that places replace node numbers, while rows_in_id_order keeps
 * the numbers and only sorts inside each row. Rows are filled in parallel, which works because
 * offsets are settled beforehand and each row has its own range.
 */
#include "analysis/id_order.hpp"

#include <algorithm>
#include <initializer_list>
#include <numeric>

#include "core/fnv1a.hpp"
#include "core/pool.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kGrain = 16'384;

}  // namespace

// The identity order: place, node and key are all the same number, so reordering by it keeps the
// existing numbering.
NodeIdOrder index_order(std::size_t n) {
  NodeIdOrder order;
  order.rank.resize(n);
  std::iota(order.rank.begin(), order.rank.end(), 0u);
  order.node = order.rank;
  order.key.assign(order.rank.begin(), order.rank.end());
  return order;
}

NodeIdOrder node_id_order(GraphView const& view) {
  std::size_t const n = view.arrays.node_count;
  // Without a dataset, or when its ID index does not cover exactly the view's nodes, there is no
  // usable ID order and the index order stands in.
  if (!view.dataset || view.dataset->node_id_index().size() != n) return index_order(n);
  NodeIdOrder order;
  // The index lists nodes by place: {2, 0, 1} puts node 2 first, and the matching ranks are {1, 2,
  // 0}.
  auto const by_id = view.dataset->node_id_index();
  order.node.assign(by_id.begin(), by_id.end());
  order.rank = store::node_id_ranks(*view.dataset);
  order.key.resize(n);
  // Keys are indexed by node, not by place, and hash the ID text, so a node keeps its key when the
  // file numbers it differently.
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v)
      order.key[v] = core::fnv1a64(store::node_id_text(*view.dataset, static_cast<std::uint32_t>(v)));
  });
  return order;
}

std::vector<std::uint32_t> undirected_id_ranks(GraphView const& view) {
  // An empty result means no ranks apply; hyperball_counters compares the size with the node count
  // before using them.
  if (view.arrays.directed || !view.dataset || view.dataset->node_count() != view.arrays.node_count) return {};
  return store::undirected_id_ranks(*view.dataset);
}

CommunityGraph community_graph_in_id_order(CommunityGraph const& graph, NodeIdOrder const& order) {
  // A graph with no offsets counts as having no nodes, and the result then has the single offset
  // 0.
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  CommunityGraph out;
  out.offsets.assign(n + 1, 0);
  for (std::size_t p = 0; p < n; ++p) {
    auto const v = order.node[p];
    // Offsets are summed serially before the fill, since each row's start depends on all rows
    // before it. Old offsets {0, 2, 3, 6} with node {2, 0, 1} give lengths 3, 2, 1 and new offsets
    // {0, 3, 5, 6}.
    out.offsets[p + 1] = out.offsets[p] + (graph.offsets[v + 1] - graph.offsets[v]);
  }
  out.neighbours.resize(graph.neighbours.size());
  out.weights.resize(graph.weights.size());
  out.loops.resize(graph.loops.size());
  out.node_weights.resize(graph.node_weights.size());
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::pair<std::uint32_t, float>> row;
    for (std::size_t p = lo; p < hi; ++p) {
      auto const v = order.node[p];
      row.clear();
      for (auto e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e)
        row.emplace_back(order.rank[graph.neighbours[e]], graph.weights[e]);
      std::sort(row.begin(), row.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
      auto at = out.offsets[p];
      for (auto const& [u, w] : row) out.neighbours[at] = u, out.weights[at++] = w;
      // Loops and node weights may be empty, and the size tests then leave them empty.
      if (v < graph.loops.size()) out.loops[p] = graph.loops[v];
      if (v < graph.node_weights.size()) out.node_weights[p] = graph.node_weights[v];
    }
  });
  return out;
}

// Nodes keep their numbers and row bounds; only the entries within a row move, to follow the
// places of their neighbours.
SymmetricCsr rows_in_id_order(SymmetricCsr const& csr, NodeIdOrder const& order) {
  std::size_t const n = csr.node_count();
  std::vector<std::uint64_t> off(csr.off.begin(), csr.off.end());
  std::vector<std::uint32_t> nbr(csr.nbr.size()), mult(csr.mult.size());
  // Weights move with their rows unrecorded; they are recorded where the
  // reordered projection's weights are read.
  auto const& weights = csr.w.unrecorded();
  std::optional<std::vector<float>> w;
  if (weights) w.emplace(weights->size());
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::uint64_t> at;
    for (std::size_t v = lo; v < hi; ++v) {
      at.resize(off[v + 1] - off[v]);
      // Positions are sorted rather than neighbours, so that one permutation moves neighbour,
      // multiplicity and weight together.
      std::iota(at.begin(), at.end(), off[v]);
      std::sort(at.begin(), at.end(),
                [&](std::uint64_t a, std::uint64_t b) { return order.rank[csr.nbr[a]] < order.rank[csr.nbr[b]]; });
      for (std::size_t i = 0; i < at.size(); ++i) {
        nbr[off[v] + i] = csr.nbr[at[i]];
        mult[off[v] + i] = csr.mult[at[i]];
        if (w) (*w)[off[v] + i] = (*weights)[at[i]];
      }
    }
  });
  return SymmetricCsr::owned(std::move(off), std::move(nbr), std::move(mult), std::move(w));
}

SimpleEdgeList simple_edge_list_in_id_order(SimpleEdgeList const& list, NodeIdOrder const& order) {
  SimpleEdgeList out;
  out.node_count = list.node_count;
  out.directed = list.directed;
  out.pairs.resize(list.pairs.size());
  core::parallel_for(0, list.pairs.size(), kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      auto u = order.rank[list.pairs[i].first], v = order.rank[list.pairs[i].second];
      // An undirected pair is stored smaller end first, and ranking can reverse that: ends ranked
      // 5 and 3 become (3, 5).
      if (!list.directed && v < u) std::swap(u, v);
      out.pairs[i] = {u, v};
    }
  });
  // Relabelling breaks the order of the list, so sorting has to come after it.
  core::parallel_sort(out.pairs.begin(), out.pairs.end());
  return out;
}

namespace {

// Rows by place: row p holds the entries of node order.node[p]'s rows in
// `from` (one or two), neighbours as places, sorted by (place, edge).
void place_rows(std::initializer_list<store::CompressedRows const*> from, NodeIdOrder const& order,
                std::vector<std::uint64_t>& off, std::vector<std::uint32_t>& nbr, std::vector<std::uint32_t>& eid) {
  std::size_t const n = order.size();
  off.assign(n + 1, 0);
  for (std::size_t p = 0; p < n; ++p) {
    std::uint64_t length = 0;
    // A row's length adds up all the sources given, so an undirected node gets its out and in
    // entries in one row.
    for (auto const* rows : from) length += rows->off[order.node[p] + 1] - rows->off[order.node[p]];
    off[p + 1] = off[p] + length;
  }
  nbr.resize(off[n]);
  eid.resize(off[n]);
  core::parallel_for(0, n, kGrain, [&](std::size_t lo, std::size_t hi) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> row;
    for (std::size_t p = lo; p < hi; ++p) {
      auto const v = order.node[p];
      row.clear();
      for (auto const* rows : from)
        for (auto k = rows->off[v]; k < rows->off[v + 1]; ++k) row.emplace_back(order.rank[rows->nbr[k]], rows->eid[k]);
      std::sort(row.begin(), row.end());
      for (std::size_t i = 0; i < row.size(); ++i) {
        nbr[off[p] + i] = row[i].first;
        eid[off[p] + i] = row[i].second;
      }
    }
  });
}

}  // namespace

// Only nodes are renumbered. Edge e keeps its number, so the edge ids in the rows and the edge
// mask stay valid as they are.
IdOrderedView::IdOrderedView(GraphView const& view, NodeIdOrder const& order) {
  auto const& g = view.arrays;
  src_.resize(g.edge_count);
  dst_.resize(g.edge_count);
  core::parallel_for(0, g.edge_count, kGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      src_[e] = order.rank[g.src[e]];
      dst_[e] = order.rank[g.dst[e]];
    }
  });
  if (g.directed) {
    place_rows({&g.out_rows}, order, out_off_, out_nbr_, out_eid_);
    place_rows({&g.in_rows}, order, in_off_, in_nbr_, in_eid_);
  } else {
    place_rows({&g.out_rows, &g.in_rows}, order, out_off_, out_nbr_, out_eid_);
    // The out rows already hold both ends of the undirected edges, so the in rows are left empty
    // to avoid meeting an edge twice; the n + 1 zero offsets keep row lookups valid.
    in_off_.assign(g.node_count + 1, 0);
  }
  view_.selection = view.selection;
  view_.label = view.label;
  view_.edge_mask = view.edge_mask;
  // Unlike the edge mask, the node mask has to be rebuilt by place: with node {2, 0, 1}, a mask
  // holding node 2 becomes one holding place 0.
  if (view.node_mask) {
    BitSet mask = bitset_with_len(g.node_count);
    for (std::size_t p = 0; p < g.node_count; ++p)
      if (bitset_contains(*view.node_mask, order.node[p])) bitset_insert(mask, p);
    view_.node_mask = std::move(mask);
  }
  // The copy brings over the counts and the directed flag, and must come before the lines that
  // replace its edge ends and rows. `sym` is cleared because it would still use the old node
  // numbers.
  view_.arrays = g;
  view_.arrays.src = src_;
  view_.arrays.dst = dst_;
  view_.arrays.out_rows = {out_off_, out_nbr_, out_eid_};
  view_.arrays.in_rows = {in_off_, in_nbr_, in_eid_};
  view_.arrays.sym = {};
}

}  // namespace orbel::analysis
