/*
 * Tests two things built on strong components: the layers of the graph of components, and the
 * bowtie classes around its giant component. layer() finds the components, asks for a depth and a
 * height per component and spreads them over the nodes, so expectations can be written per node.
 * bowtie_graph() has a node for each class of a full view and serves both halves. Random graphs
 * are checked against a rule that holds for edges between components, against reference_classes(),
 * and between pools of one and four threads.
 */
#include "analysis/condensation.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "core/pool.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Levels = std::vector<std::uint32_t>;
using Codes = std::vector<std::uint8_t>;
using Keys = std::vector<std::uint64_t>;

struct Layering {
  Components components;
  std::vector<std::uint32_t> depth, height;  // per node, kNoComponent outside
};

// condensation_layers needs the labels and their count from the same search. Its last argument
// chooses the direction: true counts levels from the components that nothing enters, false from
// those that nothing leaves. An error makes value() throw, which fails the test.
Layering layer(GraphView const& view) {
  Layering out;
  out.components = strong_components(view, nullptr).value();
  auto k = out.components.count();
  auto depth = condensation_layers(view, out.components.labels, k, true).value();
  auto height = condensation_layers(view, out.components.labels, k, false).value();
  // The layers are indexed by component, and kNoComponent is no valid index, so nodes outside the
  // view are passed over and keep that marker.
  for (auto l : out.components.labels) {
    out.depth.push_back(l == kNoComponent ? kNoComponent : depth[l]);
    out.height.push_back(l == kNoComponent ? kNoComponent : height[l]);
  }
  return out;
}

// Cycle 0->1->2->0, 3->0, 2->4, 3->5, 6->4, 3->7->4, 8 isolated.
testing::TestGraph bowtie_graph() {
  return make_graph(9, {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {2, 4}, {3, 5}, {6, 4}, {3, 7}, {7, 4}});
}

TEST(Condensation, DepthAndHeightOfKnownGraphs) {
  // The repeated edge 0->1 must not add a level.
  auto path = make_graph(3, {{0, 1}, {1, 2}, {0, 1}});
  auto p = layer(testing::full_view(path));
  EXPECT_EQ(p.depth, (Levels{0, 1, 2}));
  EXPECT_EQ(p.height, (Levels{2, 1, 0}));

  auto g = bowtie_graph();
  auto b = layer(testing::full_view(g));
  // A level is the longest way, not the shortest: node 4 is one step from 6 but has depth 2
  // through 3 and the cycle. Likewise node 3 has height 2, although its edge to 5 alone would give
  // 1.
  EXPECT_EQ(b.depth, (Levels{1, 1, 1, 0, 2, 1, 0, 1, 0}));
  EXPECT_EQ(b.height, (Levels{1, 1, 1, 2, 0, 0, 1, 1, 0}));

  auto cycle = make_graph(3, {{0, 1}, {1, 2}, {2, 0}});
  auto c = layer(testing::full_view(cycle));
  EXPECT_EQ(c.depth, (Levels{0, 0, 0}));
  EXPECT_EQ(c.components.count(), 1u);

  // Outside the scope: no component, and no pair through it (0->1->2 with 1 hidden).
  auto hidden = layer(testing::scoped_view(path, {0, 2}));
  EXPECT_EQ(hidden.depth, (Levels{0, kNoComponent, 0}));
}

TEST(Condensation, PairsKeepRepeatsAndSkipInsideAndOutside) {
  auto g = make_graph(4, {{0, 1}, {0, 1}, {1, 0}, {0, 2}, {3, 2}});
  // These labels are made up for the test and do not come from a search. Both edges 0->1 lie
  // inside component 2 and give no key, 0->2 joins component 2 to 5, and 3->2 starts at a node
  // without a component.
  std::vector<std::uint32_t> labels{2, 2, 5, kNoComponent};
  Keys up, down, none;
  component_edge_pairs(testing::full_view(g), labels, 0, true, up);
  component_edge_pairs(testing::full_view(g), labels, 0, false, down);
  component_edge_pairs(testing::full_view(g), labels, 3, true, none);
  // A key holds one component in the upper 32 bits and the other in the lower. The reverse
  // direction swaps them, so the same edge gives 2, 5 one way and 5, 2 the other.
  EXPECT_EQ(up, (Keys{(2ull << 32) | 5}));
  EXPECT_EQ(down, (Keys{(5ull << 32) | 2}));
  EXPECT_TRUE(none.empty());
  Keys twice;
  auto parallel = make_graph(2, {{0, 1}, {0, 1}});
  component_edge_pairs(testing::full_view(parallel), std::vector<std::uint32_t>{2, 5}, 0, true, twice);
  EXPECT_EQ(twice, (Keys{(2ull << 32) | 5, (2ull << 32) | 5}));
}

TEST(Condensation, RefusesLabelsThatDoNotFitTheView) {
  auto g = make_graph(2, {{0, 1}});
  auto view = testing::full_view(g);
  auto short_list = condensation_layers(view, std::vector<std::uint32_t>{0}, 1, true);
  ASSERT_FALSE(short_list.has_value());
  EXPECT_EQ(short_list.error().display(), "validation error: component labels have 1 entries for 2 nodes");
  // With two components only labels 0 and 1 are valid, so the 3 on node 1 is refused.
  auto big = condensation_layers(view, std::vector<std::uint32_t>{0, 3}, 2, true);
  ASSERT_FALSE(big.has_value());
  EXPECT_EQ(big.error().display(), "validation error: component label 3 is out of range (2 components)");
}

TEST(Condensation, LevelsAreTheSameForAnyThreadCount) {
  auto g = testing::random_graph(3000, 3600, 11);
  auto view = testing::full_view(g);
  auto one = core::PrivatePool(1).run([&] { return layer(view); });
  auto many = core::PrivatePool(4).run([&] { return layer(view); });
  EXPECT_EQ(one.depth, many.depth);
  EXPECT_EQ(one.height, many.height);
  // Every component edge climbs at least one level.
  for (std::size_t e = 0; e < g.src.size(); ++e) {
    auto a = one.components.labels[g.src[e]], b = one.components.labels[g.dst[e]];
    // Edges inside a component are skipped, since both ends share one level. The view is full, so
    // both labels are real components.
    if (a != b) {
      EXPECT_LT(one.depth[g.src[e]], one.depth[g.dst[e]]);
      EXPECT_GT(one.height[g.src[e]], one.height[g.dst[e]]);
    }
  }
}

TEST(Bowtie, ClassesAndCoreDistances) {
  auto g = bowtie_graph();
  auto b = bowtie_classes(testing::full_view(g), nullptr);
  ASSERT_TRUE(b.has_value());
  // Node 3 leads into the cycle and 4 is reached from it. Node 5 hangs off IN, 6 leads only to
  // OUT, 7 joins IN to OUT past the cycle, and 8 touches nothing.
  EXPECT_EQ(b->classes, (Codes{0, 0, 0, kBowtieIn, kBowtieOut, kBowtieInTendril, kBowtieOutTendril, kBowtieTube,
                               kBowtieDisconnected}));
  // The sign gives the side: -1 for node 3, one step before the core, and 1 for node 4, one step
  // after it. The other classes have no distance and hold NaN.
  std::vector<double> expected{0, 0, 0, -1, 1};
  for (std::size_t v = 0; v < 5; ++v) EXPECT_EQ(b->core_distance[v], expected[v]) << v;
  for (std::size_t v = 5; v < 9; ++v) EXPECT_TRUE(std::isnan(b->core_distance[v])) << v;

  // Node 3 reaches OUT only through the giant component: IN, not a tube.
  // On a path the giant is node 0 (equal sizes, lowest first): 1 and 2 are OUT.
  auto path = make_graph(3, {{0, 1}, {1, 2}});
  auto p = bowtie_classes(testing::full_view(path), nullptr).value();
  EXPECT_EQ(p.classes, (Codes{0, kBowtieOut, kBowtieOut}));
  EXPECT_EQ(p.core_distance, (std::vector<double>{0, 1, 2}));

  auto scoped = bowtie_classes(testing::scoped_view(g, {0, 1, 2, 4}), nullptr).value();
  // Nodes 3 and 5 to 8 are outside the scope and carry 7, a code apart from the disconnected
  // class.
  EXPECT_EQ(scoped.classes, (Codes{0, 0, 0, 7, kBowtieOut, 7, 7, 7, 7}));

  auto empty = make_graph(0, {});
  EXPECT_TRUE(bowtie_classes(testing::full_view(empty), nullptr).value().classes.empty());
}

TEST(Bowtie, MarkingChangesOnlyUnclassifiedNodes) {
  // Code 6 is the unclassified state. Node 0 is reached both ways and becomes a tube, node 1 only
  // forward, node 2 only backward, and node 3 neither way, so it stays disconnected. The last two
  // nodes are reached both ways but already have a class, which must survive.
  Codes classes{6, 6, 6, 6, 1, 2};
  std::vector<std::int32_t> forward{2, 1, -1, -1, 3, 3}, backward{1, -1, 4, -1, 2, 2};
  ASSERT_TRUE(mark_tendrils_and_tubes(classes, forward, backward).has_value());
  EXPECT_EQ(classes, (Codes{kBowtieTube, kBowtieInTendril, kBowtieOutTendril, kBowtieDisconnected, 1, 2}));
  auto bad = mark_tendrils_and_tubes(classes, forward, std::vector<std::int32_t>{1});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().display(), "validation error: reach lists have 6 and 1 entries for 6 nodes");
}

// Classes from plain searches: reach sets of the giant component, then
// searches from IN and towards OUT that only walk through unclassified nodes.
Codes reference_classes(GraphView const& view) {
  auto n = view.arrays.node_count;
  auto const components = strong_components(view, nullptr).value();
  auto labels = components.labels;
  // The giant: of the largest components, the one holding the least node
  // (these views have no IDs, so the least index).
  std::uint32_t chosen = kNoComponent;
  // Components are numbered by size, so sizes[0] is the largest size. Scanning the nodes upwards
  // finds the first one in a component of that size, which settles ties by the least node and not
  // by the label.
  for (std::uint32_t v = 0; v < n && chosen == kNoComponent; ++v)
    if (labels[v] != kNoComponent && components.sizes[labels[v]] == components.sizes[0]) chosen = labels[v];
  // Swaps the labels of the giant and of component 0, so the code below can test for 0. When the
  // giant already is 0, nothing changes.
  for (auto& l : labels) l = l == chosen ? 0 : l == 0 ? chosen : l;
  std::vector<std::uint32_t> giant;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (labels[v] == 0) giant.push_back(v);
  }
  auto down = testing::reference_bfs(view, giant, true, false);
  auto up = testing::reference_bfs(view, giant, false, true);
  Codes c(n, kBowtieDisconnected);
  // The order of the tests matters: the giant's nodes are the starting points of both searches, so
  // they have to be taken out before up and down are read. No other node can be in both, or it
  // would belong to the giant.
  for (std::uint32_t v = 0; v < n; ++v) {
    if (!view_node_in_scope(view, v)) c[v] = kBowtieOutsideView;
    else if (labels[v] == 0) c[v] = kBowtieScc;
    else if (up[v] != -1) c[v] = kBowtieIn;
    else if (down[v] != -1) c[v] = kBowtieOut;
  }
  // Starts from the nodes of one class and enters only nodes still marked disconnected, so no walk
  // passes through the core, IN or OUT. The starting nodes themselves are not marked as seen. Each
  // step scans the full edge list, which is affordable only on small graphs.
  auto through_unclassified = [&](std::uint8_t from, bool forward) {
    std::vector<bool> seen(n, false);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t v = 0; v < n; ++v) {
      if (c[v] == from) stack.push_back(v);
    }
    while (!stack.empty()) {
      auto u = stack.back();
      stack.pop_back();
      for (std::uint32_t e = 0; e < view.arrays.edge_count; ++e) {
        if (!view_edge_visible(view, e)) continue;
        auto a = forward ? view.arrays.src[e] : view.arrays.dst[e];
        auto b = forward ? view.arrays.dst[e] : view.arrays.src[e];
        if (a == u && c[b] == kBowtieDisconnected && !seen[b]) {
          seen[b] = true;
          stack.push_back(b);
        }
      }
    }
    return seen;
  };
  // Both walks finish before the loop below writes to c. If the tendrils were marked after the
  // first walk, the second could no longer enter those nodes and would miss the tubes.
  auto from_in = through_unclassified(kBowtieIn, true);
  auto to_out = through_unclassified(kBowtieOut, false);
  for (std::uint32_t v = 0; v < n; ++v) {
    if (c[v] != kBowtieDisconnected) continue;
    // Tubes are tested first, because such a node would also pass either of the tendril tests.
    if (from_in[v] && to_out[v]) c[v] = kBowtieTube;
    else if (from_in[v]) c[v] = kBowtieInTendril;
    else if (to_out[v]) c[v] = kBowtieOutTendril;
  }
  return c;
}

TEST(Bowtie, RandomGraphsMatchPlainSearchesForAnyThreadCount) {
  for (std::uint64_t seed : {21, 22, 23}) {
    SCOPED_TRACE(seed);
    // Near the threshold of a giant strong component: every class occurs.
    auto g = testing::random_graph(300, 340, seed);
    std::vector<std::uint32_t> keep;
    for (std::uint32_t v = 0; v < g.n; ++v) {
      // Hides one node in eleven (5, 16, 27 and so on), so the second view also has edges that end
      // outside the scope.
      if (v % 11 != 5) keep.push_back(v);
    }
    for (auto const& view : {testing::full_view(g), testing::scoped_view(g, keep)}) {
      auto one = core::PrivatePool(1).run([&] { return bowtie_classes(view, nullptr).value(); });
      auto many = core::PrivatePool(4).run([&] { return bowtie_classes(view, nullptr).value(); });
      EXPECT_EQ(one.classes, reference_classes(view));
      EXPECT_EQ(many.classes, one.classes);
      for (std::size_t v = 0; v < g.n; ++v) {
        // NaN never equals NaN, so a node without a distance needs its own check that the other
        // run has none either.
        if (std::isnan(one.core_distance[v])) EXPECT_TRUE(std::isnan(many.core_distance[v]));
        else EXPECT_EQ(one.core_distance[v], many.core_distance[v]);
      }
    }
  }
}

TEST(Bowtie, CancellationPassesThrough) {
  auto g = bowtie_graph();
  // The flag is set before the call, and the error must arrive with its kind still Cancelled.
  core::CancelFlag flag{true};
  auto b = bowtie_classes(testing::full_view(g), &flag);
  ASSERT_FALSE(b.has_value());
  EXPECT_TRUE(b.error().is(core::CoreError::Kind::Cancelled));
}

}  // namespace
}  // namespace orbel::analysis
