// The render workspace in the real program on a window under the private X
// server: switching a laid-out bundle to Render composes "Composition" into
// the bundle's renders folder and shows the controls panel, which the user
// can drag only within its limits.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/render/workspace.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/ui/main_window.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::render {
namespace {

class RenderWorkspaceFrame : public layout::testing::TempBundles {};

TEST_F(RenderWorkspaceFrame, ShowsItsPanelsAndKeepsTheControlsWithinLimits) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  // The layout has to be in the bundle before the driver opens it, since a render can't be
  // composed without one.
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  // Loading takes several frames. Entering Render before the layout slot is set would end in a
  // notice instead of a composition.
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->layout_slot; }));
  // Sets the mode directly instead of clicking the switch, so the composition must come from
  // drawing the workspace.
  state.render_mode = true;
  driver.app().request_redraw();
  driver.steps(3);

  ASSERT_TRUE(state.render_tab.current);
  EXPECT_EQ(state.render_tab.current->name, "Composition");
  EXPECT_TRUE(std::filesystem::is_regular_file(ds->root() / "renders" / "Composition.json"));
  auto const shown = [&](char const* name) {
    ImGui::SetCurrentContext(driver.app().gui_context());
    ImGuiWindow const* w = ImGui::FindWindowByName(name);
    // ImGui keeps a window's record after it is no longer drawn, so finding it proves nothing;
    // Active tells whether it is in use in the current frame.
    return w != nullptr && w->Active;
  };
  EXPECT_FALSE(shown("controls")) << "the workbench's panels give way";
  EXPECT_FALSE(shown("canvas"));
  EXPECT_TRUE(shown("render-stage"));
  EXPECT_FALSE(shown("render-animation")) << "a still has no animation panel";
  auto const controls = driver.panel_rect("render-controls");
  ASSERT_TRUE(controls);
  EXPECT_FLOAT_EQ(controls->GetWidth(), kControlsWidth);

  for (float to : {-500.0f, 1500.0f}) {
    // Measured again in each pass, because the first drag leaves the panel at its minimum width
    // and its edge elsewhere.
    auto const r = driver.panel_rect("render-controls");
    ASSERT_TRUE(r);
    // Two pixels inside the right edge is where the panel's resize grip takes hold.
    int const x = static_cast<int>(r->Max.x) - 2, y = static_cast<int>(r->GetCenter().y);
    driver.move(x, y);
    driver.step();
    driver.press(x, y);
    driver.step();
    // The drag goes in ten steps, of 50 pixels left or 150 right, with a frame after each, and
    // ends well beyond the limit.
    for (int i = 1; i <= 10; ++i) {
      driver.move(x + static_cast<int>(to * static_cast<float>(i) / 10.0f), y);
      driver.step();
    }
    driver.release(x + static_cast<int>(to), y);
    driver.steps(2);
    auto const after = driver.panel_rect("render-controls");
    ASSERT_TRUE(after);
    EXPECT_FLOAT_EQ(after->GetWidth(), to < 0 ? kControlsMinWidth : kControlsMaxWidth) << to;
  }
}

}  // namespace
}  // namespace orbel::app::render
