/*
 * Checks the text forms a graph bundle's summary is made of: floats, UTC times, the aligned info
 * listing and the largest incident degree. The number tests are tables of input and exact text.
 * The listing tests start from one hand-filled manifest and change single fields, so no bundle on
 * disk is needed. The degree test builds small offset arrays by hand, one of them damaged.
 */
#include "cli/summary_text.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace orbel::cli {
namespace {

TEST(SummaryNumbers, FloatsInTheirDebugForm) {
  // A whole value keeps its ".0", and exponents take over from 1e16 upwards and below 1e-4. 0.1f
  // is widened to double before printing, so the float's own rounding shows in the digits.
  const std::pair<double, std::string> cases[] = {
      {3.0, "3.0"},       {0.5, "0.5"},       {1e16, "1e16"},        {1e15, "1000000000000000.0"},
      {1e-5, "1e-5"},     {1e-4, "0.0001"},   {1.5e-7, "1.5e-7"},    {-2.25, "-2.25"},
      {0.0, "0.0"},       {123456.5, "123456.5"}, {2.5e20, "2.5e20"}, {0.1f, "0.10000000149011612"},
  };
  for (auto const& [v, text] : cases) EXPECT_EQ(float_debug_text(v), text) << text;
  EXPECT_EQ(optional_float_text(3.0), "Some(3.0)");
  EXPECT_EQ(optional_float_text(std::nullopt), "None");
}

TEST(SummaryNumbers, MicrosecondsAsUtcTimes) {
  // Part seconds round down, not towards zero: 999999 stays in second 0, while -1 falls in the
  // last second of 1969. Years past 9999 take a plus sign, year 0 is written 0000 and earlier ones
  // take a minus. The two extremes of the type come back as the bare number.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {999999, "1970-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
      {1700000000123456, "2023-11-14T22:13:20Z"},
      {951782400000000, "2000-02-29T00:00:00Z"},
      {253402300800000000, "+10000-01-01T00:00:00Z"},
      {-62135596800000001, "0000-12-31T23:59:59Z"},
      {-62167219200000001, "-0001-12-31T23:59:59Z"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (auto const& [us, text] : cases) EXPECT_EQ(utc_time_text(us), text) << us;
}

store::Manifest sample_manifest() {
  store::Manifest m;
  m.name = "karate";
  m.dataset_id = "0123456789abcdef0123456789abcdef";
  m.directed = true;
  m.node_count = 34;
  m.edge_count = 78;
  m.stats = {1, 17, 16, 0, 7, 17};
  m.nodes.fields = {{"label", store::PropType{}, true}, {"group", store::PropType{}, true}};
  // The sizes add up to 1,750,000 bytes, which the listing shows as 1.8 MB: decimal megabytes with
  // one digit.
  m.files = {{"a.u32", {1'500'000, 1}}, {"b.u32", {250'000, 2}}};
  return m;
}

TEST(InfoSummary, PrintsTheFixedLayout) {
  store::Manifest m = sample_manifest();
  // The 99 must not show up: a directed graph prints the out and in maxima from its stats instead.
  EXPECT_EQ(info_summary(m, 99),
            "name        karate\n"
            "dataset id  0123456789abcdef0123456789abcdef\n"
            "directed    true\n"
            "nodes       34\n"
            "edges       78\n"
            "self loops  1\n"
            "isolated    0\n"
            "max out/in  17 / 16\n"
            "symmetric   3 neighbour pairs, max degree 17\n"
            "edge types  (not declared)\n"
            "weight      (not declared)\n"
            "time        (not declared)\n"
            "node fields label, group\n"
            "edge fields \n"
            "files       2 (1.8 MB)\n");
}

TEST(InfoSummary, DeclaredRolesAndUndirectedDegree) {
  store::Manifest m = sample_manifest();
  m.directed = false;
  m.edge_semantics.type = store::EdgeTypeInfo{"rel", {"a", "b"}, {3, 4}, 1};
  m.edge_semantics.weight =
      store::WeightInfo{"w", store::WeightKind::Distance, store::DistanceConversion::Identity, 2, 0.5, 3.0};
  m.edge_semantics.time = store::TimeInfo{"t", std::nullopt, store::TimeSemantics::ValidInterval, 0, 0, std::nullopt};
  std::string text = info_summary(m, 5);
  EXPECT_NE(text.find("max degree  5 (incident edges; a loop counts twice)\n"), std::string::npos);
  EXPECT_EQ(text.find("max out/in"), std::string::npos);
  EXPECT_NE(text.find("edge types  `rel`: 2 types, 1 null\n"), std::string::npos);
  EXPECT_NE(text.find("weight      `w` as Distance, distance by Identity, range 0.5 to 3, 2 null\n"),
            std::string::npos);
  // With no upper bound the text after the two dots stays empty.
  EXPECT_NE(text.find("time        `t` as ValidInterval, 1970-01-01T00:00:00Z .. , 0 null\n"), std::string::npos);

  m.edge_semantics.weight->min.reset();
  m.edge_semantics.weight->max.reset();
  m.edge_semantics.time->end = "t_end";
  text = info_summary(m, 5);
  EXPECT_NE(text.find("distance by Identity, no weight values, 2 null\n"), std::string::npos);
  // Bounds are cut to six significant digits. The string in text was made before these two lines,
  // so the last check below still reads the listing without weight values.
  m.edge_semantics.weight->min = 0.0434782609343528747558594;  // 1/23 in single precision
  m.edge_semantics.weight->max = 34.01110076904296875;
  EXPECT_NE(info_summary(m, 5).find(", range 0.0434783 to 34.0111, 2 null\n"), std::string::npos);
  EXPECT_NE(text.find("time        `t` – `t_end` as ValidInterval"), std::string::npos);
}

TEST(InfoSummary, IncidentDegreeCountsALoopTwice) {
  // Node 0 has one self-loop: it sits in its out-row and its in-row.
  const std::vector<std::uint64_t> off{0, 1, 1};
  const std::vector<std::uint32_t> nbr{0}, eid{0};
  store::CompressedRows rows{off, nbr, eid};
  EXPECT_EQ(max_incident_degree(rows, rows), 2u);
  const std::vector<std::uint64_t> empty{0};
  store::CompressedRows none{empty, {}, {}};
  EXPECT_EQ(max_incident_degree(none, none), 0u);
  // Damaged offsets: a row that would end before it starts has no length.
  const std::vector<std::uint64_t> falling{0, 1, 0, 1};
  const std::vector<std::uint32_t> one{0};
  store::CompressedRows damaged{falling, one, one};
  EXPECT_EQ(max_incident_degree(damaged, damaged), std::nullopt);
}

}  // namespace
}  // namespace orbel::cli
