// The canvas lasso driven through the canvas panel with synthetic pointer
// input: which operation a gesture chooses, when points are added, what the
// outline looks like, the world polygon and the failure notice.
#include "app/ui/canvas/lasso.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/canvas_panel.hpp"
#include "app/kit/panel_flags.hpp"
#include "render/scene.hpp"

namespace orbel::app::ui {
namespace {

// A 5 x 5 grid of nodes at the integer points -2 … 2 (node 5 (y + 2) + x + 2)
// on a 200-point canvas at 20 pixels per unit, centred on the origin, so
// world (x, y) lies at screen (100 + 20 x, 100 - 20 y).
constexpr float kCanvas = 200.0f;
constexpr double kZoom = 20.0;
ImVec2 at(double x, double y) {
  return ImVec2(static_cast<float>(kCanvas / 2 + kZoom * x), static_cast<float>(kCanvas / 2 - kZoom * y));
}
std::uint32_t node(int x, int y) { return static_cast<std::uint32_t>(5 * (y + 2) + x + 2); }

// The square from (-1.5, -1.5) to (1.5, 1.5) holds the 9 nodes of -1 … 1.
std::vector<ImVec2> const kSquare{at(-1.5, 1.5), at(1.5, 1.5), at(1.5, -1.5), at(-1.5, -1.5)};
std::vector<std::uint32_t> inner_nine() {
  std::vector<std::uint32_t> nodes;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) nodes.push_back(node(x, y));
  std::sort(nodes.begin(), nodes.end());
  return nodes;
}

class Lasso : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    open();
  }

  void open() {
    state_ = std::make_unique<AppState>(no_resources());
    render::Positions positions;
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x) positions.push_back({static_cast<float>(x), static_cast<float>(y)});
    auto dataset = plain(25, {{0, 1}});
    auto scene = render::build_scene(dataset, std::make_shared<render::Positions const>(positions), 1);
    ASSERT_TRUE(scene) << scene.error().display();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    ws.camera = {{0, 0}, kZoom};
    ws.packet = std::make_shared<render::VisiblePacket>();
    state_->workspace = std::move(ws);
  }

  void set_members(std::vector<std::uint32_t> const& members) {
    auto bits = analysis::bitset_with_len(25);
    for (auto v : members) analysis::bitset_insert(bits, v);
    state_->workspace->node_set = std::make_shared<analysis::BitSet const>(std::move(bits));
    state_->workspace->node_set_count = members.size();
  }
  std::vector<std::uint32_t> members() const {
    std::vector<std::uint32_t> out;
    if (auto const& set = state_->workspace->node_set)
      for (std::uint32_t v = 0; v < 25; ++v)
        if (analysis::bitset_contains(*set, v)) out.push_back(v);
    return out;
  }

  void frame() {
    harness_.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(kCanvas, kCanvas));
      ImGui::Begin("canvas", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      draw_canvas_panel(*state_, ImRect(0, 0, kCanvas, kCanvas));
      ImGui::End();
    });
  }

  // Hovers the first point, presses there, moves through the others (one
  // frame each) and releases; `during` runs before each move and before the
  // release, with the number of frames drawn since the press.
  void drag(std::vector<ImVec2> const& path, std::function<void(std::size_t)> const& during = {}) {
    harness_.move(path[0]);
    frame();
    harness_.press();
    frame();
    for (std::size_t i = 1; i < path.size(); ++i) {
      if (during) during(i);
      harness_.move(path[i]);
      frame();
    }
    if (during) during(path.size());
    harness_.release();
    frame();
  }

  std::unique_ptr<AppState> state_;
  test::GuiHarness harness_;
};

TEST_F(Lasso, GesturesChooseTheOperation) {
  std::vector<std::uint32_t> all(25);
  for (std::uint32_t v = 0; v < 25; ++v) all[v] = v;
  std::vector<std::uint32_t> const nine = inner_nine();
  std::vector<std::uint32_t> ring;  // all but the inner nine
  for (std::uint32_t v = 0; v < 25; ++v)
    if (std::find(nine.begin(), nine.end(), v) == nine.end()) ring.push_back(v);
  std::vector<std::uint32_t> nine_and_corner = inner_nine();
  nine_and_corner.push_back(node(2, 2));
  std::sort(nine_and_corner.begin(), nine_and_corner.end());

  struct Gesture {
    std::string name;
    bool shift, ctrl, alt, tool;
    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> after;
    bool release_modifiers_midway = false;
    std::vector<ImVec2> path = kSquare;
  };
  // A jittery click on node (0, 0): each move lies 4 points from the last
  // (ImGui floors the pointer), so the outline gets four points, but none
  // lies beyond ImGui's 6-point drag threshold from the press.
  ImVec2 const o = at(0, 0);
  std::vector<ImVec2> const jitter{o, ImVec2(o.x + 4, o.y), ImVec2(o.x + 4, o.y + 4), ImVec2(o.x, o.y + 4)};
  std::vector<std::uint32_t> corner_and_centre{node(0, 0), node(2, 2)};
  std::vector<Gesture> const gestures{
      {"Shift alone replaces", true, false, false, false, {node(2, 2)}, inner_nine()},
      {"Shift with Ctrl adds", true, true, false, false, {node(2, 2)}, nine_and_corner},
      {"Shift with Alt subtracts", true, false, true, false, all, ring},
      {"Shift with Ctrl and Alt adds", true, true, true, false, {node(2, 2)}, nine_and_corner},
      {"letting go of Alt midway still subtracts", true, false, true, false, all, ring, true},
      {"letting go of Ctrl midway still adds", true, true, false, false, {node(2, 2)}, nine_and_corner, true},
      {"with the tool on a plain drag replaces", false, false, false, true, {node(2, 2)}, inner_nine()},
      {"with the tool on Alt subtracts", false, false, true, true, all, ring},
      // Only the click acts on the node set: a Shift-click toggles the node,
      // a plain click leaves the set.
      {"a jittery Shift-click toggles only the clicked node", true, false, false, false, {node(2, 2)},
       corner_and_centre, false, jitter},
      {"a jittery click with the tool on leaves the node set", false, false, false, true, {node(2, 2)},
       {node(2, 2)}, false, jitter},
  };
  for (auto const& g : gestures) {
    SCOPED_TRACE(g.name);
    open();
    set_panel_flag("lasso-tool", g.tool);
    set_members(g.before);
    auto const camera = state_->workspace->camera;
    harness_.hold_shift(g.shift);
    harness_.hold_ctrl(g.ctrl);
    harness_.hold_alt(g.alt);
    drag(g.path, [&](std::size_t i) {
      ASSERT_TRUE(state_->active_lasso);
      EXPECT_EQ(state_->active_lasso->points.size(), i);
      if (g.release_modifiers_midway && i == 2) {
        harness_.hold_shift(false);
        harness_.hold_ctrl(false);
        harness_.hold_alt(false);
      }
    });
    EXPECT_FALSE(state_->active_lasso);
    EXPECT_EQ(members(), g.after);
    // The map did not pan under the lasso.
    EXPECT_EQ(state_->workspace->camera.center, camera.center);
    EXPECT_TRUE(state_->notices.empty());
    harness_.hold_shift(false);
    harness_.hold_ctrl(false);
    harness_.hold_alt(false);
    set_panel_flag("lasso-tool", false);
  }
}

TEST_F(Lasso, APlainDragPansAndLeavesTheNodeSet) {
  set_panel_flag("lasso-tool", false);
  set_members({node(2, 2)});
  drag(kSquare);
  EXPECT_FALSE(state_->active_lasso);
  EXPECT_EQ(members(), std::vector<std::uint32_t>{node(2, 2)});
  EXPECT_NE(state_->workspace->camera.center, (std::array<double, 2>{0, 0}));
}

TEST_F(Lasso, ShortMovesAddNoPointAndAOnePointLassoChangesNothing) {
  set_members({node(2, 2)});
  harness_.hold_shift(true);
  ImVec2 const p = at(0.5, 0.5);  // empty canvas
  // Every move lies exactly 3 points from the only point, so none is added.
  drag({p, ImVec2(p.x + 3, p.y), ImVec2(p.x, p.y + 3), ImVec2(p.x - 3, p.y), ImVec2(p.x, p.y - 3)},
       [&](std::size_t) {
         ASSERT_TRUE(state_->active_lasso);
         EXPECT_EQ(state_->active_lasso->points.size(), 1u);
       });
  EXPECT_FALSE(state_->active_lasso);
  EXPECT_EQ(members(), std::vector<std::uint32_t>{node(2, 2)});
  EXPECT_TRUE(state_->notices.empty());

  // A click-like drag: press and release in place.
  drag({p});
  EXPECT_FALSE(state_->active_lasso);
  EXPECT_EQ(members(), std::vector<std::uint32_t>{node(2, 2)});

  // Just over 3 points is a new point; two points still change nothing.
  drag({p, ImVec2(p.x + 3.01f, p.y)}, [&](std::size_t) {});
  EXPECT_EQ(members(), std::vector<std::uint32_t>{node(2, 2)});
  EXPECT_TRUE(state_->notices.empty());
}

// The outline's ink along the square's top edge and along the closing edge
// (left side), from the vertices of the lasso's colour in the last frame.
struct Ink {
  std::size_t top_inner = 0;      // vertices strictly inside the top edge
  std::size_t closing_inner = 0;  // vertices strictly inside the left edge
  std::size_t fill = 0;           // vertices of the white alpha-10 fill
};
Ink outline_ink(ImDrawData const* data) {
  Ink ink;
  ImVec2 const a = kSquare[0], b = kSquare[1], d = kSquare[3];
  for (int l = 0; l < data->CmdListsCount; ++l) {
    for (ImDrawVert const& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col == IM_COL32(255, 255, 255, 10)) ++ink.fill;
      if ((v.col & 0x00ffffffu) != (IM_COL32(0xed, 0xed, 0xed, 0) & 0x00ffffffu) || (v.col >> 24) == 0) continue;
      if (std::abs(v.pos.y - a.y) < 2 && v.pos.x > a.x + 2 && v.pos.x < b.x - 2) ++ink.top_inner;
      if (std::abs(v.pos.x - a.x) < 2 && v.pos.y > a.y + 2 && v.pos.y < d.y - 2) ++ink.closing_inner;
    }
  }
  return ink;
}

TEST_F(Lasso, TheSubtractingLassoIsDashedAndClosedTheOthersSolid) {
  for (bool sub : {true, false}) {
    SCOPED_TRACE(sub ? "subtracting" : "replacing");
    open();
    harness_.hold_shift(true);
    harness_.hold_alt(sub);
    Ink ink;
    // The frame before the release shows all four corners.
    drag(kSquare, [&](std::size_t i) {
      if (i == kSquare.size()) ink = outline_ink(harness_.draw_data());
    });
    harness_.move(kSquare[3]);
    harness_.press();
    frame();  // one point: the fill needs three
    EXPECT_EQ(outline_ink(harness_.draw_data()).fill, 0u);
    harness_.release();
    frame();
    EXPECT_GT(ink.fill, 0u);
    if (sub) {
      EXPECT_GT(ink.top_inner, 8u);      // dash ends every 5 and 4 points
      EXPECT_GT(ink.closing_inner, 4u);  // the way back to the first point is dashed too
    } else {
      EXPECT_EQ(ink.top_inner, 0u);  // one solid stroke from corner to corner
    }
    harness_.hold_alt(false);
  }
}

TEST(LassoPolygon, MapsScreenPointsThroughTheCamera) {
  // A canvas at (10, 20) points, 400 x 300 pixels at 2 pixels per point.
  CanvasFrame const frame{ImVec2(10, 20), {400, 300}, 2.0f};
  render::Camera const camera{{5, -3}, 8};
  std::vector<std::array<float, 2>> const points{{10, 20}, {110, 95}, {210, 170}, {57.5f, 33.25f}};
  auto const polygon = lasso_world_polygon(points, frame, camera);
  ASSERT_EQ(polygon.size(), points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    double const x = 5 + ((points[i][0] - 10) * 2 - 200) / 8.0;
    double const y = -3 - ((points[i][1] - 20) * 2 - 150) / 8.0;
    EXPECT_NEAR(polygon[i].first, x, 1e-5) << i;
    EXPECT_NEAR(polygon[i].second, y, 1e-5) << i;
  }
  // The canvas centre is the camera centre.
  EXPECT_EQ(polygon[1], (std::pair<double, double>{5, -3}));
}

TEST_F(Lasso, AFailedNodeSetChangeBecomesANotice) {
  // Without a scene the node-set step cannot place the outline.
  state_->workspace->scene.reset();
  state_->active_lasso = ActiveLasso{NodeSetStep::Op::Replace, {{70, 70}, {130, 70}, {130, 130}}};
  CanvasFrame const frame{ImVec2(0, 0), {kCanvas, kCanvas}, 1.0f};
  harness_.frame([&] {
    Painter const painter(ImGui::GetForegroundDrawList(), ImRect(0, 0, kCanvas, kCanvas));
    EXPECT_FALSE(canvas_lasso(*state_, frame, LassoInput{}, painter));
  });
  EXPECT_FALSE(state_->active_lasso);
  ASSERT_EQ(state_->notices.size(), 1u);
  EXPECT_EQ(state_->notices[0].text, "lasso: no layout is shown");
  EXPECT_TRUE(state_->notices[0].is_error);
  EXPECT_FALSE(state_->workspace->node_set);
}

TEST_F(Lasso, ALassoEndsWithTheMap) {
  harness_.hold_shift(true);
  harness_.move(kSquare[0]);
  frame();
  harness_.press();
  frame();
  harness_.move(kSquare[1]);
  frame();
  harness_.move(kSquare[2]);
  frame();
  ASSERT_TRUE(state_->active_lasso);
  ASSERT_EQ(state_->active_lasso->points.size(), 3u);
  // The scene goes away mid-drag (another layout is loading); a map shown
  // again after the release takes no stale outline.
  auto const scene = state_->workspace->scene;
  state_->workspace->scene.reset();
  harness_.move(kSquare[3]);
  frame();
  EXPECT_FALSE(state_->active_lasso);
  harness_.release();
  frame();
  state_->workspace->scene = scene;
  frame();
  EXPECT_FALSE(state_->active_lasso);
  EXPECT_FALSE(state_->workspace->node_set);
}

}  // namespace
}  // namespace orbel::app::ui
