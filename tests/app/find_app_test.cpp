// Search, focus and picking in the running program: a pick answers for what
// the frame drew at that pixel, and a search and a focus run on the open
// workspace between frames.
#include <cmath>

#include <gtest/gtest.h>

#include "app/state/focus.hpp"
#include "app/state/picking.hpp"
#include "app/state/search.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/two_node_workspace.hpp"
#include "layout/test_bundle.hpp"

namespace orbel::app {
namespace {

class FindInApp : public layout::testing::TempBundles {};

TEST_F(FindInApp, PickSearchAndFocusOnTheDrawnCanvas) {
  test::AppDriver driver;
  driver.settle();
  // Nodes "0" and "1" at (-300, 0) and (300, 0), drawn at x = 516 and 1116.
  auto ws = test::two_node_workspace(bundle(2, {{0, 1}}), 300.0f);
  ASSERT_TRUE(ws);
  auto& state = driver.state();
  ASSERT_TRUE(driver.draw_workspace(std::move(*ws), {1632, 918}));
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  auto lit = [&](std::uint32_t x, std::uint32_t y) {
    auto p = frame->at(x, y);
    return p[0] + p[1] + p[2] > 60;
  };
  // Two nodes in a wide view are drawn 3.5 times their size (12 px), so a
  // disc of radius 21 px; the pick reaches 2 px beyond it.
  for (std::uint32_t const dx : {0u, 10u, 18u}) {
    EXPECT_TRUE(lit(516 + dx, 459)) << dx;
    EXPECT_EQ(pick_at(state, {516.0f + static_cast<float>(dx), 459.0f}), (Selection{Selection::Kind::Node, 0}))
        << dx;
  }
  for (std::uint32_t const dy : {30u, 60u}) {
    EXPECT_FALSE(lit(1116, 459 + dy)) << dy;
    EXPECT_EQ(pick_at(state, {1116.0f, 459.0f + static_cast<float>(dy)}), std::nullopt) << dy;
  }

  state.workspace->search_edit = " 1\u00a0";
  run_search(state);
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 1}));
  EXPECT_EQ(state.workspace->camera.center, (std::array<double, 2>{300, 0}));
  EXPECT_TRUE(state.job_list.jobs().empty());

  ASSERT_TRUE(focus_neighbourhood(state, 0, FocusDir::Out, 1));
  // The workspace is undirected: its one neighbourhood names no direction.
  EXPECT_EQ(state.workspace->focus->summary, "1-hop neighborhood of 0");
  driver.app().request_redraw();
  driver.settle();
  EXPECT_TRUE(state.workspace->focus);
}

}  // namespace
}  // namespace orbel::app
