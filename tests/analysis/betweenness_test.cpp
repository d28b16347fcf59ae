// Sampled betweenness: estimates on paths and stars, the sampling bounds
// on graphs without paths, the "top" table, thread-count independence and
// the path sampler's uniformity.

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "analysis/betweenness.hpp"
#include "core/pool.hpp"
#include "distance_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::run_named;
using testing::scoped_view;
using testing::stat_of;

TEST(Betweenness, PathAndStarApproachTheirShares) {
  auto path = make_graph(3, {{0, 1}, {1, 2}});  // only (a, c) passes through b: 1 of 6 ordered pairs
  auto star = make_graph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}, false);
  struct Case {
    std::string name;
    testing::TestGraph const* g;
    std::uint32_t node;
    double share;
  } const cases[] = {{"path", &path, 1, 1.0 / 6.0}, {"star", &star, 0, 4.0 / 6.0}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_named("betweenness", full_view(*c.g));
    ASSERT_TRUE(r) << r.error().display();
    auto values = column_of<double>(*r, "betweenness");
    EXPECT_NEAR(values[c.node], c.share, 0.005);
    for (std::uint32_t v = 0; v < values.size(); ++v) {
      if (v != c.node) {
        EXPECT_EQ(values[v], 0.0) << v;
      }
    }
    EXPECT_EQ(stat_of(*r, "bound_met"), 1.0);
    EXPECT_EQ(stat_of(*r, "vertex_diameter_bound"), 3.0);
    EXPECT_EQ(testing::table_row_texts(*r, "top").size(), 1u);
    EXPECT_EQ(r->meta.direction, c.g->directed ? "directed shortest paths" : "undirected shortest paths");
  }
}

TEST(Betweenness, ViewsWithoutPathsOrSamples) {
  auto tiny = make_graph(3, {{0, 1}, {1, 2}});
  auto edgeless = make_graph(5, {});
  struct Case {
    std::string name;
    GraphView view;
    std::vector<ParamText> params;
    double samples_max, omega, vdb, bound_met;
  } const cases[] = {
      {"one node", scoped_view(tiny, {1}), {}, 0, 0, 0, 1},
      {"no node", scoped_view(tiny, {}), {}, 0, 0, 0, 1},
      // VD 3: ω = (0.5 / ε²)(1 + ln(2 / δ)), the cap 79,915.
      {"no edges", full_view(edgeless), {}, 79915, 0.5 / (0.005 * 0.005) * (1 + std::log(20.0)), 3, 1},
      {"max-samples 0", full_view(tiny), {{"max-samples", "0"}}, 0, 0.5 / (0.005 * 0.005) * (1 + std::log(20.0)), 3, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = run_named("betweenness", c.view, c.params);
    ASSERT_TRUE(r) << r.error().display();
    for (double x : column_of<double>(*r, "betweenness")) EXPECT_EQ(x, 0.0);
    EXPECT_LE(stat_of(*r, "samples"), c.samples_max);
    EXPECT_NEAR(stat_of(*r, "omega"), c.omega, 1e-6);
    EXPECT_EQ(stat_of(*r, "vertex_diameter_bound"), c.vdb);
    EXPECT_EQ(stat_of(*r, "bound_met"), c.bound_met);
    EXPECT_TRUE(testing::table_row_texts(*r, "top").empty());
  }
  EXPECT_NEAR(0.5 / (0.005 * 0.005) * (1 + std::log(20.0)), 79914.65, 0.01);

  // A NaN ε gives a NaN ω and so no samples, the bound not met.
  auto outcome = kadabra_betweenness(full_view(tiny), 1, 1000, std::numeric_limits<double>::quiet_NaN(), 0.1, nullptr, {});
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->samples, 0u);
  EXPECT_FALSE(outcome->bound_met);
}

// ε or δ so small that ω or a node's failure share leaves the doubles (the
// parameter check refuses them; the kernel still must not call its bound met)
// run to max-samples and say the bound was not met, as does a plain run cut
// short by max-samples, whose note says so.
TEST(Betweenness, ABoundNotReachedByMaxSamplesIsNeverReportedMet) {
  auto g = testing::random_graph(200, 600, 5);
  auto view = full_view(g);
  struct Case {
    char const* what;
    double epsilon, delta;
  } const cases[] = {{"subnormal epsilon", 1e-200, 0.1},
                     {"subnormal delta", 0.005, 1e-320},
                     {"both", 1e-310, 4.9e-324},
                     {"plain, short of max-samples", 0.001, 0.1}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto outcome = kadabra_betweenness(view, 1, 3000, c.epsilon, c.delta, nullptr, {});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->samples, 3000u);
    EXPECT_FALSE(outcome->bound_met);
  }
  auto r = run_named("betweenness", view, {{"max-samples", "3000"}, {"epsilon", "0.001"}});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(stat_of(*r, "bound_met"), 0.0);
  auto const* note = r->meta.summary.find("note");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->as_string()->starts_with("stopped at max-samples=3000 short of its bound (ω = ")) << *note->as_string();
  auto met = run_named("betweenness", full_view(testing::make_graph(3, {{0, 1}, {1, 2}})));
  ASSERT_TRUE(met);
  EXPECT_EQ(met->meta.summary.find("note"), nullptr);
}

TEST(Betweenness, SameScoresOnAnyThreadCountAndCancellation) {
  auto g = testing::random_graph(400, 1200, 9);
  auto view = full_view(g);
  auto run = [&] { return kadabra_betweenness(view, 3, 5000, 0.02, 0.1, nullptr, {}).value(); };
  auto one = core::PrivatePool(1).run(run);
  auto many = core::PrivatePool(4).run(run);
  EXPECT_EQ(one.scores, many.scores);
  EXPECT_EQ(one.samples, many.samples);
  auto other = kadabra_betweenness(view, 4, 5000, 0.02, 0.1, nullptr, {}).value();
  EXPECT_NE(one.scores, other.scores);

  testing::AdapterCall call;
  call.cancel();
  auto r = run_named("betweenness", view, {}, &call);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
}

TEST(Betweenness, SampledPathsAreUniformAmongShortestPaths) {
  // 0 → {1, 2, 3} → 4 plus 1 → 5 → 4 (longer): three shortest 0–4 paths,
  // one of them over a doubled edge 0 → 3 (so 3 carries twice the paths).
  auto g = make_graph(6, {{0, 1}, {0, 2}, {0, 3}, {0, 3}, {1, 4}, {2, 4}, {3, 4}, {1, 5}, {5, 4}});
  auto view = full_view(g);
  std::map<std::uint32_t, int> seen;
  int const draws = 40'000;
  for (int i = 0; i < draws; ++i) {
    core::Xoshiro256 rng(core::item_seed(5, i));
    auto path = sample_shortest_path(view, 0, 4, rng);
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(path->size(), 1u);
    ++seen[path->front()];
  }
  EXPECT_NEAR(seen[1] / double(draws), 0.25, 0.01);
  EXPECT_NEAR(seen[2] / double(draws), 0.25, 0.01);
  EXPECT_NEAR(seen[3] / double(draws), 0.5, 0.01);
  core::Xoshiro256 rng(1);
  EXPECT_FALSE(sample_shortest_path(view, 4, 0, rng).has_value());
  EXPECT_TRUE(sample_shortest_path(view, 2, 2, rng)->empty());
}

}  // namespace
}  // namespace orbel::analysis
