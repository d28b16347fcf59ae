#include "analysis/neighbourhood.hpp"

#include <gtest/gtest.h>

#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Nodes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Ids = std::vector<std::uint32_t>;
constexpr std::uint64_t kBig = UINT64_MAX;

Neighbourhood reach(testing::TestGraph const& g, Ids seeds, Direction dir, std::uint32_t hops,
                    std::uint64_t node_cap = kBig, std::uint64_t edge_cap = kBig) {
  auto r = reach_within_hops(g.arrays(), seeds, dir, hops, node_cap, edge_cap);
  EXPECT_TRUE(r.has_value());
  return r.value_or(Neighbourhood{});
}

TEST(Neighbourhood, PathDirectionsAndHops) {
  auto path = make_graph(3, {{0, 1}, {1, 2}});
  auto out = reach(path, {2}, Direction::Out, 2);
  EXPECT_EQ(out.nodes, (Nodes{{2, 0}}));
  EXPECT_TRUE(out.edges.empty());
  auto in = reach(path, {2}, Direction::In, 2);
  EXPECT_EQ(in.nodes, (Nodes{{2, 0}, {1, 1}, {0, 2}}));
  EXPECT_EQ(in.edges, (Ids{0, 1}));
  EXPECT_FALSE(in.truncated);
  EXPECT_EQ(reach(path, {}, Direction::Both, 5).examined, 0u);
}

// e0 0->1, e1 1->2, e2 0->2, e3 2->0, e4 0->0, e5 3->4, e6 0->1
testing::TestGraph sample() { return make_graph(6, {{0, 1}, {1, 2}, {0, 2}, {2, 0}, {0, 0}, {3, 4}, {0, 1}}); }

TEST(Neighbourhood, CountsEntriesAndListsParallelEdgesAndLoops) {
  auto g = sample();
  auto out = reach(g, {0}, Direction::Out, 1);
  EXPECT_EQ(out.nodes, (Nodes{{0, 0}, {1, 1}, {2, 1}}));
  EXPECT_EQ(out.edges, (Ids{0, 1, 2, 3, 4, 6}));
  EXPECT_EQ(out.examined, 4u + 6u);  // phase 1: row of 0; phase 2: rows of 0, 1, 2

  // Both: 2 is met through an out-edge and an in-edge, counted twice, added once.
  auto both = reach(g, {0}, Direction::Both, 1);
  EXPECT_EQ(both.nodes, (Nodes{{0, 0}, {1, 1}, {2, 1}}));
  EXPECT_EQ(both.examined, 6u + 6u);

  // A node reachable at hops 1 and 2 keeps hop 1.
  auto two = reach(g, {0}, Direction::Out, 2);
  EXPECT_EQ(two.nodes, (Nodes{{0, 0}, {1, 1}, {2, 1}}));
}

TEST(Neighbourhood, SeedsAtHopZero) {
  auto g = sample();
  auto r = reach(g, {1, 0, 1}, Direction::Out, 0);
  EXPECT_EQ(r.nodes, (Nodes{{1, 0}, {0, 0}}));
  EXPECT_EQ(r.edges, (Ids{0, 4, 6}));  // among the seeds, the loop included
  EXPECT_FALSE(r.truncated);
}

TEST(Neighbourhood, CapsTruncate) {
  auto g = sample();
  struct Case {
    Ids seeds;
    std::uint32_t hops;
    std::uint64_t node_cap, edge_cap;
    Nodes nodes;
    Ids edges;
    bool truncated;
  };
  std::vector<Case> const cases = {
      // node cap = seeds: stops at the first neighbour outside the seeds.
      {{0}, 1, 1, kBig, {{0, 0}}, {4}, true},
      // every neighbour within reach is a seed: no truncation.
      {{3, 4}, 3, 2, kBig, {{3, 0}, {4, 0}}, {5}, false},
      // edge cap 0: seeds only, and phase 2's budget of 0 collects nothing.
      {{0}, 1, kBig, 0, {{0, 0}}, {}, true},
      // edge cap 2: two entries in phase 1; phase 2 stops at 4 in all.
      {{0}, 1, kBig, 2, {{0, 0}, {1, 1}, {2, 1}}, {0}, true},
  };
  for (auto const& c : cases) {
    auto r = reach(g, c.seeds, Direction::Out, c.hops, c.node_cap, c.edge_cap);
    EXPECT_EQ(r.nodes, c.nodes);
    EXPECT_EQ(r.edges, c.edges);
    EXPECT_EQ(r.truncated, c.truncated);
  }
}

TEST(Neighbourhood, SeedOutOfRangeIsAnError) {
  auto g = sample();
  Ids seeds{0, 6};
  auto r = reach_within_hops(g.arrays(), seeds, Direction::Out, 1, kBig, kBig);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "validation error: node 6 is out of range (6 nodes)");
}

}  // namespace
}  // namespace orbel::analysis
