// The community layers drawn by the real frame on a small bundle: the
// meta-graph job runs, its discs land on the pixels the camera puts them, and
// the region images become GL textures the GUI draws.
#include <gtest/gtest.h>

#include "app/kit/facade.hpp"
#include "app/state/layers.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/category_workspace.hpp"
#include "layout/test_bundle.hpp"

namespace orbel::app {
namespace {

class LayersFrame : public layout::testing::TempBundles {};

TEST_F(LayersFrame, MetaGraphDiscsAndRegionTexturesOnAWindow) {
  test::DriverOptions options;
  std::string texts;  // painted by the layers in the last frame
  // The whole window is the canvas; the layers draw over it.
  options.services.draw_main_ui = [&texts](AppState& state) {
    ImVec2 const size = ImGui::GetIO().DisplaySize;
    float const ppp = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    state.canvas_size = state.window_size = {size.x * ppp, size.y * ppp};
    ImRect const canvas(ImVec2(0, 0), size);
    draw_community_layers(state, ImGui::GetBackgroundDrawList(), canvas, ppp);
    texts.clear();
    for (auto const& t : painted_kit_texts()) texts += t.text + "\n";
    return canvas;
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  auto& state = driver.state();

  std::vector<render::Point> const positions = {{-10, -5}, {-8, 0}, {-9, 5}, {10, -5}, {8, 0}, {9, 5}};
  auto dataset = bundle(6, {{0, 3}, {1, 4}, {3, 0}});
  auto made = test::category_workspace(dataset, positions, std::vector<std::uint32_t>{0, 0, 0, 1, 1, 1});
  ASSERT_TRUE(made);
  Workspace ws = std::move(*made);
  ws.style.show_edges = false;
  ws.style.meta_graph = ws.style.contours = true;
  ws.camera = render::Camera{{0, 0}, 40.0};  // 1632 x 918 px: fit is 0.92 x 918 / 10
  ws.positions_changed = ws.style_dirty = ws.node_columns_dirty = true;
  state.workspace = std::move(ws);

  driver.app().request_redraw();
  ASSERT_TRUE(driver.run_until(
      [&] {
        driver.app().request_redraw();
        return state.workspace->meta_graph_result && state.workspace->regions_result;
      }));
  driver.app().request_redraw();
  driver.settle();
  EXPECT_NE(texts.find("community meta-graph: 2 communities, 1 connections"), std::string::npos) << texts;
  EXPECT_NE(texts.find("alpha · 3"), std::string::npos) << texts;
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  // Community alpha's disc (centre (-9, 0)) is red over the dimmed canvas,
  // beta's (9, 0) green.
  auto const a = frame->at(816 - 9 * 40, 459), b = frame->at(816 + 9 * 40, 459);
  EXPECT_GT(a[0], 200);
  EXPECT_LT(a[1], 60);
  EXPECT_GT(b[1], 200);
  EXPECT_LT(b[0], 60);

  // Zoomed in: the regions, as two GL textures.
  state.workspace->camera.zoom = 200;
  driver.app().request_redraw();
  driver.settle();
  ASSERT_TRUE(state.workspace->region_textures);
  EXPECT_NE(state.workspace->region_textures->fill.id, 0u);
  EXPECT_NE(state.workspace->region_textures->mix.id, state.workspace->region_textures->fill.id);
  EXPECT_EQ(texts.find("community meta-graph"), std::string::npos) << texts;
}

}  // namespace
}  // namespace orbel::app
