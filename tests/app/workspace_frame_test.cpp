// A workspace built by the test (a small laid-out bundle, its scene and a
// colour mapping) drawn by the real frame: the visible packet comes from the
// packet builder, the uploads from the workspace's flags, and the nodes land
// at the pixels the camera puts them.
#include <gtest/gtest.h>

#include "app/support/app_driver.hpp"
#include "layout/test_bundle.hpp"
#include "render/canvas_fixtures.hpp"
#include "render/packet_fixtures.hpp"

namespace orbel::app {
namespace {

class WorkspaceFrame : public layout::testing::TempBundles {};

TEST_F(WorkspaceFrame, NodesAtTheirPixels) {
  test::AppDriver driver;
  driver.settle();
  auto dataset = bundle(2, {{0, 1}});
  auto scene = render::build_scene(dataset, render::testing::share({{-300.0f, 0.0f}, {300.0f, 0.0f}}), 1);
  ASSERT_TRUE(scene) << scene.error().display();
  auto mapping = render::testing::make_mapping({0.2f, 0.9f});
  mapping.scene_generation = 1;
  Workspace ws;
  ws.epoch = next_workspace_epoch();
  ws.dataset = dataset;
  ws.scene = std::make_shared<render::Scene const>(std::move(*scene));
  ws.style_columns = std::make_shared<render::StyleMapping const>(std::move(mapping));
  ws.style.show_edges = false;
  ws.style.base_node_px = 12;
  ws.camera = render::Camera{{0, 0}, 1.0};
  ws.positions_changed = ws.style_dirty = ws.node_columns_dirty = true;
  auto& state = driver.state();
  state.window_size = {1632, 918};
  state.canvas_size = {1632, 918};
  state.workspace = std::move(ws);
  driver.app().request_redraw();
  ASSERT_TRUE(driver.run_until([&] { return state.workspace->packet != nullptr; }, 2000));
  driver.app().request_redraw();
  driver.settle();
  EXPECT_FALSE(state.workspace->positions_changed);
  EXPECT_FALSE(state.workspace->packet_ready);
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  auto lit = [&](std::uint32_t x, std::uint32_t y) {
    auto p = frame->at(x, y);
    return p[0] + p[1] + p[2] > 60;
  };
  EXPECT_TRUE(lit(816 - 300, 459));
  EXPECT_TRUE(lit(816 + 300, 459));
  EXPECT_FALSE(lit(816, 459));
  EXPECT_FALSE(lit(816 - 300, 459 - 40));
  EXPECT_NE(frame->at(816 - 300, 459), frame->at(816 + 300, 459)) << "the two colour positions differ";
}

}  // namespace
}  // namespace orbel::app
