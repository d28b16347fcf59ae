#include "app/views/flow_view.hpp"

#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "peer_script.hpp"

namespace orbel::app::views {
namespace {

TEST(RibbonMesh, TrianglesPairConsecutiveStationsTopThenBottom) {
  RibbonMesh const mesh = ribbon_mesh(0, 0, 4, 100, 50, 8);
  ASSERT_EQ(mesh.positions.size(), 42u);
  ASSERT_EQ(mesh.indices.size(), 120u);
  for (std::uint32_t k = 0; k < 20; ++k) {
    std::uint32_t const want[6] = {2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 1, 2 * k + 3, 2 * k + 2};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(mesh.indices[6 * k + j], want[j]) << "triangle pair " << k;
  }
  // Top vertex first at every station: the bottom one lies below it at the same x.
  for (std::size_t i = 0; i < 21; ++i) {
    EXPECT_FLOAT_EQ(mesh.positions[2 * i].x, mesh.positions[2 * i + 1].x);
    EXPECT_GT(mesh.positions[2 * i + 1].y, mesh.positions[2 * i].y);
  }
}

TEST(RibbonMesh, TopEdgeFollowsSmoothstepAndEndsMeetTheirPoints) {
  RibbonMesh const mesh = ribbon_mesh(10, 20, 6, 110, 120, 2);
  EXPECT_FLOAT_EQ(mesh.positions[0].x, 10);
  EXPECT_FLOAT_EQ(mesh.positions[0].y, 20);
  EXPECT_FLOAT_EQ(mesh.positions[1].y, 26);
  EXPECT_FLOAT_EQ(mesh.positions[40].x, 110);
  EXPECT_FLOAT_EQ(mesh.positions[40].y, 120);
  EXPECT_FLOAT_EQ(mesh.positions[41].y, 122);
  // Station 10 is the middle: smoothstep 0.5; station 5 (u = 0.25) gives 0.15625.
  EXPECT_FLOAT_EQ(mesh.positions[20].y, 70);
  EXPECT_FLOAT_EQ(mesh.positions[10].y, 20 + 100 * 0.15625f);
  // Flat at both ends: the first step rises less than a straight line would.
  EXPECT_LT(mesh.positions[2].y - mesh.positions[0].y, 5.0f);
}

TEST(RibbonMesh, ThicknessIsAtLeastHalfAPointAtBothEnds) {
  struct Case {
    float h0, h1;
  } const cases[] = {{0, 0}, {0.1f, 3}, {3, 0}, {-2, -2}};
  for (auto const& c : cases) {
    RibbonMesh const mesh = ribbon_mesh(0, 0, c.h0, 50, 0, c.h1);
    for (std::size_t i = 0; i < 21; ++i)
      EXPECT_GE(mesh.positions[2 * i + 1].y - mesh.positions[2 * i].y, 0.5f - 1e-6f)
          << "h0 " << c.h0 << " h1 " << c.h1 << " station " << i;
  }
}

TEST(RibbonMesh, PositionsMatchPythonReference) {
  std::vector<std::array<float, 6>> const bands = {
      {0, 0, 4, 100, 50, 8}, {12.5f, 300, 0.2f, 640, 17, 33}, {5, 5, 10, 5, 5, 0}, {-40, 80, 1, 200, -60, 0}};
  std::string input;
  for (auto const& b : bands) input += fmt::format("{} {} {} {} {} {}\n", b[0], b[1], b[2], b[3], b[4], b[5]);
  auto const out = test::run_peer(test::kPython, "app", "ribbon_reference.py", input);
  ASSERT_TRUE(out) << "the python3 ribbon reference failed";
  std::istringstream lines(*out);
  for (auto const& b : bands) {
    RibbonMesh const mesh = ribbon_mesh(b[0], b[1], b[2], b[3], b[4], b[5]);
    for (std::size_t i = 0; i < kRibbonVertices; ++i) {
      double x = 0, y = 0;
      ASSERT_TRUE(lines >> x >> y) << "reference ended early";
      EXPECT_NEAR(mesh.positions[i].x, x, 1e-3) << "vertex " << i;
      EXPECT_NEAR(mesh.positions[i].y, y, 1e-3) << "vertex " << i;
    }
  }
}

TEST(FlowSegments, StackWithGapsAndShareTheUsableHeight) {
  std::vector<std::uint64_t> const totals = {30, 0, 10};
  auto const seg = flow_segments(totals, 100, 208, 40);
  ASSERT_EQ(seg.size(), 3u);
  // Usable 208 - 2 x 4 = 200.
  EXPECT_FLOAT_EQ(seg[0].top, 100);
  EXPECT_FLOAT_EQ(seg[0].height, 150);
  EXPECT_FLOAT_EQ(seg[1].top, 254);  // a zero total keeps its gap of 4
  EXPECT_FLOAT_EQ(seg[1].height, 0);
  EXPECT_FLOAT_EQ(seg[2].top, 258);
  EXPECT_FLOAT_EQ(seg[2].height, 50);
}

TEST(FlowLayout, AllZeroTableGivesFlatBarsNoRibbonsAndZeroEdges) {
  std::vector<std::uint64_t> const zeros(3 * 4, 0);
  FlowTableView const table{3, 4, zeros, zeros};
  FlowLayout const layout = layout_flows(table, ImRect(0, 0, 600, 300));
  EXPECT_EQ(layout.edges, 0u);
  EXPECT_TRUE(layout.ribbons.empty());
  for (auto const* column : {&layout.left, &layout.middle, &layout.right})
    for (FlowSegment const& s : *column) EXPECT_EQ(s.height, 0.0f);
  ASSERT_EQ(layout.middle.size(), 4u);
  EXPECT_FLOAT_EQ(layout.middle[3].top, 12);
}

TEST(FlowLayout, RibbonsStackOnTheirSegmentsAndSkipZeroCounts) {
  // Two values, one kept community plus the gathered column.
  // to_community: v0 -> (3, 1), v1 -> (0, 0); from_community: c0 -> (2, 0), other -> (0, 2).
  std::vector<std::uint64_t> const to = {3, 1, 0, 0};
  std::vector<std::uint64_t> const from = {2, 0, 0, 2};
  FlowLayout const layout = layout_flows({2, 2, to, from}, ImRect(0, 0, 400, 104));
  EXPECT_EQ(layout.edges, 4u);
  EXPECT_FLOAT_EQ(layout.left_bar, 110);
  EXPECT_FLOAT_EQ(layout.middle_bar, 193);
  EXPECT_FLOAT_EQ(layout.right_bar, 276);
  ASSERT_EQ(layout.ribbons.size(), 4u);
  // Usable height 100 over T = 4: v0's segment is 100 high, c0 75, other 25.
  FlowRibbon const& a = layout.ribbons[0];
  EXPECT_FLOAT_EQ(a.x0, 124);
  EXPECT_FLOAT_EQ(a.x1, 193);
  EXPECT_FLOAT_EQ(a.y0, 0);
  EXPECT_FLOAT_EQ(a.h0, 75);
  EXPECT_FLOAT_EQ(a.h1, 75);
  FlowRibbon const& b = layout.ribbons[1];
  EXPECT_FLOAT_EQ(b.y0, 75);  // the value's cursor advanced
  EXPECT_FLOAT_EQ(b.y1, 79);  // the gathered column's top
  EXPECT_EQ(b.community, 1u);
  // Right ribbons start again at the middle segment tops.
  FlowRibbon const& c = layout.ribbons[2];
  EXPECT_FLOAT_EQ(c.x0, 207);
  EXPECT_FLOAT_EQ(c.y0, 0);
  EXPECT_FLOAT_EQ(c.h0, 75);
  EXPECT_EQ(c.community, 0u);
  FlowRibbon const& d = layout.ribbons[3];
  EXPECT_FLOAT_EQ(d.y0, 79);
  EXPECT_EQ(d.community, 1u);
}

TEST(FlowLabels, CommunityNamesAndAttributeChoice) {
  struct Case {
    std::string_view name;
    std::int64_t label;
    std::string want;
  } const cases[] = {{"community 7", 7, "7"}, {"", 12, "#12"}, {"communityX", 3, "communityX"}, {"red", 1, "red"}};
  for (auto const& c : cases) EXPECT_EQ(flow_community_label(c.name, c.label), c.want) << c.name;

  std::vector<std::string> const names = {"kind", "region"};
  EXPECT_EQ(choose_flow_attribute(names, "region"), "region");
  EXPECT_EQ(choose_flow_attribute(names, "gone"), "kind");
  EXPECT_EQ(choose_flow_attribute({}, "kind"), "");
}

}  // namespace
}  // namespace orbel::app::views
