/*
 * Checks how edge selections become bit masks and how a graph view reads its stored edges through
 * them. Selectors for types, a time window and a minimum weight go through build_edge_mask, and
 * the resulting bits are compared with hand-listed edge indices. Later tests build a view from the
 * same arrays, narrow it with a node scope, and read degrees, neighbour walks and weight sums
 * through both masks. Most cases share one small graph whose edge order fixes the expected
 * indices, so reordering its edges changes nearly every expectation here.
 */
#include "analysis/graph_view.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "test_graph.hpp"

// GCC 12 reports optional members of brace-initialised case tables as
// possibly uninitialised; they are not.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using testing::TestGraph;

// NaN compares false with every number, so it serves both as an edge weight and as a threshold, to
// pin down what the weight filter does when a comparison cannot succeed.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Marks an absent time. With only t1 null an edge is an instant (e0, e4); with both null, as on
// e2, it has no time and no window below keeps it.
constexpr std::int64_t kNull = std::numeric_limits<std::int64_t>::min();

// A directed multigraph with all three roles:
//   e0 0->1 follows [10]     w 1      e3 2->2 follows [5, 15]  w 3 (loop)
//   e1 0->1 likes   [20, 30] w NaN    e4 3->0 likes   [0]      w 0.5
//   e2 1->2 (none)  (none)   w 2      e5 2->4 follows [40, 50] w 2
TestGraph roles_graph() {
  // Position in this list is the edge index that masks and walks report, and the role vectors
  // below run parallel to it, so an edge added here needs an entry in each of them.
  TestGraph g = make_graph(5, {{0, 1}, {0, 1}, {1, 2}, {2, 2}, {3, 0}, {2, 4}});
  g.type_names = std::vector<std::string>{"follows", "likes"};
  g.etype = std::vector<std::uint16_t>{0, 1, kNoEdgeType, 0, 1, 0};
  g.t0 = std::vector<std::int64_t>{10, 20, kNull, 5, 0, 40};
  g.t1 = std::vector<std::int64_t>{kNull, 30, kNull, 15, kNull, 50};
  g.weight = std::vector<float>{1, kNaN, 2, 3, 0.5f, 2};
  g.build();
  return g;
}

// Lists the set bits in ascending order, so that a failure prints indices. It stops at the mask's
// length, so stray bits beyond it would not show here; the word-level test further down looks for
// those.
std::vector<std::uint32_t> members(BitSet const& s) {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < s.len; ++i)
    if (bitset_contains(s, i)) out.push_back(i);
  return out;
}

using Window = std::pair<std::int64_t, std::int64_t>;
using Names = std::vector<std::string>;

TEST(EdgeMask, SelectionsKeepTheRightEdges) {
  TestGraph g = roles_graph();
  struct Case {
    EdgeSelector sel;
    std::vector<std::uint32_t> kept;
  };
  // Each selector holds types, window and minimum weight, and an edge must pass every part that is
  // given. In the last case follows leaves {0, 3, 5}, the window keeps all three, and 2.5 drops
  // weights 1 and 2, leaving e3. An empty name list is still a selection and keeps nothing. A NaN
  // threshold drops just e1, whose own weight is NaN.
  std::vector<Case> const cases = {
      {{Names{"follows"}, {}, {}}, {0, 3, 5}},
      {{Names{"likes", "likes"}, {}, {}}, {1, 4}},
      {{Names{}, {}, {}}, {}},
      // Instants are kept when from <= start < to; intervals when they reach in.
      {{{}, Window{10, 20}, {}}, {0, 3}},
      {{{}, Window{0, 1}, {}}, {4}},
      {{{}, Window{25, 45}, {}}, {1, 5}},
      // from == to: intervals that contain the instant and start before it.
      {{{}, Window{12, 12}, {}}, {3}},
      // from > to, compared as given.
      {{{}, Window{16, 10}, {}}, {}},
      {{{}, Window{14, 10}, {}}, {3}},
      {{{}, {}, 1.0f}, {0, 2, 3, 5}},
      {{{}, {}, kNaN}, {0, 2, 3, 4, 5}},
      {{Names{"follows"}, Window{0, 100}, 2.5f}, {3}},
  };
  for (auto const& c : cases) {
    auto mask = build_edge_mask(c.sel, g.arrays());
    // Two layers are unwrapped: the outer one says the selection was valid, the inner one that a
    // mask was needed at all.
    ASSERT_TRUE(mask.has_value()) << describe_edge_selection(c.sel);
    ASSERT_TRUE(mask->has_value());
    EXPECT_EQ((*mask)->len, 6u);
    EXPECT_EQ(members(**mask), c.kept) << describe_edge_selection(c.sel);
  }
}

TEST(EdgeMask, EmptySelectionHasNoMask) {
  TestGraph g = make_graph(3, {{0, 1}});
  // With no part given the result is a success without a mask, unlike the empty name list above,
  // which yields a mask with no bits. Readers of a view must therefore take a missing mask as
  // "everything visible".
  auto mask = build_edge_mask({}, g.arrays());
  ASSERT_TRUE(mask.has_value());
  EXPECT_FALSE(mask->has_value());
  auto view = build_full_view(g.arrays(), {});
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->label, "full graph");
  EXPECT_FALSE(view->edge_mask);
  EXPECT_FALSE(view->node_mask);
}

TEST(EdgeMask, MissingRolesAndUnknownTypesAreValidationErrors) {
  TestGraph plain = make_graph(3, {{0, 1}});
  TestGraph roles = roles_graph();
  struct Case {
    TestGraph const* graph;
    EdgeSelector sel;
    char const* message;
  };
  // The first three cases fix the order of the checks: with all three roles missing the type role
  // is reported, then time, then weight. The last shows that names match by exact case and that
  // the first unknown name is the one reported, not `nope`.
  std::vector<Case> const cases = {
      {&plain, {Names{"x"}, Window{0, 1}, 1.0f}, "edge types were selected, but this dataset declares no type role"},
      {&plain, {{}, Window{0, 1}, 1.0f}, "a time window was selected, but this dataset declares no time role"},
      {&plain, {{}, {}, 1.0f}, "a minimum weight was selected, but this dataset declares no weight role"},
      {&roles, {Names{"follows", "Likes", "nope"}, {}, {}}, "unknown edge type `Likes`"},
  };
  for (auto const& c : cases) {
    auto mask = build_edge_mask(c.sel, c.graph->arrays());
    ASSERT_FALSE(mask.has_value()) << c.message;
    EXPECT_EQ(mask.error(), core::CoreError::validation(c.message));
    EXPECT_EQ(mask.error().display(), std::string("validation error: ") + c.message);
    // The view builder must pass the refusal on rather than fall back to an unfiltered view.
    EXPECT_FALSE(build_full_view(c.graph->arrays(), c.sel).has_value());
  }
}

TEST(EdgeMask, TypeCodePastTheDeclaredNamesIsNotSelected) {
  TestGraph g = make_graph(2, {{0, 1}, {1, 0}});
  g.type_names = Names{"a"};
  // Code 7 has no entry in a table of one name, so edge 0 can match no selected type and must be
  // left out without a lookup past the table. Edge 1 has code 0, which is `a`.
  g.etype = std::vector<std::uint16_t>{7, 0};
  auto mask = build_edge_mask({Names{"a"}, {}, {}}, g.arrays());
  ASSERT_TRUE(mask.has_value());
  EXPECT_EQ(members(**mask), (std::vector<std::uint32_t>{1}));
}

TEST(EdgeMask, WordsPastTheEdgeCountStayClearAndAnyThreadCountAgrees) {
  // The sizes cover no words at all, one exactly full word, a last word with 2 used bits (130 = 2
  // * 64 + 2), and an edge count large enough to give several threads work.
  for (std::uint64_t m : {0u, 64u, 130u, 200'003u}) {
    TestGraph g = testing::random_graph(50, m, m + 1);
    g.weight = std::vector<float>(m);
    // The weights run from 0 to 6, so a minimum of 0 keeps every edge while still forcing a mask
    // to be built. The bit count must then equal m.
    for (std::uint64_t e = 0; e < m; ++e) (*g.weight)[e] = static_cast<float>(e % 7);
    EdgeSelector sel{{}, {}, 0.0f};
    auto one = core::PrivatePool(1).run([&] { return build_edge_mask(sel, g.arrays()); });
    auto many = core::PrivatePool(4).run([&] { return build_edge_mask(sel, g.arrays()); });
    ASSERT_TRUE(one && many);
    // Compares whole bit sets, so a word written differently by one thread and by four would show.
    EXPECT_EQ(**one, **many);
    EXPECT_EQ((*one)->words.size(), (m + 63) / 64);
    EXPECT_EQ(bitset_count(**one), m);
    // When m is a multiple of 64 there is no partly used word. The guard also keeps back() from
    // being called on the empty word list of m = 0.
    if (m % 64) {
      // Shifting out the used bits leaves only the padding, which must be zero because
      // bitset_count and the equality above work on whole words.
      EXPECT_EQ((*one)->words.back() >> (m % 64), 0u);
    }
  }
}

TEST(ViewScope, ReplacesMaskAndLabelAndRefusesWrongLengths) {
  TestGraph g = roles_graph();
  auto view = build_full_view(g.arrays(), {});
  ASSERT_TRUE(view);
  // The mask has one bit per node, five here, and not one per edge; the length must match the
  // graph's node count.
  BitSet mask = bitset_with_len(5);
  bitset_insert(mask, 1);
  auto scoped = view_with_scope(*view, mask, "my scope");
  ASSERT_TRUE(scoped);
  EXPECT_EQ(scoped->label, "my scope");
  EXPECT_EQ(scoped->node_mask, mask);

  // Two errors are possible for a mask of the wrong length. With bit 7 set, the message names that
  // node, since it shows which entry has no counterpart in the graph.
  BitSet past = bitset_with_len(70);
  bitset_insert(past, 7);
  EXPECT_EQ(view_with_scope(*view, past, "x").error(),
            core::CoreError::validation("node 7 is out of range (5 nodes)"));
  // A short mask with no bit set names no offending node, so the message gives the two lengths
  // instead.
  EXPECT_EQ(view_with_scope(*view, bitset_with_len(4), "x").error(),
            core::CoreError::validation("scope mask has 4 bits for 5 nodes"));
}

TEST(ViewReads, DegreesAndWalksHonourBothMasks) {
  TestGraph g = roles_graph();
  auto full = build_full_view(g.arrays(), {});
  ASSERT_TRUE(full);
  // Unfiltered: each stored entry once, loops and parallel edges included.
  EXPECT_EQ(view_out_degree(*full, 0), 2u);
  // Node 2 has the loop e3 and e5 going out, and e2 and the same loop coming in. The loop
  // therefore counts once in each direction.
  EXPECT_EQ(view_out_degree(*full, 2), 2u);
  EXPECT_EQ(view_in_degree(*full, 2), 2u);

  // Node scope {0, 1, 2}: 3->0 and 2->4 vanish from both ends.
  BitSet scope = bitset_with_len(5);
  for (std::uint32_t v : {0, 1, 2}) bitset_insert(scope, v);
  auto scoped = view_with_scope(*full, scope, "s");
  ASSERT_TRUE(scoped);
  // Node 0 is in scope, but its only incoming edge starts at node 3, which is not. An edge is
  // visible only if both of its ends are.
  EXPECT_EQ(view_in_degree(*scoped, 0), 0u);
  // The loop 2->2 remains, because both of its ends are node 2.
  EXPECT_EQ(view_out_degree(*scoped, 2), 1u);
  EXPECT_EQ(view_out_degree(*scoped, 3), 0u);  // out of scope
  EXPECT_FALSE(view_out_neighbours(*scoped, 3).next());
  EXPECT_TRUE(view_edge_visible(*scoped, 0));
  EXPECT_FALSE(view_edge_visible(*scoped, 4));

  // Edge mask only: types "likes".
  auto likes = build_full_view(g.arrays(), {Names{"likes"}, {}, {}});
  ASSERT_TRUE(likes);
  EXPECT_EQ(view_out_degree(*likes, 0), 1u);
  auto walk = view_out_neighbours(*likes, 0);
  // The pair is the node at the other end, then the edge index. Of the parallel edges 0 and 1 only
  // the second is of type likes, so the index tells which one was walked.
  EXPECT_EQ(walk.next(), (NeighbourEdge{1, 1}));
  EXPECT_FALSE(walk.next());
  EXPECT_FALSE(walk.next());  // stays exhausted
  auto in0 = view_in_neighbours(*likes, 0);
  // Walking incoming edges reports the source as the neighbour: e4 is 3->0, hence node 3.
  EXPECT_EQ(in0.next(), (NeighbourEdge{3, 4}));
}

TEST(ViewReads, StrengthSkipsNaNAndCountsWithoutWeights) {
  TestGraph g = roles_graph();
  auto likes = build_full_view(g.arrays(), {Names{"likes"}, {}, {}});
  ASSERT_TRUE(likes);
  EXPECT_EQ(sum_edge_weights(view_out_neighbours(*likes, 0)), 0.0);  // its one edge is NaN
  auto full = build_full_view(g.arrays(), {});
  // Node 2's outgoing edges weigh 3 (the loop) and 2, giving 5.
  EXPECT_EQ(sum_edge_weights(view_out_neighbours(*full, 2)), 5.0);

  TestGraph plain = make_graph(3, {{0, 1}, {0, 1}, {0, 2}});
  auto pv = build_full_view(plain.arrays(), {});
  // Without a weight role each edge counts 1, parallel ones separately, so the sum equals the
  // out-degree of 3.
  EXPECT_EQ(sum_edge_weights(view_out_neighbours(*pv, 0)), 3.0);
}

TEST(NodeIndex, OutOfRangeMessage) {
  // The count itself is the first index refused: with 5 nodes, 4 is the last one accepted.
  EXPECT_TRUE(check_node_index(4, 5));
  EXPECT_EQ(check_node_index(5, 5).error().display(), "validation error: node 5 is out of range (5 nodes)");
}

}  // namespace
}  // namespace orbel::analysis
