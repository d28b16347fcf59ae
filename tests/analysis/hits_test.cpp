// HITS on in-memory views: unit norms, the start of the iteration and nodes
// outside the view. (Groups of a stored partition: rank_runs_test.)

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;

double norm2(std::vector<double> const& v) {
  double s = 0;
  for (double x : v) s += x * x;
  return std::sqrt(s);
}

TEST(Hits, GlobalScoresHaveUnitNormAndNodesOutsideTheViewScoreZero) {
  // 0 and 1 point to 2 and 3; 1 also to 4.
  auto g = make_graph(6, {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {1, 4}, {5, 2}});
  auto r = testing::rank_call("hits")(&run_hits, testing::scoped_view(g, {0, 1, 2, 3, 4}));
  ASSERT_TRUE(r.has_value()) << r.error().display();
  auto a = column_of<double>(*r, "authority"), h = column_of<double>(*r, "hub");
  EXPECT_NEAR(norm2(a), 1, 1e-12);
  EXPECT_NEAR(norm2(h), 1, 1e-12);
  EXPECT_EQ(a[5], 0.0);
  EXPECT_EQ(h[5], 0.0);
  EXPECT_GT(h[1], h[0]);
  EXPECT_GT(a[2], a[4]);
  EXPECT_EQ(r->meta.status, ResultStatus(result_status::Completed{}));
  EXPECT_EQ(r->meta.direction, "directed");
  // Only positive scores, at most 100 rows, highest first.
  auto top = testing::table_numbers(*r, "top_hubs");
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(top[0][0], 1);
  EXPECT_EQ(top[1][0], 0);
}

TEST(Hits, CapZeroKeepsTheNormalisedStart) {
  auto g = make_graph(4, {{0, 1}, {1, 2}});
  auto r = testing::rank_call("hits", {{"max_iterations", "0"}})(&run_hits, full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(column_of<double>(*r, "authority"), (std::vector<double>(4, 0.0)));
  EXPECT_EQ(column_of<double>(*r, "hub"), (std::vector<double>(4, 0.5)));
  EXPECT_EQ(r->meta.status,
            ResultStatus(result_status::NotConverged{std::numeric_limits<double>::infinity(), 0}));
}

}  // namespace
}  // namespace orbel::analysis
