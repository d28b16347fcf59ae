// Scope membership, draw order and the order of lane records.

#include "compose/scope.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "core/pool.hpp"

namespace orbel::compose {
namespace {

// `len` is the number of IDs the mask covers, not the number of members. mask(3, {}) is a mask
// that is present and selects nothing, which the scope rules treat differently from a null handle.
render::MaskHandle mask(std::uint64_t len, std::vector<std::uint64_t> const& members) {
  auto set = analysis::bitset_with_len(len);
  for (auto i : members) analysis::bitset_insert(set, i);
  return std::make_shared<const analysis::BitSet>(std::move(set));
}

// With no masks, the bounds of the endpoint arrays alone decide. With masks, both endpoints must
// be in the node mask first; then a missing primary mask lets the edge in, and a present one needs
// the edge in either the primary or the baseline mask.
TEST(EdgeInScope, FollowsTheFiveRules) {
  // Edge 0: 0 -> 1, edge 1: 2 -> 1 (node 2 outside the node mask), edge 2: 1 -> 0.
  const std::vector<std::uint32_t> src{0, 2, 1}, dst{1, 1, 0};
  const auto nodes = mask(3, {0, 1});
  struct Case {
    const char* what;
    bool has_masks;
    render::MaskHandle primary, baseline;
    std::uint32_t edge;
    bool in;
  };
  // Edge 1 starts at node 2, which the node mask {0, 1} lacks, so selecting the edge in the
  // primary mask does not bring it in. An empty baseline does not shut out edge 0 while there is
  // no primary mask. Edge 3 is past the three endpoints and is out even without masks.
  const Case cases[] = {
      {"no scope evaluation", false, nullptr, nullptr, 1, true},
      {"source outside the node mask", true, nullptr, nullptr, 1, false},
      {"source outside, though the primary mask selects it", true, mask(3, {1}), nullptr, 1, false},
      {"endpoints in, no primary mask", true, nullptr, nullptr, 0, true},
      {"endpoints in, no primary mask, baseline without it", true, nullptr, mask(3, {}), 0, true},
      {"in the primary mask", true, mask(3, {0}), nullptr, 0, true},
      {"primary mask without it, no baseline mask", true, mask(3, {2}), nullptr, 0, false},
      {"baseline mask only, with a baseline mask", true, mask(3, {2}), mask(3, {0}), 0, true},
      {"in neither mask", true, mask(3, {2}), mask(3, {2}), 0, false},
      {"an id beyond the endpoint arrays", false, nullptr, nullptr, 3, false},
  };
  // The node mask is filled in for every row, but a row without masks passes a null pointer, so
  // its result cannot depend on it.
  for (auto const& c : cases) {
    render::DisplayMasks m;
    m.node_mask = nodes;
    m.edge_selection = c.primary;
    m.baseline = c.baseline;
    EXPECT_EQ(edge_in_scope(c.edge, src, dst, c.has_masks ? &m : nullptr), c.in) << c.what;
  }
}

TEST(ScopeCollection, NodesAndEdgesComeOutAscendingForAnyThreadCount) {
  // Large enough to be cut into many pieces.
  const std::uint32_t n = 300'000;
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> members;
  // Members are gathered in ascending order, so the same list serves both as the mask's content
  // and as the expected node result.
  for (std::uint32_t v = 0; v < n; ++v)
    if (rng() % 3 != 0) members.push_back(v);
  std::vector<std::uint32_t> src(n), dst(n);
  // Each edge ends at the node of its own number, so edge e can be in scope only if node e is a
  // member; the random source adds the second condition.
  for (std::uint32_t e = 0; e < n; ++e) src[e] = static_cast<std::uint32_t>(rng() % n), dst[e] = e;
  render::DisplayMasks m;
  m.node_mask = mask(n, members);
  // At most seven edges can pass, five from the selection and two from the baseline, so long
  // stretches of IDs contribute nothing. ID 299,999 is the last one and checks that the end of the
  // range is not dropped.
  m.edge_selection = mask(n, {5, 6, 7, 100'000, 299'999});
  m.baseline = mask(n, {8, 250'000});

  std::vector<std::uint32_t> want_nodes(members.begin(), members.end()), want_edges;
  for (std::uint32_t e = 0; e < n; ++e)
    if (edge_in_scope(e, src, dst, &m)) want_edges.push_back(e);
  // The random node mask could have removed all seven candidates, and comparing two empty lists
  // would prove nothing.
  ASSERT_FALSE(want_edges.empty());
  for (std::size_t threads : {1, 8}) {
    core::PrivatePool pool(threads);
    EXPECT_EQ(pool.run([&] { return collect_scope_nodes(n, &m); }), want_nodes) << threads;
    EXPECT_EQ(pool.run([&] { return collect_scope_edges(src, dst, &m); }), want_edges) << threads;
  }
  // Without masks: everything.
  EXPECT_EQ(collect_scope_nodes(4, nullptr), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  // The edge count comes from the spans, so cutting both to three entries gives edges 0 to 2.
  EXPECT_EQ(collect_scope_edges(std::span(src).first(3), std::span(dst).first(3), nullptr),
            (std::vector<std::uint32_t>{0, 1, 2}));
  // A node mask shorter than the count leaves the rest out.
  render::DisplayMasks shortm;
  shortm.node_mask = mask(2, {0, 1});
  EXPECT_EQ(collect_scope_nodes(4, &shortm), (std::vector<std::uint32_t>{0, 1}));
}

TEST(TotalOrderKey, OrdersFloatsByIeeeTotalOrder) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> ascending{-nan, -inf, -1e30f, -1.0f, -1e-45f, -0.0f, 0.0f, 1e-45f, 1.0f, 1e30f, inf, nan};
  // Plain float comparison finds -0 equal to +0 and cannot order NaN, so the test compares keys
  // instead. Strictly rising neighbours are enough to order the whole list, since less-than on the
  // keys carries over from pair to pair.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_LT(total_order_key(ascending[i]), total_order_key(ascending[i + 1])) << i;
}

struct DrawCase {
  const char* what;
  std::vector<float> sizes;         // per node
  std::vector<std::uint8_t> marks;  // per node (may be shorter)
  std::vector<std::uint32_t> in;    // nodes in scope, ascending
  std::vector<std::uint32_t> want;
  std::vector<std::uint32_t> ranks = {};  // ties by these, when given
};

TEST(DrawOrder, UnmarkedFirstThenBySizeThenByRankOrId) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the first row the unmarked nodes come first by size, node 3 (2) and node 2 (5), then the
  // marked ones, node 1 (1) and node 0 (3). In the rank row node 3 leads with size 1, and the
  // three nodes of size 4 follow by rank: node 2 (0), node 0 (1), node 1 (2).
  const std::vector<DrawCase> cases = {
      // Nodes 0, 1 marked with sizes 3, 1; nodes 2, 3 unmarked with sizes 5, 2.
      {"marked on top", {3, 1, 5, 2}, {1, 2, 0, 0}, {0, 1, 2, 3}, {3, 2, 1, 0}},
      {"equal sizes by id", {4, 4, 4}, {}, {0, 1, 2}, {0, 1, 2}},
      {"a marked size 1 after an unmarked size 50", {1, 50}, {3}, {0, 1}, {1, 0}},
      {"-0 before +0", {0.0f, -0.0f}, {}, {0, 1}, {1, 0}},
      {"NaN sizes by the total order", {nan, 1, -nan, -1}, {}, {0, 1, 2, 3}, {2, 3, 1, 0}},
      {"marks shorter than the nodes", {1, 2, 0.5f}, {0, 9}, {0, 1, 2}, {2, 0, 1}},
      {"only the nodes in scope", {5, 1, 3, 2}, {}, {0, 2}, {2, 0}},
      // Ranks: the nodes' places in node-ID order, so a file that numbers
      // them otherwise paints equal sizes alike.
      {"equal sizes by rank", {4, 4, 4, 1}, {}, {0, 1, 2, 3}, {3, 2, 0, 1}, {1, 2, 0, 3}},
      {"marks before ranks", {4, 4, 4}, {1}, {0, 1, 2}, {2, 1, 0}, {0, 2, 1}},
      {"ranks that are no permutation count as absent", {4, 4, 4}, {}, {0, 1, 2}, {0, 1, 2}, {1, 1, 0}},
      {"ranks that do not cover every node count as absent", {4, 4, 4}, {}, {0, 1, 2}, {0, 1, 2}, {1, 0}},
  };
  for (auto const& c : cases) {
    // The sort works in place, so it gets a copy and the table stays constant.
    std::vector<std::uint32_t> nodes = c.in;
    sort_draw_order(nodes, c.marks, c.sizes, c.ranks);
    EXPECT_EQ(nodes, c.want) << c.what;
  }
}

TEST(DrawOrder, MatchesASequentialStableSortForAnyThreadCount) {
  const std::uint32_t n = 250'000;
  std::mt19937_64 rng(11);
  std::vector<float> sizes(n);
  std::vector<std::uint8_t> marks(n);
  const float specials[] = {0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f};
  for (std::uint32_t v = 0; v < n; ++v) {
    // Few distinct sizes, so ties by id are common.
    sizes[v] = rng() % 10 == 0 ? specials[rng() % 4] : static_cast<float>(rng() % 50);
    // Mark values run from 1 to 3, yet the reference below tests only for non-zero, so a higher
    // mark must not sort after a lower one.
    marks[v] = rng() % 7 == 0 ? static_cast<std::uint8_t>(1 + rng() % 3) : 0;
  }
  std::vector<std::uint32_t> in;
  for (std::uint32_t v = 0; v < n; ++v)
    if (rng() % 5 != 0) in.push_back(v);
  std::vector<std::uint32_t> want = in;
  std::stable_sort(want.begin(), want.end(), [&](std::uint32_t a, std::uint32_t b) {
    auto key = [&](std::uint32_t v) {
      // The node ID ends the key, so no two nodes compare equal and there is just one right order,
      // whatever the thread count.
      return std::tuple(marks[v] != 0, total_order_key(std::bit_cast<std::uint32_t>(sizes[v])), v);
    };
    return key(a) < key(b);
  });
  for (std::size_t threads : {1, 8}) {
    std::vector<std::uint32_t> got = in;
    core::PrivatePool(threads).run([&] { sort_draw_order(got, marks, sizes); });
    EXPECT_EQ(got, want) << threads;
  }
}

TEST(LaneRecords, PairThenBackwardFirstThenEdgeId) {
  // The smaller endpoint fills the upper 32 bits and the larger the lower, so both directions of a
  // pair share one key. The second field is 1 when s < t, which puts backward edges first.
  auto rec = [](std::uint32_t s, std::uint32_t t, std::uint32_t e) {
    return LaneKey{std::uint64_t{std::min(s, t)} << 32 | std::max(s, t), static_cast<std::uint8_t>(s < t), e};
  };
  std::vector<LaneKey> records{rec(2, 5, 9), rec(2, 5, 3), rec(5, 2, 7)};
  sort_lane_records(records);
  std::vector<std::uint32_t> order;
  for (auto const& r : records) order.push_back(r.edge);
  // All three records have the pair (2, 5). Edge 7 runs from 5 to 2 and leads with flag 0; edges 3
  // and 9 run forward and follow by ID.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{7, 3, 9}));

  // A pair key compares as one unsigned number: (1, 0xFFFFFFFF) before (2, 0).
  std::vector<LaneKey> wide{rec(2, 3, 1), rec(1, 0xFFFF'FFFEu, 2), rec(0x8000'0000u, 0x8000'0001u, 0)};
  sort_lane_records(wide);
  EXPECT_EQ(wide[0].edge, 2u);
  EXPECT_EQ(wide[1].edge, 1u);
  // Edge 0 has the top bit of its key set, so a signed comparison would move it to the front.
  EXPECT_EQ(wide[2].edge, 0u);

  std::mt19937_64 rng(3);
  std::vector<LaneKey> many(200'000);
  // With 50 possible endpoints there are 2,500 ordered pairs for 200,000 records, about 80 each,
  // so the flag and the edge ID decide many comparisons. A self-loop has s equal to t and gets
  // flag 0.
  for (std::uint32_t e = 0; e < many.size(); ++e)
    many[e] = rec(static_cast<std::uint32_t>(rng() % 50), static_cast<std::uint32_t>(rng() % 50), e);
  // The records were made in edge order; shuffling keeps a sort that ignores the edge ID from
  // passing by luck.
  std::shuffle(many.begin(), many.end(), rng);
  std::vector<LaneKey> want = many;
  std::sort(want.begin(), want.end(), [](LaneKey const& a, LaneKey const& b) {
    return std::tie(a.key, a.forward, a.edge) < std::tie(b.key, b.forward, b.edge);
  });
  core::PrivatePool(8).run([&] { sort_lane_records(many); });
  EXPECT_EQ(many, want);
}

}  // namespace
}  // namespace orbel::compose
