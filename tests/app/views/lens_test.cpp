// The lens: its placement in world units, chord clipping, the fisheye's
// positions and radii, sampling strides and captions, the kept nodes against
// a brute-force circle test, and the lens and its settings in a frame.
#include <array>
#include <limits>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/kit/facade.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/state/app_state.hpp"
#include "app/support/category_workspace.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/views/lens.hpp"
#include "peer_script.hpp"

namespace orbel::app::views {
namespace {


// The lens's caption stays on the canvas: under the lens, above it near the
// canvas's lower edge (the bottom panel's top), pushed in at the sides.
TEST(LensCaption, StaysInsideTheCanvas) {
  // With a radius of 80 and a gap of 4, the caption's top is 300 + 80 + 4 = 384, and half its
  // width left of the centre gives x = 740. Below a lens at y = 600 it would end at 698, past 650,
  // so it moves up to 600 - 80 - 4 - 14 = 502.
  ImRect const canvas(ImVec2(300, 50), ImVec2(1300, 650));
  ImVec2 const size(120, 14);
  struct Case {
    ImVec2 centre;
    ImVec2 want;
  };
  for (Case const& c : {Case{{800, 300}, {740, 384}},    // room below
                        Case{{800, 600}, {740, 502}},    // at the bottom: above the lens
                        Case{{310, 300}, {300, 384}},    // at the left edge
                        Case{{1295, 300}, {1180, 384}}}) {  // at the right edge
    ImVec2 const at = lens_caption_at(c.centre, 80.0f, size, canvas);
    // Exact comparison is fine here, since all values are whole numbers that a float holds without
    // rounding.
    EXPECT_EQ(at.x, c.want.x) << c.centre.x << "," << c.centre.y;
    EXPECT_EQ(at.y, c.want.y) << c.centre.x << "," << c.centre.y;
  }
}

// Over a card drawn on the canvas (the legend card at the lower left, the
// canvas controls at the right) the caption goes to the lens's other side,
// else beside the card, whichever is clear.
TEST(LensCaption, KeepsClearOfTheCards) {
  // Second case: below the lens the caption would cover y 514 to 528 and meet the legend's top at
  // 520, so it goes to 460 - 50 - 4 - 14 = 392. Third case: it is first pushed left to x = 880 to
  // stay on the canvas, and only there does it meet the controls.
  ImRect const canvas(ImVec2(300, 50), ImVec2(1000, 650));
  ImVec2 const size(120, 14);
  ImRect const legend(ImVec2(310, 520), ImVec2(560, 640));
  ImRect const controls(ImVec2(960, 430), ImVec2(992, 640));
  std::vector<ImRect> const cards{legend, controls};
  struct Case {
    char const* what;
    ImVec2 centre;
    float radius;
    ImVec2 want;
  };
  for (Case const& c : {
           Case{"clear below", {700, 200}, 80, {640, 284}},
           Case{"under it the legend: above the lens", {420, 460}, 50, {360, 392}},
           Case{"at the right the controls: above", {950, 400}, 20, {880, 362}},
           // Above and below both meet the legend: beside it, to its right.
           Case{"legend both sides", {430, 560}, 30, {564, 594}},
       }) {
    ImVec2 const at = lens_caption_at(c.centre, c.radius, size, canvas, cards);
    EXPECT_EQ(at.x, c.want.x) << c.what;
    EXPECT_EQ(at.y, c.want.y) << c.what;
    ImRect const caption(at, ImVec2(at.x + size.x, at.y + size.y));
    // Checked apart from the wanted position, so a mistake in the table's numbers cannot hide an
    // overlap.
    for (ImRect const& card : cards) EXPECT_FALSE(card.Overlaps(caption)) << c.what;
    EXPECT_TRUE(canvas.Contains(caption)) << c.what;
  }
}

// Where no place is clear, the caption keeps to the room between the cards
// (and the canvas's edge) and is cut there, never painted under a card.
TEST(LensCaption, IsCutBeforeTheCardsItWouldRunUnder) {
  // The span is the free room and not the caption's own extent: a caption 120 wide at x = 600
  // still gets an end of 1000, the canvas's edge. Next to a card a gap of 4 is kept, hence 560 + 4
  // = 564 and 960 - 4 = 956.
  ImRect const canvas(ImVec2(300, 50), ImVec2(1000, 650));
  ImRect const legend(ImVec2(310, 520), ImVec2(560, 640));
  ImRect const controls(ImVec2(960, 430), ImVec2(992, 640));
  std::vector<ImRect> const cards{legend, controls};
  struct Case {
    char const* what;
    ImVec2 at;
    float width;
    float start, end;
  };
  for (Case const& c : {
           Case{"clear of every card", {600, 200}, 120, 600, 1000},
           Case{"begins under the legend", {400, 600}, 300, 564, 956},
           Case{"runs under the controls", {800, 600}, 300, 800, 956},
           Case{"between the two", {500, 560}, 600, 564, 956},
           Case{"a row no card reaches", {400, 300}, 900, 400, 1000},
       }) {
    CaptionSpan const span = lens_caption_span(c.at, ImVec2(c.width, 14), canvas, cards);
    EXPECT_EQ(span.start, c.start) << c.what;
    EXPECT_EQ(span.end, c.end) << c.what;
    // The whole span is tested over the caption's height, so text of any length clipped to it
    // stays off the cards.
    ImRect const painted(ImVec2(span.start, c.at.y), ImVec2(span.end, c.at.y + 14));
    for (ImRect const& card : cards) EXPECT_FALSE(card.Overlaps(painted)) << c.what;
  }
}

TEST(LensGeometry, WorldCentreAndRadius) {
  // The camera looks at (10, 20) with two pixels to a world unit. A point 50 right of and 50 below
  // the canvas centre is then 25 units away at one pixel per point: x = 10 + 25 and y = 20 - 25,
  // because world y runs upwards.
  render::Camera const camera{{10.0, 20.0}, 2.0};
  ImRect const canvas(ImVec2(100, 50), ImVec2(500, 350));  // centre (300, 200)
  struct Case {
    float ppp;
    ImVec2 centre;
    double x, y, radius;
  };
  Case const cases[] = {
      {1.0f, ImVec2(300, 200), 10.0, 20.0, 70.0},
      {1.0f, ImVec2(350, 250), 35.0, -5.0, 70.0},
      {2.0f, ImVec2(350, 250), 60.0, -30.0, 140.0},
      {2.0f, ImVec2(300, 200), 10.0, 20.0, 140.0},
  };
  for (auto const& c : cases) {
    // The radius of 140 is in points, so it is scaled like the offset: 140 x 1 / 2 = 70, and 140
    // at two pixels per point.
    auto const w = lens_world(camera, canvas, c.ppp, c.centre, 140.0f);
    EXPECT_DOUBLE_EQ(w.x, c.x) << c.ppp;
    EXPECT_DOUBLE_EQ(w.y, c.y) << c.ppp;
    EXPECT_DOUBLE_EQ(w.radius, c.radius) << c.ppp;
  }
}

TEST(LensGeometry, CentreFollowsThePointerInsideOrStaysPinned) {
  ImRect const canvas(ImVec2(100, 50), ImVec2(500, 350));
  // One point left of the canvas gives no centre at all, rather than one pushed back to the edge.
  EXPECT_FALSE(lens_screen_centre(std::nullopt, canvas, ImVec2(99, 60)));
  auto const edge = lens_screen_centre(std::nullopt, canvas, ImVec2(500, 350));
  ASSERT_TRUE(edge);  // the canvas edges count as inside
  EXPECT_EQ(edge->x, 500.0f);
  // A pin is stored as fractions of the canvas, so it keeps its relative place when the canvas is
  // resized: 100 + 0.25 x 400 = 200 and 50 + 0.5 x 300 = 200. The pointer lies outside here and
  // must not matter.
  auto const pinned = lens_screen_centre(std::array<float, 2>{0.25f, 0.5f}, canvas, ImVec2(-1, -1));
  ASSERT_TRUE(pinned);
  EXPECT_FLOAT_EQ(pinned->x, 200.0f);
  EXPECT_FLOAT_EQ(pinned->y, 200.0f);
}

TEST(LensGeometry, ChordsAreClippedToTheCircle) {
  // The circle has radius 10 around the origin. A chord that only touches it counts as a miss, and
  // so does a segment that stops short although its line would cross. A segment of zero length has
  // no direction to solve for, so only its position decides.
  ImVec2 const c(0, 0);
  struct Case {
    std::string name;
    ImVec2 a, b;
    std::optional<std::pair<ImVec2, ImVec2>> expected;
  };
  Case const cases[] = {
      {"both ends outside", {-20, 0}, {20, 0}, std::pair{ImVec2(-10, 0), ImVec2(10, 0)}},
      {"one end inside", {0, 0}, {0, 30}, std::pair{ImVec2(0, 0), ImVec2(0, 10)}},
      {"both inside", {-3, 4}, {5, 0}, std::pair{ImVec2(-3, 4), ImVec2(5, 0)}},
      {"passes by", {-20, 15}, {20, 15}, std::nullopt},
      {"touches", {-20, 10}, {20, 10}, std::nullopt},
      {"ends before the circle", {-40, 0}, {-20, 0}, std::nullopt},
      {"a point inside", {1, 1}, {1, 1}, std::pair{ImVec2(1, 1), ImVec2(1, 1)}},
      {"a point outside", {20, 0}, {20, 0}, std::nullopt},
  };
  for (auto const& k : cases) {
    auto const got = clip_to_circle(k.a, k.b, c, 10.0f);
    ASSERT_EQ(got.has_value(), k.expected.has_value()) << k.name;
    // Agreement on "no chord" is already checked, and there are no end points to compare.
    if (!got) continue;
    EXPECT_NEAR(got->first.x, k.expected->first.x, 1e-4) << k.name;
    EXPECT_NEAR(got->first.y, k.expected->first.y, 1e-4) << k.name;
    EXPECT_NEAR(got->second.x, k.expected->second.x, 1e-4) << k.name;
    EXPECT_NEAR(got->second.y, k.expected->second.y, 1e-4) << k.name;
  }
}

TEST(LensGeometry, FisheyeMagnificationAndRadii) {
  // World centre (0, 0) with radius 10 is shown at screen point (200, 100) with radius 100, so one
  // world unit is 10 points before magnification.
  auto lens = [](float m) { return lists::LensView{0.0, 0.0, 10.0, {200.0f, 100.0f}, 100.0f, m}; };
  struct Case {
    float m;
    lists::Point2 world;
    std::optional<ImVec2> at;
    float radius;
  };
  // With r the distance as a share of the radius, a node moves to (m + 1)r / (mr + 1). For m = 3
  // and r = 0.5 that is 2 / 2.5 = 0.8, or 80 points from the centre. The radius is 1.5 times the
  // root of the local magnification, kept within 1.5 and 6: at the centre for m = 20 it would be
  // about 6.9 and is cut to 6.
  Case const cases[] = {
      {3.0f, {0, 0}, ImVec2(200, 100), 3.0f},                    // centre: 1.5 x sqrt(4)
      {20.0f, {0, 0}, ImVec2(200, 100), 6.0f},                   // clamped above
      {3.0f, {5, 0}, ImVec2(200 + 0.5f * 1.6f * 100, 100), 1.5f},  // g = 4 / 2.5; 1.2 clamped to 1.5
      {1.0f, {0, -5}, ImVec2(200, 100 + 0.5f * (2.0f / 1.5f) * 100), 1.5f},  // world y up, screen y down
      {1.0f, {0, 0}, ImVec2(200, 100), static_cast<float>(1.5 * std::sqrt(2.0))},
      {3.0f, {10, 0}, ImVec2(300, 100), 1.5f},                   // the rim stays at the rim
      {3.0f, {10.5f, 0}, std::nullopt, 0.0f},
  };
  for (auto const& c : cases) {
    auto const node = fisheye_node(c.world, lens(c.m));
    ASSERT_EQ(node.has_value(), c.at.has_value()) << c.m << " " << c.world.x;
    // Outside the lens both sides are empty, and reading the node would be undefined.
    if (!node) continue;
    EXPECT_NEAR(node->at.x, c.at->x, 1e-3) << c.m << " " << c.world.x;
    EXPECT_NEAR(node->at.y, c.at->y, 1e-3) << c.m << " " << c.world.x;
    EXPECT_NEAR(node->radius, c.radius, 1e-5) << c.m << " " << c.world.x;
  }
  // Edge paths: cut at the first sample outside, skipped when the source is.
  auto const leaving = lists::lens_edge_points({0, 0}, {16, 0}, lens(3.0f));
  // Steps of 2 units give 0, 2, 4, 6, 8 and 10, and the last one sits on the rim, which still
  // counts as inside.
  EXPECT_EQ(leaving.size(), 6u);  // t = 0 .. 5/8 lie within 10
  // The target is at the centre, yet the path is empty: it is followed from its source and never
  // picked up on the way in.
  EXPECT_TRUE(lists::lens_edge_points({-16, 0}, {0, 0}, lens(3.0f)).empty());
  // The frame's allocation-free form gives the same points.
  std::array<lists::Point2, lists::kLensEdgeSamples> buffer;
  for (auto const& [a, b] : {std::pair<lists::Point2, lists::Point2>{{0, 0}, {16, 0}},
                             {{-16, 0}, {0, 0}}, {{-3, 4}, {7, -2}}, {{9.9f, 0}, {-9.9f, 0.5f}}}) {
    auto const whole = lists::lens_edge_points(a, b, lens(2.5f));
    // The return value says how many leading entries of the buffer are valid. The rest may be left
    // over from the previous pair, so only the first n are compared.
    std::size_t const n = lists::lens_edge_points(a, b, lens(2.5f), buffer);
    EXPECT_EQ(std::vector<lists::Point2>(buffer.begin(), buffer.begin() + n), whole) << a.x << " " << a.y;
  }
}

TEST(LensGeometry, MarkColoursAreTheNodesDisplayColours) {
  render::StyleMapping mapping;
  // The three channels follow different courses over the index, so a wrong palette entry or two
  // swapped channels change the colour.
  for (int i = 0; i < 256; ++i)
    mapping.palette.push_back({i / 255.0f, 1.0f - i / 255.0f, (i % 7) / 6.0f, 1.0f});
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // Positions on the palette: ends, a half-way entry (127.5 rounds up), just
  // under a half, out of range, NaN; node 9 lies beyond the positions.
  mapping.color_t = std::make_shared<std::vector<float> const>(
      std::vector<float>{0.0f, 1.0f, 0.5f, 0.5f / 255.0f, 0.49f / 255.0f, -2.0f, 3.0f, nan, 0.25f});
  // Node 6 carries a coloured mark, node 7 a mark without colour, node 8 a
  // byte naming no slot.
  mapping.mark_slots = {render::MarkSlot{"red", true, {1.0f, 0.0f, 0.0f, 1.0f}, 1.0f, false},
                        render::MarkSlot{"plain", false, {}, 1.0f, false}};
  // Zero means no mark and the other bytes count slots from one: byte 1 is "red", 2 is "plain",
  // and 9 points past both. The list has nine entries like the positions, so node 9 is beyond
  // both.
  mapping.mark_of = std::make_shared<std::vector<std::uint8_t> const>(std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 1, 2, 9});
  auto expected = [&](std::uint32_t v, std::uint8_t alpha) {
    // The renderer's own colour function is the reference, so the lens cannot drift away from what
    // the canvas shows.
    render::Rgba const c = render::node_color_at(mapping, v);
    return IM_COL32(channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2]), alpha);
  };
  for (float const dim : {0.0f, 0.6f}) {
    // The dimming is set before the colours are built, so it applies whether they read it once or
    // at each lookup.
    mapping.unmarked_dim.store(dim);
    LensColours const colours(mapping);
    // One node more than the lists hold, to reach the case beyond their end.
    for (std::uint32_t v = 0; v < 10; ++v)
      for (std::uint8_t const alpha : {std::uint8_t{102}, std::uint8_t{255}})
        EXPECT_EQ(colours.at(v, alpha), expected(v, alpha)) << "node " << v << " dim " << dim;
  }
  render::StyleMapping empty;
  // Without a palette or positions the null colour is used, still with the alpha that was asked
  // for.
  EXPECT_EQ(LensColours(empty).at(0, 114), IM_COL32(channel_byte(render::kNullColor[0]), channel_byte(render::kNullColor[1]),
                                                    channel_byte(render::kNullColor[2]), 114));
}

TEST(LensSampling, StridesAndCaptions) {
  // The stride is the count divided by the limit of 40000, rounded up and at least 1: one node
  // over the limit already halves the sample, and 100000 / 40000 = 2.5 becomes 3. An empty lens
  // still gets 1, so it can serve as a step.
  EXPECT_EQ(lens_stride(0, kLensNodeLimit), 1u);
  EXPECT_EQ(lens_stride(40000, kLensNodeLimit), 1u);
  EXPECT_EQ(lens_stride(40001, kLensNodeLimit), 2u);
  EXPECT_EQ(lens_stride(100000, kLensNodeLimit), 3u);
  LensSample sample;
  sample.nodes = {1, 2, 3};
  sample.edges = {4};
  EXPECT_EQ(raw_edges_caption(sample), "original edges: 3 nodes, 1 edge");
  // The number shown is the magnification at the centre, which is the setting plus one.
  EXPECT_EQ(fisheye_caption(3.0f, sample), "fisheye \u00d74: 3 nodes");
  sample.node_stride = 3;
  // As soon as one stride exceeds 1 both are named, even the edges' "1 in 1".
  EXPECT_EQ(raw_edges_caption(sample), "original edges: 3 nodes, 1 edge (1 in 3 nodes, 1 in 1 edges)");
  EXPECT_EQ(fisheye_caption(2.5f, sample), "fisheye \u00d73.5: 3 nodes (1 in 3)");
}

TEST(LensSampling, CategoryOptionsByCountAtMostForty) {
  render::CategoryInfo info;
  info.labels = {"zero", "one"};
  // Halving the code makes neighbours tie: 0 and 1 have 100, 2 and 3 have 99. Ties must then come
  // out by the lower code, or the order checked below would not be fixed.
  for (std::uint32_t c = 0; c < 50; ++c) info.count_of_code[c] = 100 - c / 2;
  // Its count is the largest by far, so it would head the list if it were not left out.
  info.count_of_code[4294967295u] = 1000;  // no value is not a category
  auto const options = lens_category_options(info);
  ASSERT_EQ(options.size(), 40u);
  EXPECT_EQ(options[0].label, 0u);
  EXPECT_EQ(options[0].name, "zero");
  EXPECT_EQ(options[1].label, 1u);
  EXPECT_EQ(options[2].label, 2u);
  // Only two labels exist, so code 2 has no name and is shown by its number.
  EXPECT_FALSE(options[2].name);
  EXPECT_EQ(community_option_label(options[2]), "#2 (99)");
  EXPECT_EQ(options[39].label, 39u);
}

class LensScene : public testing::ViewBundles {};

TEST_F(LensScene, KeptNodesAreThoseInsideTheCircle) {
  // The engine is seeded with a constant and its sequence is laid down by the standard, so the
  // same points come up on each run. Braces also fix that x is drawn before y.
  std::mt19937 rng(3);
  std::uint32_t const n = 3000;
  std::vector<render::Point> positions(n);
  for (auto& p : positions) p = {static_cast<float>(rng() % 2000) / 10.0f, static_cast<float>(rng() % 2000) / 10.0f};
  auto ws = test::category_workspace(plain(n, {}), positions, std::nullopt);
  ASSERT_TRUE(ws);
  LensWorld const lens{100.0, 90.0, 37.5};
  auto const sample = sample_lens(*ws->scene, nullptr, lens, false);
  // 3000 nodes are under the sampling limit, so none may be skipped; otherwise the comparison with
  // the full set would make no sense.
  EXPECT_EQ(sample.node_stride, 1u);
  std::vector<std::uint32_t> got = sample.nodes;
  // The order in which the sample lists its nodes is not part of the check, so it is sorted to
  // match the ascending reference.
  std::sort(got.begin(), got.end());
  std::vector<std::uint32_t> expected;
  for (std::uint32_t v = 0; v < n; ++v) {
    double const dx = positions[v][0] - lens.x;
    double const dy = positions[v][1] - lens.y;
    // Squared distances avoid a root, and a node exactly on the rim belongs to the lens.
    if (dx * dx + dy * dy <= lens.radius * lens.radius) expected.push_back(v);
  }
  // Two empty lists would be equal as well, so the circle must really hold some nodes.
  EXPECT_FALSE(expected.empty());
  EXPECT_EQ(got, expected);

  // The display mask hides the odd nodes.
  render::DisplayMasks masks;
  auto mask = analysis::bitset_with_len(n);
  // A set bit means the node is displayed, so setting the even ones hides the rest.
  for (std::uint32_t v = 0; v < n; v += 2) analysis::bitset_insert(mask, v);
  masks.node_mask = std::make_shared<analysis::BitSet const>(std::move(mask));
  auto const even = sample_lens(*ws->scene, &masks, lens, false);
  std::erase_if(expected, [](std::uint32_t v) { return v % 2 == 1; });
  got = even.nodes;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, expected);
}

TEST_F(LensScene, KeptNodesMatchNumpyPeer) {
  // A machine without the module skips this test and does not fail it; the brute-force test above
  // needs no Python.
  if (auto why = test::python_module_missing("numpy"); !why.empty()) GTEST_SKIP() << why;
  std::mt19937 rng(11);
  std::uint32_t const n = 5000;
  std::vector<render::Point> positions(n);
  for (auto& p : positions)
    p = {static_cast<float>(rng() % 100000) / 317.0f, static_cast<float>(rng() % 100000) / 291.0f};
  auto ws = test::category_workspace(plain(n, {}), positions, std::nullopt);
  ASSERT_TRUE(ws);
  render::DisplayMasks masks;
  auto mask = analysis::bitset_with_len(n);
  // The same choice is kept twice, as bits for the lens and as 0 or 1 for the peer's JSON, and
  // both are written in one branch so that they cannot differ.
  std::vector<int> shown(n, 0);
  for (std::uint32_t v = 0; v < n; ++v)
    if (rng() % 3 != 0) {
      analysis::bitset_insert(mask, v);
      shown[v] = 1;
    }
  masks.node_mask = std::make_shared<analysis::BitSet const>(std::move(mask));
  // These values are sums of quarters and halves, so they are exact in binary and survive the trip
  // through text.
  LensWorld const lens{150.25, 170.5, 61.75};
  std::string input = "{\"x\": [";
  // Nine significant digits are enough to restore any float exactly, so nodes near the rim fall on
  // the same side in both programs. The comma goes before each item except the first.
  for (std::uint32_t v = 0; v < n; ++v) input += fmt::format("{}{:.9g}", v ? "," : "", positions[v][0]);
  input += "], \"y\": [";
  for (std::uint32_t v = 0; v < n; ++v) input += fmt::format("{}{:.9g}", v ? "," : "", positions[v][1]);
  input += "], \"shown\": [";
  for (std::uint32_t v = 0; v < n; ++v) input += fmt::format("{}{}", v ? "," : "", shown[v]);
  input += fmt::format("], \"cx\": {}, \"cy\": {}, \"r\": {}}}", lens.x, lens.y, lens.radius);
  auto out = test::run_peer(test::kPython, "app", "lens_circle_numpy.py", input);
  ASSERT_TRUE(out) << "the numpy peer failed";
  std::vector<std::uint32_t> expected;
  std::istringstream lines(*out);
  // The peer prints the indices of the kept nodes, and reading stops at the end of its output.
  for (std::uint32_t v; lines >> v;) expected.push_back(v);
  auto got = sample_lens(*ws->scene, &masks, lens, false).nodes;
  std::sort(got.begin(), got.end());
  // A peer that printed little or nothing is caught here, before the lists are compared.
  EXPECT_GT(expected.size(), 100u);
  EXPECT_EQ(got, expected);
}

TEST_F(LensScene, HundredThousandNodesSampleOneInThree) {
  std::uint32_t const n = 100000;
  std::vector<render::Point> positions(n);
  // A grid 316 wide fills rows 0 to 316. No point is more than about 224 from (158, 158), so a
  // radius of 1000 takes in every node and the stride depends on the full 100000.
  for (std::uint32_t v = 0; v < n; ++v) positions[v] = {static_cast<float>(v % 316), static_cast<float>(v / 316)};
  auto ws = test::category_workspace(plain(n, {}), positions, std::nullopt);
  ASSERT_TRUE(ws);
  auto const sample = sample_lens(*ws->scene, nullptr, LensWorld{158.0, 158.0, 1000.0}, true);
  EXPECT_EQ(sample.node_stride, 3u);
  // One in three of 100000 is 33333 or 33334 depending on where the stepping starts; the margin of
  // 2 leaves that open.
  EXPECT_NEAR(static_cast<double>(sample.nodes.size()), n / 3.0, 2.0);
  // The graph has no edges, so their stride stays at 1 while the nodes are thinned.
  EXPECT_TRUE(raw_edges_caption(sample).ends_with("(1 in 3 nodes, 1 in 1 edges)")) << raw_edges_caption(sample);
}

// ---- in a frame -------------------------------------------------------------

class LensFrame : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    // The test home is reset before the state is created, so nothing an earlier test left there is
    // in place when the state starts.
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
    // Three nodes around the origin, codes 0, 1, 0; the camera at the origin.
    auto ws = test::category_workspace(plain(3, {{0, 2}, {0, 1}}), {{-10, 0}, {10, 0}, {0, 10}},
                                       std::vector<std::uint32_t>{0, 1, 0});
    ASSERT_TRUE(ws);
    state_->workspace = std::move(*ws);
  }
  void TearDown() override {
    // Released ahead of the base fixture, since the workspace uses a dataset that the base helped
    // to build.
    state_.reset();
    ViewBundles::TearDown();
  }
  std::string lens_frame(ImVec2 pointer) {
    // The pointer has to be moved before the frame begins, because the lens takes its place from
    // the pointer during drawing.
    gui_.move(pointer);
    gui_.frame([&] { test::in_window([&] { draw_lens(*state_, canvas_, 1.0f); }, ImVec2(800, 600)); });
    std::string texts;
    // Only the kit's texts are gathered, as the caption is painted through the kit; the settings
    // below also need the harness's.
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return texts;
  }
  std::string settings_frame() {
    gui_.frame([&] { test::in_window([&] { draw_lens_settings(*state_); }, ImVec2(400, 400)); });
    std::string texts = gui_.painted_texts();
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return texts;
  }

  // Smaller than the 800 by 600 window it is drawn in, so a pointer at (700, 200) is over the
  // window and yet off the canvas.
  ImRect const canvas_{ImVec2(0, 0), ImVec2(600, 400)};
  test::GuiHarness gui_{ImVec2(900, 700)};
  std::unique_ptr<AppState> state_;
};

TEST_F(LensFrame, FollowsThePointerOrStaysPinned) {
  state_->lens_kind = kLensRawEdges;
  // The canvas centre shows the world origin, so all three nodes and both edges fall inside the
  // lens.
  EXPECT_NE(lens_frame(ImVec2(300, 200)).find("original edges: 3 nodes, 2 edges"), std::string::npos);
  EXPECT_EQ(lens_frame(ImVec2(700, 200)).find("original edges"), std::string::npos);
  // Half and half is the canvas centre again, so the same nodes appear although the pointer is
  // still outside.
  state_->lens_at = std::array<float, 2>{0.5f, 0.5f};
  EXPECT_NE(lens_frame(ImVec2(700, 200)).find("original edges: 3 nodes"), std::string::npos);
  // The pin is still set here, so this also shows that switching the lens off wins over it.
  state_->lens_kind = kLensOff;
  EXPECT_EQ(lens_frame(ImVec2(300, 200)).find("original edges"), std::string::npos);
}

TEST_F(LensFrame, CategoryNeedsAChoice) {
  state_->lens_kind = kLensCategory;
  EXPECT_NE(lens_frame(ImVec2(300, 200)).find("choose a category (Lens section)"), std::string::npos);
  // The field holds the code of the chosen category, and code 0 is a valid choice that differs
  // from having none. Nodes 0 and 2 carry it, hence 2 of 3.
  state_->lens_count = 0;
  EXPECT_NE(lens_frame(ImVec2(300, 200)).find("alpha: 2 of 3 nodes here"), std::string::npos);
  // A code that no node has is not an error: the lens names it by number and counts zero.
  state_->lens_count = 7;
  EXPECT_NE(lens_frame(ImVec2(300, 200)).find("#7: 0 of 3 nodes here"), std::string::npos);
}

TEST_F(LensFrame, SettingsShowTheirRowsByMode) {
  struct Case {
    std::uint8_t mode;
    bool radius, magnify;
    std::string_view hint;
  };
  Case const cases[] = {
      {kLensOff, false, false, "A lens follows the pointer over the canvas and shows a different view inside it."},
      {kLensRawEdges, true, false, ""},
      {kLensCategory, true, false, ""},
      {kLensFisheye, true, true, ""},
  };
  for (auto const& c : cases) {
    state_->lens_kind = c.mode;
    // The same state is drawn again for each mode, so a row left over from the mode before would
    // be noticed.
    std::string const texts = settings_frame();
    EXPECT_EQ(texts.find("Radius") != std::string::npos, c.radius) << int(c.mode) << texts;
    EXPECT_EQ(texts.find("Magnify") != std::string::npos, c.magnify) << int(c.mode);
    // An empty hint means there is nothing to look for. Searching for an empty string would
    // succeed anyway and prove nothing.
    if (!c.hint.empty()) {
      EXPECT_NE(texts.find(c.hint), std::string::npos) << int(c.mode) << texts;
    }
  }
  // Category without a categorical colouring says what to do first.
  state_->lens_kind = kLensCategory;
  // A fresh mapping carries no category information, which is what the settings see when the nodes
  // are not coloured by categories.
  auto mapping = std::make_shared<render::StyleMapping>();
  state_->workspace->style_columns = mapping;
  EXPECT_NE(settings_frame().find("Colour by a partition or categorical column first."), std::string::npos);
}

TEST_F(LensFrame, CategoryListNamesTheChoiceWhenClosed) {
  // Codes 0, 1, 0: "alpha" holds two nodes, "beta" one.
  state_->lens_kind = kLensCategory;
  struct Case {
    std::optional<std::uint32_t> chosen;
    std::string_view shown, not_shown;
  };
  // The absent text is what tells a closed list from an open one: an open list would show its
  // options with their counts, such as "alpha (2)".
  Case const cases[] = {
      {std::nullopt, "Choose a category\u2026", "alpha"},
      {0, "alpha", "alpha (2)"},  // the name alone, without the count
      {7, "#7", "(0)"},           // a label outside the list still names itself
  };
  for (auto const& c : cases) {
    state_->lens_count = c.chosen;
    std::string const texts = settings_frame();
    EXPECT_NE(texts.find(c.shown), std::string::npos) << c.shown << "\n" << texts;
    EXPECT_EQ(texts.find(c.not_shown), std::string::npos) << c.shown << "\n" << texts;
  }
}

}  // namespace
}  // namespace orbel::app::views
