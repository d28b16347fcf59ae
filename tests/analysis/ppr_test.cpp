// Personalised PageRank's local push: seeds, dead ends, hubs, the refused
// inputs under which the push loop need not end, the weights PageRank
// refuses, and the run's tables.

#include "analysis/ppr.hpp"

#include <cmath>
#include <limits>
#include <numeric>

#include <gtest/gtest.h>

#include "analysis/pagerank.hpp"
#include "rank_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::full_view;
using testing::make_graph;

core::Result<PprOutcome> push(GraphView const& view, std::vector<std::uint32_t> seeds, PprConfig config = {},
                              std::optional<std::vector<double>> weights = {}) {
  return ppr_local_push(view, seeds, config, weights, nullptr);
}

TEST(Ppr, SeedsDeadEndsAndHubs) {
  // 0 -> 1 -> 2 -> 0, and 3 alone.
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 0}});
  auto view = full_view(g);

  // A seed without visible edges keeps all its mass; nothing is pushed.
  auto r = push(view, {3});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->scores, (std::vector<double>{0, 0, 0, 1}));
  EXPECT_EQ(r->pushes, 0u);

  // A seed given twice starts with twice the residual of one given once.
  r = push(view, {3, 0, 3});
  ASSERT_TRUE(r.has_value());
  EXPECT_DOUBLE_EQ(r->scores[3], 2.0 / 3.0);
  EXPECT_NEAR(r->scores[0] + r->scores[1] + r->scores[2], 1.0 / 3.0, 1e-6);

  // A seed above hub_cap is still pushed; a non-seed hub keeps what reaches it.
  auto star = make_graph(5, {{0, 1}, {0, 2}, {1, 3}, {1, 4}, {1, 0}});
  PprConfig capped;
  capped.hub_cap = 1;
  r = push(full_view(star), {0}, capped);
  ASSERT_TRUE(r.has_value());
  EXPECT_GT(r->pushes, 0u);
  EXPECT_GT(r->scores[1], 0.0);
  EXPECT_GT(r->absorbed_by_hubs, 0.0);
  EXPECT_NEAR(r->absorbed_by_hubs, 0.85 * 0.5, 1e-12);  // node 1's share of the first push

  // A seed whose degree times epsilon exceeds its residual is never pushed.
  PprConfig coarse;
  coarse.epsilon = 0.6;
  r = push(full_view(star), {0}, coarse);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->pushes, 0u);
  EXPECT_EQ(r->scores, (std::vector<double>(5, 0.0)));
}

TEST(Ppr, RefusesInputsUnderWhichThePushNeedNotEnd) {
  auto g = make_graph(3, {{0, 1}, {1, 0}, {1, 2}, {2, 1}});
  struct Case {
    double damping, epsilon;
    char const* error;
  };
  double const nan = std::nan("");
  Case const cases[] = {
      {1.0, 1e-7, "validation error: `damping` must be below 1"},
      {nan, 1e-7, "validation error: `damping` must be below 1"},
      {1.5, 1e-7, "validation error: `damping` must be below 1"},
      {0.85, 0.0, "validation error: `epsilon` must be above 0"},
      {0.85, -1.0, "validation error: `epsilon` must be above 0"},
  };
  for (auto const& c : cases) {
    PprConfig config;
    config.damping = c.damping;
    config.epsilon = c.epsilon;
    auto r = push(full_view(g), {0}, config);
    ASSERT_FALSE(r.has_value()) << c.damping << " " << c.epsilon;
    EXPECT_EQ(r.error().display(), c.error);
  }
}

// The push never visits more edges than its bound 1/(ε·(1 − damping)); a
// cap below what the push needs stops it there with its residuals left.
TEST(Ppr, EdgeVisitsStayWithinTheirBound) {
  auto g = testing::random_simple_graph(60, 300, 5, true);
  struct Case {
    double damping, epsilon;
  };
  for (auto const& c : {Case{0.85, 1e-7}, Case{0.99, 1e-6}, Case{0.5, 1e-12}, Case{0.0, 1e-3}}) {
    PprConfig config;
    config.damping = c.damping;
    config.epsilon = c.epsilon;
    double const bound = ppr_edge_visit_bound(c.epsilon, c.damping);
    config.max_edge_visits = bound;
    auto r = push(full_view(g), {0, 7}, config);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(r->stopped_at_bound) << c.damping << " " << c.epsilon;
    EXPECT_LE(static_cast<double>(r->edge_visits), bound);
    if (r->edge_visits < 10) continue;
    // Capped below its need, the push stops within the cap.
    config.max_edge_visits = static_cast<double>(r->edge_visits / 2);
    auto capped = push(full_view(g), {0, 7}, config);
    ASSERT_TRUE(capped);
    EXPECT_TRUE(capped->stopped_at_bound);
    EXPECT_LE(static_cast<double>(capped->edge_visits), config.max_edge_visits);
  }
  double const inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(ppr_edge_visit_bound(5e-324, 0.85), inf);
  EXPECT_EQ(ppr_edge_visit_bound(1e-7, 1.0), inf);
  EXPECT_EQ(ppr_edge_visit_bound(0.0, 0.5), inf);
  EXPECT_DOUBLE_EQ(ppr_edge_visit_bound(1e-7, 0.5), 2e7);
}

TEST(Ppr, RefusesTheWeightsPageRankRefuses) {
  // A five-node cycle with one bad tie strength per case; the push would
  // otherwise spread negative or infinite mass and call it probabilities.
  auto g = make_graph(5, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}});
  auto view = full_view(g);
  double const nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
  std::vector<double> const cases[] = {
      {1, -2, 1, 1, 1}, {1, 1, 1, nan, 1}, {inf, 1, 1, 1, 1}, {1, 1, 1, 1, -0.5}};
  auto job = core::new_job_handle("test");
  for (auto const& weights : cases) {
    auto pr = pagerank_iterate(view, weights, PageRankConfig{}, job);
    ASSERT_FALSE(pr.has_value());
    for (bool forward : {true, false}) {
      PprConfig config;
      config.forward = forward;
      auto r = push(view, {0}, config, weights);
      ASSERT_FALSE(r.has_value()) << weights[0];
      EXPECT_EQ(r.error().display(), pr.error().display());
    }
  }
  // −0.0 passes, as it does for PageRank.
  EXPECT_TRUE(push(view, {0}, {}, std::vector<double>{1, -0.0, 1, 1, 1}).has_value());
}

TEST(Ppr, ForwardAndReverseAndZeroStrengths) {
  auto g = make_graph(3, {{0, 1}, {1, 2}});
  auto fwd = push(full_view(g), {1});
  PprConfig reverse;
  reverse.forward = false;
  auto rev = push(full_view(g), {1}, reverse);
  ASSERT_TRUE(fwd && rev);
  EXPECT_GT(fwd->scores[2], 0.0);
  EXPECT_EQ(fwd->scores[0], 0.0);
  EXPECT_GT(rev->scores[0], 0.0);
  EXPECT_EQ(rev->scores[2], 0.0);

  // Every visible edge of strength 0: the continuing mass stays at the seed.
  auto zero = push(full_view(g), {1}, {}, std::vector<double>{0, 0});
  ASSERT_TRUE(zero.has_value());
  EXPECT_DOUBLE_EQ(zero->scores[1], 1.0);
  EXPECT_EQ(zero->scores[2], 0.0);
}

TEST(Ppr, MatchesTheExactPersonalisedPageRankOnACycle) {
  // On a directed cycle of n nodes the walk from 0 ends at k steps with
  // probability (1 − d)·d^k / (1 − d^n).
  std::uint32_t const n = 6;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i < n; ++i) edges.emplace_back(i, (i + 1) % n);
  auto g = make_graph(n, edges);
  PprConfig fine;
  fine.epsilon = 1e-12;
  auto r = push(full_view(g), {0}, fine);
  ASSERT_TRUE(r.has_value());
  double const d = 0.85;
  for (std::uint32_t k = 0; k < n; ++k) {
    EXPECT_NEAR(r->scores[k], (1 - d) * std::pow(d, k) / (1 - std::pow(d, n)), 1e-9) << k;
  }
}

}  // namespace
}  // namespace orbel::analysis
