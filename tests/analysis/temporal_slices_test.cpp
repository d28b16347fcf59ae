// The slice-width grammar, the slicing of the time range (bounds from every
// timed edge, lists from the view) and the UTC text of an instant, also at
// times near the ends of the 64-bit range.

#include "analysis/temporal_slices.hpp"

#include <cstdio>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "python_peer.hpp"
#include "test_graph.hpp"

namespace orbel::analysis {
namespace {

using testing::make_graph;
using testing::TestGraph;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kDay = 86'400'000'000;

TEST(TemporalSlices, DurationGrammar) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> micros;
  };
  Case const cases[] = {
      {"7d", 7 * kDay},          {" 1.5h ", 5'400'000'000}, {".5s", 500'000},    {"5.", std::nullopt},
      {"5.s", 5'000'000},        {"0d", 0},                 {"2w", 14 * kDay},   {"3m", 180'000'000},
      {"7D", std::nullopt},      {"90", std::nullopt},      {"1e3s", std::nullopt}, {"-1d", std::nullopt},
      {"1.5 h", std::nullopt},   {"", std::nullopt},        {".s", std::nullopt}, {"1.2.3s", std::nullopt},
      {"1ss", std::nullopt},     {"\u00a07d\u2003", 7 * kDay}, {"99999999999999w", kMax},
  };
  for (auto const& c : cases) EXPECT_EQ(parse_duration(c.text), c.micros) << "`" << c.text << "`";
}

TestGraph timed(std::uint64_t n, std::vector<std::pair<std::uint32_t, std::uint32_t>> const& edges,
                std::vector<std::int64_t> t0, std::vector<std::int64_t> t1 = {}) {
  TestGraph g = make_graph(n, edges, true);
  g.t0 = std::move(t0);
  if (!t1.empty()) g.t1 = std::move(t1);
  return g;
}

core::Result<TemporalSlicing> slice(TestGraph const& g, std::uint64_t width, std::optional<BitSet> mask = {}) {
  auto view = build_full_view(g.arrays(), {});
  EXPECT_TRUE(view.has_value());
  view->edge_mask = std::move(mask);
  auto const spans = edge_time_spans(view->arrays);
  return slice_timeline(*view, spans, width);
}

using Lists = std::vector<std::vector<std::uint32_t>>;

TEST(TemporalSlices, Slicing) {
  std::uint64_t const week = 7 * kDay;
  // Exactly seven days apart: two slices, the second holding only t_max.
  auto exact = timed(3, {{0, 1}, {1, 2}, {2, 0}}, {0, 3 * kDay, 7 * kDay});
  auto s = slice(exact, week);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->count, 2u);
  EXPECT_EQ(s->edges, (Lists{{0, 1}, {2}}));

  // One instant: one slice.
  auto instant = timed(2, {{0, 1}, {1, 0}}, {5, 5});
  s = slice(instant, week);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->count, 1u);
  EXPECT_EQ(s->span, 0u);

  // 65 slices are refused with the count.
  auto wide = timed(2, {{0, 1}, {1, 0}}, {0, 64 * 10});
  EXPECT_EQ(slice(wide, 10).error().display(), "validation error: 65 slices; use a wider `slice` (at most 64)");
  EXPECT_EQ(slice(wide, 11)->count, 59u);

  // An edge lasting ten days is listed in slices 0 and 1; a missing end and
  // an end before the start are instants.
  auto interval = timed(3, {{0, 1}, {1, 2}, {2, 0}}, {0, 8 * kDay, 9 * kDay}, {10 * kDay, kMin, 2 * kDay});
  s = slice(interval, week);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->t_max, 10 * kDay);
  EXPECT_EQ(s->edges, (Lists{{0}, {0, 1, 2}}));

  // A view hiding every timed edge keeps the slices and empties the lists.
  s = slice(interval, week, bitset_with_len(3));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->count, 2u);
  EXPECT_EQ(s->edges, (Lists{{}, {}}));

  // Before 1970.
  auto early = timed(2, {{0, 1}, {1, 0}}, {-10 * kDay, -1});
  s = slice(early, week);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->t_min, -10 * kDay);
  EXPECT_EQ(s->edges, (Lists{{0}, {1}}));

  auto untimed = timed(2, {{0, 1}}, {kMin});
  EXPECT_EQ(slice(untimed, week).error().display(), "validation error: no edge has a time");
}

TEST(TemporalSlices, TimesNearTheEndsOfTheRange) {
  // The whole i64 range in one slice and in 64 slices: no overflow, the last
  // slice holds t_max.
  auto g = timed(2, {{0, 1}, {1, 0}, {0, 0}}, {kMin + 1, kMax, 0});
  auto one = slice(g, std::uint64_t{1} << 63);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->span, std::numeric_limits<std::uint64_t>::max() - 1);
  EXPECT_EQ(one->count, 2u);
  EXPECT_EQ(one->edges, (Lists{{0, 2}, {1}}));
  auto many = slice(g, std::numeric_limits<std::uint64_t>::max() / 64 + 1);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->count, 64u);
  EXPECT_EQ(many->edges.back(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(time_at_offset(kMin + 1, std::numeric_limits<std::uint64_t>::max() - 1), kMax);
  EXPECT_EQ(time_at_offset(kMax - 5, 199), kMax);
  EXPECT_EQ(time_offset(kMax, kMin), std::numeric_limits<std::uint64_t>::max());
  // The text of the extremes.
  EXPECT_EQ(format_utc_timestamp(kMax), "294247-01-10T04:00:54Z");
  EXPECT_EQ(format_utc_timestamp(kMin), "-290308-12-21T19:59:05Z");
}

TEST(TemporalSlices, UtcTextMatchesPythonDatetime) {
  std::vector<std::int64_t> const times = {0,  -1, 1'700'000'000'000'000, -62'135'596'800'000'000, 253'402'300'799'999'999,
                                           951'782'400'000'000, -2'208'988'800'000'001, 1'234'567'890'123'456};
  EXPECT_EQ(format_utc_timestamp(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(format_utc_timestamp(1'700'000'000'000'000), "2023-11-14T22:13:20Z");
  if (!testing::python_module_available("datetime")) GTEST_SKIP() << "python3 datetime is missing";
  std::string script = "import datetime\nE = datetime.datetime(1970, 1, 1)\nfor us in [";
  for (auto t : times) script += std::to_string(t) + ",";
  script +=
      "]:\n    d = E + datetime.timedelta(microseconds=us)\n"
      "    print(f'{d.year:04d}-{d.month:02d}-{d.day:02d}T{d.hour:02d}:{d.minute:02d}:{d.second:02d}Z')\n";
  auto const out = testing::run_python_peer(script, make_graph(1, {}), "utc-text");
  std::string expected;
  for (auto t : times) expected += format_utc_timestamp(t) + "\n";
  EXPECT_EQ(out, expected);

  // Beyond year 9999 (outside datetime): against whole-day integer arithmetic
  // with the year of a 400-year era of 146,097 days.
  std::int64_t const era = 146'097LL * kDay;
  EXPECT_EQ(format_utc_timestamp(era * 25 + 5 * kDay), "11970-01-06T00:00:00Z");
  EXPECT_EQ(format_utc_timestamp(-era * 5 - 1), "-0031-12-31T23:59:59Z");
  EXPECT_EQ(format_utc_timestamp(-era * 6), "-0430-01-01T00:00:00Z");
}

TEST(TemporalSlices, EdgeSpans) {
  auto g = timed(2, {{0, 1}, {1, 0}, {0, 0}}, {4, kMin, 9}, {2, 7, kMin});
  EXPECT_EQ(edge_time_spans(g.arrays()), (std::vector<EdgeTimeSpan>{{4, 4, true}, {}, {9, 9, true}}));
  auto untimed = make_graph(2, {{0, 1}});
  EXPECT_EQ(edge_time_span(untimed.arrays(), 0), EdgeTimeSpan{});
}

}  // namespace
}  // namespace orbel::analysis
