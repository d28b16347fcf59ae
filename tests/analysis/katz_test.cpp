// Katz centrality: the worked cases of its iteration and λmax estimate.

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::stat_of;

TEST(Katz, WorkedCases) {
  double const inf = std::numeric_limits<double>::infinity();
  struct Case {
    char const* name;
    GraphView view;
    std::vector<ParamText> params;
    std::vector<double> scores;
    double lambda_max, alpha;
    ResultStatus status;
  };
  auto path = make_graph(3, {{0, 1}, {1, 2}});
  auto bare = make_graph(3, {});
  Case const cases[] = {
      // The estimate sees Mz vanish at the third product: λmax 0, α = 0.85.
      {"directed path", full_view(path), {}, {1, 1.85, 2.5725}, 0, 0.85, result_status::Completed{}},
      {"no edges", full_view(bare), {}, {1, 1, 1}, 0, 0.85, result_status::Completed{}},
      {"empty view", testing::scoped_view(path, {}), {}, {0, 0, 0}, 0, 0.85, result_status::Completed{}},
      {"cap 0", full_view(path), {{"max_iterations", "0"}}, {1, 1, 1}, 0, 0.85,
       result_status::NotConverged{inf, 0}},
      {"outside the view", testing::scoped_view(path, {0, 1}), {}, {1, 1.85, 0}, 0, 0.85,
       result_status::Completed{}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing::rank_call("katz", c.params)(&run_katz, c.view);
    ASSERT_TRUE(r.has_value()) << r.error().display();
    auto scores = column_of<double>(*r, "katz");
    ASSERT_EQ(scores.size(), c.scores.size());
    for (std::size_t v = 0; v < scores.size(); ++v) EXPECT_NEAR(scores[v], c.scores[v], 1e-12) << v;
    EXPECT_EQ(stat_of(*r, "lambda_max"), c.lambda_max);
    EXPECT_DOUBLE_EQ(stat_of(*r, "alpha"), c.alpha);
    EXPECT_EQ(r->meta.status, c.status);
  }
}

TEST(Katz, UndirectedCountsBothWaysAndTopTable) {
  // A triangle: λmax 2, α = 0.85 / 2, every score 1 / (1 − 2α) = 1 / 0.15.
  auto tri = make_graph(3, {{0, 1}, {1, 2}, {2, 0}}, false);
  auto r = testing::rank_call("katz", {{"tolerance", "1e-14"}, {"max_iterations", "10000"}})(&run_katz, full_view(tri));
  ASSERT_TRUE(r.has_value());
  EXPECT_NEAR(stat_of(*r, "lambda_max"), 2.0, 1e-5);
  for (double s : column_of<double>(*r, "katz")) EXPECT_NEAR(s, 1 / (1 - 2 * stat_of(*r, "alpha")), 1e-9);
  EXPECT_EQ(r->meta.direction, "undirected");
  // Equal scores: the top table lists them by node index.
  auto rows = testing::table_numbers(*r, "top");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0], 0);
  EXPECT_EQ(rows[2][0], 2);
}

}  // namespace
}  // namespace orbel::analysis
