/*
 * Checks degree counts and weighted strengths per node, the distributions made from them and the
 * cumulative points made from a distribution. Values go from a graph through a view to one number
 * per node, then to sorted pairs of value and count, then to the share of nodes at or above each
 * value. Tests that add weights call build() again before they take a view.
 */
#include "analysis/degree.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using Counts = std::vector<std::uint64_t>;
using Points = std::vector<DistributionPoint>;

std::vector<std::string> names(std::vector<DistSeries> const& s) {
  std::vector<std::string> out;
  for (auto const& x : s) out.push_back(x.name);
  return out;
}

TEST(Degree, CountsLoopsOnceEachWayAndSkipsHiddenEdges) {
  // 0->1, 0->1, 1->2, 2->2 (loop), node 3 isolated.
  auto g = make_graph(4, {{0, 1}, {0, 1}, {1, 2}, {2, 2}});
  auto view = testing::full_view(g);
  // Parallel edges count separately, so node 0 has out-degree 2. The loop adds one to each
  // direction of node 2.
  EXPECT_EQ(out_degrees(view), (Counts{2, 1, 1, 0}));
  EXPECT_EQ(in_degrees(view), (Counts{0, 2, 2, 0}));
  auto scoped = testing::scoped_view(g, {1, 2, 3});
  // Hiding node 0 removes both of its edges, so node 1 loses its whole in-degree.
  EXPECT_EQ(out_degrees(scoped), (Counts{0, 1, 1, 0}));
  EXPECT_EQ(in_degrees(scoped), (Counts{0, 0, 2, 0}));
}

TEST(Degree, StrengthsSkipNanWeights) {
  auto g = make_graph(3, {{0, 1}, {0, 1}, {0, 2}, {2, 0}});
  g.weight = std::vector<float>{1.5f, std::nanf(""), 2.0f, 0.25f};
  g.build();
  auto view = testing::full_view(g);
  // The NaN edge adds nothing and does not spoil the sum: node 0 gets 1.5 + 2.0 = 3.5.
  EXPECT_EQ(out_strengths(view), (std::vector<double>{3.5, 0, 0.25}));
  EXPECT_EQ(in_strengths(view), (std::vector<double>{0.25, 1.5, 2.0}));
}

TEST(Degree, DistributionPointsKeepPositiveNormalValues) {
  double const inf = std::numeric_limits<double>::infinity();
  // Zero, negative, NaN and infinite values are dropped, and so is 1e-310, which is below the
  // smallest normal double. Two 2s and three 3s remain.
  auto points = distribution_points({3, 0, -1, std::nan(""), inf, 1e-310, 2, 3, 2, 3});
  EXPECT_EQ(points, (Points{{2, 2}, {3, 3}}));
  EXPECT_TRUE(distribution_points({}).empty());
}

TEST(Degree, SeriesByDirectionAndWeightRole) {
  // Undirected: a loop counts twice, isolated nodes stay out of the series.
  auto u = make_graph(4, {{0, 1}, {2, 2}}, false);
  auto us = dist_series(testing::full_view(u));
  EXPECT_EQ(names(us), (std::vector<std::string>{"degree"}));
  EXPECT_EQ(us[0].points, (Points{{1, 2}, {2, 1}}));

  auto d = make_graph(3, {{0, 1}, {0, 2}, {1, 2}});
  EXPECT_EQ(names(dist_series(testing::full_view(d))), (std::vector<std::string>{"in_degree", "out_degree"}));
  d.weight = std::vector<float>{1, 2, 4};
  d.build();
  auto ds = dist_series(testing::full_view(d));
  EXPECT_EQ(names(ds), (std::vector<std::string>{"in_degree", "out_degree", "in_strength", "out_strength"}));
  EXPECT_EQ(ds[0].points, (Points{{1, 1}, {2, 1}}));
  // Node 1 receives 1 and node 2 receives 2 + 4 = 6. Node 0 receives nothing and is left out.
  EXPECT_EQ(ds[2].points, (Points{{1, 1}, {6, 1}}));
  EXPECT_EQ(ds[3].points, (Points{{3, 1}, {4, 1}}));

  u.weight = std::vector<float>{0.5f, 2};
  u.build();
  auto uw = dist_series(testing::full_view(u));
  EXPECT_EQ(names(uw), (std::vector<std::string>{"degree", "strength"}));
  // The loop of weight 2 counts twice, which gives node 2 a strength of 4.
  EXPECT_EQ(uw[1].points, (Points{{0.5, 2}, {4, 1}}));

  // Hidden nodes are absent from every series.
  auto hidden = dist_series(testing::scoped_view(d, {1, 2}));
  EXPECT_EQ(hidden[0].points, (Points{{1, 1}}));
}

TEST(Degree, CcdfKeepsEveryPointUpToTheLimitThenThinsInLogSpace) {
  auto small = ccdf_points(Points{{1, 2}, {2, 1}, {5, 1}});
  // The counts add up to 4, so the shares are 4/4, 2/4 and 1/4.
  EXPECT_EQ(small, (std::vector<CcdfPoint>{{1, 1.0}, {2, 0.5}, {5, 0.25}}));
  EXPECT_EQ(ccdf_points(Points{{3, 7}}), (std::vector<CcdfPoint>{{3, 1.0}}));
  EXPECT_TRUE(ccdf_points(Points{}).empty());

  Points many;
  for (int v = 1; v <= 5000; ++v) many.push_back({static_cast<double>(v), 1});
  auto thin = ccdf_points(many, 400);
  EXPECT_EQ(thin.front(), (CcdfPoint{1, 1.0}));
  EXPECT_EQ(thin.back().x, 5000);
  // The limit of 400 covers the thinned points, with room for the first and last point on top.
  EXPECT_LE(thin.size(), 402u);
  EXPECT_GT(thin.size(), 100u);
  double const step = std::log(5000.0) / 400;
  // The gaps next to the first and last points are not checked, because both ends are kept
  // whatever their spacing. The small factor allows for rounding in the logarithms.
  for (std::size_t i = 2; i + 1 < thin.size(); ++i) {
    EXPECT_GE(std::log(thin[i].x) - std::log(thin[i - 1].x), step * (1 - 1e-12)) << i;
  }
  for (std::size_t i = 1; i < thin.size(); ++i) EXPECT_LT(thin[i - 1].x, thin[i].x);
}

}  // namespace
}  // namespace orbel::analysis
