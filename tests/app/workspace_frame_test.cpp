// A workspace built by the test (a small laid-out bundle, its scene and a
// colour mapping) drawn by the real frame: the visible packet comes from the
// packet builder, the uploads from the workspace's flags, and the nodes land
// at the pixels the camera puts them.
#include <gtest/gtest.h>

#include "app/support/app_driver.hpp"
#include "app/support/two_node_workspace.hpp"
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
  auto ws = test::two_node_workspace(dataset, 300.0f);
  ASSERT_TRUE(ws);
  auto& state = driver.state();
  ASSERT_TRUE(driver.draw_workspace(std::move(*ws), {1632, 918}));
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
