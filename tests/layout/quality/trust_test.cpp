#include "layout/quality/trust.hpp"

#include <gtest/gtest.h>

#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

using testing::grid_of;
using testing::line_positions;
using testing::make_graph;
using testing::path_graph;
using testing::unlimited_budget;

TEST(TrustPenaltiesOfNode, WorkedFixtures) {
  struct Case {
    char const* name;
    analysis::testing::TestGraph graph;
    std::vector<Point> positions;
    std::uint32_t v;
    std::uint64_t k, horizon;
    TrustPenalties want;
  };
  std::vector<Case> cases;
  // The two nearest drawn nodes of node 4 are its two graph neighbours.
  cases.push_back({"k nearest drawn are the k nearest in the graph", path_graph(9), line_positions(9, 1), 4, 2, 1000, {0, 0}});
  // Node 0's neighbours 1 and 2 (hop 1), node 3 behind 1 (hop 2); drawn
  // nearest first: 3, 1, 2. With k = 1, r = 1: node 3 adds first(2) - 1 = 2;
  // graph-first node 1 sits second in the layout list and adds 2 - 1 = 1.
  cases.push_back({"hop beyond r and a graph neighbour drawn second",
                   make_graph(4, {{0, 1}, {0, 2}, {1, 3}}, false),
                   {{0, 0}, {2, 0}, {0, 3}, {1, 0}},
                   0, 1, 1000, {2, 1}});
  // Node 0's only neighbour is drawn beyond 1100 unconnected nodes: the
  // nearest drawn node has no hop and the neighbour is outside the horizon,
  // each adding H + 1 - k' = 1000.
  {
    std::vector<Point> p(1102);
    for (std::size_t i = 2; i < p.size(); ++i) p[i] = {static_cast<float>(i), 0.5f};
    p[0] = {0, 0};
    p[1] = {5000, 0};
    cases.push_back({"neighbour outside the horizon", make_graph(1102, {{0, 1}}, false), p, 0, 1, 1000, {1000, 1000}});
  }
  cases.push_back({"k 0 adds nothing", path_graph(5), line_positions(5, 1), 2, 0, 1000, {0, 0}});
  cases.push_back({"isolated node adds nothing", make_graph(3, {{0, 1}}, false), line_positions(3, 1), 2, 5, 1000, {0, 0}});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const grid = grid_of(c.positions);
    EXPECT_EQ(trust_penalties_of_node(c.graph.arrays(), grid, c.v, c.k, c.horizon), c.want);
  }
}

TEST(TrustAndContinuity, NormaliserAndReport) {
  EXPECT_DOUBLE_EQ(trust_normaliser(7, 10, 1000), 2.0 / (7.0 * 10.0 * 1969.0));
  EXPECT_EQ(trust_normaliser(0, 10, 1000), 2.0);
  EXPECT_EQ(trust_normaliser(5, 667, 1000), 2.0) << "a divisor below 1 is clamped";

  auto const path = path_graph(30);
  auto r = trust_and_continuity(path.arrays(), line_positions(30, 1), 2, 2000, 1000, 1, unlimited_budget());
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->k, 2u);
  EXPECT_EQ(r->sample, 30u);
  // Every node's two nearest drawn nodes are within its second graph hop.
  EXPECT_EQ(r->trustworthiness, 1.0);
  EXPECT_EQ(r->continuity, 1.0);

  auto const edgeless = make_graph(4, {});
  auto empty = trust_and_continuity(edgeless.arrays(), line_positions(4, 1), 10, 2000, 1000, 1, unlimited_budget());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sample, 0u);
  EXPECT_EQ(empty->trustworthiness, 1.0);
  EXPECT_EQ(empty->continuity, 1.0);
}

}  // namespace
}  // namespace orbel::layout
