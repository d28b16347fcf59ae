// Local clustering: small fixtures worked by hand, scopes, the weighted
// form's normalisation and the refusal of unusable tie strengths.

#include <cmath>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "distance_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::run_named;
using testing::scoped_view;
using testing::stat_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// In clustering, NaN stands for a node outside the scope, while triangles holds 0 there. average
// is NaN when the scope has no nodes.
struct Expected {
  std::vector<double> clustering;
  std::vector<std::uint64_t> triangles;
  double average, transitivity, triangle_count;
};

// Compares a whole result with its expected columns and statistics. NaN is unequal to itself, so a
// plain equality check would fail on the nodes and averages that should be NaN; those take the
// isnan branch instead. The size check comes first because the loop indexes both lists, and a
// failed ASSERT leaves only this helper, not the calling test.
void expect_result(AnalysisResult const& r, Expected const& e) {
  auto c = column_of<double>(r, "clustering");
  auto t = column_of<std::uint64_t>(r, "triangles");
  ASSERT_EQ(c.size(), e.clustering.size());
  for (std::size_t v = 0; v < c.size(); ++v) {
    if (std::isnan(e.clustering[v])) {
      EXPECT_TRUE(std::isnan(c[v])) << v;
    } else {
      EXPECT_DOUBLE_EQ(c[v], e.clustering[v]) << v;
    }
  }
  EXPECT_EQ(t, e.triangles);
  if (std::isnan(e.average)) {
    EXPECT_TRUE(std::isnan(stat_of(r, "average_clustering")));
  } else {
    EXPECT_DOUBLE_EQ(stat_of(r, "average_clustering"), e.average);
  }
  EXPECT_DOUBLE_EQ(stat_of(r, "transitivity"), e.transitivity);
  EXPECT_EQ(stat_of(r, "triangles"), e.triangle_count);
}

TEST(Clustering, HandWorkedFixtures) {
  // Triangle 0-1-2 with pendant 3 on corner 0, written with a reversed
  // duplicate, a parallel edge and a loop that change nothing.
  auto pendant = make_graph(4, {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 0}, {2, 0}, {3, 3}});
  // Two triangles sharing the edge 1-2.
  auto shared = make_graph(4, {{0, 1}, {0, 2}, {1, 2}, {1, 3}, {2, 3}}, false);
  // In "pendant", node 0 has three neighbours and one linked pair among them, hence 1/3, and the
  // pendant's 0 still counts in the average over four nodes. Transitivity is 3 closed pairs out of
  // 3 + 1 + 1 = 5, or 0.6. In "shared edge" it is 6 out of 1 + 3 + 3 + 1 = 8, or 0.75. Hiding node
  // 3 of "pendant" leaves node 0 with one pair, which is linked, so it scores 1.
  struct Case {
    std::string name;
    GraphView view;
    Expected expected;
  } const cases[] = {
      {"pendant", full_view(pendant),
       {{1.0 / 3.0, 1, 1, 0}, {1, 1, 1, 0}, (1.0 / 3.0 + 1 + 1 + 0) / 4, 0.6, 1}},
      {"pendant outside the scope", scoped_view(pendant, {0, 1, 2}), {{1, 1, 1, kNaN}, {1, 1, 1, 0}, 1, 1, 1}},
      {"shared edge", full_view(shared), {{1, 2.0 / 3.0, 2.0 / 3.0, 1}, {1, 2, 2, 1}, (2 + 4.0 / 3.0) / 4, 0.75, 2}},
      {"empty scope", scoped_view(shared, {}), {{kNaN, kNaN, kNaN, kNaN}, {0, 0, 0, 0}, kNaN, 0, 0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_named("clustering", c.view);
    ASSERT_TRUE(r) << r.error().display();
    expect_result(*r, c.expected);
    EXPECT_EQ(r->meta.algorithm, "triangle counts by degree-ordered intersection");
  }
}

// Builds an undirected graph in which weights[i] belongs to edges[i], so both lists need the same
// length and order. The weights are set after make_graph, and build() runs again once they are in
// place.
testing::TestGraph weighted_graph(std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges,
                                  std::vector<float> weights, std::uint64_t n) {
  auto g = make_graph(n, edges, false);
  g.weight = std::move(weights);
  g.build();
  return g;
}

TEST(Clustering, WeightedNormalisesByTheLargestTieStrength) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> const triangle_and_tail = {{0, 1}, {1, 2}, {2, 0}, {2, 3}};
  // Each weight is divided by the largest in the graph, even when that one lies on the tail,
  // outside the triangle. With {1, 1, 1, 2} the triangle's edges become 0.5, and the cube root of
  // 0.5 * 0.5 * 0.5 is 0.5. Corner 2 has three neighbour pairs and shares that over them: 0.5 / 3.
  // When the largest is zero the scores must be 0, not the NaN of 0 / 0.
  struct Case {
    std::string name;
    std::vector<float> weights;
    std::vector<double> expected;
  } const cases[] = {
      // Every triangle edge at the largest weight: the two corners without
      // other neighbours score 1; corner 2 has three neighbours.
      {"at the largest", {2, 2, 2, 1}, {1, 1, 1.0 / 3.0, 0}},
      {"half the largest", {1, 1, 1, 2}, {0.5, 0.5, 0.5 / 3.0, 0}},
      {"largest is zero", {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = weighted_graph(triangle_and_tail, c.weights, 4);
    auto r = run_named("clustering", full_view(g), {{"weighted", "true"}});
    ASSERT_TRUE(r) << r.error().display();
    auto values = column_of<double>(*r, "clustering");
    for (std::size_t v = 0; v < 4; ++v) EXPECT_NEAR(values[v], c.expected[v], 1e-15) << v;
    // The triangle column counts edges and not strengths, so it stays the same in the case where
    // each weight is zero.
    EXPECT_EQ(column_of<std::uint64_t>(*r, "triangles"), (std::vector<std::uint64_t>{1, 1, 1, 0}));
    EXPECT_EQ(r->meta.algorithm, "Onnela weighted clustering (sorted-row intersection)");
  }
}

TEST(Clustering, WeightedRefusesMissingNegativeAndInfiniteTieStrengths) {
  struct Case {
    float bad;
    char const* shown;
  } const cases[] = {{-1.0f, "-1"}, {std::numeric_limits<float>::infinity(), "inf"}, {std::nanf(""), "missing"}};
  for (auto const [bad, shown] : cases) {
    // The bad weight sits in row 1, the edge 1-2, which is why the message names that row and
    // those two nodes.
    auto g = weighted_graph({{0, 1}, {1, 2}, {2, 0}}, {1, bad, 1}, 3);
    auto r = run_named("clustering", full_view(g), {{"weighted", "true"}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), core::CoreError::validation(fmt::format(
                             "edge row 1 (weight {}, between 1 and 2): tie strengths must be finite and non-negative", shown)));
    EXPECT_TRUE(run_named("clustering", full_view(g)).has_value());  // unweighted ignores the weights
  }
  // This graph carries no weights at all, and asking for the weighted form is then an error too,
  // not a fall back to the unweighted one.
  auto unweighted = make_graph(3, {{0, 1}});
  auto r = run_named("clustering", full_view(unweighted), {{"weighted", "true"}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Validation));
}

}  // namespace
}  // namespace orbel::analysis
