/*
 * The ribbon mesh and the table layout are checked first as plain arithmetic, then the same
 * layouts are painted in a headless GUI frame, and last the whole view runs on a small dataset.
 * Counts become stacked segments, segments become ribbons, and ribbons become triangle strips
 * whose colours and labels are read back from the painted vertices and texts. The tests on a state
 * share one fixture, which builds a four-node dataset with a fixed colouring. There a frame may
 * queue a background job for the table, and the tests drain the job list before they expect its
 * result.
 */
#include "app/views/flow_view.hpp"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/jobs/derived_jobs.hpp"
#include "app/kit/kit_test_support.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "core/progress.hpp"
#include "peer_script.hpp"
#include "render/columns.hpp"

namespace orbel::app::views {
namespace {

// The arguments are the left end's x, top and thickness, then the same three for the right end.
// Twenty steps need 21 stations of two vertices, hence 42 positions, and two triangles for each
// step, hence 120 indices.
TEST(RibbonMesh, TrianglesPairConsecutiveStationsTopThenBottom) {
  RibbonMesh const mesh = ribbon_mesh(0, 0, 4, 100, 50, 8);
  ASSERT_EQ(mesh.positions.size(), 42u);
  ASSERT_EQ(mesh.indices.size(), 120u);
  for (std::uint32_t k = 0; k < 20; ++k) {
    // Even indices are top vertices and odd ones bottom vertices. Step 0 gives (0, 1, 2) and (1,
    // 3, 2), so both triangles share the diagonal from 1 to 2 and wind the same way.
    std::uint32_t const want[6] = {2 * k, 2 * k + 1, 2 * k + 2, 2 * k + 1, 2 * k + 3, 2 * k + 2};
    for (int j = 0; j < 6; ++j) EXPECT_EQ(mesh.indices[6 * k + j], want[j]) << "triangle pair " << k;
  }
  // Top vertex first at every station: the bottom one lies below it at the same x.
  for (std::size_t i = 0; i < 21; ++i) {
    // Equal x within a pair keeps the thickness vertical, even where the band is steep.
    EXPECT_FLOAT_EQ(mesh.positions[2 * i].x, mesh.positions[2 * i + 1].x);
    EXPECT_GT(mesh.positions[2 * i + 1].y, mesh.positions[2 * i].y);
  }
}

TEST(RibbonMesh, TopEdgeFollowsSmoothstepAndEndsMeetTheirPoints) {
  // The top edge climbs from 20 to 120 while the thickness shrinks from 6 to 2, so the bottom edge
  // has to end at 122. Indices 40 and 41 are the last station's pair.
  RibbonMesh const mesh = ribbon_mesh(10, 20, 6, 110, 120, 2);
  EXPECT_FLOAT_EQ(mesh.positions[0].x, 10);
  EXPECT_FLOAT_EQ(mesh.positions[0].y, 20);
  EXPECT_FLOAT_EQ(mesh.positions[1].y, 26);
  EXPECT_FLOAT_EQ(mesh.positions[40].x, 110);
  EXPECT_FLOAT_EQ(mesh.positions[40].y, 120);
  EXPECT_FLOAT_EQ(mesh.positions[41].y, 122);
  // Station 10 is the middle: smoothstep 0.5; station 5 (u = 0.25) gives 0.15625.
  EXPECT_FLOAT_EQ(mesh.positions[20].y, 70);
  // Smoothstep is 3u² - 2u³: at u = 0.25 that is 0.1875 - 0.03125 = 0.15625 of the rise of 100.
  EXPECT_FLOAT_EQ(mesh.positions[10].y, 20 + 100 * 0.15625f);
  // Flat at both ends: the first step rises less than a straight line would.
  EXPECT_LT(mesh.positions[2].y - mesh.positions[0].y, 5.0f);
}

TEST(RibbonMesh, ThicknessIsAtLeastHalfAPointAtBothEnds) {
  struct Case {
    // The cases cover zero at both ends, a thin end beside a thick one in either order, and
    // negative heights, which must be raised to the minimum too instead of turning the band upside
    // down.
    float h0, h1;
  } const cases[] = {{0, 0}, {0.1f, 3}, {3, 0}, {-2, -2}};
  for (auto const& c : cases) {
    RibbonMesh const mesh = ribbon_mesh(0, 0, c.h0, 50, 0, c.h1);
    // Every station is measured, not just the ends, because the thickness in between is derived
    // from both of them and must not dip under the minimum either.
    for (std::size_t i = 0; i < 21; ++i)
      EXPECT_GE(mesh.positions[2 * i + 1].y - mesh.positions[2 * i].y, 0.5f - 1e-6f)
          << "h0 " << c.h0 << " h1 " << c.h1 << " station " << i;
  }
}

TEST(RibbonMesh, PositionsMatchPythonReference) {
  // Besides an ordinary band there is one with fractional values and a thickness below the
  // minimum, one whose ends share a single point so that its length is zero, and one that rises
  // from a negative x.
  std::vector<std::array<float, 6>> const bands = {
      {0, 0, 4, 100, 50, 8}, {12.5f, 300, 0.2f, 640, 17, 33}, {5, 5, 10, 5, 5, 0}, {-40, 80, 1, 200, -60, 0}};
  std::string input;
  // One line for each band in argument order. The default float format prints the shortest text
  // that reads back as the same float, so both sides start from equal input.
  for (auto const& b : bands) input += fmt::format("{} {} {} {} {} {}\n", b[0], b[1], b[2], b[3], b[4], b[5]);
  auto const out = test::run_peer(test::kPython, "app", "ribbon_reference.py", input);
  ASSERT_TRUE(out) << "the python3 ribbon reference failed";
  std::istringstream lines(*out);
  for (auto const& b : bands) {
    RibbonMesh const mesh = ribbon_mesh(b[0], b[1], b[2], b[3], b[4], b[5]);
    // The reference prints its vertices in mesh order, band after band, so a single stream is read
    // straight through. A short output stops the test at the first missing pair instead of
    // comparing against zeros.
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
  // The arguments after the totals are the top, the full height and the sum that the full height
  // stands for. Each segment gets usable height x total / sum: 200 x 30 / 40 = 150 and 200 x 10 /
  // 40 = 50.
  auto const seg = flow_segments(totals, 100, 208, 40);
  ASSERT_EQ(seg.size(), 3u);
  // Usable 208 - 2 x 4 = 200.
  EXPECT_FLOAT_EQ(seg[0].top, 100);
  EXPECT_FLOAT_EQ(seg[0].height, 150);
  EXPECT_FLOAT_EQ(seg[1].top, 254);  // a zero total keeps its gap of 4
  EXPECT_FLOAT_EQ(seg[1].height, 0);
  // 254 + 0 + 4: the empty segment before it adds only its gap.
  EXPECT_FLOAT_EQ(seg[2].top, 258);
  EXPECT_FLOAT_EQ(seg[2].height, 50);
}

TEST(FlowLayout, AllZeroTableGivesFlatBarsNoRibbonsAndZeroEdges) {
  // Three values by four community columns. The grand total is zero here, so the heights must come
  // out as 0 and not as the result of a division by zero.
  std::vector<std::uint64_t> const zeros(3 * 4, 0);
  FlowTableView const table{3, 4, zeros, zeros};
  FlowLayout const layout = layout_flows(table, ImRect(0, 0, 600, 300));
  EXPECT_EQ(layout.edges, 0u);
  EXPECT_TRUE(layout.ribbons.empty());
  for (auto const* column : {&layout.left, &layout.middle, &layout.right})
    for (FlowSegment const& s : *column) EXPECT_EQ(s.height, 0.0f);
  ASSERT_EQ(layout.middle.size(), 4u);
  // Three gaps of 4 lie above the fourth segment, and nothing else does.
  EXPECT_FLOAT_EQ(layout.middle[3].top, 12);
}

TEST(FlowLayout, RibbonsStackOnTheirSegmentsAndSkipZeroCounts) {
  // Two values, one kept community plus the gathered column.
  // to_community: v0 -> (3, 1), v1 -> (0, 0); from_community: c0 -> (2, 0), other -> (0, 2).
  std::vector<std::uint64_t> const to = {3, 1, 0, 0};
  std::vector<std::uint64_t> const from = {2, 0, 0, 2};
  // The height of 104 leaves 100 usable after the one gap between two segments. The eight cells
  // hold four counts above zero, which is why exactly four ribbons are expected.
  FlowLayout const layout = layout_flows({2, 2, to, from}, ImRect(0, 0, 400, 104));
  EXPECT_EQ(layout.edges, 4u);
  // The left bar starts 110 in from the left edge. Bars are 14 wide, so the right one ends at 290,
  // 110 short of the right edge, and the middle one starts halfway, at (110 + 276) / 2 = 193.
  EXPECT_FLOAT_EQ(layout.left_bar, 110);
  EXPECT_FLOAT_EQ(layout.middle_bar, 193);
  EXPECT_FLOAT_EQ(layout.right_bar, 276);
  ASSERT_EQ(layout.ribbons.size(), 4u);
  // Usable height 100 over T = 4: v0's segment is 100 high, c0 75, other 25.
  FlowRibbon const& a = layout.ribbons[0];
  // Ribbons run from the right side of one bar to the left side of the next: 110 + 14 = 124 to 193
  // here, and 193 + 14 = 207 to 276 for the right half.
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
  // Two of four edges would be 50 high, but these two are all that leaves c0, so the ribbon fills
  // the whole 75 of its middle segment. The thickness at this end is a share of the segment's own
  // outgoing flow.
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
  // Only the exact prefix "community " with its space is cut, so "communityX" stays whole. An
  // empty name falls back to the number behind a "#".
  for (auto const& c : cases) EXPECT_EQ(flow_community_label(c.name, c.label), c.want) << c.name;

  std::vector<std::string> const names = {"kind", "region"};
  EXPECT_EQ(choose_flow_attribute(names, "region"), "region");
  EXPECT_EQ(choose_flow_attribute(names, "gone"), "kind");
  // With nothing to choose from the result is empty, even though an attribute was asked for.
  EXPECT_EQ(choose_flow_attribute({}, "kind"), "");
}

// ---- drawing a table ---------------------------------------------------------

// Paints `layout` in a window of the harness; the vertices and the kit's texts.
struct Painted {
  std::vector<test::Vertex> vertices;
  std::vector<std::string> texts;
  bool has_text(std::string_view t) const { return std::ranges::find(texts, t) != texts.end(); }
  // Matches the packed colour exactly, alpha included, so a count can be tied to one kind of
  // shape.
  std::size_t with_colour(ImU32 colour) const {
    return static_cast<std::size_t>(std::ranges::count_if(vertices, [&](auto const& v) { return v.col == colour; }));
  }
};

Painted paint(test::GuiHarness& gui, FlowLayout const& layout, std::vector<std::string> const& values,
              std::vector<std::uint32_t> const& labels, render::CategoryInfo const* categories) {
  Painted out;
  gui.frame([&] {
    test::in_window([&] {
      // Only the vertices that paint_flows itself adds are kept, so the window's own background
      // cannot disturb the colour counts.
      out.vertices = test::added_vertices([&] { paint_flows(Painter::current(), layout, values, labels, categories); });
      for (auto const& t : painted_kit_texts()) out.texts.push_back(t.text);
    }, ImVec2(700, 500));
  });
  return out;
}

TEST(FlowPainting, CommunityLabelsOnlyAboveTenPointsAndRibbonColours) {
  test::GuiHarness gui(ImVec2(800, 600));
  render::CategoryInfo cats;
  // Code 7 is used as an index into the labels, so the list must reach that far. Community 3 keeps
  // an empty label and gets no colour, which exercises both fallbacks.
  cats.labels.resize(8);
  cats.labels[7] = "community 7";
  cats.color_of_code[7] = IM_COL32(200, 0, 0, 255);
  // Two values; communities 7 and 3, then the gathered column. Usable height
  // 100 over T = 100: community 7 is 60 high, 3 exactly 10, the rest 30.
  std::vector<std::uint64_t> const to = {60, 10, 0, 0, 0, 30};
  std::vector<std::uint64_t> const from(6, 0);
  std::vector<std::string> const values = {"a", "other / none"};
  std::vector<std::uint32_t> const labels = {7, 3};
  FlowLayout const layout = layout_flows({2, 3, to, from}, ImRect(0, 0, 600, 108));
  // Guards the boundary case: if the layout gave anything but 10, the missing "#3" below would no
  // longer show that the limit itself is excluded.
  ASSERT_FLOAT_EQ(layout.middle[1].height, 10);
  Painted const p = paint(gui, layout, values, labels, &cats);
  EXPECT_TRUE(p.has_text("7")) << "the name without its leading \"community \"";
  EXPECT_TRUE(p.has_text("other"));
  EXPECT_FALSE(p.has_text("#3")) << "a segment 10 high has no label";
  EXPECT_EQ(std::ranges::count(p.texts, "a"), 2) << "value names on both sides";
  EXPECT_EQ(std::ranges::count(p.texts, "other / none"), 2);

  // Ribbons: community 7's red at alpha 115 with channels x 0.45
  // (premultiplied 90, 0, 0), the gathered column's grey, 42 vertices each.
  ImU32 const red = straight_from_premultiplied(90, 0, 0, 115);
  ImU32 const grey = straight_from_premultiplied(50, 50, 50, 115);
  EXPECT_EQ(flow_ribbon_colour(&cats, labels, 0), red);
  // Index 2 lies past the two labels, and that is how the gathered column is told apart from a
  // real community.
  EXPECT_EQ(flow_ribbon_colour(&cats, labels, 2), grey);
  EXPECT_EQ(flow_ribbon_colour(&cats, labels, 1), straight_from_premultiplied(41, 42, 47, 115)) << "no colour";
  // Exactly one ribbon's worth: the counts leaving the communities are all zero, so community 7
  // has a ribbon on the left half only.
  EXPECT_EQ(p.with_colour(red), kRibbonVertices);
  EXPECT_EQ(p.with_colour(grey), kRibbonVertices);
  // The label box behind "7" and "other": black at alpha 190.
  EXPECT_GT(p.with_colour(straight_from_premultiplied(0, 0, 0, 190)), 0u);
}

TEST(FlowPainting, AllZeroTableDrawsNoRibbonsAndNoLabels) {
  test::GuiHarness gui(ImVec2(800, 600));
  std::vector<std::uint64_t> const zeros(2 * 3, 0);
  std::vector<std::uint32_t> const labels = {4, 5};
  FlowLayout const layout = layout_flows({2, 3, zeros, zeros}, ImRect(0, 0, 600, 300));
  Painted const p = paint(gui, layout, {"a", "other / none"}, labels, nullptr);
  // Alpha 115 marks a ribbon vertex whatever its hue, so this also catches ribbons in a fallback
  // colour.
  EXPECT_FALSE(std::ranges::any_of(p.vertices, [](auto const& v) { return (v.col >> IM_COL32_A_SHIFT) == 115; }));
  EXPECT_FALSE(p.has_text("other") || p.has_text("#4") || p.has_text("#5"));
}

// ---- the view on a state ------------------------------------------------------

class FlowViewState : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
  }
  void TearDown() override {
    // The state goes before the base fixture is torn down, because its workspace holds a dataset
    // that was built in the fixture's directory.
    state_.reset();
    ViewBundles::TearDown();
  }

  // Nodes with the categorical properties named in `props` (each node's
  // value "v{i % 2}"), coloured by two groups.
  Workspace& open(std::vector<std::string> const& props) {
    store::EntitySchema node_schema, edge_schema;
    for (auto const& name : props) node_schema.fields.push_back({name, store::PropType::of(store::PropKind::Categorical), true});
    // A numeric field is always present, so a call without names gives nodes that have a property,
    // just no categorical one. The cells of each row below follow this same field order.
    node_schema.fields.push_back({"rank", store::PropType::of(store::PropKind::F64), true});
    // The counter gives each dataset its own directory, which lets one test open several in turn.
    auto b = store::new_dataset_builder(dir_ / std::to_string(next_++), "flows", true, node_schema, edge_schema, true);
    EXPECT_TRUE(b);
    for (std::uint32_t i = 0; i < 4; ++i) {
      std::vector<store::PropValue> cells;
      for (std::size_t k = 0; k < props.size(); ++k) cells.emplace_back(store::PropValue::Str{fmt::format("v{}", i % 2)});
      cells.emplace_back(store::PropValue::F64{1.0});
      std::string const id = fmt::format("n{}", i);
      EXPECT_TRUE(store::push_node_row(*b, store::IdRef{std::string_view(id)}, cells));
    }
    // A path through the four nodes, three edges in all. That is the "3 edges" looked for in the
    // painted text.
    std::vector<std::uint32_t> const src = {0, 1, 2}, dst = {1, 2, 3};
    for (std::size_t e = 0; e < src.size(); ++e) EXPECT_TRUE(store::push_edge_row(*b, std::nullopt, {}));
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = finish_and_open(std::move(*b), src, dst);
    auto info = std::make_shared<render::CategoryInfo>();
    // The codes, labels and counts must agree with each other: nodes 0 and 1 are in "left", 2 and
    // 3 in "right", two each.
    info->codes = {0, 0, 1, 1};
    info->labels = {"left", "right"};
    info->count_of_code = {{0, 2}, {1, 2}};
    auto mapping = std::make_shared<render::StyleMapping>();
    mapping->category_info = std::move(info);
    mapping->categorical = true;
    ws.style_columns = std::move(mapping);
    // The generation is part of the request key, so the tests build their keys with 5 until they
    // change it.
    ws.style_generation = 5;
    ws.communities_view = 1;
    state_->workspace = std::move(ws);
    return *state_->workspace;
  }

  std::string frame() {
    gui_.frame([&] { test::in_window([&] { draw_flow_view(*state_); }, ImVec2(700, 500)); });
    // Text reaches the screen by two routes, the harness's and the kit's, so both are joined and a
    // search need not know which one was used.
    std::string texts = gui_.painted_texts();
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return texts;
  }

  std::size_t sankey_jobs() const {
    std::size_t n = 0;
    // Jobs are recognised by their progress label, since the list may hold other kinds as well.
    // The comparison adds 0 or 1.
    for (auto const& job : state_->job_list.jobs()) n += core::progress_snapshot(job.progress).label == "sankey";
    return n;
  }

  test::GuiHarness gui_{ImVec2(800, 600)};
  std::unique_ptr<AppState> state_;
};

TEST_F(FlowViewState, WithoutACategoricalPropertyOnlyItsLabel) {
  open({});
  std::string const texts = frame();
  EXPECT_NE(texts.find("This dataset has no categorical node property."), std::string::npos) << texts;
  EXPECT_EQ(texts.find("counting flows"), std::string::npos) << texts;
  EXPECT_EQ(sankey_jobs(), 0u);
  EXPECT_TRUE(state_->flow_attribute.empty());
}

TEST_F(FlowViewState, AGonePropertyFallsBackToTheFirstCategoricalOne) {
  open({"kind", "side"});
  // The second name is chosen on purpose: had the view simply taken the first one, "kind" would
  // show up here.
  state_->flow_attribute = "side";
  frame();
  EXPECT_EQ(state_->flow_attribute, "side") << "a property still present is kept";
  // The frame has queued a count for this workspace, so it is finished before the next call
  // replaces the workspace.
  test::drain_until_idle(*state_);
  open({"kind", "side"});
  state_->flow_attribute = "gone";
  frame();
  EXPECT_EQ(state_->flow_attribute, "kind");
  test::drain_until_idle(*state_);
}

TEST_F(FlowViewState, OneRequestPerKeyWhileTheOldTableIsDrawn) {
  Workspace& ws = open({"side"});
  state_->flow_attribute = "side";
  // The first frame finds no table, so it both queues the job and paints the waiting text.
  EXPECT_NE(frame().find("counting flows\u2026"), std::string::npos);
  ASSERT_EQ(sankey_jobs(), 1u);
  std::string const key = flow_request_key("none", "side", 5);
  ASSERT_EQ(ws.sankey_pending, key);
  frame();
  EXPECT_EQ(sankey_jobs(), 1u) << "no second job while one runs";
  test::drain_until_idle(*state_);
  ASSERT_TRUE(ws.sankey);
  EXPECT_EQ(ws.sankey->key, key);
  // The baseline is taken after the first job is done, so any later growth of the list means a new
  // request.
  std::size_t const after_first = state_->job_list.jobs().size();
  std::string texts = frame();
  EXPECT_NE(texts.find("3 edges. Left: edges from nodes with each side value into each community"), std::string::npos)
      << texts;
  EXPECT_FALSE(ws.sankey_pending);
  EXPECT_EQ(state_->job_list.jobs().size(), after_first) << "the shown key asks for nothing";

  // A new colouring revision: one new job, and the old table stays up.
  ws.style_generation = 6;
  texts = frame();
  EXPECT_EQ(ws.sankey_pending, flow_request_key("none", "side", 6));
  EXPECT_EQ(ws.sankey->key, key);
  EXPECT_NE(texts.find("3 edges."), std::string::npos) << texts;
  EXPECT_EQ(texts.find("counting flows"), std::string::npos);
  // One more frame with the request still pending; the new table takes the old one's place only
  // once the jobs have run.
  frame();
  test::drain_until_idle(*state_);
  EXPECT_EQ(ws.sankey->key, flow_request_key("none", "side", 6));
}

TEST_F(FlowViewState, AnAllZeroTableStatesZeroEdges) {
  Workspace& ws = open({"side"});
  state_->flow_attribute = "side";
  auto data = std::make_shared<SankeyData>();
  // The key is the one the view will ask for, so it accepts this table as current and queues
  // nothing.
  data->key = flow_request_key("none", "side", 5);
  data->flows.value_labels = {"v0", "other / none"};
  data->flows.groups = {0};
  // Two values by two columns, the one kept group and the gathered one, make four cells in each
  // direction.
  data->flows.value_to_group.assign(4, 0);
  data->flows.group_to_value.assign(4, 0);
  ws.sankey = data;
  std::string const texts = frame();
  EXPECT_NE(texts.find("0 edges. Left:"), std::string::npos) << texts;
  EXPECT_EQ(sankey_jobs(), 0u);
}

}  // namespace
}  // namespace orbel::app::views
