// Contracting a community graph by a partition.

#include "analysis/community_graph.hpp"

#include <gtest/gtest.h>

#include "core/pool.hpp"

namespace orbel::analysis {
namespace {

// Path 0-1-2-3 plus 1-3, weights 1, 2, 3, 4 (each entry listed from both ends),
// self weight 0.5 on node 2, node weights 1.
CommunityGraph sample() {
  // Row v spans offsets[v] up to offsets[v + 1]: node 1 owns entries 1 to 3, that is neighbours 0,
  // 2 and 3 with weights 1, 2 and 4. Row 3 lists 2 before 1.
  CommunityGraph g;
  g.offsets = {0, 1, 4, 6, 8};
  g.neighbours = {1, 0, 2, 3, 1, 3, 2, 1};
  g.weights = {1, 1, 2, 4, 2, 3, 3, 4};
  g.loops = {0, 0, 0.5, 0};
  g.node_weights = {1, 1, 1, 1};
  return g;
}

TEST(AggregateGraph, IdentityPartitionReproducesTheGraph) {
  auto g = aggregate_graph(sample(), std::vector<std::uint32_t>{0, 1, 2, 3}, 4);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->offsets, sample().offsets);
  // The contracted rows come out in ascending order: row 3 is now 1, 2, and its weights 4, 3 have
  // moved along with it.
  EXPECT_EQ(g->neighbours, (std::vector<std::uint32_t>{1, 0, 2, 3, 1, 3, 1, 2}));
  EXPECT_EQ(g->weights, (std::vector<float>{1, 1, 2, 4, 2, 3, 4, 3}));
  EXPECT_EQ(g->loops, sample().loops);
  EXPECT_EQ(g->node_weights, sample().node_weights);
}

TEST(AggregateGraph, ContractsByLabel) {
  // {0, 1} and {2, 3}, plus an empty community 2.
  auto g = aggregate_graph(sample(), std::vector<std::uint32_t>{0, 0, 1, 1}, 3);
  ASSERT_TRUE(g);
  // The empty community keeps a row of length zero, so offsets still has one entry more than there
  // are communities.
  EXPECT_EQ(g->offsets, (std::vector<std::uint64_t>{0, 1, 2, 2}));
  EXPECT_EQ(g->neighbours, (std::vector<std::uint32_t>{1, 0}));
  EXPECT_EQ(g->weights, (std::vector<float>{6, 6}));  // 1-2 (2) and 1-3 (4)
  // For {2, 3} this is 3 + 3 from the edge 2-3 plus the self weight 0.5 of node 2.
  EXPECT_EQ(g->loops, (std::vector<double>{2, 6.5, 0}));  // inner edges counted from both ends
  EXPECT_EQ(g->node_weights, (std::vector<double>{2, 2, 0}));

  auto one = aggregate_graph(sample(), std::vector<std::uint32_t>{0, 0, 0, 0}, 1);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->neighbours.empty());
  // Both ends of each edge count: 2 * (1 + 2 + 3 + 4) + 0.5.
  EXPECT_EQ(one->loops, (std::vector<double>{20.5}));
}

TEST(AggregateGraph, RefusesLabelsOutOfRange) {
  auto g = aggregate_graph(sample(), std::vector<std::uint32_t>{0, 0, 5, 1}, 2);
  ASSERT_FALSE(g);
  EXPECT_EQ(g.error().display(), "validation error: node 2 has label 5, not below 2");
}

TEST(AggregateGraph, SameOnOneThreadAndMany) {
  CommunityGraph g;
  std::uint32_t const n = 20000;
  g.offsets.push_back(0);
  for (std::uint32_t v = 0; v < n; ++v) {
    // Each node links to v + d and v - d around a ring, so each link is listed from both ends with
    // the same weight. Adding n before subtracting d keeps the unsigned value from wrapping below
    // zero.
    for (std::uint32_t d : {1u, 7u, 131u}) {
      g.neighbours.push_back((v + d) % n);
      g.weights.push_back(0.1f * static_cast<float>(d));
      g.neighbours.push_back((v + n - d) % n);
      g.weights.push_back(0.1f * static_cast<float>(d));
    }
    g.offsets.push_back(g.neighbours.size());
  }
  g.loops.assign(n, 0);
  g.node_weights.assign(n, 1);
  std::vector<std::uint32_t> labels(n);
  // The product wraps modulo 2^32, which is defined for unsigned values, and the remainder keeps
  // each label below the 9000 passed on.
  for (std::uint32_t v = 0; v < n; ++v) labels[v] = (v * 2654435761u) % 9000;
  auto one = core::PrivatePool(1).run([&] { return aggregate_graph(g, labels, 9000); });
  auto many = core::PrivatePool(4).run([&] { return aggregate_graph(g, labels, 9000); });
  ASSERT_TRUE(one && many);
  // Exact equality is meant: 0.1f and its multiples round when summed, so the sums must not depend
  // on how the work is split among threads.
  EXPECT_EQ(one->weights, many->weights);
  EXPECT_EQ(one->loops, many->loops);
}

}  // namespace
}  // namespace orbel::analysis
