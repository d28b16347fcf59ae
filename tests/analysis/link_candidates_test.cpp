#include "analysis/link_candidates.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Ids = std::vector<std::uint32_t>;

LinkCandidates run(testing::TestGraph const& g, std::uint32_t node, std::uint64_t k = 100,
                   std::uint64_t budget = UINT64_MAX) {
  auto r = two_hop_candidates(g.arrays(), node, k, budget);
  EXPECT_TRUE(r.has_value());
  return r.value_or(LinkCandidates{});
}

Ids nodes_of(LinkCandidates const& c) {
  Ids out;
  for (auto const& x : c.candidates) out.push_back(x.node);
  return out;
}

TEST(LinkCandidates, TriangleWithATail) {
  // a-b-c triangle plus c-d, with a reverse and a parallel edge that the
  // projection folds into one neighbour each.
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 2}, {0, 1}});
  auto r = run(g, 0);
  ASSERT_EQ(r.candidates.size(), 1u);
  EXPECT_EQ(r.candidates[0].node, 3u);
  EXPECT_EQ(r.candidates[0].common, 1u);
  EXPECT_DOUBLE_EQ(r.candidates[0].adamic_adar, 1 / std::log(3.0));
  EXPECT_DOUBLE_EQ(r.candidates[0].resource_allocation, 1 / 3.0);
  EXPECT_FALSE(r.truncated);
}

TEST(LinkCandidates, OrderAndEmptyCases) {
  // 0-1, 1-2, 1-3, 0-4, 4-3: candidate 3 shares 1 and 4, candidate 2 shares 1.
  auto g = make_graph(6, {{0, 1}, {1, 2}, {1, 3}, {0, 4}, {4, 3}});
  auto r = run(g, 0);
  EXPECT_EQ(nodes_of(r), (Ids{3, 2}));
  EXPECT_EQ(r.candidates[0].common, 2u);
  // Equal scores: smaller node first.
  auto tie = make_graph(4, {{0, 1}, {1, 3}, {1, 2}});
  EXPECT_EQ(nodes_of(run(tie, 0)), (Ids{2, 3}));

  auto star = make_graph(4, {{0, 1}, {0, 2}, {0, 3}});
  EXPECT_TRUE(run(star, 0).candidates.empty());  // all neighbours have degree 1
  auto lone = run(star, 0, 100, 0);
  EXPECT_TRUE(lone.truncated);  // degree 1 > budget 0
  auto isolated = run(g, 5);
  EXPECT_TRUE(isolated.candidates.empty());
  EXPECT_FALSE(isolated.truncated);
}

TEST(LinkCandidates, KAndBudget) {
  auto g = make_graph(6, {{0, 1}, {1, 2}, {1, 3}, {0, 4}, {4, 3}});
  auto none = run(g, 0, 0);
  EXPECT_TRUE(none.candidates.empty());
  EXPECT_FALSE(none.truncated);
  EXPECT_EQ(nodes_of(run(g, 0, 1)), (Ids{3}));
  // Scan order: 4 (degree 2) before 1 (degree 3). A budget of 4 reads 4's row
  // and stops before 1's.
  auto cut = run(g, 0, 100, 4);
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(nodes_of(cut), (Ids{3}));
  EXPECT_EQ(cut.candidates[0].common, 1u);
  EXPECT_TRUE(run(g, 0, 100, 1).candidates.empty());
}

TEST(LinkCandidates, NodeOutOfRangeIsAnError) {
  auto g = make_graph(2, {{0, 1}});
  EXPECT_EQ(two_hop_candidates(g.arrays(), 2, 5, 5).error().display(),
            "validation error: node 2 is out of range (2 nodes)");
}

}  // namespace
}  // namespace orbel::analysis
