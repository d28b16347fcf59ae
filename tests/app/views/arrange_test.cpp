/*
 * Checks two drawings of a small weighted graph, a hive plot and a BioFabric chart, first through
 * their layout functions and then through the window that paints them. The hive tests go from an
 * edge list to node classes, places along three axes, curves, strokes and hover. The BioFabric
 * tests go from an edge list to rows, columns and spans. The last test compares the painted
 * vertices of whole frames to see that a new arrangement gets a new layout.
 */
#include "app/views/arrange.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "app/jobs/derived_jobs.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"

namespace orbel::app::views {
namespace {

// Screen coordinates, so y grows downwards and the tip of the upward axis is at y = 100.
ImVec2 const kCentre{200, 200};
constexpr float kRadius = 100;

float axis_distance(HiveNode const& n) {
  return std::hypot(n.point.x - kCentre.x, n.point.y - kCentre.y) / kRadius;
}

TEST(HiveNodes, ClassesComeFromInAndOutWeights) {
  // 0 -> 1 -> 2, 3 alone, 4 -> 4 (a self-loop both sends and receives).
  std::vector<ArrangedEdge> const edges = {{0, 1, 1}, {1, 2, 1}, {4, 4, 2}};
  auto const nodes = hive_nodes(5, edges, kCentre, kRadius);
  // Only outgoing weight makes a Source and only incoming weight a Sink; nodes with both or with
  // neither are Transit.
  HiveClass const want[] = {HiveClass::Source, HiveClass::Transit, HiveClass::Sink, HiveClass::Transit,
                            HiveClass::Transit};
  for (std::size_t v = 0; v < 5; ++v) EXPECT_EQ(nodes[v].axis, want[v]) << "node " << v;
}

TEST(HiveNodes, RankFractionsAlongEachAxis) {
  // Nodes of one axis are ranked by rising summed weight and spread evenly from 0.1 to 1.0. In the
  // second case source 0 has weight 9 and goes to the tip, source 1 has weight 1 and sits at 0.1,
  // and the lone sink also gets 0.1.
  struct Case {
    const char* what;
    std::size_t n;
    std::vector<ArrangedEdge> edges;
    std::vector<double> fractions;
  } const cases[] = {
      {"one source sits at 0.1", 2, {{0, 1, 5}}, {0.1, 0.1}},
      {"two sources at 0.1 and 1.0 by degree", 3, {{0, 2, 9}, {1, 2, 1}}, {1.0, 0.1, 0.1}},
      {"equal degrees keep their position order", 3, {{0, 2, 4}, {1, 2, 4}}, {0.1, 1.0, 0.1}},
      {"three on one axis", 3, {}, {0.1, 0.55, 1.0}},
  };
  for (auto const& c : cases) {
    auto const nodes = hive_nodes(c.n, c.edges, kCentre, kRadius);
    for (std::size_t v = 0; v < c.n; ++v) {
      EXPECT_NEAR(nodes[v].fraction, c.fractions[v], 1e-9) << c.what << ", node " << v;
      EXPECT_NEAR(axis_distance(nodes[v]), c.fractions[v], 1e-4) << c.what << ", node " << v;
    }
  }
}

TEST(HiveNodes, NoEdgesPutsEveryNodeOnTransitAndWeightDefaultsToOne) {
  auto const nodes = hive_nodes(4, {}, kCentre, kRadius);
  for (auto const& n : nodes) EXPECT_EQ(n.axis, HiveClass::Transit);
  // Without edges the largest weight is given as 1, so it can still serve as a divisor.
  EXPECT_EQ(max_edge_weight({}), 1u);
}

TEST(HiveGeometry, AxesPointUpLowerLeftLowerRight) {
  ImVec2 const up = hive_point(HiveClass::Source, 1.0, kCentre, kRadius);
  EXPECT_NEAR(up.x, 200, 1e-4);
  EXPECT_NEAR(up.y, 100, 1e-4);
  ImVec2 const left = hive_point(HiveClass::Transit, 1.0, kCentre, kRadius);
  EXPECT_LT(left.x, 200);
  EXPECT_GT(left.y, 200);
  ImVec2 const right = hive_point(HiveClass::Sink, 1.0, kCentre, kRadius);
  EXPECT_GT(right.x, 200);
  EXPECT_GT(right.y, 200);
}

TEST(HiveGeometry, ControlPoints) {
  // An edge between two sources, at 0.1 and at the tip.
  HiveNode const a{HiveClass::Source, 0.1, hive_point(HiveClass::Source, 0.1, kCentre, kRadius)};
  HiveNode const b{HiveClass::Source, 1.0, hive_point(HiveClass::Source, 1.0, kCentre, kRadius)};
  // Both nodes lie on one axis, and a straight line would run along it. The control point is
  // turned 0.35 radians off the axis, 0.55 radii out, which here is also the mean of the fractions
  // 0.1 and 1.0.
  ImVec2 const same = hive_control_point(a, b, kCentre, kRadius);
  double const angle = std::atan2(-(same.y - kCentre.y), same.x - kCentre.x);
  EXPECT_NEAR(angle, std::numbers::pi / 2 + 0.35, 1e-5);
  EXPECT_NEAR(std::hypot(same.x - kCentre.x, same.y - kCentre.y), 0.55 * kRadius, 1e-3);

  HiveNode const s{HiveClass::Sink, 1.0, hive_point(HiveClass::Sink, 1.0, kCentre, kRadius)};
  // Between two axes the control point is 0.35 times the sum of both offsets from the centre. The
  // midpoint would be 0.5 times that sum, so the curve bends towards the centre.
  ImVec2 const across = hive_control_point(b, s, kCentre, kRadius);
  EXPECT_NEAR(across.x, kCentre.x + 0.35f * ((b.point.x - kCentre.x) + (s.point.x - kCentre.x)), 1e-4);
  EXPECT_NEAR(across.y, kCentre.y + 0.35f * ((b.point.y - kCentre.y) + (s.point.y - kCentre.y)), 1e-4);
}

TEST(HiveGeometry, CurveSegmentsFollowTheControlPolygon) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // The count follows the length of the line from, control, to, not the distance between the ends.
  // In the second case the ends are 1 apart but that line is about 200 long, which takes 9
  // segments. NaN must end at the lower bound of 2, as converting it to int is undefined.
  struct Case {
    const char* what;
    ImVec2 from, control, to;
    int want;
  } const cases[] = {
      {"45 points of polygon", {0, 0}, {30, 0}, {30, 15}, 2},
      {"ends together, control far (a shared axis)", {0, 0}, {0, 100}, {1, 0}, 9},
      {"a long curve is capped", {0, 0}, {400, 0}, {400, 400}, 12},
      {"a point", {5, 5}, {5, 5}, {5, 5}, 2},
      {"not a number", {nan, 0}, {0, 0}, {1, 1}, 2},
  };
  for (auto const& c : cases) EXPECT_EQ(hive_curve_segments(c.from, c.control, c.to), c.want) << c.what;
}

TEST(EdgeStrokes, WidthAndAlphaByWeight) {
  // Strokes depend on the weight relative to the largest one, so 1 of 1 draws like 50 of 50.
  struct Case {
    std::uint64_t weight, max;
    float hive_width;
    int hive_alpha, fabric_alpha;
  } const cases[] = {
      {50, 50, 2.5f, 150, 220},
      {0, 50, 0.5f, 30, 60},
      {1, 1, 2.5f, 150, 220},
      {0, 0, 0.5f, 30, 60},  // no weight anywhere: the divisor's floor keeps it finite
  };
  for (auto const& c : cases) {
    EdgeStroke const h = hive_stroke(c.weight, c.max);
    EXPECT_NEAR(h.width, c.hive_width, 1e-5) << c.weight << "/" << c.max;
    EXPECT_EQ(h.alpha, c.hive_alpha) << c.weight << "/" << c.max;
    EXPECT_EQ(biofabric_stroke(c.weight, c.max).alpha, c.fabric_alpha) << c.weight << "/" << c.max;
  }
}

TEST(HiveHover, NearestFirstOnTiesAndNothingFromSixAway) {
  // At x = 102 both nodes are 2 away and the lower index wins. At 94 the first is exactly 6 away
  // and no longer counts; at 94.1 it is 5.9 away and does.
  std::vector<HiveNode> nodes(2);
  nodes[0].point = ImVec2(100, 100);
  nodes[1].point = ImVec2(104, 100);
  EXPECT_EQ(hive_hovered(nodes, ImVec2(102, 100)), 0u);
  EXPECT_EQ(hive_hovered(nodes, ImVec2(103.5f, 100)), 1u);
  EXPECT_EQ(hive_hovered(nodes, ImVec2(94, 100)), std::nullopt);
  EXPECT_EQ(hive_hovered(nodes, ImVec2(94.1f, 100)), 0u);
  EXPECT_EQ(hive_hovered({}, ImVec2(0, 0)), std::nullopt);
}

TEST(BioFabric, RowsByCountColumnsByRowsAndSpans) {
  // Node 2 touches three edges, nodes 0 and 1 two each (0 before 1), 3 none.
  std::vector<ArrangedEdge> const edges = {{1, 2, 1}, {0, 2, 1}, {2, 0, 4}, {1, 1, 0}};
  // Counting goes by edge ends, not by weight: edge 3 has weight 0 and still adds two to node 1.
  // Nodes 1 and 2 tie at 3 and keep their index order, so they take rows 0 and 1.
  auto const layout = biofabric_layout(4, edges);
  // Counts: 0 -> 2, 1 -> 3 (self-loop twice + one), 2 -> 3, 3 -> 0.
  EXPECT_EQ(layout.row_of, (std::vector<std::uint64_t>{2, 0, 1, 3}));
  // Edge rows (top, bottom): e0 (0,1), e1 (1,2), e2 (1,2), e3 (0,0).
  EXPECT_EQ(layout.column_of, (std::vector<std::uint64_t>{1, 2, 3, 0}));
  // Columns are ordered by top row, then bottom row, then edge index, and this list is the inverse
  // of column_of. A span holds the first and last column that touch the node.
  EXPECT_EQ(layout.edge_in_column, (std::vector<std::uint64_t>{3, 0, 1, 2}));
  EXPECT_EQ(layout.columns, 4u);
  EXPECT_EQ(layout.span[1], (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
  EXPECT_EQ(layout.span[2], (std::pair<std::uint64_t, std::uint64_t>{1, 3}));
  EXPECT_EQ(layout.span[3], std::nullopt);
  // The self-loop (edge 3) has a column of its own, the first, on row 0 only.
  EXPECT_FLOAT_EQ(biofabric_x(layout, layout.column_of[3], 8, 100), 8 + 0.5f / 4 * 100);
}

TEST(BioFabric, NoEdgesDrawsNoLinesAndEqualCountsKeepOrder) {
  auto const layout = biofabric_layout(3, {});
  EXPECT_EQ(layout.row_of, (std::vector<std::uint64_t>{0, 1, 2}));
  // One column even without edges, so dividing a width by columns stays defined.
  EXPECT_EQ(layout.columns, 1u);
  EXPECT_TRUE(layout.edge_in_column.empty());
  for (auto const& s : layout.span) EXPECT_EQ(s, std::nullopt);
}

TEST(BioFabric, EdgesBeyondTheNodesAreIgnored) {
  std::vector<ArrangedEdge> const edges = {{0, 7, 1}, {0, 1, 1}};
  auto const layout = biofabric_layout(2, edges);
  // Edge 0 names node 7 and gets no column. The entry is still 1, the index in the full edge list,
  // so the edge can be looked up there.
  EXPECT_EQ(layout.edge_in_column, (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(layout.columns, 1u);
}

TEST(BioFabric, HoverPicksTheRowWhateverTheX) {
  std::vector<ArrangedEdge> const edges = {{1, 0, 1}, {1, 2, 1}};
  auto const layout = biofabric_layout(3, edges);  // rows: 1, 0, 2
  // Three rows of 30 share the height of 90 and start 8 below the top edge of 0. So y = 38 opens
  // the second row, which is node 0, and 98 is just past the last.
  struct Case {
    float y;
    std::optional<std::size_t> node;
  } const cases[] = {{8, 1}, {8 + 29.9f, 1}, {8 + 30, 0}, {8 + 89, 2}, {8 + 90, std::nullopt}, {2, std::nullopt}};
  for (auto const& c : cases) EXPECT_EQ(biofabric_hovered(layout, c.y, 0, 90), c.node) << "y " << c.y;
}

TEST(ArrangementClicks, NodesSelectCommunitiesDoNot) {
  Arrangement nodes;
  nodes.labels = {"a", "b"};
  nodes.nodes = {40, 17};
  // nodes maps a drawn item to its dataset node, so item 1 gives 17. The communities below leave
  // that list empty, and a click on them has no target.
  EXPECT_EQ(arrangement_click_target(nodes, 1), 17u);
  EXPECT_EQ(arrangement_tooltip(nodes, 0), "a\nclick: select");

  Arrangement communities;
  communities.labels = {"c1"};
  EXPECT_EQ(arrangement_click_target(communities, 0), std::nullopt);
  EXPECT_EQ(arrangement_tooltip(communities, 0), "c1\nclick: select (communities: colour shows which)");
}

// ---- the window ---------------------------------------------------------------

// The vertices one frame of the window adds for the state's arrangement.
std::vector<test::Vertex> window_vertices(test::GuiHarness& gui, AppState& state) {
  std::vector<test::Vertex> out;
  gui.frame([&] { test::in_window([&] { out = test::added_vertices([&] { draw_arrangement_window(state); }); }); });
  return out;
}

std::unique_ptr<AppState> arranged(std::shared_ptr<Arrangement const> arrangement, std::uint8_t style) {
  auto state = std::make_unique<AppState>(no_resources());
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.arrangement = std::move(arrangement);
  state->workspace = std::move(ws);
  state->arrange_style = style;
  return state;
}

std::shared_ptr<Arrangement const> path_of(std::vector<ArrangedEdge> edges) {
  auto a = std::make_shared<Arrangement>();
  a->caption = "three nodes";
  a->labels = {"a", "b", "c"};
  a->colours = {0xff0000ffu, 0xff00ff00u, 0xffff0000u};
  a->nodes = {0, 1, 2};
  a->edges = std::move(edges);
  return a;
}

bool same_drawing(std::vector<test::Vertex> const& a, std::vector<test::Vertex> const& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].col != b[i].col || a[i].pos.x != b[i].pos.x || a[i].pos.y != b[i].pos.y) return false;
  return true;
}

TEST(ArrangementWindow, BioFabricIsLaidOutAgainForAnotherSubgraph) {
  test::GuiHarness gui(ImVec2(800, 600));
  auto const first = path_of({{0, 1, 1}, {1, 2, 3}});
  auto const second = path_of({{0, 2, 2}});
  auto state = arranged(first, 1);
  auto const drawn_first = window_vertices(gui, *state);
  EXPECT_TRUE(same_drawing(window_vertices(gui, *state), drawn_first)) << "the same subgraph draws alike";

  // Only the arrangement pointer changes; the workspace and its epoch stay. A layout kept from the
  // first subgraph must be dropped because of the pointer alone.
  state->workspace->arrangement = second;
  auto const drawn_second = window_vertices(gui, *state);
  EXPECT_FALSE(same_drawing(drawn_second, drawn_first));
  auto fresh = arranged(second, 1);
  EXPECT_TRUE(same_drawing(drawn_second, window_vertices(gui, *fresh))) << "nothing of the first layout remains";
}

}  // namespace
}  // namespace orbel::app::views
