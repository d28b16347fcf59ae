/*
 * Covers a stored result's view from the text and plot helpers up to the drawn whole. The first
 * tests call the helpers directly: dist_plots joins the fits table with the ccdf tables, ccdf_axes
 * gives the logarithmic ranges, and tail_line uses the lower end of those ranges as its floor. The
 * cache test counts calls of a fake loader. The last tests run result_view in a UiRig and look for
 * texts and colours in the painted frame, so metadata changed between frames takes effect on the
 * next one.
 */
#include "app/ui/side_tabs/result_view.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "app/kit/kit_test_support.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/json/json.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// The colours by which the drawing test finds the tail line and the dots; they have to equal the
// ones the plot paints with.
constexpr ImU32 kTail = IM_COL32(0xf0, 0x9a, 0x40, 0xff);
constexpr ImU32 kPoint = IM_COL32(0xbe, 0xbe, 0xbe, 0xff);

using Row = std::vector<json::Value>;

analysis::Table table(std::string name, std::vector<std::string> columns, std::vector<Row> rows) {
  return {std::move(name), std::move(columns), std::move(rows)};
}

analysis::Table fits(std::vector<Row> rows) {
  return table("fits", {"series", "xmin", "alpha", "verdict", "n_tail"}, std::move(rows));
}

// The series name becomes part of the table name, which is how dist_plots finds the points:
// "in_degree" is stored as "ccdf_in_degree".
analysis::Table ccdf(std::string series, std::vector<std::pair<double, double>> points) {
  std::vector<Row> rows;
  for (auto [x, p] : points) rows.push_back({json::Value(x), json::Value(p)});
  return table("ccdf_" + series, {"x", "p"}, std::move(rows));
}

// Both coordinates are spread over powers of ten, from x = 1 to 16 and P = 1 to 0.01, so the
// expected logarithms are easy to check by hand. The points are in order of rising x.
std::vector<std::pair<double, double>> const kDegree{{1, 1.0}, {2, 0.5}, {4, 0.2}, {8, 0.05}, {16, 0.01}};

TEST(ResultView, DisplayNamesStatisticsAndSummaries) {
  EXPECT_EQ(display_name("mean_degree"), "mean degree");
  // Each underscore becomes one space, leading ones included; nothing is trimmed or merged.
  EXPECT_EQ(display_name("__a_b"), "  a b");

  EXPECT_EQ(stat_value_text({0.25, std::nullopt}), "0.2500");
  // The null mean and deviation get four decimals and z gets one, so 12.04 is shown as 12.0.
  EXPECT_EQ(stat_value_text({0.25, analysis::NullSummary{"er", 20, 0.01, 0.002, 12.04}}),
            "0.2500 (null 0.0100 ± 0.0020, z 12.0, 20 replicas)");

  EXPECT_EQ(summary_text(json::Value()), std::nullopt);
  EXPECT_EQ(summary_text(*json::parse("{}")), std::nullopt);
  EXPECT_EQ(summary_text(*json::parse(R"({"a":1})")), std::nullopt) << "an object is shown as rows";
  EXPECT_EQ(summary_text(*json::parse("[1,2]")), "[1,2]");
  EXPECT_EQ(summary_text(json::Value("x")), "\"x\"");
  // 400 two-byte characters: cut at 300 characters, never inside one.
  std::string wide;
  for (int i = 0; i < 400; ++i) wide += "é";
  json::Value const array(json::Value::Array{json::Value(wide)});
  auto const cut = summary_text(array);
  ASSERT_TRUE(cut);
  // The opening bracket and quote take two of the 300 characters, which leaves 298 of two bytes
  // each. The cut drops the closing quote and bracket, and no ellipsis is added.
  EXPECT_EQ(*cut, "[\"" + wide.substr(0, 2 * 298));
}

TEST(ResultView, DistPlotsFollowTheFitsTable) {
  // The third row's series has one point; the fourth's has no table; the
  // fifth's cell is not text, so its table is "ccdf_"; the last row has
  // fewer cells than headings.
  std::vector<analysis::Table> const tables{
      fits({{"in_degree", 2.0, 2.5, "power law", 10u},
            {"out_degree", "n/a", json::Value(), "exponential", 3u},
            {"strength", 1.0, 2.0, "too few", 1u},
            {"missing", 1.0, 2.0, "x", 1u},
            {json::Value(7u), 1.0, 2.0, "unnamed", 1u},
            {"short"}}),
      ccdf("in_degree", kDegree),
      ccdf("out_degree", {{1, 1.0}, {3, 0.1}}),
      ccdf("strength", {{1, 1.0}}),
      ccdf("", {{1, 1.0}, {2, 0.5}}),
      ccdf("short", {{1, 1.0}, {2, 0.5}})};
  // Six rows give four plots, in row order: "strength" and "missing" drop out, so plots[2] comes
  // from the fifth row and plots[3] from the last.
  auto const plots = dist_plots(tables);
  ASSERT_EQ(plots.size(), 4u);
  EXPECT_EQ(plots[0].title, "in degree");
  EXPECT_EQ(plots[0].points.size(), kDegree.size());
  EXPECT_EQ(plots[0].xmin, 2.0);
  EXPECT_EQ(plots[0].alpha, 2.5);
  EXPECT_EQ(plots[0].verdict, "power law");
  EXPECT_EQ(plots[1].title, "out degree");
  // The text "n/a" falls back to an xmin of 1, and the null alpha to 2; neither makes the series
  // disappear.
  EXPECT_EQ(plots[1].xmin, 1.0) << "a cell that is not a number";
  EXPECT_EQ(plots[1].alpha, 2.0);
  EXPECT_EQ(plots[2].title, "");
  EXPECT_EQ(plots[2].verdict, "unnamed");
  EXPECT_EQ(plots[3].title, "short");
  EXPECT_EQ(plots[3].verdict, "");

  // Any of the four columns missing: no plots at all.
  for (std::string const gone : {"series", "xmin", "alpha", "verdict"}) {
    // Only the heading is renamed and the cells stay, so this shows that columns are found by
    // heading and not by position.
    auto without = tables;
    for (auto& c : without[0].columns)
      if (c == gone) c = "other";
    EXPECT_TRUE(dist_plots(without).empty()) << gone;
  }
  EXPECT_TRUE(dist_plots(std::span(tables).subspan(1)).empty()) << "no fits table";
}

TEST(ResultView, AxesAndTailLine) {
  // The ranges are in log10: x runs from 0 to about 1.204 and P down to -2. fx and fy map a value
  // to a fraction of the plot, with fy growing downwards.
  CcdfAxes const axes = ccdf_axes(kDegree);
  EXPECT_DOUBLE_EQ(axes.lx0, 0.0);
  EXPECT_DOUBLE_EQ(axes.lx1, std::log10(16.0));
  EXPECT_DOUBLE_EQ(axes.ly0, -2.0);
  EXPECT_DOUBLE_EQ(axes.fx(16), 1.0);
  EXPECT_DOUBLE_EQ(axes.fy(1.0), 0.0) << "P = 1 at the top";
  EXPECT_DOUBLE_EQ(axes.fy(0.01), 1.0);
  EXPECT_EQ(ccdf_caption(axes), "x 1 … 16 · P(X ≥ x) to 1e-2 · log–log");

  // Every x equal: a range 1e-9 wide with all points at the left edge; every
  // P equal to 1: the vertical range stops at -1e-9.
  std::vector<std::pair<double, double>> const flat{{5, 1.0}, {5, 1.0}};
  // The tiny widths keep the divisor in fx and fy from being zero when the values do not differ.
  CcdfAxes const same = ccdf_axes(flat);
  EXPECT_NEAR(same.lx1 - same.lx0, 1e-9, 1e-15);
  EXPECT_DOUBLE_EQ(same.ly0, -1e-9);
  EXPECT_DOUBLE_EQ(same.fx(5), 0.0);

  // The first x at or beyond 3 is 4, with P = 0.2, yet the line starts at xmin itself. It falls
  // with the exponent 1 - alpha = -1 up to x = 16, so it ends at 0.2 * 3 / 16 = 0.0375.
  auto const tail = tail_line(kDegree, 3.0, 2.0, axes.ly0);
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->from, (std::pair<double, double>{3.0, 0.2})) << "P0 of the first point at or beyond xmin";
  EXPECT_DOUBLE_EQ(tail->to.first, 16.0);
  EXPECT_DOUBLE_EQ(tail->to.second, 0.2 * 3.0 / 16.0);
  // A steep tail is floored at the lowest P of the plot.
  EXPECT_DOUBLE_EQ(tail_line(kDegree, 1.0, 9.0, axes.ly0)->to.second, 0.01);

  struct NoLine {
    double xmin, alpha;
    char const* why;
  };
  for (NoLine const c : {NoLine{17.0, 2.0, "xmin above the largest x"}, NoLine{0.0, 2.0, "xmin zero"},
                         NoLine{-1.0, 2.0, "xmin negative"}, NoLine{NAN, 2.0, "xmin not a number"},
                         NoLine{1.0, NAN, "alpha not a number"}})
    EXPECT_FALSE(tail_line(kDegree, c.xmin, c.alpha, axes.ly0)) << c.why;
}

TEST(ResultView, TablesAreCachedPerNameAndWallTime) {
  int loads = 0;
  bool fail = false;
  TableLoader const load = [&](std::string_view name) -> core::Result<std::vector<analysis::Table>> {
    // Counted before the failure branch, so failed loads show in the total as well.
    ++loads;
    if (fail) return std::unexpected(core::CoreError::format("tables.json: unreadable"));
    return std::vector<analysis::Table>{table(std::string(name), {}, {})};
  };
  ResultViews views;
  analysis::Meta meta;
  meta.name = "dist";
  meta.wall_seconds = 1.5;
  EXPECT_EQ(cached_result_tables(views, meta, load).front().name, "dist");
  cached_result_tables(views, meta, load);
  EXPECT_EQ(loads, 1) << "same wall time: the cached copy";

  analysis::Meta other = meta;
  other.name = "dist_2";
  cached_result_tables(views, other, load);
  EXPECT_EQ(loads, 2) << "another result has its own entry";

  meta.wall_seconds = 2.0;
  fail = true;
  // The changed wall time makes the old entry stale. The failed load leaves an empty list in its
  // place, not the tables of the earlier run.
  EXPECT_TRUE(cached_result_tables(views, meta, load).empty());
  EXPECT_EQ(loads, 3) << "a new run is loaded again";
  EXPECT_TRUE(cached_result_tables(views, meta, load).empty());
  EXPECT_EQ(loads, 3) << "a failed load is not retried while the entry is valid";

  fail = false;
  // NaN differs from 2.0, hence one more load. It also compares unequal to itself, so a plain ==
  // would load again on the second call and on each redraw.
  meta.wall_seconds = NAN;
  cached_result_tables(views, meta, load);
  cached_result_tables(views, meta, load);
  EXPECT_EQ(loads, 4) << "a wall time that is not a number still matches itself";
}

// One statistic without a null summary and one with, so both text forms get drawn.
analysis::Meta dist_meta() {
  analysis::Meta meta;
  meta.name = "dist";
  meta.analysis = "dist";
  meta.algorithm = "dist";
  meta.wall_seconds = 0.25;
  meta.stats["mean_degree"] = {3.5, std::nullopt};
  meta.stats["clustering"] = {0.25, analysis::NullSummary{"er", 20, 0.01, 0.002, 12.0}};
  return meta;
}

TEST(ResultView, DrawsStatisticsPlotsSummaryAndFooter) {
  // Three cases in one view: a full plot with a tail, a series dropped for having a single point,
  // and one whose xmin of 100 exceeds the largest x of 16, which keeps its dots but gets no tail
  // line.
  std::vector<analysis::Table> tables{
      fits({{"in_degree", 2.0, 2.5, "power law", 10u}, {"single", 1.0, 2.0, "one point", 1u},
            {"far", 100.0, 2.0, "far tail", 1u}}),
      ccdf("in_degree", kDegree), ccdf("single", {{1, 1.0}}), ccdf("far", kDegree)};
  TableLoader const load = [&](std::string_view) -> core::Result<std::vector<analysis::Table>> { return tables; };
  analysis::Meta meta = dist_meta();
  meta.summary = *json::parse(R"({"n_series":2,"fit_method":"mle"})");
  ResultViews views;
  std::optional<std::string> colour;
  UiRig rig(ImVec2(420, 1200));
  rig.body = [&] { result_view(meta, views, load, colour); };
  rig.frame();

  auto const mean = painted("mean degree");
  ASSERT_TRUE(mean);
  EXPECT_EQ(mean->colour, theme::kDim);
  EXPECT_TRUE(painted("0.2500 (null 0.0100 ± 0.0020, z 12.0, 20 replicas)"));
  EXPECT_TRUE(painted("n series"));
  EXPECT_TRUE(painted("mle")) << "summary values as table cells";

  auto const heading = painted("in degree");
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->colour, theme::kDim);
  EXPECT_EQ(heading->size, 11.0f);
  EXPECT_FALSE(painted("one point")) << "a single-point series: no heading, no plot";
  EXPECT_FALSE(painted("single"));
  auto const far = painted("far");
  ASSERT_TRUE(far);
  ASSERT_TRUE(painted("power law"));
  ASSERT_TRUE(painted("far tail"));
  auto const caption = painted("x 1 … 16 · P(X ≥ x) to 1e-2 · log–log");
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->size, 10.0f);
  EXPECT_EQ(caption->colour, theme::kHint);

  // The first plot's frame spans from its heading to its verdict; the tail
  // line is drawn there, not in the plot whose xmin lies beyond every x.
  ImRect const first(ImVec2(0, heading->rect.Max.y), ImVec2(420, painted("power law")->rect.Min.y));
  ImRect const second(ImVec2(0, far->rect.Max.y), ImVec2(420, painted("far tail")->rect.Min.y));
  EXPECT_TRUE(test::colour_bounds(kTail, first));
  EXPECT_FALSE(test::colour_bounds(kTail, second));
  auto const points = test::colour_bounds(kPoint, second);
  ASSERT_TRUE(points);
  // P from 1 to 0.01 spans the plot area (132 less 8 above and 16 below),
  // give or take the dots' radius.
  EXPECT_GT(points->GetHeight(), 108.0f);
  EXPECT_LT(points->GetHeight(), 111.5f);

  // The footer comes last, inside its frame.
  auto const wall = painted("wall time 0.25 s");
  ASSERT_TRUE(wall);
  EXPECT_GT(wall->rect.Min.y, painted("mle")->rect.Max.y);
  // The search for the frame colour starts below the summary, so nothing painted higher up can
  // widen the bounds that are found.
  ImRect const below(ImVec2(0, painted("mle")->rect.Max.y), ImVec2(420, 1200));
  auto const frame = test::colour_bounds(straight_from_premultiplied(9, 9, 9, 9), below);
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->Contains(wall->rect));
  EXPECT_NEAR(frame->Max.y - wall->rect.Max.y, 8.0f, 1.0f);
}

TEST(ResultView, OtherResultsLoadNoTablesAndShowTextSummaries) {
  int loads = 0;
  TableLoader const load = [&](std::string_view) -> core::Result<std::vector<analysis::Table>> {
    ++loads;
    return std::vector<analysis::Table>{};
  };
  analysis::Meta meta = dist_meta();
  // The algorithm stays "dist", so that field alone does not cause the tables to be loaded.
  meta.name = meta.analysis = "degree";
  meta.summary = *json::parse("[1,2,3]");
  ResultViews views;
  std::optional<std::string> colour;
  UiRig rig(ImVec2(420, 600));
  rig.body = [&] { result_view(meta, views, load, colour); };
  rig.frame();
  EXPECT_EQ(loads, 0);
  auto const summary = painted("[1,2,3]");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->colour, theme::kHint);

  // An empty object counts as no summary: the old text goes, and no "{}" takes its place.
  meta.summary = *json::parse("{}");
  rig.frame();
  EXPECT_FALSE(painted("[1,2,3]"));
  EXPECT_FALSE(painted("{}"));
}

}  // namespace
}  // namespace orbel::app::ui
