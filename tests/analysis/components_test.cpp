/*
 * Checks the weak and strong component searches and the numbering by size. Small graphs worked by
 * hand fix the exact labels and sizes, while random graphs are compared with plain searches from
 * each node and between pools of one and four threads. A graph is wrapped in a view, which may
 * hide nodes or edges, and mostly goes through the helpers weak and strong, which turn an error
 * into a test failure and an empty result. Label 0 belongs to the largest component, equal sizes
 * follow their preliminary labels, and a hidden node gets kNone.
 */
#include "analysis/components.hpp"

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Labels = std::vector<std::uint32_t>;
using Sizes = std::vector<std::uint64_t>;
constexpr std::uint32_t kNone = kNoComponent;

// A gtest ASSERT cannot be used in a function that returns a value, so a failure is recorded with
// EXPECT and the caller goes on with an empty Components.
Components weak(GraphView const& v) {
  auto c = weak_components(v, nullptr);
  EXPECT_TRUE(c.has_value());
  return c.value_or(Components{});
}
Components strong(GraphView const& v) {
  auto c = strong_components(v, nullptr);
  EXPECT_TRUE(c.has_value());
  return c.value_or(Components{});
}

TEST(Components, KnownGraphsNumberBySizeThenPreliminaryLabel) {
  // The label lists are indexed by node and the size lists by label, so sizes[0] is the size of
  // the largest component.
  struct Case {
    char const* name;
    std::uint64_t n;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    Labels weak, strong;
    Sizes weak_sizes, strong_sizes;
  };
  Case const cases[] = {
      // Two weak components of size 2: the one holding node 0 comes first.
      {"equal weak sizes", 4, {{3, 2}, {1, 0}}, {0, 0, 1, 1}, {0, 1, 2, 3}, {2, 2}, {1, 1, 1, 1}},
      // Cycle 0->1->2->0 plus 3->0 and 2->4, isolated 5, loop 5->5.
      {"cycle with tails",
       6,
       {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {2, 4}, {5, 5}},
       {0, 0, 0, 0, 0, 1},
       {0, 0, 0, 1, 2, 3},
       {5, 1},
       {3, 1, 1, 1}},
      // Acyclic: every node its own strong component. Tarjan enters 0 first
      // but finishes 2 first; ties follow the entered node, so numbers follow
      // node indices.
      {"path", 3, {{0, 1}, {1, 2}}, {0, 0, 0}, {0, 1, 2}, {3}, {1, 1, 1}},
      // Two 2-cycles, entered at 0 and at 1: labels by first-entered node.
      {"two cycles", 4, {{0, 3}, {3, 0}, {1, 2}, {2, 1}, {3, 1}}, {0, 0, 0, 0}, {0, 1, 1, 0}, {4}, {2, 2}},
      {"no nodes", 0, {}, {}, {}, {}, {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = make_graph(c.n, c.edges);
    auto view = testing::full_view(g);
    auto w = weak(view);
    auto s = strong(view);
    EXPECT_EQ(w.labels, c.weak);
    EXPECT_EQ(w.sizes, c.weak_sizes);
    EXPECT_EQ(s.labels, c.strong);
    EXPECT_EQ(s.sizes, c.strong_sizes);
  }
}

TEST(Components, MasksJoinNothingAndLeaveNodesUnlabelled) {
  // 0-1-2-3 chain; 4 isolated.
  auto g = make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 2}});
  // Hiding node 2 cuts the chain: 0-1 stay joined, and 3 is left alone because its only links went
  // to 2. The 2-cycle 2<->3 disappears with it, so each visible node is its own strong component.
  auto scoped = testing::scoped_view(g, {0, 1, 3, 4});
  EXPECT_EQ(weak(scoped).labels, (Labels{0, 0, kNone, 1, 2}));
  EXPECT_EQ(weak(scoped).sizes, (Sizes{2, 1, 1}));
  EXPECT_EQ(strong(scoped).labels, (Labels{0, 1, kNone, 2, 3}));
  // The listed edge rows stay visible and row 1, the edge 1->2, is hidden. The cycle 2<->3 is then
  // the largest strong component and takes label 0, ahead of the lower-numbered single nodes 0, 1
  // and 4.
  auto edges = testing::edge_masked_view(g, {0, 2, 3});
  EXPECT_EQ(weak(edges).labels, (Labels{0, 0, 1, 1, 2}));
  EXPECT_EQ(strong(edges).labels, (Labels{1, 2, 0, 0, 3}));
  auto nobody = testing::scoped_view(g, {});
  EXPECT_EQ(weak(nobody).labels, Labels(5, kNone));
  EXPECT_TRUE(strong(nobody).sizes.empty());
}

// An undirected edge can be walked both ways, so whatever is joined is also strongly connected.
// Row {2, 1} is written from the larger node and still joins 2 to 0 and 1.
TEST(Components, UndirectedStrongEqualsWeak) {
  auto g = make_graph(5, {{0, 1}, {2, 1}, {3, 4}}, false);
  auto view = testing::full_view(g);
  auto s = strong(view);
  EXPECT_EQ(s.labels, (Labels{0, 0, 0, 1, 1}));
  EXPECT_EQ(s.sizes, weak(view).sizes);
}

TEST(Components, CancelledBeforeTheFirstCheckpoint) {
  auto g = make_graph(3, {{0, 1}, {1, 0}});
  auto view = testing::full_view(g);
  core::CancelFlag flag{true};
  for (auto result : {weak_components(view, &flag), strong_components(view, &flag)}) {
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(core::CoreError::Kind::Cancelled));
  }
  // Node 0 outside the view: the strong search next checks at node 65,536,
  // which this graph does not have, so it completes.
  auto scoped = testing::scoped_view(g, {1, 2});
  EXPECT_TRUE(strong_components(scoped, &flag).has_value());
}

TEST(Components, NumberingRefusesLabelsOutOfRange) {
  // Preliminary label 2 occurs twice and becomes 0, and label 1 occurs once and becomes 1. Label 0
  // is not used and leaves no gap or empty size, and kNone passes through unchanged.
  auto ok = number_components_by_size({2, kNone, 2, 1});
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->labels, (Labels{0, kNone, 0, 1}));
  EXPECT_EQ(ok->sizes, (Sizes{2, 1}));
  // The bound is the length of the list, since preliminary labels are node indices: 7 is refused
  // among three nodes, while kNone is not treated as out of range.
  auto bad = number_components_by_size({0, 7, kNone});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "validation error: preliminary label 7 is out of range (3 nodes)");
}

TEST(Components, RandomGraphsMatchReachabilityAndAnyThreadCount) {
  for (std::uint64_t seed : {4, 5, 6, 7}) {
    SCOPED_TRACE(seed);
    // Sparse enough to leave several components of each kind.
    auto g = testing::random_graph(300, 330, seed);
    auto view = testing::full_view(g);
    auto one = core::PrivatePool(1).run([&] { return weak(view); });
    auto many = core::PrivatePool(4).run([&] { return weak(view); });
    EXPECT_EQ(one.labels, many.labels);
    auto s_one = core::PrivatePool(1).run([&] { return strong(view); });
    auto s_many = core::PrivatePool(4).run([&] { return strong(view); });
    EXPECT_EQ(s_one.labels, s_many.labels);

    // Reference partitions from plain searches.
    Labels weak_ref(g.n), strong_ref(g.n);
    // fwd[v][u] is -1 when u cannot be reached from v along the edge directions. All rows are
    // filled before the next loop, which reads fwd[u][v] for nodes u after v as well.
    std::vector<std::vector<std::int32_t>> fwd(g.n);
    for (std::uint32_t v = 0; v < g.n; ++v) fwd[v] = testing::reference_bfs(view, {v}, true, false);
    for (std::uint32_t v = 0; v < g.n; ++v) {
      auto both = testing::reference_bfs(view, {v}, true, true);
      for (std::uint32_t u = 0; u < g.n; ++u) {
        if (both[u] != -1) {
          weak_ref[v] = u;  // smallest reachable node
          break;
        }
      }
      // Two nodes share a strong component when each reaches the other. Scanning u upwards and
      // stopping at the first hit names the component by its smallest node, so all its members get
      // the same name.
      for (std::uint32_t u = 0; u < g.n; ++u) {
        if (fwd[v][u] != -1 && fwd[u][v] != -1) {
          strong_ref[v] = u;
          break;
        }
      }
    }
    // Only the grouping can be compared: the reference names a component by its smallest node, the
    // result by its rank in size.
    EXPECT_TRUE(testing::same_partition(one.labels, weak_ref));
    EXPECT_TRUE(testing::same_partition(s_one.labels, strong_ref));
    Sizes recount(one.sizes.size(), 0);
    // The view is full, so no label is kNone and each one is an index into recount.
    for (auto l : one.labels) ++recount[l];
    EXPECT_EQ(recount, one.sizes);
    // Ascending when read backwards means that the sizes never grow from one label to the next.
    EXPECT_TRUE(std::is_sorted(s_one.sizes.rbegin(), s_one.sizes.rend()));
  }
}

}  // namespace
}  // namespace orbel::analysis
