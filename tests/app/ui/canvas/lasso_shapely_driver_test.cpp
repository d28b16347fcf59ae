// A lasso drawn with synthetic pointer and Shift input on the real main
// window under the private X server: the node set it leaves holds exactly
// the node positions that shapely (a test-only peer) finds inside the
// recorded outline, and that outline is the pointer's path.
#include <SDL.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "app/ui/main_window.hpp"
#include "peer_script.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

class LassoShapelyDriver : public app::testing::ViewBundles {};

TEST_F(LassoShapelyDriver, NodeSetEqualsTheShapelyCountInsideTheOutline) {
  if (auto const missing = test::python_module_missing("shapely"); !missing.empty())
    GTEST_SKIP() << "shapely peer missing: " << missing;
  test::TestHome::get().reset();
  // 400 nodes on a ring with chords, laid out so that they spread over the map.
  std::uint32_t const n = 400;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t v = 0; v < n; ++v) {
    edges.push_back({v, (v + 1) % n});
    if (v % 7 == 0) edges.push_back({v, (v * 37 + 11) % n});
  }
  auto dataset = plain(n, edges);
  ASSERT_TRUE(test::lay_out_graph_ne(*dataset));

  ImRect canvas;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& state) { return canvas = draw_main_window(state); };
  options.start_path = dataset->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->packet; }));
  driver.settle();
  auto step = [&] {
    driver.app().request_redraw();
    driver.step();
  };
  step();
  ASSERT_GT(canvas.GetWidth(), 100.0f);
  ASSERT_GT(canvas.GetHeight(), 100.0f);

  // An eight-pointed star about the canvas centre, walked in steps of about
  // 24 points (each step is a frame on the window), and closed by the lasso
  // itself.
  ImVec2 const c = canvas.GetCenter();
  float const r = 0.4f * std::min(canvas.GetWidth(), canvas.GetHeight());
  std::vector<ImVec2> corners;
  for (int k = 0; k < 16; ++k) {
    double const a = k * std::numbers::pi / 8;
    float const radius = k % 2 == 0 ? r : 0.45f * r;
    corners.emplace_back(std::round(c.x + radius * static_cast<float>(std::cos(a))),
                         std::round(c.y + radius * static_cast<float>(std::sin(a))));
  }
  std::vector<ImVec2> path;
  for (std::size_t k = 0; k < corners.size(); ++k) {
    ImVec2 const a = corners[k], b = corners[(k + 1) % corners.size()];
    int const parts = std::max(1, static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 24));
    for (int i = 0; i < parts; ++i)
      path.emplace_back(std::round(a.x + (b.x - a.x) * i / parts), std::round(a.y + (b.y - a.y) * i / parts));
  }

  auto const notices = state.notices.size();
  // On a key event the toolkit reads the modifiers from SDL's own key state,
  // which injected events leave alone, so that state is set beside the event.
  SDL_SetModState(KMOD_LSHIFT);
  driver.key(SDLK_LSHIFT, true, KMOD_LSHIFT);
  step();
  driver.move(static_cast<int>(path[0].x), static_cast<int>(path[0].y));
  step();
  driver.press(static_cast<int>(path[0].x), static_cast<int>(path[0].y));
  step();
  auto const camera = state.workspace->camera;
  for (std::size_t i = 1; i < path.size(); ++i) {
    driver.move(static_cast<int>(path[i].x), static_cast<int>(path[i].y));
    step();
  }
  ASSERT_TRUE(state.active_lasso) << "the Shift-drag drew no lasso";
  driver.release(static_cast<int>(path.back().x), static_cast<int>(path.back().y));
  step();
  SDL_SetModState(KMOD_NONE);
  driver.key(SDLK_LSHIFT, false, KMOD_NONE);
  step();

  auto const& ws = *state.workspace;
  EXPECT_FALSE(state.active_lasso);
  EXPECT_EQ(state.notices.size(), notices);
  EXPECT_EQ(ws.camera.center, camera.center) << "the map panned under the lasso";
  ASSERT_TRUE(ws.node_set);
  ASSERT_EQ(ws.node_set_steps.size(), 1u);
  EXPECT_EQ(ws.node_set_steps[0].op, script::SetOp::Replace);
  auto const* lasso = std::get_if<script::LassoSource>(&ws.node_set_steps[0].source);
  ASSERT_TRUE(lasso);

  // Every pointer position became one outline point, at its place on screen.
  ASSERT_EQ(lasso->points.size(), path.size());
  CanvasFrame const frame = canvas_frame(state, canvas.Min);
  for (std::size_t i = 0; i < path.size(); ++i) {
    ImVec2 const back = world_to_screen(ws.camera, frame, {lasso->points[i].first, lasso->points[i].second});
    ASSERT_NEAR(back.x, path[i].x, 0.05f) << i;
    ASSERT_NEAR(back.y, path[i].y, 0.05f) << i;
  }

  // The exported positions and the outline go to the peer.
  std::string input = "polygon";
  for (auto const& [x, y] : lasso->points) input += fmt::format(" {:.17g} {:.17g}", x, y);
  input += "\n";
  for (auto const& [x, y] : *ws.scene->positions) input += fmt::format("{:.9g} {:.9g}\n", x, y);
  auto const out = test::run_peer(test::kPython, "app", "lasso_inside_shapely.py", input);
  ASSERT_TRUE(out) << "the shapely peer failed";
  std::istringstream words(*out);
  std::string inside_word, boundary_word;
  std::uint64_t inside = 0, boundary = 0;
  ASSERT_TRUE(words >> inside_word >> inside >> boundary_word >> boundary) << *out;
  EXPECT_EQ(boundary, 0u) << "a node on the outline makes the count depend on the rule";
  EXPECT_GT(inside, 0u);
  EXPECT_LT(inside, n);
  EXPECT_EQ(ws.node_set_count, inside);
}

}  // namespace
}  // namespace orbel::app::ui
