// The "oddball" run: egonet sizes and edge counts of stars, cliques and
// masked views, the fitted law's degenerate cases and the score of a node on
// the law.

#include <cmath>

#include <gtest/gtest.h>

#include "analysis/triangle_runs.hpp"
#include "run_fixture.hpp"
#include "structure_fixtures.hpp"

namespace orbel::analysis {
namespace {

using Edges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using F = std::vector<double>;

AnalysisResult oddball(testing::TestGraph const& g, std::vector<std::uint32_t> const* scope = nullptr) {
  auto const view = scope ? testing::scoped_view(g, *scope) : testing::full_view(g);
  auto r = testing::AdapterCall{}(&run_oddball, view);
  EXPECT_TRUE(r.has_value());
  return std::move(r).value();
}

// Equal as doubles, NaN matching NaN.
void expect_values(F const& got, F const& want, char const* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i])) EXPECT_TRUE(std::isnan(got[i])) << what << "[" << i << "] = " << got[i];
    else EXPECT_NEAR(got[i], want[i], 1e-12) << what << "[" << i << "]";
  }
}

constexpr double N = std::numeric_limits<double>::quiet_NaN();

TEST(Oddball, EgonetsOfStarsCliquesAndIsolatedNodes) {
  // A star with centre 0 and three leaves, a triangle 4-5-6 with a parallel
  // edge and a loop, and the isolated node 7.
  auto const g = testing::make_graph(8, {{0, 1}, {0, 2}, {0, 3}, {4, 5}, {5, 6}, {6, 4}, {5, 4}, {6, 6}});
  auto const r = oddball(g);
  expect_values(testing::column_of<double>(r, "ego_nodes"), F{4, 2, 2, 2, 3, 3, 3, N}, "ego_nodes");
  expect_values(testing::column_of<double>(r, "ego_edges"), F{3, 1, 1, 1, 3, 3, 3, N}, "ego_edges");
  // Fitted over the centre and the triangle only: x = ln 4, ln 3, ln 3, ln 3.
  EXPECT_EQ(testing::stat_of(r, "fitted_nodes"), 4);
  double const mx = (std::log(4.0) + 3 * std::log(3.0)) / 4, my = 4 * std::log(3.0) / 4;
  double const sxx = std::pow(std::log(4.0) - mx, 2) + 3 * std::pow(std::log(3.0) - mx, 2);
  double const sxy = (std::log(4.0) - mx) * (std::log(3.0) - my) + 3 * (std::log(3.0) - mx) * (std::log(3.0) - my);
  double const beta = sxy / sxx, log_c = my - beta * mx;
  EXPECT_NEAR(testing::stat_of(r, "beta"), beta, 1e-12);
  EXPECT_NEAR(testing::stat_of(r, "log_c"), log_c, 1e-12);
  auto score = [&](double nodes, double edges) {
    double const f = std::exp(beta * std::log(nodes) + log_c);
    return std::log(std::abs(edges - f) + 1) * std::max(edges, f) / std::min(edges, f);
  };
  expect_values(testing::column_of<double>(r, "oddball"), F{score(4, 3), N, N, N, score(3, 3), score(3, 3), score(3, 3), N},
                "oddball");
  // 5-clique: every node has 5 egonet nodes and 10 egonet edges.
  Edges clique;
  for (std::uint32_t a = 0; a < 5; ++a)
    for (std::uint32_t b = a + 1; b < 5; ++b) clique.emplace_back(a, b);
  auto const k5 = oddball(testing::make_graph(5, clique));
  expect_values(testing::column_of<double>(k5, "ego_edges"), F(5, 10), "clique ego_edges");
}

TEST(Oddball, DegenerateFits) {
  struct Case {
    char const* what;
    std::uint64_t n;
    Edges edges;
    std::vector<std::uint32_t> scope;  // empty: the whole graph
    double fitted, beta, log_c;
  };
  Case const cases[] = {
      // Only degrees 0 and 1: nothing to fit.
      {"no node of degree 2", 4, {{0, 1}, {2, 3}}, {}, 0, 1, 0},
      // Node 3 is out of scope, leaving a path: the middle node alone is fitted.
      {"scoped star", 4, {{0, 1}, {0, 2}, {0, 3}}, {0, 1, 2}, 1, 1, std::log(2.0) - std::log(3.0)},
      // Two equal triangles: Sxx = 0, so beta 1 and log_c = mean_y - mean_x.
      {"equal egonets", 6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}}, {}, 6, 1, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto const g = testing::make_graph(c.n, c.edges);
    auto const r = c.scope.empty() ? oddball(g) : oddball(g, &c.scope);
    EXPECT_EQ(testing::stat_of(r, "fitted_nodes"), c.fitted);
    EXPECT_NEAR(testing::stat_of(r, "beta"), c.beta, 1e-12);
    EXPECT_NEAR(testing::stat_of(r, "log_c"), c.log_c, 1e-12);
    auto const scores = testing::column_of<double>(r, "oddball");
    for (std::size_t v = 0; v < scores.size(); ++v) {
      // Nodes on the fitted law (every fitted node here) score exactly 0.
      if (!std::isnan(scores[v])) {
        EXPECT_NEAR(scores[v], 0, 1e-12) << v;
      }
    }
    if (c.fitted == 0) {
      EXPECT_TRUE(std::ranges::all_of(scores, [](double s) { return std::isnan(s); }));
    }
  }
}

}  // namespace
}  // namespace orbel::analysis
