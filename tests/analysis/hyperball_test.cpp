// HyperBall and the exact balls: worked paths, the distance table and its
// statistics, the estimates' error against exact reach, the parameter
// checks and the round limits.

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "analysis/hyperball.hpp"
#include "core/pool.hpp"
#include "distance_fixture.hpp"

namespace orbel::analysis {
namespace {

using testing::column_of;
using testing::full_view;
using testing::make_graph;
using testing::run_named;
using testing::stat_of;
using testing::table_row_texts;

TEST(HyperBall, ExactPathInBothDirections) {
  // Each direction is checked at the end of the path from which the whole path is reachable: a
  // going out, c coming in.
  auto g = make_graph(3, {{0, 1}, {1, 2}});  // a → b → c
  struct Case {
    std::string direction;
    std::uint32_t node;  // the end that reaches, or is reached by, both others
    std::string text;
  } const cases[] = {{"out", 0, "balls through outgoing edges"}, {"in", 2, "balls through incoming edges"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.direction);
    auto r = run_named("hyperball", full_view(g), {{"direction", c.direction}});
    ASSERT_TRUE(r) << r.error().display();
    // Harmonic centrality adds 1 / distance: 1/1 + 1/2 = 1.5. Reach counts the node itself as
    // well, hence 3 for two other nodes.
    EXPECT_DOUBLE_EQ(column_of<double>(*r, "harmonic")[c.node], 1.5);
    EXPECT_EQ(column_of<double>(*r, "reach")[c.node], 3.0);
    EXPECT_EQ(column_of<double>(*r, "reach_2")[c.node], 3.0);
    EXPECT_EQ(r->meta.direction, c.text);
    // No method is named here, so this also pins down that a graph this small is worked out
    // exactly.
    EXPECT_EQ(stat_of(*r, "exact"), 1.0);
  }
  // On an undirected graph the direction parameter is accepted but has no effect, and the result
  // says so in its direction text.
  auto undirected = make_graph(3, {{0, 1}, {1, 2}}, false);
  auto r = run_named("hyperball", full_view(undirected), {{"direction", "out"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->meta.direction, "balls through edges either way");
}

TEST(HyperBall, DistanceTableAndStatisticsOfAPath) {
  // a → b → c → d: 3 pairs at distance 1, 2 at 2, 1 at 3.
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}});
  auto r = run_named("hyperball", full_view(g), {{"direction", "out"}, {"hops", "1"}});
  ASSERT_TRUE(r) << r.error().display();
  // Each row holds the distance, the ordered pairs within it and those first reached at it. Row 0
  // is the four nodes paired with themselves, and 4 + 3 = 7 pairs lie within one hop.
  EXPECT_EQ(table_row_texts(*r, "distance"), (std::vector<std::string>{"0|4|4", "1|7|3", "2|9|2", "3|10|1"}));
  EXPECT_EQ(stat_of(*r, "connected_pairs"), 6.0);
  // The self pairs are left out: (3 * 1 + 2 * 2 + 1 * 3) / 6.
  EXPECT_DOUBLE_EQ(stat_of(*r, "mean_distance"), 10.0 / 6.0);
  EXPECT_DOUBLE_EQ(stat_of(*r, "effective_diameter"), 2.4);  // 90% of 6 pairs = 5.4, 5 within 2 hops, 6 within 3
  EXPECT_EQ(stat_of(*r, "diameter"), 3.0);
  // The hops parameter names this column. d has no outgoing edge, so its ball holds only itself.
  EXPECT_EQ(column_of<double>(*r, "reach_1"), (std::vector<double>{2, 2, 2, 1}));

  // HyperBall on the same path: three rounds grow, the fourth finds nothing.
  auto h = run_named("hyperball", full_view(g), {{"direction", "out"}, {"method", "hyperball"}});
  ASSERT_TRUE(h) << h.error().display();
  EXPECT_EQ(stat_of(*h, "exact"), 0.0);
  // A round without growth is what ends the iteration, and it is counted too.
  EXPECT_EQ(stat_of(*h, "rounds"), 4.0);
  // The expected error is 1.04 / √registers; a divisor of 8 means 64 registers by default.
  EXPECT_DOUBLE_EQ(stat_of(*h, "relative_error"), 1.04 / 8);
  auto rows = testing::table_numbers(*h, "distance");
  // Five rows cover the start and four rounds. The exact method above had four, as it adds no row
  // for a round that reaches nothing new.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[4][1], rows[3][1]);  // converged: N(T) = N(T − 1)
  auto const* summary = h->meta.summary.as_object();
  ASSERT_NE(summary, nullptr);
  EXPECT_EQ(*summary->find("why")->as_string(), "chosen with method=hyperball");
  EXPECT_EQ(*summary->find("method")->as_string(), "hyperball");

  // Five self pairs and no others leave nothing to take 90 % of, so the diameter is 0 instead of a
  // division by zero.
  EXPECT_EQ(distance_stats(std::vector<double>{5}).effective_diameter, 0.0);
}

TEST(HyperBall, EstimatesStayWithinTheExpectedRelativeError) {
  // Sparse enough to leave balls of many different sizes, so both small and large estimates enter
  // the mean.
  auto g = testing::random_graph(10'000, 13'000, 11);
  auto view = full_view(g);
  auto exact = run_named("hyperball", view, {{"direction", "out"}, {"method", "exact"}});
  ASSERT_TRUE(exact);
  auto truth = column_of<double>(*exact, "reach");
  for (std::string registers : {"16", "256"}) {
    SCOPED_TRACE(registers);
    auto r = run_named("hyperball", view, {{"direction", "out"}, {"method", "hyperball"}, {"registers", registers}});
    ASSERT_TRUE(r) << r.error().display();
    auto estimate = column_of<double>(*r, "reach");
    double total = 0;
    // Every node reaches at least itself, so the true value is 1 or more and the division is
    // always defined.
    for (std::size_t v = 0; v < truth.size(); ++v) total += std::abs(estimate[v] - truth[v]) / truth[v];
    // Bounds the mean error, not that of each node: 1.5 * 1.04 / 4 = 0.39 for 16 registers and
    // 0.0975 for 256. More registers must bring a tighter estimate.
    EXPECT_LT(total / static_cast<double>(truth.size()), 1.5 * 1.04 / std::sqrt(std::stod(registers)));
  }
}

TEST(HyperBall, RegistersHopsAndRoundLimits) {
  auto g = make_graph(4, {{0, 1}, {1, 2}, {2, 3}, {3, 0}});
  auto view = full_view(g);
  // 8 and 512 are powers of two just outside the range, and 24 lies inside it without being one,
  // so both halves of the rule are tested, along with the two inclusive ends.
  for (auto [registers, ok] : {std::pair{"8", false}, {"16", true}, {"24", false}, {"256", true}, {"512", false}}) {
    SCOPED_TRACE(registers);
    auto r = run_named("hyperball", view, {{"registers", registers}, {"method", "hyperball"}});
    EXPECT_EQ(r.has_value(), ok);
    if (!ok) {
      EXPECT_EQ(r.error(), core::CoreError::validation(std::string("`registers` must be a power of two from 16 to 256, not `") +
                                                       registers + "`"));
    }
  }
  // hops 0: each node's own ball (one set register in HyperBall mode).
  auto exact = run_named("hyperball", view, {{"hops", "0"}, {"method", "exact"}});
  ASSERT_TRUE(exact);
  EXPECT_EQ(column_of<double>(*exact, "reach_0"), (std::vector<double>(4, 1.0)));
  auto estimated = run_named("hyperball", view, {{"hops", "0"}, {"method", "hyperball"}, {"registers", "16"}});
  ASSERT_TRUE(estimated);
  // One set register leaves 15 of 16 at zero, and counting by the zero registers gives 16 *
  // ln(16/15), about 1.03. That is the estimate for a single node, not exactly 1.
  for (double x : column_of<double>(*estimated, "reach_0")) EXPECT_DOUBLE_EQ(x, 16 * std::log(16.0 / 15.0));

  // max-rounds 0: the initial counters and no harmonic sums.
  auto none = run_named("hyperball", view, {{"max-rounds", "0"}, {"method", "hyperball"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(stat_of(*none, "rounds"), 0.0);
  // Harmonic sums grow only from what a round adds, so without rounds they stay 0 for all four
  // nodes.
  EXPECT_EQ(column_of<double>(*none, "harmonic"), (std::vector<double>(4, 0.0)));
  // Without rounds both columns come from the initial counters, so the two-hop ball cannot differ
  // from the final one.
  EXPECT_EQ(column_of<double>(*none, "reach_2"), column_of<double>(*none, "reach"));
  EXPECT_EQ(testing::table_numbers(*none, "distance").size(), 1u);
}

TEST(HyperBall, CounterEstimatesAndAnEmptyView) {
  // Node 0 in the view, node 1 outside it; 16 registers each.
  auto g = make_graph(2, {});
  auto view = testing::scoped_view(g, {0});
  double const alpha_m2 = hll_alpha_m2(16);
  EXPECT_DOUBLE_EQ(alpha_m2, 0.673 * 256);
  // The three cases cover the estimator's branches: no register set, some still zero, and none
  // zero. In the last, 16 registers of value 1 sum to 16 * 2^-1 = 8, the divisor in the expected
  // value.
  struct Case {
    std::string name;
    std::vector<std::uint8_t> registers;
    double expected;
  } const cases[] = {
      {"all zero", std::vector<std::uint8_t>(16, 0), 0.0},
      {"one set", [] { std::vector<std::uint8_t> r(16, 0); r[3] = 5; return r; }(), 16 * std::log(16.0 / 15.0)},
      // No zero register: the raw estimate α·m² / Σ 2^−M, even when small.
      {"none zero", std::vector<std::uint8_t>(16, 1), 0.673 * 256 / 8},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto registers = c.registers;
    // Counters lie one after another in a flat array, 16 registers per node. Node 1's are filled
    // with a nonzero value so that its 0 below can only come from being outside the view.
    registers.resize(32, 7);  // node 1's counter, outside the view
    auto estimates = hll_estimate(view, registers, 16, alpha_m2, 0, 2);
    EXPECT_DOUBLE_EQ(estimates[0], c.expected);
    EXPECT_EQ(estimates[1], 0.0);
  }

  auto empty = testing::scoped_view(g, {});
  for (std::string method : {"exact", "hyperball"}) {
    SCOPED_TRACE(method);
    auto r = run_named("hyperball", empty, {{"method", method}});
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(column_of<double>(*r, "reach"), (std::vector<double>{0, 0}));
    EXPECT_EQ(stat_of(*r, "connected_pairs"), 0.0);
    EXPECT_EQ(stat_of(*r, "effective_diameter"), 0.0);
    // The exact method stops with the row for distance 0. HyperBall still runs one round to learn
    // that nothing grows, and that round adds a row.
    EXPECT_EQ(testing::table_numbers(*r, "distance").size(), method == "exact" ? 1u : 2u);
  }
}

TEST(HyperBall, SameCountersOnAnyThreadCountAndCancellation) {
  auto g = testing::random_graph(2'000, 5'000, 4, false);
  auto view = full_view(g);
  core::MemoryBudget budget{1ull << 32};
  // Fixes every argument, so the two pools differ in thread count alone. value() needs the run to
  // succeed, which is why the budget is 4 GiB.
  auto run = [&] { return hyperball_counters(view, Direction::Both, 64, 2, 7, 1000, budget, nullptr, {}).value(); };
  auto one = core::PrivatePool(1).run(run);
  auto many = core::PrivatePool(4).run(run);
  EXPECT_EQ(one.reach, many.reach);
  // Compared for exact equality although these are floating-point sums: the order of addition must
  // not depend on how the nodes are split among threads.
  EXPECT_EQ(one.harmonic, many.harmonic);
  EXPECT_EQ(one.neighbourhood, many.neighbourhood);

  // 2,000 nodes with 64 one-byte registers need at least 128,000 bytes, far above this limit, so
  // the counters must be refused before they are allocated.
  core::MemoryBudget tiny{1000};
  auto refused = hyperball_counters(view, Direction::Both, 64, 2, 7, 1000, tiny, nullptr, {});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(core::CoreError::Kind::AdmissionRefused));

  for (std::string method : {"exact", "hyperball"}) {
    testing::AdapterCall call;
    // The flag is set before the run starts, so both methods have to look at it even on a graph
    // they could finish quickly.
    call.cancel();
    auto r = run_named("hyperball", view, {{"method", method}}, &call);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().is(core::CoreError::Kind::Cancelled));
  }
}

}  // namespace
}  // namespace orbel::analysis
