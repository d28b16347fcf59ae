/*
 * Checks the texts the interface shows for node labels, times, JSON values and keyed choices, and
 * the value found at a position along a colour or size scale. Each test walks a table of inputs
 * and expected results, and streams the input into the assertion so that a failure names its row.
 * The tests share no state and can run in any order. Only the node labels need a dataset, which
 * the fixture's base class builds.
 */
#include "app/ui/display_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/view_bundle.hpp"
#include "core/json/json.hpp"

namespace orbel::app::ui {
namespace {

class NodeLabels : public testing::ViewBundles {};

TEST_F(NodeLabels, IdWithTheCachedLabelWhenThereIsOne) {
  std::optional<Workspace> ws;
  EXPECT_EQ(node_label(ws, 5), "5");  // no dataset open
  ws.emplace();
  // Four nodes, so 0 to 3 have IDs and 4 is the first index out of range, which reads as the bare
  // number. An empty label, a null one and one never cached all leave the ID alone.
  ws->dataset = plain(4, {{0, 1}});
  ws->labels[0] = "Ada Lovelace";
  ws->labels[1] = "";
  ws->labels[2] = std::nullopt;
  struct Case {
    std::uint32_t node;
    std::string text;
  };
  std::vector<Case> const cases = {
      {0, "n0 \u2014 Ada Lovelace"}, {1, "n1"}, {2, "n2"}, {3, "n3"}, {4, "4"}, {4'000'000'000u, "4000000000"},
  };
  for (auto const& c : cases) EXPECT_EQ(node_label(ws, c.node), c.text) << c.node;
}

TEST(DisplayTexts, TimesRoundDownToTheSecondAndDropMidnight) {
  struct Case {
    std::int64_t micros;
    std::string text;
  };
  // Rounding goes down, not towards zero: -1 microsecond is still the last second of 1969. It also
  // comes before the midnight test, so half a second past midnight shows the date alone.
  std::vector<Case> const cases = {
      {0, "1970-01-01"},
      {-1, "1969-12-31 23:59:59 UTC"},
      {-1'000'000, "1969-12-31 23:59:59 UTC"},
      {-1'000'001, "1969-12-31 23:59:58 UTC"},
      {1'714'566'600'000'000, "2024-05-01 12:30:00 UTC"},
      {1'714'566'600'999'999, "2024-05-01 12:30:00 UTC"},  // never the fraction
      {1'714'521'600'000'000, "2024-05-01"},
      {1'714'521'600'500'000, "2024-05-01"},
      {86'399'999'999, "1970-01-01 23:59:59 UTC"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 UTC"},  // outside the calendar
  };
  for (auto const& c : cases) EXPECT_EQ(format_time_for_display(c.micros), c.text) << c.micros;
}

TEST(DisplayTexts, JsonCells) {
  struct Case {
    std::string json;
    std::string text;
  };
  // A list shows six values and then its count. The limit holds for each nested list by itself:
  // the inner eight are cut to six, and the 1000 after them still appears. Objects turn into
  // compact JSON with sorted keys, so "a" comes before "b" whatever the input order. Large
  // negative integers go scientific where positive ones are grouped with thin spaces.
  std::vector<Case> const cases = {
      {"1234567", "1\u2009234\u2009567"},
      {"0", "0"},
      {"-3", "-3"},
      {"-1234567", "-1.23e6"},
      {"2.5", "2.50"},
      {"0.0005", "5.00e-4"},
      {"\"plain \\\"text\\\"\"", "plain \"text\""},
      {"null", "null"},
      {"true", "true"},
      {"[1, 2, 3, 4, 5, 6]", "1, 2, 3, 4, 5, 6"},
      {"[1, 2, 3, 4, 5, 6, 7]", "1, 2, 3, 4, 5, 6 \u2026 (7 values)"},
      {"[]", ""},
      {"[[1, 2], \"a\", null, {\"k\": [1, 2]}]", "1, 2, a, null, {\"k\":[1,2]}"},
      {"[[1, 2, 3, 4, 5, 6, 7, 8], 1000]", "1, 2, 3, 4, 5, 6 \u2026 (8 values), 1\u2009000"},
      {"{\"b\": 1, \"a\": {\"x\": \"y z\"}}", "{\"a\":{\"x\":\"y z\"},\"b\":1}"},
  };
  for (auto const& c : cases) {
    auto const v = json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(format_json_cell(*v), c.text) << c.json;
  }
  // Values built in code keep their number kinds apart.
  EXPECT_EQ(format_json_cell(json::Value(std::int64_t{-2'500'000})), "-2.50e6");
  // The same number reads differently by kind: grouped digits as an unsigned integer, 2.50e6 as a
  // double.
  EXPECT_EQ(format_json_cell(json::Value(std::uint64_t{2'500'000})), "2\u2009500\u2009000");
  EXPECT_EQ(format_json_cell(json::Value(2.5e6)), "2.50e6");
}

TEST(DisplayTexts, ScaleValueAt) {
  std::vector<double> const sample = {1, 2, 4, 8, 16};
  std::vector<double> const single = {7};
  struct Case {
    std::string scale;
    std::vector<double> const* sample;
    double lo, hi, t, want;
  };
  double const nan = std::numeric_limits<double>::quiet_NaN();
  // Sqrt interpolates between roots and squares the result: 4 to 16 at 0.5 is 3 squared, 9. A
  // negative lower end counts as 0, so -4 to 9 gives 1.5 squared, 2.25. Quantile rounds t times
  // the last index: 0.375 * 4 = 1.5 picks index 2, the value 4, while 0.37 * 4 = 1.48 picks index
  // 1. NaN counts as 0, and an unknown scale name is linear.
  std::vector<Case> const cases = {
      {"Linear", nullptr, -2, 8, 0.25, 0.5},
      {"Sqrt", nullptr, -4, 9, 0.5, 2.25},
      {"Sqrt", nullptr, 4, 16, 0.5, 9.0},
      {"Log", nullptr, 1, 100, 0.5, 10.0},
      {"Log", nullptr, 0, 100, 0.5, 50.0},  // from 0: linear
      {"Log", nullptr, -10, 100, 0.0, -10.0},
      {"Quantile", &sample, 0, 100, 0.0, 1.0},
      {"Quantile", &sample, 0, 100, 0.125, 2.0},  // index 0.5 rounds away from zero
      {"Quantile", &sample, 0, 100, 0.12, 1.0},
      {"Quantile", &sample, 0, 100, 0.375, 4.0},
      {"Quantile", &sample, 0, 100, 0.37, 2.0},
      {"Quantile", &sample, 0, 100, 1.0, 16.0},
      {"Quantile", &sample, 0, 100, -0.3, 1.0},  // below 0 counts as 0
      {"Quantile", &sample, 0, 100, 1.7, 16.0},
      {"Quantile", &sample, 0, 100, nan, 1.0},
      {"Quantile", &single, 0, 100, 0.5, 50.0},  // no usable sample: linear
      {"Quantile", nullptr, 0, 100, 0.5, 50.0},
      {"categorical", nullptr, 0, 10, 0.3, 3.0},
  };
  for (auto const& c : cases) {
    // A null sample becomes an empty span, which is how the function is told that there is none.
    std::span<double const> s = c.sample ? std::span<double const>(*c.sample) : std::span<double const>();
    EXPECT_NEAR(scale_value_at(c.scale, s, c.lo, c.hi, c.t), c.want, 1e-12) << c.scale << " t=" << c.t;
  }
}

TEST(DisplayTexts, KeyedChoiceTextFindsTheFirstEqualKey) {
  // "Other degree" repeats the key of "Degree" and must never be returned. Kind 3 carries a name
  // here that the lookup below leaves out, and it still matches.
  std::vector<KeyedChoice> const choices = {
      {"Uniform", {0, ""}},
      {"Degree", {1, "degree"}},
      {"Column rank", {2, "rank"}},
      {"Other degree", {1, "degree"}},
      {"Pagerank", {3, "ignored"}},
  };
  struct Case {
    ChoiceKey key;
    std::string_view text;
  };
  std::vector<Case> const cases = {
      {{0, "anything"}, "Uniform"},  // kind 0 compares by kind alone
      {{1, "degree"}, "Degree"},
      {{2, "rank"}, "Column rank"},
      {{1, "rank"}, "?"},  // kinds 1 and 2 compare their names
      {{2, "degree"}, "?"},
      {{3, ""}, "Pagerank"},
      {{9, ""}, "?"},
  };
  for (auto const& c : cases) EXPECT_EQ(keyed_choice_text(choices, c.key), c.text) << int{c.key.kind} << c.key.name;
  // An empty list gives the question mark too, even for a default key.
  EXPECT_EQ(keyed_choice_text({}, ChoiceKey{}), "?");
}

}  // namespace
}  // namespace orbel::app::ui
