// Chart data from bundles: axis ranges, bin edges, counts and totals, the
// loading failures and the memory reservation.
#include "app/charts/chart_data.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "app/charts/chart_bundle.hpp"
#include "core/pool.hpp"

namespace orbel::app::charts {
namespace {

// Builds small datasets, runs compute_chart_data on them and checks what comes back. Nodes go
// through the bundle builders of the fixture's base into a dataset handle, and chart() turns that
// handle plus one or two axis specs into chart data or an error. One axis gives a histogram, two
// give a grid. The count checks rest on one balance: drawn nodes plus missing ones equal the
// total, and the total covers only nodes the filter lets through.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

std::uint64_t sum(std::vector<std::uint64_t> const& v) {
  std::uint64_t s = 0;
  for (auto x : v) s += x;
  return s;
}

class ChartDataTest : public testing::ChartBundles {
 protected:
  // The inputs are the filter, the node set and the memory budget, in that order. The fixed key
  // "k" lets two results be compared as a whole.
  core::Result<ChartData> chart(store::DatasetHandle const& ds, std::vector<AxisSpec> const& axes,
                                ChartInputs const& inputs = {}) {
    return compute_chart_data(*ds, axes, inputs, "k");
  }
};

TEST_F(ChartDataTest, AxisRangesAndEdgesTable) {
  auto const ladder = degree_ladder();
  auto const scores = score_bundle({3.2, 3.2, 3.2});
  // At 2^60 neighbouring doubles are 256 apart, so the usual half-unit margin would vanish. The
  // upper bound has to be the next double instead, or the single bin would have no width.
  std::uint64_t const huge = 1ull << 60;
  auto const big = chart_bundle({{huge, {}, {}}, {huge, {}, {}}, {huge, {}, {}}, {huge, {}, {}}});
  auto const signs = score_bundle({-1.0, 0.0, 2.5, 5.0});
  auto const empty = score_bundle({std::nullopt, std::nullopt, std::nullopt});

  struct Case {
    char const* what;
    store::DatasetHandle ds;
    AxisSpec axis;
    double lo, hi;
    std::size_t bins;
    std::uint64_t missing;
  };
  // The degree 0 of node 10 has no logarithm, so the first row has 10 bins and 1 missing node,
  // against 11 bins and none missing on the linear axis. Equal reals are widened by 0.5 on each
  // side, 3.2 to 2.7..3.7, and with no usable value the axis falls back to 0..1.
  Case const cases[] = {
      {"degrees 1..10 on a log axis", ladder, {"in-degree", true}, std::log10(0.5), std::log10(10.5), 10, 1},
      {"whole numbers from 0 on a linear axis", ladder, {"in-degree", false}, 0.0, 10.5, 11, 0},
      {"all values 3.2", scores, {"prop:score", false}, 2.7, 3.7, 64, 0},
      {"u64 values all 2^60", big, {"prop:big", false}, std::ldexp(1.0, 60), std::nextafter(std::ldexp(1.0, 60), 2e18), 1, 0},
      {"values <= 0 on a log axis", signs, {"prop:score", true}, std::log10(2.5), std::log10(5.0), 64, 2},
      {"values <= 0 on a linear axis", signs, {"prop:score", false}, -1.0, 5.0, 64, 0},
      {"no usable value", empty, {"prop:score", false}, 0.0, 1.0, 64, 3},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    auto data = chart(c.ds, {c.axis});
    ASSERT_TRUE(data) << data.error().display();
    EXPECT_NEAR(data->x.lo, c.lo, 1e-12);
    EXPECT_NEAR(data->x.hi, c.hi, 1e-12);
    ASSERT_EQ(data->edges.size(), c.bins + 1);
    ASSERT_EQ(data->counts.size(), c.bins);
    EXPECT_EQ(data->set_counts.size(), c.bins);
    EXPECT_TRUE(std::is_sorted(data->edges.begin(), data->edges.end()));
    EXPECT_EQ(data->missing, c.missing);
    EXPECT_EQ(data->total, c.ds->node_count());
    // The bins must add up to the nodes with a usable value: for the ladder on a log axis, 11 - 1
    // = 10.
    EXPECT_EQ(sum(data->counts), data->total - data->missing);
    EXPECT_FALSE(data->y);
  }
}

TEST_F(ChartDataTest, WholeNumbersGetOneBinEach) {
  auto const ladder = degree_ladder();
  for (bool log : {true, false}) {
    auto data = chart(ladder, {{"in-degree", log}});
    ASSERT_TRUE(data);
    EXPECT_TRUE(data->x.integer);
    for (std::size_t i = 0; i < data->edges.size(); ++i) {
      // Edges of a log axis are stored as powers of ten and are turned back first. They then run
      // 0.5, 1.5, ... on the log axis and -0.5, 0.5, ... on the linear one, with a whole number in
      // the middle of each bin.
      double const edge = log ? std::pow(10.0, data->edges[i]) : data->edges[i];
      EXPECT_NEAR(edge, (log ? 0.5 : -0.5) + static_cast<double>(i), 1e-9) << i;
    }
    // Every degree alone in its bin; on the linear axis 0 is counted too.
    EXPECT_EQ(data->counts, std::vector<std::uint64_t>(data->counts.size(), 1)) << log;
  }
}

TEST_F(ChartDataTest, HugeEqualWholeNumbersFillTheirOneBin) {
  std::uint64_t const huge = 1ull << 60;
  auto const big = chart_bundle({{huge, {}, {}}, {huge, {}, {}}, {huge, {}, {}}});
  auto data = chart(big, {{"prop:big", false}});
  ASSERT_TRUE(data);
  EXPECT_EQ(data->counts, (std::vector<std::uint64_t>{3}));
  EXPECT_LT(data->edges[0], data->edges[1]);
  // The axis ends with the bin, so the view draws it across the plot.
  EXPECT_EQ(data->x.lo, data->edges[0]);
  EXPECT_EQ(data->x.hi, data->edges[1]);
}

TEST_F(ChartDataTest, ScatterMissingFilterAndNodeSet) {
  // Scores 1.25, none, 4, 2, 8; in-degrees 0, 1, 1, 1, 1 (node 0 points at all).
  auto const ds = chart_bundle({{{}, 1.25, {}}, {{}, {}, {}}, {{}, 4.0, {}}, {{}, 2.0, {}}, {{}, 8.0, {}}},
                               {{0, 1}, {0, 2}, {0, 3}, {0, 4}});
  auto filter = analysis::bitset_with_len(5);
  // Node 4 is left out here but is a member of the set below, to show that the filter wins.
  for (std::uint64_t v : {0, 1, 2, 3}) analysis::bitset_insert(filter, v);
  auto set = analysis::bitset_with_len(5);
  for (std::uint64_t v : {1, 2, 4}) analysis::bitset_insert(set, v);

  auto data = chart(ds, {{"prop:score", false}, {"in-degree", false}}, {&filter, &set});
  ASSERT_TRUE(data) << data.error().display();
  ASSERT_TRUE(data->y);
  EXPECT_TRUE(data->edges.empty());
  ASSERT_EQ(data->counts.size(), kGridSide * kGridSide);
  EXPECT_EQ(data->total, 4u);    // node 4 is filtered out and appears nowhere
  EXPECT_EQ(data->missing, 1u);  // node 1: in-degree but no score
  EXPECT_EQ(data->in_set, 2u);   // nodes 1 and 2, with or without a value
  EXPECT_EQ(sum(data->counts), 3u);
  // Only node 2: node 1 is in the set but has no score, so it has no cell.
  EXPECT_EQ(sum(data->set_counts), 1u);
  // Scores 1.25..4 on X; whole in-degrees 0..1 on Y end half a unit beyond 1.
  EXPECT_DOUBLE_EQ(data->x.lo, 1.25);
  // The score 8 of the filtered node 4 does not stretch the axis.
  EXPECT_DOUBLE_EQ(data->x.hi, 4.0);
  EXPECT_DOUBLE_EQ(data->y->lo, 0.0);
  EXPECT_DOUBLE_EQ(data->y->hi, 1.5);
  // Node 2 (score 4, in-degree 1) sits in the last column, row 1 / 1.5 of the way up.
  std::size_t const row = static_cast<std::size_t>(std::floor(1.0 / 1.5 * 128));
  // Cells are stored row by row. The row is floor(85.33) = 85, and a score equal to the upper
  // bound is clamped to column 127, so the index is 85 * 128 + 127 = 11007.
  EXPECT_EQ(data->counts[row * 128 + 127], 1u);
  EXPECT_EQ(data->set_counts[row * 128 + 127], 1u);
}

TEST_F(ChartDataTest, LoadingFailures) {
  auto const ds = chart_bundle({{1, 1.0, "a"}, {2, 2.0, "b"}});
  struct Case {
    char const* key;
    char const* message;
  };
  Case const cases[] = {
      {"prop:kind", "`prop:kind` is not a numeric node column"},
      {"none", "`none` is not a numeric node column"},
  };
  for (auto const& c : cases) {
    auto data = chart(ds, {{c.key, false}});
    ASSERT_FALSE(data) << c.key;
    EXPECT_EQ(data.error().display(), c.message);
  }
  // A column that does not exist fails with the loader's own error.
  auto absent = load_axis_values(*ds, "prop:absent");
  ASSERT_FALSE(absent);
  // One good axis does not save the chart: the second one fails it, and the loader's message must
  // arrive unchanged.
  auto via_chart = chart(ds, {{"in-degree", true}, {"prop:absent", true}});
  ASSERT_FALSE(via_chart);
  EXPECT_EQ(via_chart.error().display(), absent.error().display());
}

TEST_F(ChartDataTest, ReservesTheValuesFromTheBudget) {
  auto const ds = score_bundle({1.0, 2.0, 3.0, 4.0});
  core::MemoryBudget const small(63);  // two axes need 4 x 8 x 2 = 64 bytes
  auto refused = chart(ds, {{"prop:score", false}, {"in-degree", false}}, {nullptr, nullptr, &small});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(core::CoreError::Kind::AdmissionRefused));
  EXPECT_NE(refused.error().display().find("chart values"), std::string::npos) << refused.error().display();
  // A budget of just the needed size is accepted.
  core::MemoryBudget const enough(64);
  EXPECT_TRUE(chart(ds, {{"prop:score", false}, {"in-degree", false}}, {nullptr, nullptr, &enough}));
  EXPECT_EQ(enough.reserved(), 0u);  // given back when the computation ends
}

TEST_F(ChartDataTest, SameDataOnOneThreadAndOnEight) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<testing::ChartNode> nodes(40'000);
  for (auto& n : nodes) {
    double const r = u(rng);
    // Scores run from -1 to about 401, so some are unusable on a log axis. Nodes with r between
    // 0.05 and 0.5 get both values and the others just one, which gives the scatter nodes with
    // only X or only Y.
    if (r > 0.05) n.score = std::exp(u(rng) * 6) - 2.0;
    if (r < 0.5) n.big = static_cast<std::uint64_t>(u(rng) * 300);
  }
  auto const ds = chart_bundle(nodes);
  auto filter = analysis::bitset_with_len(nodes.size());
  auto set = analysis::bitset_with_len(nodes.size());
  for (std::uint64_t v = 0; v < nodes.size(); ++v) {
    if (u(rng) < 0.9) analysis::bitset_insert(filter, v);
    if (u(rng) < 0.3) analysis::bitset_insert(set, v);
  }
  for (auto const& axes : {std::vector<AxisSpec>{{"prop:score", true}}, std::vector<AxisSpec>{{"prop:big", false}},
                           std::vector<AxisSpec>{{"prop:score", false}, {"prop:big", true}}}) {
    auto run = [&] { return chart(ds, axes, {&filter, &set}); };
    auto const one = core::PrivatePool(1).run(run);
    auto const eight = core::PrivatePool(8).run(run);
    // Splitting the nodes among eight threads must give an equal result. Both must be present
    // before they are dereferenced for the comparison.
    ASSERT_TRUE(one && eight);
    EXPECT_EQ(*one, *eight) << axes[0].key;
  }
}

}  // namespace
}  // namespace orbel::app::charts
