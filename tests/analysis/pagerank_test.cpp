// PageRank: the worked cases, the weight refusals, views and cancellation,
// and the run's result.

#include "analysis/pagerank.hpp"

#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "analysis/registry.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::full_view;
using testing::make_graph;

// Gives each call a fresh job that nobody cancels. Without weights each edge counts the same.
core::Result<PageRankOutcome> iterate(GraphView const& view, std::optional<std::vector<double>> weights = {},
                                      PageRankConfig config = {}) {
  auto job = core::new_job_handle("test");
  return pagerank_iterate(view, weights, config, job);
}

TEST(PageRank, WorkedCases) {
  double const inf = std::numeric_limits<double>::infinity();
  // a -> b with the defaults: b is dangling; converges in iteration 22.
  auto ab = make_graph(2, {{0, 1}});
  auto r = iterate(full_view(ab));
  ASSERT_TRUE(r.has_value());
  // One residual is kept per iteration. From the uniform start the summed change is 0.425 at first
  // and shrinks by 0.85 / 2 = 0.425 each time: 0.425^21 is about 1.6e-8, still above the tolerance
  // of 1e-8, and 0.425^22 is about 6.7e-9.
  EXPECT_EQ(r->residuals.size(), 22u);
  EXPECT_EQ(r->status, ResultStatus(result_status::Completed{}));
  // The dangling node's mass is spread evenly, so both nodes receive the same base amount and b
  // gets 0.85 of a's score on top. Hence b = 1.85 a, and the sum of 1 gives a = 1 / 2.85.
  EXPECT_NEAR(r->scores[0], 1 / 2.85, 1e-8);
  EXPECT_NEAR(r->scores[1], 1.85 / 2.85, 1e-8);

  // No out-edges anywhere: uniform after one iteration with change 0.
  auto none = make_graph(4, {});
  r = iterate(full_view(none));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->residuals, (std::vector<double>{0.0}));
  EXPECT_EQ(r->scores, (std::vector<double>(4, 0.25)));
  EXPECT_EQ(r->status, ResultStatus(result_status::Completed{}));

  // A cap of 0: the start vector, not converged, no residuals.
  auto path = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  // The config holds damping, tolerance and iteration cap, in that order. The start vector shares
  // 1 among the two nodes in view, and the scores still have an entry for each node of the graph.
  r = iterate(testing::scoped_view(path, {0, 1}), {}, {0.85, 1e-8, 0});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->scores, (std::vector<double>{0.5, 0.5, 0, 0}));
  EXPECT_TRUE(r->residuals.empty());
  // With no iteration there is no measured change, so the residual is reported as infinity.
  EXPECT_EQ(r->status, ResultStatus(result_status::NotConverged{inf, 0}));

  // An empty view: zeros at once, even with a weight that would be refused.
  std::vector<double> bad{-1, 1, 1};
  r = iterate(testing::scoped_view(path, {}), bad);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->scores, (std::vector<double>(4, 0.0)));
  EXPECT_TRUE(r->residuals.empty());
  EXPECT_EQ(r->status, ResultStatus(result_status::Completed{}));
}

TEST(PageRank, RefusesBadWeightRowsOfTheViewNamingTheLowest) {
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  double const nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::vector<double> weights;
    char const* error;  // null: accepted
  };
  // Builds the whole expected message, so the comparison also covers the wording around the row.
  auto const rule = [](char const* row) {
    return std::string("validation error: edge row ") + row + ": tie strengths must be finite and non-negative";
  };
  // NaN is reported as a missing weight. In the fourth case rows 1, 2 and 3 are all bad and row 1
  // must be named, whichever kind of fault it has. Negative zero passes because it is not less
  // than zero.
  Case const cases[] = {
      {{1, 1, -1, 1}, "2 (weight -1, from 2 to 3)"},
      {{1, 1, 1, nan}, "3 (weight missing, from 3 to 0)"},
      {{1, inf, 1, 1}, "1 (weight inf, from 1 to 2)"},
      {{1, nan, -2, inf}, "1 (weight missing, from 1 to 2)"},
      {{1, -0.0, 1, 1}, nullptr},
  };
  for (auto const& c : cases) {
    auto r = iterate(testing::full_view(g), c.weights);
    if (!c.error) {
      ASSERT_TRUE(r.has_value()) << r.error().display();
      continue;
    }
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().display(), rule(c.error));
  }
  // Node 3 is outside this view, so rows 2 and 3 carry no walk: their
  // weights do not matter.
  auto const view = testing::scoped_view(g, {0, 1, 2});
  EXPECT_TRUE(iterate(view, std::vector<double>{1, 1, -1, nan}).has_value());
  // Row 1 joins two nodes in view, so it is still refused there.
  EXPECT_EQ(iterate(view, std::vector<double>{1, nan, -1, nan}).error().display(), rule("1 (weight missing, from 1 to 2)"));
}

TEST(PageRank, MassStaysInTheViewAndZeroWeightsCarryNothing) {
  auto g = make_graph(5, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}});
  auto r = iterate(testing::scoped_view(g, {0, 1, 2, 3}));
  ASSERT_TRUE(r.has_value());
  // Node 4 lies outside the view, which cuts 3 -> 4 and leaves node 3 dangling. Its mass must
  // return to the nodes in view, or the sum would fall below 1.
  EXPECT_EQ(r->scores[4], 0.0);
  EXPECT_NEAR(std::accumulate(r->scores.begin(), r->scores.end(), 0.0), 1.0, 1e-12);

  // With weight 0 on 2 -> 3, node 3 receives only teleport mass.
  r = iterate(full_view(g), std::vector<double>{1, 1, 1, 0, 1, 1});
  ASSERT_TRUE(r.has_value());
  double const teleport = 0.15 / 5;
  // The one percent of slack allows for iteration stopping slightly off the exact value.
  EXPECT_GT(r->scores[3], teleport * 0.99);
  EXPECT_LT(r->scores[3], r->scores[0]);

  // The same edges read as undirected walk both ways and score differently.
  auto u = make_graph(5, {{0, 1}, {1, 2}, {2, 0}, {2, 3}, {3, 4}, {4, 2}}, false);
  auto ru = iterate(full_view(u));
  auto rd = iterate(full_view(g));
  ASSERT_TRUE(ru && rd);
  EXPECT_GT(std::fabs(ru->scores[1] - rd->scores[1]), 1e-3);
}

TEST(PageRank, CancelledBeforeTheNextIteration) {
  auto g = make_graph(3, {{0, 1}, {1, 2}, {2, 0}});
  auto job = core::new_job_handle("test");
  job.cancel->store(true);
  // The uniform start is already the solution on this ring, so one iteration would converge. The
  // flag must therefore be checked before the first iteration for the cancellation to show.
  auto r = pagerank_iterate(full_view(g), {}, {}, job);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
}

TEST(PageRank, RunBuildsItsResult) {
  auto g = make_graph(2, {{0, 1}});
  g.weight = std::vector<float>{2.0f};
  g.build();
  for (bool weighted : {false, true}) {
    // Three iterations are far fewer than the 22 this graph needs, so both runs stop at the cap.
    // The weight does not change the walk, as node 0 has a single way out.
    auto call = testing::rank_call("pagerank", {{"weighted", weighted ? "true" : "false"}, {"max_iterations", "3"}});
    auto r = call(&run_pagerank, full_view(g));
    ASSERT_TRUE(r.has_value()) << r.error().display();
    EXPECT_EQ(r->meta.algorithm, "pull-power-iteration");
    EXPECT_EQ(r->meta.direction, "directed (incoming CSR)");
    ASSERT_EQ(r->meta.columns.size(), 1u);
    EXPECT_EQ(r->meta.columns[0].description, "visit probability (sums to 1 over the nodes in view)");
    auto const* residuals = r->meta.summary.find("residuals");
    ASSERT_NE(residuals, nullptr);
    ASSERT_NE(residuals->as_array(), nullptr);
    // The summary keeps one residual for each iteration done, here as many as the cap.
    EXPECT_EQ(residuals->as_array()->size(), 3u);
    EXPECT_EQ(*r->meta.summary.find("weights"), json::Value(weighted ? "weight role (tie strength)" : "unit"));
    auto const* status = std::get_if<result_status::NotConverged>(&r->meta.status);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->iterations, 3u);
    EXPECT_TRUE(r->meta.stats.empty());
  }
  // The largest cap runs; one beyond 32 bits is refused by its declaration
  // before any run, never saturated in silence.
  auto call = testing::rank_call("pagerank", {{"max_iterations", "4294967295"}});
  // The cap is a limit and not an amount of work: the run ends as soon as it converges, so the
  // largest value costs nothing extra.
  auto r = call(&run_pagerank, full_view(g));
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->meta.status, ResultStatus(result_status::Completed{}));
  auto const* pagerank = registry_find("pagerank");
  ASSERT_NE(pagerank, nullptr);
  // The value is 2^32, one more than 32 bits can hold. Resolving the texts is enough to meet the
  // refusal, with no graph involved.
  auto const refused = resolve_params_from_texts(*pagerank, std::vector<ParamText>{{"max_iterations", "4294967296"}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "`max_iterations` must be from 0 to 4294967295, not `4294967296`");
}

}  // namespace
}  // namespace orbel::analysis
