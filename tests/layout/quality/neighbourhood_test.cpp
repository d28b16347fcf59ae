/*
 * Checks how well a drawing keeps graph neighbours close, on graphs small enough to score by hand.
 * For a node with K graph neighbours within r hops, the score is the Jaccard overlap between those
 * K nodes and the K nearest drawn ones. Whole-graph checks go through measure, which fixes the
 * seed at 1 and unwraps the report, while single nodes and edge lengths are checked by direct
 * calls. A mean with nothing to average is NaN, so those cases are tested with isnan.
 */
#include "layout/quality/neighbourhood.hpp"

#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include "quality_fixtures.hpp"

namespace orbel::layout {
namespace {

using testing::line_positions;
using testing::make_graph;
using testing::path_graph;
using testing::random_positions;
using testing::TestGraph;
using testing::unlimited_budget;

constexpr std::array<std::uint32_t, 2> kRadii{1, 2};

// The default sample of 1,048,576 is far above the node counts of the fixtures, so without an
// explicit sample no node is left out and the hand-computed means hold.
LayoutQualityReport measure(TestGraph const& g, std::vector<Point> const& p, std::uint64_t sample = 1u << 20,
                            std::uint64_t cap = 10000) {
  auto r = measure_layout_quality(g.arrays(), p, kRadii, sample, 1, cap, nullptr, unlimited_budget());
  EXPECT_TRUE(r) << r.error().display();
  return *r;
}

TEST(MeasureLayoutQuality, WorkedFixtures) {
  struct Want {
    double np1, np2;
    std::uint64_t evaluated, isolated, over_cap;  // the same at both radii
  };
  struct Case {
    char const* name;
    TestGraph graph;
    std::vector<Point> positions;
    std::uint64_t cap;
    Want want;
  };
  std::vector<Case> cases;
  cases.push_back({"path on a line", path_graph(9), line_positions(9, 1.0f), 10000, {1.0, 1.0, 9, 0, 0}});
  cases.push_back({"path on a line, other spacing", path_graph(9), line_positions(9, 0.013f), 10000, {1.0, 1.0, 9, 0, 0}});
  // 1 -> 0 only: node 0 has no outgoing edge and is still evaluated.
  cases.push_back({"reached only through an incoming edge", make_graph(2, {{1, 0}}, true), line_positions(2, 1.0f),
                   10000, {1.0, 1.0, 2, 0, 0}});
  // Nodes 0, 1 and 2 have at least one neighbour, which already exceeds a cap of 0, while node 3
  // counts as isolated and not as over the cap. Nothing is evaluated, hence the NaN means.
  cases.push_back({"cap 0 skips every node with a neighbour", make_graph(4, {{0, 1}, {1, 2}}, false),
                   line_positions(4, 1.0f), 0, {NAN, NAN, 0, 1, 3}});
  // Node 3 is alone, the others a triangle drawn apart from it.
  cases.push_back({"isolated node at both radii", make_graph(4, {{0, 1}, {1, 2}, {2, 0}}, false),
                   {{0, 0}, {1, 0}, {0, 1}, {50, 50}}, 10000, {1.0, 1.0, 3, 1, 0}});
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const r = measure(c.graph, c.positions, 1u << 20, c.cap);
    ASSERT_EQ(r.np.size(), 2u);
    EXPECT_EQ(r.sample, c.graph.n) << "sample at or above n takes every node";
    for (std::size_t i = 0; i < 2; ++i) {
      NpStats const& s = r.np[i];
      EXPECT_EQ(s.r, kRadii[i]);
      double const want = i == 0 ? c.want.np1 : c.want.np2;
      // NaN compares unequal to itself, so an expected NaN needs its own check.
      if (std::isnan(want)) EXPECT_TRUE(std::isnan(s.mean));
      else EXPECT_DOUBLE_EQ(s.mean, want);
      EXPECT_EQ(s.evaluated, c.want.evaluated);
      EXPECT_EQ(s.skipped_isolated, c.want.isolated);
      EXPECT_EQ(s.skipped_over_cap, c.want.over_cap);
    }
  }
}

TEST(NpOfNode, JaccardOfGraphAndDrawnNeighbourhoods) {
  // Star centre 0 with leaves 1, 2; node 3 drawn next to 0 but unconnected.
  auto const g = make_graph(4, {{0, 1}, {0, 2}}, false);
  // Seen from node 0 the others lie at 1, 10 and 11, so the second drawn place goes to node 1
  // without a tie.
  std::vector<Point> const p{{0, 0}, {10, 0}, {0, 11}, {1, 0}};
  auto const grid = testing::grid_of(p);
  // Graph {1, 2}, drawn nearest two {3, 1}: 1 shared of 3.
  NpOfNode const v = np_of_node(g.arrays(), grid, 0, 1, 10000);
  EXPECT_EQ(v.outcome, NpOutcome::Evaluated);
  EXPECT_DOUBLE_EQ(v.value, 1.0 / 3.0);
  // A cap equal to the neighbourhood's size still evaluates; one less skips.
  EXPECT_EQ(np_of_node(g.arrays(), grid, 0, 1, 2).outcome, NpOutcome::Evaluated);
  EXPECT_EQ(np_of_node(g.arrays(), grid, 0, 1, 1).outcome, NpOutcome::OverCap);
  // Isolation depends on the graph alone: node 3 has no edge, though it is drawn closest to node
  // 0.
  EXPECT_EQ(np_of_node(g.arrays(), grid, 3, 2, 10000).outcome, NpOutcome::Isolated);
}

TEST(EdgeLengths, StrideAndSpread) {
  EXPECT_EQ(edge_length_stride(1000000), 5u);  // edges 0, 5, 10, ...: 200,000 of them
  EXPECT_EQ((1000000 + edge_length_stride(1000000) - 1) / edge_length_stride(1000000), 200000u);
  // The stride rounds down, so 399,999 edges are still read one by one, and it stays at 1 with no
  // edges at all.
  EXPECT_EQ(edge_length_stride(399999), 1u);
  EXPECT_EQ(edge_length_stride(0), 1u);
  // Lengths 1 and 3 (the self-loop is skipped): mean 2, deviation 1.
  auto const g = make_graph(3, {{0, 1}, {2, 2}, {1, 2}}, true);
  std::vector<Point> const p{{0, 0}, {1, 0}, {1, 3}};
  // The deviation divides by the number of lengths, not by one less: sqrt((1 + 1) / 2) = 1, and 1
  // / 2 = 0.5.
  EXPECT_DOUBLE_EQ(edge_length_cv(g.arrays(), p), 0.5);
  // Both give NaN: a lone self-loop leaves no length to average, and coincident points make the
  // mean length 0, which cannot divide the deviation.
  EXPECT_TRUE(std::isnan(edge_length_cv(make_graph(3, {{1, 1}}).arrays(), p)));
  EXPECT_TRUE(std::isnan(edge_length_cv(make_graph(3, {{0, 1}}).arrays(), std::vector<Point>(3, Point{2, 2}))));
}

TEST(MeasureLayoutQuality, SamplesBelowTheNodeCountAndEchoesItsOptions) {
  auto const g = testing::random_graph(400, 1200, 3, false);
  auto const p = random_positions(400, 3);
  auto const r = measure(g, p, 50, 77);
  EXPECT_EQ(r.sample, 50u);
  EXPECT_EQ(r.seed, 1u);
  EXPECT_EQ(r.neighbourhood_cap, 77u);
  // A sampled node ends in exactly one of the three counts, so they add up to the sample.
  for (NpStats const& s : r.np) EXPECT_EQ(s.evaluated + s.skipped_isolated + s.skipped_over_cap, 50u);
  EXPECT_EQ(measure(g, p, 50, 77).np[1].mean, r.np[1].mean);
}

TEST(MeasureLayoutQuality, EmptyGraphAndFailures) {
  auto const empty = measure(make_graph(0, {}), {});
  EXPECT_EQ(empty.sample, 0u);
  EXPECT_EQ(empty.np[0].evaluated, 0u);
  EXPECT_TRUE(std::isnan(empty.np[0].mean));
  EXPECT_TRUE(std::isnan(empty.edge_length_cv));

  auto const g = path_graph(5);
  core::CancelFlag raised{true};
  auto cancelled = measure_layout_quality(g.arrays(), line_positions(5, 1), kRadii, 10, 1, 10, &raised, unlimited_budget());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(core::CoreError::Kind::Cancelled));
  auto short_positions = measure_layout_quality(g.arrays(), line_positions(4, 1), kRadii, 10, 1, 10, nullptr, unlimited_budget());
  ASSERT_FALSE(short_positions);
  EXPECT_EQ(short_positions.error().display(), "validation error: 4 positions for 5 nodes");
}

}  // namespace
}  // namespace orbel::layout
