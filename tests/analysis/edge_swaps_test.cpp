// The simple edge list, the edge-key set and the degree-preserving swaps:
// degrees kept, no loop or repeated pair ever made, probe chains intact
// after removals, and the reciprocity statistic built on the set.

#include "analysis/edge_swaps.hpp"

#include <algorithm>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "analysis/null_model.hpp"
#include "core/random.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using Pairs = std::vector<NodePair>;

// Checks the edge-list builder, the hashed key set, the swap loop, the reciprocity share and the
// row builder against small hand-worked graphs and seeded random ones. Pairs wrapped by list_of go
// in exactly as given, so a test can feed loops and repeats that build_simple_edge_list would have
// dropped. Random runs are judged by independent containers: a map of degrees before and after
// swapping, and a std::set that mirrors the key set operation by operation. The swap tests rely on
// the result depending only on the list, the number of attempts and the seed.
SimpleEdgeList list_of(Pairs pairs, std::uint64_t n, bool directed) { return SimpleEdgeList{std::move(pairs), n, directed}; }

// Every node's (out, in) degree, or its total degree when undirected.
std::map<std::uint32_t, std::pair<int, int>> degrees_of(SimpleEdgeList const& list) {
  // Undirected lists count both ends in the first number, because a swap may move a node from one
  // position of its pair to the other. Nodes without an edge get no entry.
  std::map<std::uint32_t, std::pair<int, int>> d;
  for (auto [u, v] : list.pairs) {
    d[u].first++;
    (list.directed ? d[v].second : d[v].first)++;
  }
  return d;
}

TEST(EdgeSwaps, SimpleEdgeListDropsLoopsAndRepeatsAndKeepsTheViewsPairs) {
  // 0->1 twice, 1->0, 2->2, 1->2, 3->1 with node 3 out of scope.
  auto g = testing::make_graph(4, {{0, 1}, {0, 1}, {1, 0}, {2, 2}, {1, 2}, {3, 1}});
  struct Case {
    bool directed;
    bool scoped;
    Pairs expected;
  };
  // Undirected, the three pairs between 0 and 1 collapse to {0, 1} and 3->1 is stored lower id
  // first as {1, 3}. Directed, 0->1 and 1->0 stay apart.
  for (auto const& c : {Case{true, false, {{0, 1}, {1, 0}, {1, 2}, {3, 1}}}, Case{true, true, {{0, 1}, {1, 0}, {1, 2}}},
                        Case{false, false, {{0, 1}, {1, 2}, {1, 3}}}, Case{false, true, {{0, 1}, {1, 2}}}}) {
    g.directed = c.directed;
    auto const view = c.scoped ? testing::scoped_view(g, {0, 1, 2}) : testing::full_view(g);
    auto const list = build_simple_edge_list(view);
    EXPECT_EQ(list.pairs, c.expected) << c.directed << c.scoped;
    EXPECT_EQ(list.directed, c.directed);
    // The count covers the whole graph even when the scope holds three nodes, so node ids need no
    // renumbering.
    EXPECT_EQ(list.node_count, 4u);
  }
  auto const d = degree_arrays(list_of({{0, 1}, {1, 2}, {1, 3}}, 4, false));
  // Node 1 touches 0, 2 and 3, hence 3. Without direction both arrays hold the total degree.
  EXPECT_EQ(d.out, (std::vector<std::uint32_t>{1, 3, 1, 1}));
  EXPECT_EQ(d.in, d.out);
  auto const dd = degree_arrays(list_of({{0, 1}, {1, 0}, {1, 2}}, 4, true));
  EXPECT_EQ(dd.out, (std::vector<std::uint32_t>{1, 2, 0, 0}));
  EXPECT_EQ(dd.in, (std::vector<std::uint32_t>{1, 1, 1, 0}));
}

TEST(EdgeSwaps, EdgeSetCapacityAndSingleStorage) {
  // The capacity is the smallest power of two that is at least twice the number of pairs, and
  // never below 16: 9 pairs need 18 slots and get 32, 17 need 34 and get 64.
  for (auto [pairs, slots] : {std::pair{0u, 16u}, {8u, 16u}, {9u, 32u}, {16u, 32u}, {17u, 64u}}) {
    Pairs list;
    for (std::uint32_t i = 0; i < pairs; ++i) list.emplace_back(i, i + 1);
    EXPECT_EQ(build_edge_key_set(list).capacity(), slots) << pairs;
  }
  // The repeated pair takes one slot, while (1, 2) and (2, 1) are different keys, so two slots are
  // filled.
  EdgeSet set(Pairs{{1, 2}, {1, 2}, {2, 1}});
  EXPECT_EQ(std::ranges::count_if(set.slots(), [](auto k) { return k != EdgeSet::kEmpty; }), 2);
  EXPECT_TRUE(set.contains(EdgeSet::key(1, 2)));
  EXPECT_FALSE(set.contains(EdgeSet::key(2, 3)));
  EXPECT_FALSE(set.insert(EdgeSet::key(2, 1)));
  EXPECT_FALSE(set.remove(EdgeSet::key(7, 7)));
}

TEST(EdgeSwaps, RemovalKeepsEveryKeyOfAProbeChainFindable) {
  // Keys sharing a home slot and their neighbours form one long chain that
  // wraps past the end; remove each in turn from a fresh set.
  EdgeSet probe(Pairs{});
  // Eight pairs still give 16 slots, the same as the empty probe set, so home slots computed there
  // hold for the sets built below. Slot 15 is the last one.
  Pairs chain;
  for (std::uint32_t s = 0; chain.size() < 5; ++s)
    if (probe.home_slot(EdgeSet::key(s, 0)) == 15) chain.emplace_back(s, 0);
  for (std::uint32_t s = 0; chain.size() < 8; ++s)
    if (probe.home_slot(EdgeSet::key(s, 1)) == 0) chain.emplace_back(s, 1);
  for (std::size_t gone = 0; gone < chain.size(); ++gone) {
    EdgeSet set(chain);
    // Merely emptying the slot would end the search early for keys stored further along the chain,
    // and they would look absent.
    ASSERT_TRUE(set.remove(EdgeSet::key(chain[gone].first, chain[gone].second)));
    for (std::size_t i = 0; i < chain.size(); ++i)
      EXPECT_EQ(set.contains(EdgeSet::key(chain[i].first, chain[i].second)), i != gone) << gone << " " << i;
  }
  // A long mixed run against a reference set.
  Pairs start;
  for (std::uint32_t i = 0; i < 40; ++i) start.emplace_back(i % 7, i);
  EdgeSet set(start);
  std::set<std::uint64_t> reference;
  for (auto [a, b] : start) reference.insert(EdgeSet::key(a, b));
  core::Xoshiro256 rng(5);
  for (int step = 0; step < 20000; ++step) {
    // Only 8 * 48 = 384 keys can be drawn, so removals and later reinsertions of the same key are
    // frequent.
    auto const key = EdgeSet::key(static_cast<std::uint32_t>(rng.below(8)), static_cast<std::uint32_t>(rng.below(48)));
    bool const present = reference.contains(key);
    // Insertions stop at 40 keys, the number the set was built for, so its load never passes the
    // initial one.
    if (present || reference.size() < 40) {
      ASSERT_EQ(present ? set.remove(key) : set.insert(key), true);
      if (present) reference.erase(key);
      else reference.insert(key);
    }
    // Every 500th step looks up all 384 keys, which finds lost keys as well as ones that should be
    // gone.
    if (step % 500 != 0) continue;
    for (std::uint32_t a = 0; a < 8; ++a) {
      for (std::uint32_t b = 0; b < 48; ++b) {
        ASSERT_EQ(set.contains(EdgeSet::key(a, b)), reference.contains(EdgeSet::key(a, b)));
      }
    }
  }
}

TEST(EdgeSwaps, ReciprocityStatisticAndDegreeOrientation) {
  struct Case {
    Pairs pairs;
    double share;
  };
  auto const statistic = reciprocity_statistic();
  EXPECT_EQ(statistic->name(), "reciprocity");
  // The share is that of pairs whose reverse is also present. In the last case 1->2 and 2->1 count
  // and 2->3 and 4->3 do not, giving 2 of 4. A loop is its own reverse, and an empty list gives 0
  // instead of dividing by zero.
  for (auto const& c : {Case{{}, 0}, Case{{{1, 2}, {2, 1}}, 1}, Case{{{1, 2}, {1, 2}, {2, 1}}, 1}, Case{{{3, 3}}, 1},
                        Case{{{1, 2}, {2, 3}}, 0}, Case{{{1, 2}, {2, 1}, {2, 3}, {4, 3}}, 0.5}}) {
    auto const list = list_of(c.pairs, 5, true);
    EXPECT_DOUBLE_EQ(statistic->measure(list, degree_arrays(list)), c.share);
  }
  std::vector<std::uint64_t> const equal(6, 2), five_small{3, 3, 3, 3, 3, 1};
  // The end of lower degree comes first and a tie goes to the lower id. With equal degrees {5, 2}
  // turns round; when node 5 has degree 1 against 3, it leads.
  EXPECT_EQ(orient_pairs_by_degree(Pairs{{5, 2}, {1, 4}}, equal), (Pairs{{2, 5}, {1, 4}}));
  EXPECT_EQ(orient_pairs_by_degree(Pairs{{5, 2}, {2, 5}}, five_small), (Pairs{{5, 2}, {5, 2}}));
}

TEST(EdgeSwaps, SwapsKeepDegreesAndNeverMakeLoopsOrRepeats) {
  for (bool directed : {true, false}) {
    auto const g = testing::random_graph(60, 400, directed ? 3 : 4, directed);
    auto const original = build_simple_edge_list(testing::full_view(g));
    auto list = original;
    auto const accepted = randomise_edges(list, 20 * list.pairs.size(), 99);
    EXPECT_GT(accepted, list.pairs.size()) << "the graph should mix";
    EXPECT_EQ(degrees_of(list), degrees_of(original));
    std::set<NodePair> seen;
    for (auto [u, v] : list.pairs) {
      EXPECT_NE(u, v);
      // With the lower id always first, a repeat written the other way round cannot slip past the
      // set below.
      if (!directed) {
        EXPECT_LT(u, v);
      }
      EXPECT_TRUE(seen.insert({u, v}).second) << u << "," << v;
    }
    EXPECT_NE(list.pairs, original.pairs);
    // A function of (list, attempts, seed) only.
    auto again = original;
    randomise_edges(again, 20 * again.pairs.size(), 99);
    EXPECT_EQ(again.pairs, list.pairs);
  }
}

TEST(EdgeSwaps, SmallListsAndTheDirectedTriangle) {
  for (auto const& pairs : {Pairs{}, Pairs{{0, 1}}}) {
    auto list = list_of(pairs, 3, true);
    EXPECT_EQ(randomise_edges(list, 1000, 1), 0u);
    EXPECT_EQ(list.pairs, pairs);
  }
  // Any two of these links share a node, so each exchange would create a loop: 0->1 and 1->2 would
  // become 0->2 and 1->1.
  auto triangle = list_of({{0, 1}, {1, 2}, {2, 0}}, 3, true);
  EXPECT_EQ(randomise_edges(triangle, 10000, 7), 0u);
  EXPECT_EQ(triangle.pairs, (Pairs{{0, 1}, {1, 2}, {2, 0}}));
  // Two disjoint links: the first accepted swap makes a->d and c->b.
  SimpleEdgeList one_swap;
  std::uint64_t seed = 0;
  // A single attempt may be refused, so the seed advances until one is accepted.
  do {
    one_swap = list_of({{0, 1}, {2, 3}}, 4, true);
  } while (randomise_edges(one_swap, 1, seed++) == 0);
  std::ranges::sort(one_swap.pairs);
  EXPECT_EQ(one_swap.pairs, (Pairs{{0, 3}, {2, 1}}));
}

TEST(EdgeSwaps, EdgeRowsToCsrSortsAndMergesRows) {
  Pairs const pairs{{2, 0}, {0, 3}, {2, 0}, {0, 1}, {3, 0}};
  struct Case {
    PairRows rows;
    std::vector<std::uint64_t> off;
    std::vector<std::uint32_t> nbr;
  };
  // Row 0 shows the merging: for Out, 3 and 1 are sorted to 1, 3; for Both, 0->3 and 3->0 leave a
  // single 3. Rows without entries repeat the offset.
  for (auto const& c : {Case{PairRows::Out, {0, 2, 2, 3, 4}, {1, 3, 0, 0}},
                        Case{PairRows::In, {0, 2, 3, 3, 4}, {2, 3, 0, 0}},
                        Case{PairRows::Both, {0, 3, 4, 5, 6}, {1, 2, 3, 0, 0, 0}}}) {
    auto const rows = edge_rows_to_csr(pairs, 4, c.rows);
    EXPECT_EQ(rows.off, c.off);
    EXPECT_EQ(rows.nbr, c.nbr);
  }
}

}  // namespace
}  // namespace orbel::analysis
