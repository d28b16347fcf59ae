#include "analysis/interest.hpp"

#include <map>

#include <gtest/gtest.h>

#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Nodes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using Ids = std::vector<std::uint32_t>;
constexpr std::uint64_t kBig = UINT64_MAX;

struct Inputs {
  Ids seeds;
  Direction dir = Direction::Out;
  std::uint32_t hops = 2;
  std::uint64_t pick = 10;
  Ids expanded;
  std::uint64_t per_expanded = 20;
  std::map<std::uint32_t, double> interest;
  std::vector<std::uint32_t> bonus;
};

InterestNeighbourhood run(testing::TestGraph const& g, Inputs const& in) {
  auto interest = [&](std::uint32_t v) {
    auto it = in.interest.find(v);
    return it == in.interest.end() ? 0.0 : it->second;
  };
  auto bonus = [&](std::uint32_t v) { return std::find(in.bonus.begin(), in.bonus.end(), v) != in.bonus.end(); };
  auto r = most_interesting_nearby(g.arrays(), in.seeds, in.dir, in.hops, in.pick, in.expanded, in.per_expanded,
                                   interest, bonus, DoiWeights{1.0, 0.5, 0.6}, kBig, kBig);
  EXPECT_TRUE(r.has_value());
  return r.value_or(InterestNeighbourhood{});
}

// 0 -> 1 -> 2 -> 3 and 0 -> 4 -> 5
auto tree() { return make_graph(6, {{0, 1}, {1, 2}, {2, 3}, {0, 4}, {4, 5}}); }

TEST(Interest, EmptyAndZeroCases) {
  auto g = tree();
  auto none = run(g, {});
  EXPECT_TRUE(none.nodes.empty() && none.edges.empty() && none.hidden.empty());
  EXPECT_EQ(none.reachable, 0u);

  auto hop0 = run(g, {{0, 0}, Direction::Out, 0});
  EXPECT_EQ(hop0.nodes, (Nodes{{0, 0}}));
  EXPECT_EQ(hop0.reachable, 1u);
  EXPECT_EQ(hop0.hidden, (std::vector<std::uint64_t>{2}));

  auto pick0 = run(g, {{0}, Direction::Out, 2, 0});
  EXPECT_EQ(pick0.nodes, (Nodes{{0, 0}}));
  EXPECT_EQ(pick0.reachable, 5u);  // 0, 1, 4, 2, 5
}

TEST(Interest, ScoresRankInterestBonusAndDistance) {
  auto g = tree();
  // 1 (hop 1, top interest, bonus) scores 1 - 0.3 + 0.5 = 1.2; 5 (hop 2,
  // interest 0, no bonus) -0.6; 2 (hop 2, interest 3) ln4/ln10 - 0.6 ≈ 0.002;
  // 4 (hop 1, no interest) -0.3.
  Inputs in{{0}, Direction::Out, 2, 2};
  in.interest = {{1, 9.0}, {2, 3.0}};
  in.bonus = {1};
  auto r = run(g, in);
  EXPECT_EQ(r.nodes, (Nodes{{0, 0}, {1, 1}, {2, 2}}));
  EXPECT_EQ(r.edges, (Ids{0, 1}));
  EXPECT_EQ(r.hidden, (std::vector<std::uint64_t>{1, 0, 1}));  // 0->4, 2->3

  // All interest 0: a hop-2 node with the bonus (-0.1) beats a hop-1 node
  // without it (-0.3), and brings its search parent along.
  Inputs flat{{0}, Direction::Out, 2, 1};
  flat.bonus = {5};
  EXPECT_EQ(run(g, flat).nodes, (Nodes{{0, 0}, {5, 2}, {4, 1}}));
}

TEST(Interest, PicksBringTheirChainAndUseAPickEvenWhenAlreadyIn) {
  auto g = tree();
  Inputs in{{0, 0}, Direction::Out, 3, 2};  // the seed twice: listed once
  in.interest = {{3, 50.0}, {2, 4.0}};  // scores 0.4 and about 0.009
  auto r = run(g, in);
  // 3 (hop 3) brings 2 and 1; the second pick, 2, is already in.
  EXPECT_EQ(r.nodes, (Nodes{{0, 0}, {3, 3}, {2, 2}, {1, 1}}));
  EXPECT_EQ(r.reachable, 6u);
}

TEST(Interest, ExpansionAddsTheBestNeighbours) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges{{0, 1}};
  for (std::uint32_t v = 2; v < 32; ++v) edges.emplace_back(1, v);  // 30 neighbours of 1
  auto g = make_graph(32, edges);
  Inputs in{{0}, Direction::Out, 1, 1, {1, 31}};  // 31 is not chosen: ignored
  for (std::uint32_t v = 2; v < 32; ++v) in.interest[v] = v;
  auto r = run(g, in);
  ASSERT_EQ(r.nodes.size(), 2u + 20u);
  EXPECT_EQ(r.nodes[2], (std::pair<std::uint32_t, std::uint32_t>{31, 2}));  // best first
  EXPECT_EQ(r.nodes.back(), (std::pair<std::uint32_t, std::uint32_t>{12, 2}));
  EXPECT_EQ(r.hidden[1], 10u);
  EXPECT_EQ(r.edges.size(), 21u);
}

TEST(Interest, CapsAndRangeChecks) {
  auto g = tree();
  auto capped = most_interesting_nearby(g.arrays(), Ids{0}, Direction::Out, 5, 10, {}, 0,
                                        [](std::uint32_t) { return 0.0; }, [](std::uint32_t) { return false; },
                                        DoiWeights{}, 2, kBig);
  ASSERT_TRUE(capped);
  EXPECT_TRUE(capped->truncated);
  EXPECT_EQ(capped->reachable, 2u);

  auto bad = most_interesting_nearby(g.arrays(), Ids{0}, Direction::Out, 1, 1, Ids{6}, 1,
                                     [](std::uint32_t) { return 0.0; }, [](std::uint32_t) { return false; },
                                     DoiWeights{}, kBig, kBig);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "validation error: node 6 is out of range (6 nodes)");
}

// An undirected graph numbered and listed in other orders, with the node's
// place in the first numbering as the tie rank (what the dataset passes:
// node-ID order): every numbering chooses the same nodes at the same hops,
// in the same order, with the same hidden counts. Interest by degree, so
// that most scores tie, and a pick that cuts through the ties; the two most
// interesting nodes are two hops out, each with two nodes one hop nearer to
// come by.
TEST(Interest, ATieRankChoosesAlikeUnderEveryNumbering) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const edges = {
      {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {2, 5}, {2, 6}, {3, 6}, {3, 7}, {4, 8}, {5, 8}, {6, 9}, {7, 9},
      {8, 10}, {9, 10}, {4, 11}, {7, 11}};
  std::uint32_t const n = 12;
  std::vector<std::uint32_t> degree(n, 0);
  for (auto [a, b] : edges) ++degree[a], ++degree[b];
  struct Seen {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> nodes;  // (first numbering's node, hop)
    std::vector<std::uint64_t> hidden;
    bool operator==(Seen const&) const = default;
  };
  // `to`: the first numbering's node -> this one's; the edges listed in
  // another order too (rotated by `shift`, every other one with its ends
  // swapped), as a file's lines would be.
  auto seen_under = [&](std::vector<std::uint32_t> const& to, std::size_t shift) {
    std::vector<std::uint32_t> from(n);
    for (std::uint32_t v = 0; v < n; ++v) from[to[v]] = v;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> relabelled;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      auto const [a, b] = edges[(i + shift) % edges.size()];
      relabelled.push_back(i % 2 ? std::pair{to[b], to[a]} : std::pair{to[a], to[b]});
    }
    auto const g = testing::make_graph(n, relabelled, false);
    auto interest = [&](std::uint32_t v) { return double(degree[from[v]]) + (from[v] == 5 || from[v] == 6 ? 10.0 : 0.0); };
    auto bonus = [](std::uint32_t) { return false; };
    std::vector<std::uint32_t> const seeds{to[0]}, expanded{to[1]};
    auto r = most_interesting_nearby(g.arrays(), seeds, Direction::Both, 3, 3, expanded, 2, interest, bonus,
                                     DoiWeights{}, kBig, kBig, from);
    EXPECT_TRUE(r.has_value());
    Seen out;
    if (!r) return out;
    for (auto [v, hop] : r->nodes) out.nodes.push_back({from[v], hop});
    out.hidden = r->hidden;
    return out;
  };
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t v = 0; v < n; ++v) order[v] = v;
  Seen const first = seen_under(order, 0);
  ASSERT_GT(first.nodes.size(), 4u);
  std::uint64_t x = 7;
  for (int round = 0; round < 40; ++round) {
    for (std::uint32_t i = n - 1; i > 0; --i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      std::swap(order[i], order[(x >> 33) % (i + 1)]);
    }
    EXPECT_EQ(seen_under(order, round), first) << "numbering " << round;
  }
}

}  // namespace
}  // namespace orbel::analysis
