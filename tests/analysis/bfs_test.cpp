/*
 * Holds the parallel breadth-first searches to a plain reference search and to distances worked
 * out by hand, with -1 for a node that is not reached. Each test builds its own graph, wraps it in
 * a full or scoped view and passes that view on, so no state is shared between them. The last test
 * looks at the neighbour rows themselves.
 */
#include "analysis/bfs.hpp"

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Dist = std::vector<std::int32_t>;
using Ids = std::vector<std::uint32_t>;

TEST(MultiSourceBfs, MatchesQueueReferenceInEveryDirectionAndScope) {
  for (std::uint64_t seed : {1, 2, 3}) {
    auto g = testing::random_graph(400, 600, seed);
    std::vector<std::uint32_t> keep;
    for (std::uint32_t v = 0; v < g.n; ++v) {
      // Drops 3, 10, 17 and so on, so sources 3 and 17 are hidden in the scoped view while 0 stays
      // visible.
      if (v % 7 != 3) keep.push_back(v);
    }
    for (auto const& view : {testing::full_view(g), testing::scoped_view(g, keep)}) {
      // A repeated source, and one outside the scope in the masked view: it
      // gets distance 0, and no visible edge touches it.
      Ids sources{0, 3, 17, 0};
      for (auto dir : {BfsDirection::Out, BfsDirection::In, BfsDirection::Both}) {
        SCOPED_TRACE(static_cast<int>(dir));
        // The two flags say whether edges are followed forwards and backwards: Out gives (true,
        // false), In (false, true) and Both (true, true).
        auto ref = testing::reference_bfs(view, sources, dir != BfsDirection::In, dir != BfsDirection::Out);
        auto one = core::PrivatePool(1).run([&] { return multi_source_bfs(view, sources, dir, nullptr).value(); });
        auto many = core::PrivatePool(4).run([&] { return multi_source_bfs(view, sources, dir, nullptr).value(); });
        EXPECT_EQ(one, ref);
        EXPECT_EQ(many, ref);
      }
    }
  }
}

TEST(MultiSourceBfs, ErrorsAndEdgeCases) {
  auto g = make_graph(3, {{0, 1}, {1, 2}});
  auto view = testing::full_view(g);
  auto bad = multi_source_bfs(view, Ids{1, 3}, BfsDirection::Out, nullptr);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "validation error: source node 3 is out of range (3 nodes)");
  // An empty source list is not an error: it succeeds with no node reached.
  EXPECT_EQ(multi_source_bfs(view, Ids{}, BfsDirection::Out, nullptr).value(), (Dist{-1, -1, -1}));
  // The flag is raised before the call, so even a search this small has to look at it.
  core::CancelFlag flag{true};
  auto cancelled = multi_source_bfs(view, Ids{0}, BfsDirection::Out, &flag);
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is(core::CoreError::Kind::Cancelled));
}

TEST(RestrictedBfs, EntersOnlyUnclassifiedNodes) {
  // 0->1->2->3 and 0->4: node 2 is classified, so 3 stays unreached.
  auto g = make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {0, 4}});
  auto view = testing::full_view(g);
  // Nodes 1, 3 and 4 hold 6 and can be entered; node 2 holds 2 and blocks the way to 3.
  std::vector<std::uint8_t> classes{1, 6, 2, 6, 6};
  EXPECT_EQ(restricted_bfs(view, Ids{0}, BfsDirection::Out, classes, nullptr).value(), (Dist{0, 1, -1, -1, 1}));
  // A source enters whatever its class.
  EXPECT_EQ(restricted_bfs(view, Ids{2}, BfsDirection::Out, classes, nullptr).value(), (Dist{-1, -1, 0, 1, -1}));
  auto bad = restricted_bfs(view, Ids{0}, BfsDirection::Out, std::vector<std::uint8_t>{6}, nullptr);
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "validation error: class list has 1 entries for 5 nodes");
}

TEST(BfsAdjacency, DistinctRowsOrProjectionByDirection) {
  auto g = make_graph(3, {{0, 1}, {0, 1}, {2, 0}, {1, 1}});
  auto view = testing::full_view(g);
  // Row 0 keeps one 1 for the doubled edge, and row 1 is empty because the loop 1->1 is dropped.
  auto out = bfs_adjacency(view, BfsDirection::Out);
  EXPECT_EQ(out.offsets, (std::vector<std::uint64_t>{0, 1, 1, 2}));
  EXPECT_EQ(out.neighbours, (Ids{1, 0}));
  auto in = bfs_adjacency(view, BfsDirection::In);
  EXPECT_EQ(in.neighbours, (Ids{2, 0}));
  auto both = bfs_adjacency(view, BfsDirection::Both);
  EXPECT_EQ(both.neighbours, (Ids{1, 2, 0, 0}));
  EXPECT_EQ(both.links(), 4u);
  auto undirected = make_graph(3, {{0, 1}, {0, 1}, {2, 0}}, false);
  auto u = bfs_adjacency(testing::full_view(undirected), BfsDirection::Out);
  EXPECT_EQ(u.neighbours, (Ids{1, 2, 0, 0}));
  // Node 2 is out of scope but keeps an empty row, so offsets still has one entry per graph node
  // plus one.
  auto scoped = bfs_adjacency(testing::scoped_view(g, {0, 1}), BfsDirection::Both);
  EXPECT_EQ(scoped.offsets, (std::vector<std::uint64_t>{0, 1, 2, 2}));
}

}  // namespace
}  // namespace orbel::analysis
