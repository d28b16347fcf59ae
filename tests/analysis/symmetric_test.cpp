/*
 * Checks the undirected adjacency made from directed edge lists, in which parallel and opposite
 * edges merge into one neighbour entry with a multiplicity and a weight, and loops vanish. Test
 * graphs get their weights and merge rule before build(), which prepares the stored projection the
 * results are compared with. masked_view then decides the path: without masks the CSR borrows the
 * stored arrays, so the graph must outlive it, while a mask, even one keeping everything, leads to
 * a fresh build. The resulting CSR is also turned into community graphs, and fresh builds must
 * agree bit for bit across thread counts.
 */
#include "analysis/symmetric.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using testing::TestGraph;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Copies a span into a vector because std::span has no equality operator.
template <class T>
std::vector<T> vec(std::span<const T> s) {
  return {s.begin(), s.end()};
}

// Bitwise float comparison, so NaN entries compare equal to NaN.
std::vector<std::uint32_t> bits(std::span<const float> s) {
  std::vector<std::uint32_t> out(s.size());
  // Comparing bit patterns is also stricter than ==, since 0.0 and -0.0 count as different.
  std::memcpy(out.data(), s.data(), s.size_bytes());
  return out;
}

// The masks are set on a finished full view. nullopt means no filter at all, which is not the same
// as a mask with all bits set.
GraphView masked_view(TestGraph const& g, std::optional<BitSet> edge_mask, std::optional<BitSet> node_mask) {
  auto view = build_full_view(g.arrays(), {});
  EXPECT_TRUE(view);
  view->edge_mask = std::move(edge_mask);
  view->node_mask = std::move(node_mask);
  return std::move(*view);
}

BitSet all_bits(std::uint64_t len) {
  BitSet s = bitset_with_len(len);
  for (std::uint64_t i = 0; i < len; ++i) bitset_insert(s, i);
  return s;
}

// Nodes 0..3: e0 0->1 (2), e1 0->1 (5), e2 1->0 (NaN), e3 2->2 (1), e4 3->0 (4).
TestGraph weighted_graph(WeightMerge merge) {
  TestGraph g = make_graph(4, {{0, 1}, {0, 1}, {1, 0}, {2, 2}, {3, 0}});
  g.weight = std::vector<float>{2, 5, kNaN, 1, 4};
  // The merge rule has to be in place before build(), as the stored weights are compared with
  // results merged under that rule.
  g.merge = merge;
  g.build();
  return g;
}

TEST(SymmetricCsr, MergesParallelAndReciprocalEdgesAndDropsLoops) {
  // pair01 is the merged weight of edges 2, 5 and NaN between nodes 0 and 1. NaN is skipped, so
  // Sum gives 7 and Min gives 2.
  struct Case {
    WeightMerge merge;
    float pair01;
  } const cases[] = {{WeightMerge::Sum, 7.0f}, {WeightMerge::Min, 2.0f}};
  for (auto const& c : cases) {
    TestGraph g = weighted_graph(c.merge);
    // A mask keeping every edge forces the parallel build.
    SymmetricCsr csr = build_symmetric_csr(masked_view(g, all_bits(5), std::nullopt));
    EXPECT_FALSE(csr.is_borrowed());
    // Row v spans off[v] to off[v + 1]. Node 2 has only a loop, so its row is empty and 3 appears
    // twice.
    EXPECT_EQ(vec(csr.off), (std::vector<std::uint64_t>{0, 2, 3, 3, 4}));
    EXPECT_EQ(vec(csr.nbr), (std::vector<std::uint32_t>{1, 3, 0, 0}));
    // The pair 0-1 has multiplicity 3: the edge with the NaN weight adds nothing to the weight but
    // still counts here.
    EXPECT_EQ(vec(csr.mult), (std::vector<std::uint32_t>{3, 1, 3, 1}));
    ASSERT_TRUE(csr.w);
    EXPECT_EQ(vec(*csr.w), (std::vector<float>{c.pair01, 4, c.pair01, 4}));
    // The stored projection, bit for bit.
    EXPECT_EQ(vec(csr.off), g.sym_off);
    EXPECT_EQ(bits(*csr.w), bits(*g.sym_w));
    EXPECT_EQ(symmetric_degree(csr, 2), 0u);  // only a loop
    EXPECT_EQ(vec(symmetric_row(csr, 0)), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(vec(symmetric_multiplicities(csr, 1)), (std::vector<std::uint32_t>{3}));
  }
}

TEST(SymmetricCsr, UnfilteredViewBorrowsTheStoredArrays) {
  TestGraph g = weighted_graph(WeightMerge::Sum);
  SymmetricCsr csr = build_symmetric_csr(masked_view(g, std::nullopt, std::nullopt));
  EXPECT_TRUE(csr.is_borrowed());
  // Equal data pointers show that nothing was copied; comparing the contents could not tell.
  EXPECT_EQ(csr.nbr.data(), g.sym_nbr.data());
  EXPECT_EQ(csr.w->data(), g.sym_w->data());
}

TEST(SymmetricCsr, AllNaNPairKeepsNaNAndFallsBackToMultiplicity) {
  TestGraph g = make_graph(3, {{0, 1}, {1, 0}, {1, 2}});
  g.weight = std::vector<float>{kNaN, kNaN, 2.5f};
  g.build();
  SymmetricCsr csr = build_symmetric_csr(masked_view(g, all_bits(3), std::nullopt));
  EXPECT_TRUE(std::isnan((*csr.w)[0]));
  CommunityGraph weighted = community_graph_from_csr(csr, true);
  // The NaN pair takes its multiplicity 2 as weight, while the pair 1-2 keeps 2.5. Each pair
  // appears twice, once from either end.
  EXPECT_EQ(weighted.weights, (std::vector<float>{2, 2, 2.5f, 2.5f}));
  CommunityGraph plain = community_graph_from_csr(csr, false);
  // With weights turned off, every entry is its multiplicity.
  EXPECT_EQ(plain.weights, (std::vector<float>{2, 2, 1, 1}));
  EXPECT_EQ(plain.loops, (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(plain.node_weights, (std::vector<double>{1, 1, 1}));
  WeightedGraph wg = view_owned_weighted_graph(masked_view(g, std::nullopt, std::nullopt), true);
  EXPECT_EQ(wg.offsets, g.sym_off);
  EXPECT_EQ(wg.weights, weighted.weights);
}

TEST(SymmetricCsr, MaskedViewsMatchTheReferenceAndAnyThreadCount) {
  // Large enough that the edge and row passes split into several pieces.
  TestGraph g = testing::random_graph(3'000, 140'000, 7);
  g.weight = std::vector<float>(g.src.size());
  // Every eleventh weight is missing. Most multiples of 0.1f are rounded, so where weights are
  // summed the bitwise check also notices a changed order of addition.
  for (std::size_t e = 0; e < g.src.size(); ++e) (*g.weight)[e] = e % 11 == 0 ? kNaN : 0.1f * (e % 13);
  g.build();

  BitSet edges = bitset_with_len(g.src.size());
  std::vector<bool> keep(g.src.size());
  BitSet nodes = bitset_with_len(g.n);
  for (std::uint32_t v = 0; v < g.n; ++v)
    if (v % 5 != 0) bitset_insert(nodes, v);
  for (std::uint32_t e = 0; e < g.src.size(); ++e) {
    if (e % 3 == 0) continue;
    bitset_insert(edges, e);
    // The reference takes one list of kept edges, so both masks are folded into it. Edge 4 from
    // node 7 to node 10 passes the edge mask but is dropped because node 10 is masked.
    keep[e] = g.src[e] % 5 != 0 && g.dst[e] % 5 != 0;
  }
  GraphView view = masked_view(g, edges, nodes);
  auto [off, nbr, mult, w] = g.reference_projection(&keep);

  SymmetricCsr one = core::PrivatePool(1).run([&] { return build_symmetric_csr(view); });
  SymmetricCsr many = core::PrivatePool(4).run([&] { return build_symmetric_csr(view); });
  for (SymmetricCsr const* csr : {&one, &many}) {
    EXPECT_EQ(vec(csr->off), off);
    EXPECT_EQ(vec(csr->nbr), nbr);
    EXPECT_EQ(vec(csr->mult), mult);
    EXPECT_EQ(bits(*csr->w), bits(*w));
  }
  // Out-of-scope nodes keep their (empty) rows.
  EXPECT_EQ(one.node_count(), g.n);
  // Node 0 is a multiple of 5 and thus masked out.
  EXPECT_EQ(symmetric_degree(one, 0), 0u);
}

}  // namespace
}  // namespace orbel::analysis
