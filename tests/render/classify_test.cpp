/*
 * Pins down how a numeric column is cut into classes, matched to a scale and turned into a
 * position on that scale, and how a category legend is worded. Most tests are tables: a local Case
 * row holds the input and the wanted result, and a loop feeds each row to the function under test.
 * Larger arrays are compared with a sorted copy, with a run on another thread count or with the
 * output of a numpy script. Random input comes from generators with fixed seeds, so a failure
 * repeats.
 */
#include "render/classify.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/pool.hpp"
#include "core/random.hpp"
#include "peer_run.hpp"

namespace orbel::render {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Both ends are included, so range(1, 10) holds ten values and range(0, 200) holds 201; a from
// above to gives an empty vector. When from is 0, each value equals its own index, which the
// quantile checks below rely on.
std::vector<double> range(int from, int to) {
  std::vector<double> v;
  for (int i = from; i <= to; ++i) v.push_back(i);
  return v;
}

// The count goes in unchecked, so table rows can hand class_breaks counts such as 0, 1 and 13 and
// pin what it makes of them.
Classes classes(ClassMethod m, std::uint32_t k, std::vector<double> breaks = {}) { return {m, k, std::move(breaks)}; }

// The size assertion leaves this helper, not the calling test. A wrong number of cuts is therefore
// reported once, the loop below never reads past the end of got, and the caller carries on with
// its next row.
void expect_breaks(std::vector<double> const& got, std::vector<double> const& want, std::string const& what) {
  ASSERT_EQ(got.size(), want.size()) << what << ": " << fmt::format("{}", got);
  // The tolerance is 1e-9 for wanted values up to 1 in size and scales with them above that: 1e-6
  // for 1000, and about 1e291 for the cuts near -1e300 in the overflow test.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9 * std::max(1.0, std::fabs(want[i]))) << what;
}

TEST(ClassBreaks, Table) {
  // Heavy ties: 90 copies of 5 among 1 ... 10.
  std::vector<double> ties(90, 5.0);
  // Sorted, the list is 1 to 4 at indices 0 to 3, then 91 fives, then 6 to 10 at indices 95 to 99.
  // The cuts 5, 6, 7, 9 wanted for five classes thus mean {1..4}, {5}, {6}, {7, 8} and {9, 10}.
  // Asking for twelve classes yields six cuts instead of eleven.
  for (double v : range(1, 10)) ties.push_back(v);
  // Two separated groups: 100 values near 0 and 100 near 100.
  std::vector<double> groups;
  // The two groups are interleaved, so the input is not sorted. The values run from 0 to 100.99,
  // which makes each of the 512 bins about 0.197 wide; the expected break is the upper edge of bin
  // 5, six widths or about 1.18.
  for (int i = 0; i < 100; ++i) {
    groups.push_back(i * 0.01);
    groups.push_back(100.0 + i * 0.01);
  }
  // The lower group's top value 0.99 falls into bin floor(0.99 / (100.99 / 512)) = 5.
  double const group_break = 100.99 / 512 * 6;
  // Equal-interval rows give a domain and no values. The rows of the other methods keep the domain
  // at {0, 0}, so their cuts cannot come from it. Rows are filled by position, so the member order
  // must match the table below.
  struct Case {
    std::string what;
    std::vector<double> values;
    ScaleKind scale;
    std::pair<double, double> domain;
    Classes classes;
    std::vector<double> want;
  };
  // A cut is the lowest value of the class above it: 1 to 10 in five classes cuts at 3, 5, 7, 9,
  // two values each. Intervals are equal on the scale, so sqrt over 0 to 16 splits 0 to 4 at 2,
  // which squares back to 4. In the Jenks log row both 1s share the first bin, whose upper edge is
  // about 1.0136. Custom cuts come back sorted, without NaN, infinity or repeats, and -0.0 and 0.0
  // count as one.
  Case const cases[] = {
      {"equal interval, linear", {}, ScaleKind::Linear, {0, 10}, classes(ClassMethod::EqualInterval, 5), {2, 4, 6, 8}},
      {"equal interval, log from 0", {}, ScaleKind::Log, {0, 1000}, classes(ClassMethod::EqualInterval, 3), {}},
      {"equal interval, log 1 ... 1000", {}, ScaleKind::Log, {1, 1000}, classes(ClassMethod::EqualInterval, 3), {10, 100}},
      {"equal interval, sqrt", {}, ScaleKind::Sqrt, {0, 16}, classes(ClassMethod::EqualInterval, 2), {4}},
      {"count 0 gives two classes", {}, ScaleKind::Linear, {0, 10}, classes(ClassMethod::EqualInterval, 0), {5}},
      {"count 1 gives two classes", {}, ScaleKind::Linear, {0, 10}, classes(ClassMethod::EqualInterval, 1), {5}},
      {"count 13 gives twelve", {}, ScaleKind::Linear, {0, 12}, classes(ClassMethod::EqualInterval, 13),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"quantile 1 ... 10, k 5", range(1, 10), ScaleKind::Linear, {0, 0}, classes(ClassMethod::Quantile, 5), {3, 5, 7, 9}},
      {"quantile skips missing values", {kNan, 1, 2, kInf, 3, 4, -kInf}, ScaleKind::Linear, {0, 0},
       classes(ClassMethod::Quantile, 2), {3}},
      // The run of 5s (indices 4 ... 94) becomes one class: its start and its end are the cuts.
      {"quantile, heavy ties", ties, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Quantile, 5), {5, 6, 7, 9}},
      {"quantile, heavy ties give fewer breaks", ties, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Quantile, 12),
       {5, 6, 7, 8, 9, 10}},
      {"quantile, one value", {7, 7, 7}, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Quantile, 4), {}},
      {"quantile, nothing", {}, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Quantile, 4), {}},
      {"jenks, two groups", groups, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Jenks, 2), {group_break}},
      {"jenks, all equal", {3, 3, 3, 3}, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Jenks, 3), {}},
      {"jenks, nothing finite", {kNan, kInf}, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Jenks, 3), {}},
      {"jenks, log skips non-positive", {-1, 0, 1, 1, 1000, 1000}, ScaleKind::Log, {0, 0},
       classes(ClassMethod::Jenks, 2), {std::exp(std::log(1000.0) / 512)}},
      {"custom", {}, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Custom, 2, {5, kNan, 1, 5}), {1, 5}},
      {"custom is not limited by the count", {}, ScaleKind::Log, {0, 0},
       classes(ClassMethod::Custom, 2, {4, 3, 2, 1, -0.0, 0.0, kInf}), {-0.0, 1, 2, 3, 4}},
  };
  for (Case const& c : cases) expect_breaks(class_breaks(c.values, c.scale, c.domain, c.classes), c.want, c.what);
}

TEST(ClassBreaks, JenksWithOverflowingSquaresStaysInsideTheKeptBins) {
  // Squares of 1e300 are infinite, so no split improves any cell; each cell
  // keeps the split at its class number, giving the first kept bins' edges.
  std::vector<double> const v{1e300, -1e300, 0.0, 5e299};
  // The range 2e300 is still finite, so binning works although the squares overflow. The values
  // land in bins 0, 256, 384 and the last; the two cuts are the upper edges of the first two of
  // these, 1 and 257 widths above -1e300.
  double const width = 2e300 / 512;
  auto const b = class_breaks(v, ScaleKind::Linear, {0, 0}, classes(ClassMethod::Jenks, 3));
  expect_breaks(b, {-1e300 + width, -1e300 + width * 257}, "overflow");
}

// The results are compared with ==, without a tolerance, so a sum whose rounding depended on how
// the input is split among threads would fail here.
TEST(ClassBreaks, JenksIsTheSameForAnyThreadCount) {
  core::Xoshiro256 rng(9);
  std::vector<double> v(1'500'000);
  // Exponentials are positive, so the log scale can place each value except the NaN planted below;
  // the factor 40 shifts about half of them into a second hump.
  for (double& x : v) x = std::exp(3.0 * rng.unit()) * (rng.unit() < 0.5 ? 1.0 : 40.0);
  v[17] = kNan;
  // class_breaks takes no thread count, so it is called from inside run() of a pool built with the
  // wanted number of threads.
  auto run = [&](std::size_t threads) {
    core::PrivatePool pool(threads);
    return pool.run([&] { return class_breaks(v, ScaleKind::Log, {1, 1000}, classes(ClassMethod::Jenks, 6)); });
  };
  auto const one = run(1);
  // Six classes need five cuts. Checking this first keeps two empty results from passing as equal.
  EXPECT_EQ(one.size(), 5u);
  EXPECT_EQ(one, run(4));
}

// The wanted scale follows how far the maximum stands above the median: 5000 and 1250 times give
// Log, 25 times gives Sqrt, and 1 to 100, about twice, stays Linear. Negative values and too few
// usable values also give Linear.
TEST(SuggestScale, Table) {
  std::vector<double> one_spike(200, 1.0);
  one_spike.back() = 5000.0;
  std::vector<double> sqrt_spread(100, 1.0);
  sqrt_spread.back() = 25.0;
  // Both unusual values sit at odd indices, 999,999 and 3. A reading that took every second
  // element from the start would miss the spike and see nothing but 2s.
  std::vector<double> big_spike(1'000'000, 2.0);
  big_spike[999'999] = 2500.0;
  big_spike[3] = 0.0;
  // The 1e9 lies far further above the median than the spikes that give Log, so this row shows
  // that a single -0.5 is enough to overrule it.
  std::vector<double> with_negative = range(1, 100);
  with_negative.push_back(-0.5);
  with_negative.push_back(1e9);
  struct Case {
    std::string what;
    std::vector<double> values;
    ScaleKind want;
  };
  Case const cases[] = {
      {"one spike", one_spike, ScaleKind::Log},
      {"one spike among a million", big_spike, ScaleKind::Log},
      {"max 25 times the median", sqrt_spread, ScaleKind::Sqrt},
      {"a negative value", with_negative, ScaleKind::Linear},
      {"even spread", range(1, 100), ScaleKind::Linear},
      {"fewer than three values", {1, 1e9}, ScaleKind::Linear},
      {"fewer than three positives", {0, 0, 0, 0, 1, 1e9}, ScaleKind::Linear},
      {"nothing finite", {kNan, kInf}, ScaleKind::Linear},
  };
  for (Case const& c : cases) EXPECT_EQ(suggest_scale(c.values), c.want) << c.what;
}

TEST(QuantileTable, PointsAndSampling) {
  auto const none = quantile_table(std::vector<double>{kNan, kInf});
  EXPECT_EQ(none.points, (std::vector<double>{0.0, 1.0}));
  EXPECT_FALSE(none.sampled);
  // With 201 values the rank of point i is i * 200 / 100 = 2i, and value equals index, so the
  // points must be exactly 0, 2, ... 200.
  auto const small = quantile_table(range(0, 200));
  ASSERT_EQ(small.points.size(), 101u);
  for (std::size_t i = 0; i <= 100; ++i) ASSERT_EQ(small.points[i], double(2 * i));
  EXPECT_FALSE(small.sampled);

  // At 2,000,000 values the stride is 2 and the table says it was sampled;
  // one value fewer is read whole.
  std::vector<double> big(2'000'000);
  // Even indices hold their own index and odd ones hold 5,000,000. A stride of 2 from index 0
  // meets just the even ones, so the top point is 1,999,998; reading the whole array brings
  // 5,000,000 to the top. The last point therefore tells which way the table was built.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = double(i % 2 == 0 ? i : 5'000'000);
  auto const sampled = quantile_table(big);
  EXPECT_TRUE(sampled.sampled);
  EXPECT_EQ(sampled.points.back(), 1'999'998.0);
  big.pop_back();
  auto const whole = quantile_table(big);
  EXPECT_FALSE(whole.sampled);
  EXPECT_EQ(whole.points.back(), 5'000'000.0);
}

TEST(QuantileTable, LargeArraysMatchASortedCopy) {
  core::Xoshiro256 rng(4);
  struct Case {
    std::string what;
    // The lambdas share one generator by reference, so the rows' order fixes their data: adding or
    // moving a row that draws numbers changes the values of the rows after it.
    std::function<double()> value;
  };
  // Each row strains selection by value differently: mixed signs, long runs of equal values, a
  // range of zero width, and numbers just above 1 that differ only in their last digits, where
  // neighbouring doubles are about 2.2e-16 apart.
  Case const cases[] = {
      {"log-normal", [&] { return std::exp(4.0 * rng.unit() - 2.0) * (rng.unit() < 0.1 ? -1.0 : 1.0); }},
      {"heavy ties", [&] { return rng.unit() < 0.7 ? 3.0 : std::floor(rng.unit() * 10.0); }},
      {"one value", [&] { return 7.0; }},
      {"narrow", [&] { return 1.0 + rng.unit() * 1e-12; }},
  };
  for (Case const& c : cases) {
    std::vector<double> v(700'001);
    for (double& x : v) x = c.value();
    v[5] = kNan;
    std::vector<double> sorted;
    std::copy_if(v.begin(), v.end(), std::back_inserter(sorted), [](double x) { return std::isfinite(x); });
    std::sort(sorted.begin(), sorted.end());
    auto const table = quantile_table(v);
    ASSERT_EQ(table.points.size(), 101u);
    // Ranks use integer division, which rounds down. The NaN leaves 700,000 finite values, so
    // point 50 is sorted[50 * 699,999 / 100] = sorted[349,999]. The match is exact because a point
    // is an element of the input, not a blend of two.
    for (std::size_t i = 0; i <= 100; ++i)
      ASSERT_EQ(table.points[i], sorted[i * (sorted.size() - 1) / 100]) << c.what << " point " << i;
  }
}

TEST(QuantileTableNumpyPeer, EqualsPercentileLower) {
  if (auto why = testing::python_module_missing("numpy"); !why.empty()) GTEST_SKIP() << why;
  core::Xoshiro256 rng(21);
  // Sizes where numpy's floating-point rank (p / 100 * (n - 1), floored) is
  // the exact one: for 101 values it takes rank 28 for the 29th percentile,
  // where the table takes 29.
  for (std::size_t n : {1u, 2u, 7u, 100u, 1000u, 9999u, 12345u}) {
    std::vector<double> v(n);
    // Rounding down to tenths creates ties, and subtracting 3 pushes the smallest values below
    // zero.
    for (double& x : v) x = std::floor(std::exp(6.0 * rng.unit()) * 10.0) / 10.0 - 3.0;
    std::string input;
    // fmt's {} prints the shortest text that reads back as the same double, which is what allows
    // the exact comparison with the peer further down.
    for (double x : v) input += fmt::format("{}\n", x);
    auto out = testing::run_peer("/usr/bin/python3", "percentile_numpy.py", input);
    ASSERT_TRUE(out) << "the numpy peer failed";
    std::istringstream in(*out);
    for (double ours : quantile_table(v).points) {
      // If the peer's output runs out early, the read leaves this NaN in place, and since NaN
      // equals nothing the assertion fails instead of comparing a stale number.
      double peer = kNan;
      in >> peer;
      ASSERT_EQ(ours, peer) << "n " << n;
    }
  }
}

TEST(ScalePosition, Table) {
  std::vector<double> const table = range(0, 100);
  struct Case {
    std::string what;
    ScaleKind kind;
    std::pair<double, double> domain;
    std::vector<double> points;
    double x;
    std::optional<float> want;
  };
  // Positions are worked on the scale: log 10 / log 100 and sqrt 4 / sqrt 16 are both 0.5. The
  // quantile rows fit the number of table entries below x divided by 100: 50 entries give 0.5, and
  // all 101 give 1.01, so this kind can exceed 1. Without a table the row gets the linear answer,
  // 5 / 10.
  Case const cases[] = {
      {"linear middle", ScaleKind::Linear, {0, 10}, {}, 2.5, 0.25f},
      {"linear clamps", ScaleKind::Linear, {0, 10}, {}, 20, 1.0f},
      {"auto is linear", ScaleKind::Auto, {0, 10}, {}, -5, 0.0f},
      {"infinite x", ScaleKind::Linear, {0, 10}, {}, kInf, std::nullopt},
      {"NaN x", ScaleKind::Sqrt, {0, 10}, {}, kNan, std::nullopt},
      {"lo equals hi", ScaleKind::Linear, {3, 3}, {}, 7, 0.5f},
      {"log of 0", ScaleKind::Log, {1, 100}, {}, 0, 0.0f},
      {"log middle", ScaleKind::Log, {1, 100}, {}, 10, 0.5f},
      {"log of a domain from 0", ScaleKind::Log, {0, 100}, {}, 10, std::nullopt},
      {"sqrt", ScaleKind::Sqrt, {0, 16}, {}, 4, 0.5f},
      {"sqrt of a negative", ScaleKind::Sqrt, {0, 16}, {}, -1, std::nullopt},
      {"sqrt of a negative domain", ScaleKind::Sqrt, {-1, 16}, {}, 4, std::nullopt},
      {"quantile", ScaleKind::Quantile, {0, 0}, table, 50, 0.5f},
      {"quantile above the table", ScaleKind::Quantile, {0, 0}, table, 1000, 1.01f},
      {"quantile without a table", ScaleKind::Quantile, {0, 10}, {}, 5, 0.5f},
  };
  for (Case const& c : cases) {
    auto const got = scale_position(c.kind, c.domain, c.points, c.x);
    // Asserting that both sides agree on having a value makes it valid to read *c.want once got is
    // known to hold one.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.what;
    if (got) {
      EXPECT_NEAR(*got, *c.want, 1e-6f) << c.what;
    }
  }
}

TEST(ClassMethodNames, ParseCommandAndRecord) {
  EXPECT_EQ(parse_class_method("jenks"), ClassMethod::Jenks);
  EXPECT_EQ(parse_class_method("equal-interval"), ClassMethod::EqualInterval);
  EXPECT_EQ(parse_class_method("Jenks"), std::nullopt);
  EXPECT_EQ(classes_from_command("Jenks", 5, {1}), std::nullopt);
  struct Case {
    std::uint32_t count, want;
  };
  // Counts are clamped to 2 to 12 when a command is parsed; the last row is the largest 32-bit
  // value, which must clamp rather than wrap.
  for (Case c : {Case{0, 2}, Case{1, 2}, Case{2, 2}, Case{7, 7}, Case{12, 12}, Case{13, 12}, Case{4294967295u, 12}})
    EXPECT_EQ(classes_from_command("quantile", c.count, {})->count, c.want) << c.count;
  EXPECT_EQ(*classes_from_command("custom", 4, {3, 1}), classes(ClassMethod::Custom, 4, {3, 1}));
  // Records keep the count as it stands, 1 and 30 here, without the clamp that
  // classes_from_command applies. Breaks are written for the custom method and dropped for Jenks.
  EXPECT_EQ(classes_record(classes(ClassMethod::Custom, 1, {2, 1})), (ClassesRecord{"custom", 1, {2, 1}}));
  EXPECT_EQ(classes_record(classes(ClassMethod::Jenks, 30, {2, 1})), (ClassesRecord{"jenks", 30, {}}));
}

TEST(CategoryLegendText, Table) {
  struct Case {
    bool communities;
    std::uint64_t min_size, count, shown, grouped;
    std::string want;
  };
  // In each row shown plus grouped equals count. The minimum size changes the wording for
  // communities alone: 2 speaks of single nodes, 10 names the limit, and 1 adds no note because no
  // community is smaller than that.
  Case const cases[] = {
      {false, 2, 1, 1, 0, "1 category: 1 in colour (largest first), 0 grouped as Other"},
      {false, 5, 40, 32, 8, "40 categories: 32 in colour (largest first), 8 grouped as Other"},
      {true, 2, 1, 1, 0, "1 community: 1 in colour (largest first), 0 grouped as Other (single nodes always are)"},
      {true, 1, 3, 3, 0, "3 communities: 3 in colour (largest first), 0 grouped as Other"},
      {true, 10, 50, 20, 30,
       "50 communities: 20 in colour (largest first), 30 grouped as Other (those under 10 nodes always are)"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(category_legend_text(c.communities, c.min_size, c.count, c.shown, c.grouped), c.want);
}

}  // namespace
}  // namespace orbel::render
