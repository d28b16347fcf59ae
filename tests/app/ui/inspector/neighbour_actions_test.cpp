/*
 * Checks how the neighbour list steps back a page and how going to a node changes the view. The
 * pager test draws its button in a UI rig and clicks it; the node tests call the functions
 * directly on an AppState and read selection, page and camera back from its workspace. That
 * workspace is empty until open() fills it, so open() comes before any read through it.
 */
#include "app/ui/inspector/neighbour_actions.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/scene.hpp"

namespace orbel::app::ui {
namespace {

TEST(NeighbourPager, PreviousStepsBackAPageAndIsDisabledAtTheStart) {
  test::UiRig rig(ImVec2(300, 100));
  std::uint64_t offset = 10;
  Response r;
  rig.body = [&] { r = previous_page_button(offset); };
  rig.frame();
  ImVec2 const at = r.rect.GetCenter();
  rig.click(at);
  EXPECT_EQ(offset, 0u);
  rig.click(at);
  EXPECT_EQ(offset, 0u) << "disabled at offset 0";
  EXPECT_FALSE(r.clicked);
  // The body holds offset by reference, so the next frame sees 60 and the button works again: 60 -
  // 25 = 35.
  offset = 60;
  rig.click(at);
  EXPECT_EQ(offset, 35u);
  // A full page and less than a page both land on 0; the offset is unsigned, so a plain 24 - 25
  // would wrap round.
  EXPECT_EQ(previous_page_offset(25), 0u);
  EXPECT_EQ(previous_page_offset(24), 0u);
}

class GoToNode : public app::testing::ViewBundles {
 protected:
  void open(render::Positions positions) {
    // The node count is read before positions is moved into the scene, so dataset and scene agree
    // on it.
    auto ds = plain(static_cast<std::uint32_t>(positions.size()), {});
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = ds;
    auto scene = render::build_scene(ds, std::make_shared<render::Positions const>(std::move(positions)), 1);
    ASSERT_TRUE(scene) << scene.error().display();
    ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
    state.workspace = std::move(ws);
    state.canvas_size = {1000, 800};
  }
  AppState state{no_resources()};
};

TEST_F(GoToNode, ZoomTargetUsesTheExtentShareOrTheFloorAndNeverZoomsOut) {
  struct Case {
    float extent;
    double zoom_before, zoom_after;
  };
  // 1000 px ÷ (0.002 × 100 000 = 200) = 5; 1000 ÷ max(1, 30) = 33.3…
  Case const cases[] = {{100'000.0f, 1.0, 5.0}, {500.0f, 1.0, 1000.0 / 30.0}, {100'000.0f, 8.0, 8.0}};
  // The third case already stands at zoom 8, closer than the 5 its extent gives, so 8 stays.
  for (auto const& c : cases) {
    open({{0.0f, 0.0f}, {c.extent, c.extent / 2}, {c.extent / 4, 3.0f}});
    state.workspace->camera = {{-5.0, -5.0}, c.zoom_before};
    state.workspace->neighbour_page = 50;
    select_node_and_zoom(state, 2);
    auto const& ws = *state.workspace;
    EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, 2}));
    EXPECT_EQ(ws.neighbour_page, 0u);
    EXPECT_DOUBLE_EQ(ws.camera.center[0], c.extent / 4);
    EXPECT_DOUBLE_EQ(ws.camera.center[1], 3.0);
    EXPECT_NEAR(ws.camera.zoom, c.zoom_after, 1e-9) << "extent " << c.extent;
  }
}

TEST_F(GoToNode, SelectAndCentreKeepTheZoomAndSelectAloneKeepsTheCamera) {
  open({{0.0f, 0.0f}, {40.0f, -20.0f}});
  state.workspace->camera = {{1.0, 1.0}, 2.0};
  state.workspace->neighbour_page = 25;
  select_node(state, 1);
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 1}));
  EXPECT_EQ(state.workspace->neighbour_page, 0u);
  EXPECT_TRUE(state.workspace->labels_dirty);
  EXPECT_EQ(state.workspace->camera, (render::Camera{{1.0, 1.0}, 2.0}));
  select_node_and_centre(state, 1);
  EXPECT_EQ(state.workspace->camera, (render::Camera{{40.0, -20.0}, 2.0}));

  // The dataset has rows 0 and 1; a row outside it leaves the earlier selection in place.
  select_node(state, 7);  // beyond the dataset
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 1}));
}

TEST_F(GoToNode, WithoutAViewNothingIsSelected) {
  select_node(state, 0);
  select_node_and_centre(state, 0);
  select_node_and_zoom(state, 0);
  EXPECT_FALSE(state.workspace);
}

}  // namespace
}  // namespace orbel::app::ui
