// Short lists built while a frame is drawn: glass levels, icon points,
// tokens and choices, chart outlines and tick values, over-time segments and
// the lens.
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/bitset.hpp"
#include "app/lists/view_lists.hpp"

namespace orbel::app::lists {
namespace {

// Each coordinate is checked on its own with an absolute tolerance, so a failure shows which axis
// is off. The default of 1e-4 leaves room for float rounding in pixel coordinates.
void expect_near(Point2 got, Point2 want, float tol = 1e-4f) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
}

// The first argument is the number of bits, the second the positions to set. The masks below pass
// only positions under that length.
analysis::BitSet bits_of(std::uint64_t len, std::vector<std::uint64_t> const& set) {
  auto b = analysis::bitset_with_len(len);
  for (auto i : set) analysis::bitset_insert(b, i);
  return b;
}

TEST(ViewLists, GlassLevelSizes) {
  struct Case {
    PixelSize base;
    std::vector<PixelSize> sizes;
  };
  // Each level halves the base once more, rounds down and never goes below 1: 700 gives 350, 175,
  // then 87 from 87.5, and a height of 1 stays 1. Both level bounds are inclusive, so 1 to 3 gives
  // three sizes.
  Case const cases[] = {
      {{1000, 700}, {{500, 350}, {250, 175}, {125, 87}}},
      {{4, 1}, {{2, 1}, {1, 1}, {1, 1}}},
      {{0, 0}, {{1, 1}, {1, 1}, {1, 1}}},
  };
  for (auto const& c : cases) EXPECT_EQ(glass_level_sizes(c.base, 1, 3), c.sizes);
  EXPECT_TRUE(glass_level_sizes({8, 8}, 3, 1).empty());
}

TEST(ViewLists, IconArcAndCurvePoints) {
  auto const grid = icon_grid({0, 0, 24, 24});
  // The angles are a start and an end in degrees, with y growing downwards: -90 is the top, -180
  // the left, -270 the bottom. 18 steps give 19 points because both ends are included.
  auto const arc = icon_arc_points(grid, {12, 12}, {9, 9}, -90.0f, -270.0f, 18);
  ASSERT_EQ(arc.size(), 19u);
  expect_near(arc.front(), {12, 3});
  expect_near(arc[9], {3, 12});
  expect_near(arc.back(), {12, 21});
  // A 48 x 96 rectangle: unit 2, grid centred vertically.
  auto const tall = icon_grid({10, 20, 58, 116});
  // The shorter side sets the unit: 48 / 24 = 2. The 48 pixel grid then starts at x = 10 and y =
  // 20 + (96 - 48) / 2 = 44, so grid point (12, 3) lands on (34, 50).
  EXPECT_FLOAT_EQ(tall.unit, 2.0f);
  expect_near(icon_arc_points(tall, {12, 12}, {9, 9}, -90.0f, -270.0f, 18).front(), {34, 50});
  // The curve is a cubic Bézier whose start point is left out, so index k stands for t = (k + 1) /
  // 12. At t = 1/2 the weights 1, 3, 3, 1 over 8 give x = (36 + 12) / 8 = 6 and y = (36 + 36) / 8
  // = 9.
  auto const curve = icon_curve_points(grid, {0, 0}, {0, 12}, {12, 12}, {12, 0});
  ASSERT_EQ(curve.size(), 12u);
  expect_near(curve[5], {6, 9});  // t = 1/2
  expect_near(curve.back(), {12, 0});
}

TEST(ViewLists, NullTokens) {
  struct Case {
    std::string text;
    std::vector<std::string> tokens;
  };
  // Text is split at commas, each piece is trimmed, and pieces left empty are dropped. A space
  // inside a piece stays, so "a b" is one token.
  Case const cases[] = {
      {" NA ,  ,null,", {"NA", "null"}},
      {"", {}},
      {"\xc2\xa0NA\xe3\x80\x80,NA", {"NA", "NA"}},  // no-break and ideographic space; duplicates stay
      {",,,", {}},
      {"a b", {"a b"}},
  };
  for (auto const& c : cases) EXPECT_EQ(null_tokens(c.text), c.tokens) << c.text;
}

TEST(ViewLists, EdgeTypesAndFlowChoices) {
  // The last name differs from the first only by its trailing space, so names must be passed on
  // untrimmed.
  std::vector<std::string> const names{"cites", "links", "cites "};
  // Choosing every type gives no list, while choosing none gives an empty list. The two results
  // must stay distinct.
  EXPECT_EQ(chosen_edge_types(names, std::array<bool, 3>{true, true, true}), std::nullopt);
  EXPECT_EQ(chosen_edge_types(names, std::array<bool, 3>{true, false, true}),
            (std::vector<std::string>{"cites", "cites "}));
  EXPECT_EQ(chosen_edge_types(names, std::array<bool, 3>{false, false, false}), std::vector<std::string>{});
  ASSERT_EQ(flow_choices(false).size(), 1u);
  EXPECT_EQ(flow_choices(false)[0].label, "Where it flows");
  auto const both = flow_choices(true);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].key, "forward");
  EXPECT_EQ(both[1].key, "reverse");
  EXPECT_EQ(both[1].tooltip, "personalised PageRank from this node against edges");
}

TEST(ViewLists, TailFitPoints) {
  using V = json::Value;
  // A row counts only if both cells are numbers above zero. Zero, text, NaN and a missing second
  // cell each drop their row, while signed, unsigned and floating values all become doubles.
  std::vector<std::vector<V>> rows{{V(std::uint64_t{1}), V(std::uint64_t{10})},
                                   {V(std::uint64_t{2}), V(std::uint64_t{0})},
                                   {V(std::int64_t{0}), V(std::uint64_t{5})},
                                   {V("x"), V(std::uint64_t{3})},
                                   {V(4.0), V(std::int64_t{2})},
                                   {V(std::numeric_limits<double>::quiet_NaN()), V(1.0)},
                                   {V(5.0)}};
  auto const points = tail_fit_points(rows);
  EXPECT_EQ(points, (std::vector<std::pair<double, double>>{{1, 10}, {4, 2}}));
  EXPECT_TRUE(tail_fit_drawn(points));
  // The negative x drops the second row, and the one point left is too few to draw.
  std::vector<std::vector<V>> one{{V(3.0), V(3.0)}, {V(-1.0), V(3.0)}};
  EXPECT_FALSE(tail_fit_drawn(tail_fit_points(one)));
}

TEST(ViewLists, HistogramOutline) {
  std::vector<std::uint64_t> const counts{4, 1, 0};
  std::vector<double> const edges{0, 1, 2, 3};
  // x is the bin's centre: 0.5 / 4 of 100 is 12.5. y follows the square root of count over peak: a
  // count of 1 against 4 gives 0.5, so half the height, where a linear scale would give 37.5.
  auto const points = histogram_outline(counts, edges, 0, 4, {0, 0, 100, 50});
  ASSERT_EQ(points.size(), 3u);
  expect_near(points[0], {12.5f, 0.0f});
  expect_near(points[1], {37.5f, 25.0f});
  expect_near(points[2], {62.5f, 50.0f});
  EXPECT_EQ(histogram_peak(std::vector<std::uint64_t>{0, 0}), 0.0);
  // Lower equal to upper divides by 1e-300, not by zero.
  auto const flat = histogram_outline(std::vector<std::uint64_t>{1}, std::vector<double>{2, 2}, 2, 2, {0, 0, 10, 10});
  // The bin centre equals the lower bound, so x is 0 / 1e-300 = 0; dividing by the real width
  // would give 0 / 0, a NaN. The only bin is also the peak, hence y = 0.
  expect_near(flat[0], {0, 0});
}

TEST(ViewLists, SquareRootAxisValues) {
  struct Case {
    double peak;
    std::vector<double> values;
  };
  // The values are 1, 2 or 5 times a power of ten. Small peaks give fewer than three, and a peak
  // of 0 still gives 1 so that the axis is not left without a value.
  Case const cases[] = {
      {1000, {50, 200, 1000}},
      {3, {1, 2}},
      {0, {1}},
      {1, {1}},
      {57, {5, 20, 50}},
  };
  for (auto const& c : cases) EXPECT_EQ(sqrt_axis_values(c.peak), c.values) << c.peak;
}

TEST(ViewLists, LinearTickValues) {
  struct Case {
    double lower, upper, step;
    std::vector<double> values;
  };
  // The first tick is the lowest multiple of the step inside the range: -1.2 / 0.5 = -2.4 rounds
  // up to -2, giving -1. Comparison is exact, and the last case needs index times step: 7 x 0.1 is
  // 0.7000000000000001, while adding 0.1 repeatedly drifts to other digits.
  Case const cases[] = {
      {-1.2, 1.05, 0.5, {-1, -0.5, 0, 0.5, 1}},
      {-0.3, 1.05, 0.5, {0, 0.5, 1}},
      {2.0, 1.0, 0.5, {}},
      {0, 1, 0.1, {0, 0.1, 0.2, 0.30000000000000004, 0.4, 0.5, 0.6000000000000001, 0.7000000000000001, 0.8, 0.9, 1}},
  };
  for (auto const& c : cases) EXPECT_EQ(linear_tick_values(c.lower, c.upper, c.step), c.values) << c.lower;
  // The vector comparison above treats -0 and +0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(linear_tick_values(-0.3, 1.05, 0.5)[0]));  // +0, not ceil(-0.6) x 0.5
  // The range holds 1001 ticks; the list stops after 64, from 0 to 63.
  auto const capped = linear_tick_values(0, 1000, 1);
  ASSERT_EQ(capped.size(), 64u);
  EXPECT_EQ(capped.back(), 63.0);
  EXPECT_EQ(linear_tick_values(0, 1, 0).size(), 0u);
  EXPECT_EQ(linear_tick_values(std::nan(""), 1, 1).size(), 0u);
}

std::string plain_label(double v) { return std::to_string(static_cast<long long>(v)); }

TEST(ViewLists, LogAxisTicks) {
  std::vector<double> const values{-1, 0, 2, 5};
  // The bounds are already logarithms, while the values are raw. -1 and 0 have no logarithm and
  // are dropped; 5 lies at log10(2.5) / log10(4), about 0.66 of the way.
  auto const ticks = log_axis_ticks(values, std::log10(2.0), std::log10(8.0), plain_label);
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].label, "2");
  EXPECT_NEAR(ticks[0].position, 0.0f, 1e-6f);
  EXPECT_NEAR(ticks[1].position, static_cast<float>((std::log10(5.0) - std::log10(2.0)) / std::log10(4.0)), 1e-6f);
  EXPECT_TRUE(ticks[1].shown);
}

TEST(ViewLists, OverTimeSegments) {
  std::vector<std::vector<std::uint64_t>> const slices{{10, 5}, {}, {1}};
  // Bars begin 4 pixels after the start and are 3 apart: at 2 pixels a unit, 10 spans 104 to 124
  // and 5 spans 127 to 137. An empty slice keeps its place in the outer list.
  auto const segments = over_time_segments(slices, 100.0f, 2.0f);
  ASSERT_EQ(segments.size(), 3u);
  EXPECT_EQ(segments[0], (std::vector<Segment>{{104, 124}, {127, 137}}));
  EXPECT_TRUE(segments[1].empty());
  EXPECT_EQ(segments[2], (std::vector<Segment>{{104, 106}}));
  // The plain quotient 366 / 150 would be 2.44, so the full width does not go into the scale.
  // Without a count the scale is 1.
  EXPECT_EQ(over_time_scale(366.0f, std::uint64_t{150}), 2.0f);
  EXPECT_EQ(over_time_scale(366.0f, std::nullopt), 1.0f);
}

TEST(ViewLists, CategoricalPropertiesAndGroupingChoice) {
  std::vector<PropDecl> const decls{{"id", store::PropType::of(store::PropKind::U64)},
                                    {"kind", store::PropType::of(store::PropKind::Categorical)},
                                    {"name", store::PropType::of(store::PropKind::Utf8)},
                                    {"team", store::PropType::of(store::PropKind::Categorical)}};
  auto const names = categorical_property_names(decls);
  EXPECT_EQ(names, (std::vector<std::string>{"kind", "team"}));
  EXPECT_EQ(grouping_choice(names, "team"), "team");
  // "name" is declared but is not categorical, so the choice falls back to the first categorical
  // name.
  EXPECT_EQ(grouping_choice(names, "name"), "kind");
  EXPECT_EQ(grouping_choice({}, "name"), std::nullopt);
}

TEST(ViewLists, LensNodes) {
  // The circle includes its edge: (3, 4) and (-5, 0) are exactly 5 away and stay, while (3.01, 4)
  // has a squared distance of 25.06 and goes.
  std::vector<Point2> const positions{{3, 4}, {0, 0}, {3.01f, 4}, {1, 1}, {-5, 0}};
  auto const mask = bits_of(5, {0, 1, 2, 4});
  struct Case {
    analysis::BitSet const* mask;
    std::vector<std::uint32_t> kept;
  };
  Case const cases[] = {
      {nullptr, {4, 0, 3, 1}},
      {&mask, {4, 0, 1}},  // node 3 is inside but masked out
  };
  for (auto const& c : cases) {
    // The list is filtered in place, so each case needs a fresh one. Its shuffled order shows that
    // survivors keep their order and are not sorted.
    std::vector<std::uint32_t> candidates{4, 0, 2, 3, 1, 77};  // 2 just outside; 77 has no position
    keep_lens_nodes(candidates, positions, 0, 0, 5, c.mask);
    EXPECT_EQ(candidates, c.kept);
  }
}

TEST(ViewLists, LensEdges) {
  std::vector<std::uint32_t> const src{0, 1, 2, 0};
  std::vector<std::uint32_t> const dst{1, 2, 3, 3};
  // Node 3 is left out, which drops edges 2 and 3: an edge needs both of its ends in the node
  // mask. The other two masks hold edge numbers, and being in either one is enough.
  auto const nodes = bits_of(4, {0, 1, 2});
  auto const first = bits_of(4, {0});
  auto const second = bits_of(4, {1});
  struct Case {
    analysis::BitSet const *node, *first, *second;
    std::vector<std::uint64_t> kept;
  };
  Case const cases[] = {
      {nullptr, nullptr, nullptr, {0, 1, 2, 3}},
      {&nodes, nullptr, nullptr, {0, 1}},
      {nullptr, &first, nullptr, {0}},
      {nullptr, &first, &second, {0, 1}},  // edge 1 is kept by the second mask
      {&nodes, &first, &second, {0, 1}},
  };
  for (auto const& c : cases) {
    // Edge 9 has no entry in the source and target lists and is dropped even when no mask is
    // given.
    std::vector<std::uint64_t> candidates{0, 1, 2, 3, 9};
    keep_lens_edges(candidates, src, dst, c.node, c.first, c.second);
    EXPECT_EQ(candidates, c.kept);
  }
}

TEST(ViewLists, LensEdgePoints) {
  LensView const lens{0, 0, 10, {200, 100}, 50, 0.0f};
  // From the centre to far outside: the sample at t = 0.625 (rho 1.0) lies on
  // the circle and is kept, the one at t = 0.75 (rho 1.2) ends the list.
  auto const straight = lens_edge_points({0, 0}, {16, 0}, lens);
  // Samples are an eighth of the edge apart, so 2 units here, and k = 0 to 5 covers 0 to 10. With
  // 50 pixels for a radius of 10, each step is 10 pixels.
  ASSERT_EQ(straight.size(), 6u);
  for (std::size_t k = 0; k < straight.size(); ++k) {
    expect_near(straight[k], {200 + 50 * static_cast<float>(k) * 2 / 10, 100});
  }
  LensView strong = lens;
  strong.strength = 1.0f;
  auto const bent = lens_edge_points({0, 0}, {0, 16}, strong);
  ASSERT_EQ(bent.size(), 6u);
  expect_near(bent[0], {200, 100});  // g = 1 + f at the centre, but d = 0
  // At strength 1 the sample at distance 8 has rho 0.8 and is pushed outwards by 2 / 1.8, to about
  // 44.4 pixels instead of 40. Positive y goes up on the screen, hence the minus.
  expect_near(bent[4], {200, 100 - 50 * 0.8f * (2.0f / 1.8f)});
  // Sampling runs from source to target and ends at the first point beyond the circle, so nothing
  // is drawn although the target is the centre.
  EXPECT_TRUE(lens_edge_points({20, 0}, {0, 0}, lens).empty());  // source outside
}

}  // namespace
}  // namespace orbel::app::lists
