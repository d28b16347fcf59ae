// The top bar, the status strip and the canvas controls in the real program
// under the private X server, measured on the screen: the switch's selected
// segment, the "Detail" chip's outline, the frame-time meter with its dot,
// the size text's colour; and where a press on the bar moves the window.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "app/kit/facade.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/ui/canvas/canvas_controls.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/bars/top_bar_contents.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::ui {
namespace {

class BarsFrame : public layout::testing::TempBundles {};

TEST_F(BarsFrame, TopBarStatusStripAndCanvasControlsOnScreen) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  CanvasControlRequests requests;
  bool lasso = false;
  std::vector<PaintedText> texts;
  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState& s) {
    ImRect const canvas = draw_main_window(s);
    ImGui::SetNextWindowPos(ImVec2(canvas.Min.x + 12, canvas.Min.y + 12));
    ImGui::SetNextWindowSize(ImVec2(40, 200));
    ImGui::Begin("controls test panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    canvas_controls(requests, lasso, s.workspace && s.workspace->style.show_edges,
                    s.workspace && s.workspace->style.show_labels);
    ImGui::End();
    texts = painted_kit_texts();
    return canvas;
  };
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->packet; }));
  for (int i = 0; i < 5; ++i) {
    driver.app().request_redraw();
    driver.step();
  }
  auto text = [&](std::string_view t) -> std::optional<PaintedText> {
    for (auto const& p : texts)
      if (p.text == t) return p;
    return std::nullopt;
  };
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  auto px = [&](float x, float y) { return frame->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)); };

  // The switch: "Workbench" selected, its segment lighter than "Render"'s.
  auto const workbench = text("Workbench");
  auto const render = text("Render");
  ASSERT_TRUE(workbench && render);
  auto const selected = px(workbench->rect.Min.x - 3, workbench->rect.GetCenter().y);
  auto const other = px(render->rect.Min.x - 3, render->rect.GetCenter().y);
  EXPECT_GT(selected[0] + selected[1] + selected[2], other[0] + other[1] + other[2] + 6)
      << "the selected segment is filled";

  // The size text in #7F7F7F.
  std::optional<PaintedText> size;
  for (auto const& t : texts)
    if (t.text.starts_with("6 nodes  \u00b7  ")) size = t;
  ASSERT_TRUE(size);
  EXPECT_EQ(size->colour, IM_COL32(0x7f, 0x7f, 0x7f, 0xff));
  bool grey_ink = false;
  for (float x = size->rect.Min.x; x < size->rect.Max.x && !grey_ink; x += 1)
    for (float y = size->rect.Min.y; y < size->rect.Max.y && !grey_ink; y += 1) {
      auto const p = px(x, y);
      grey_ink = p[0] > 90 && p[0] < 140 && std::abs(p[0] - p[2]) < 8;
    }
  EXPECT_TRUE(grey_ink) << "grey ink in the size text";

  // The "Detail" chip: a light outline around its text.
  auto const detail = text("Detail");
  ASSERT_TRUE(detail);
  auto const chip_left = px(detail->rect.Min.x - 5, detail->rect.GetCenter().y);
  auto const inside = px(detail->rect.Min.x - 3, detail->rect.GetCenter().y);
  EXPECT_GT(chip_left[0], inside[0]) << "the outline is lighter than the chip's inside";

  // The meter: its label, then 6 points on a 72 x 14 area with the newest
  // sample's dot at its right edge.
  std::optional<PaintedText> meter;
  for (auto const& t : texts)
    if (t.text.ends_with(" ms") && t.rect.Min.y > 800) meter = t;
  ASSERT_TRUE(meter);
  float const right = meter->rect.Max.x + 6 + 72;
  EXPECT_NEAR(right, driver.panel_rect("status")->Max.x - 12, 16.0f) << "the meter ends the strip";
  bool dot = false;
  float const cy = meter->rect.GetCenter().y;
  for (float y = cy - 8; y <= cy + 8 && !dot; y += 1) {
    auto const p = px(right - 1, y);
    dot = p[0] > 120;
  }
  EXPECT_TRUE(dot) << "the dot on the sparkline's right edge";

  // Canvas controls: zoom in asks for 1.4.
  auto const panel = driver.panel_rect("controls test panel");
  ASSERT_TRUE(panel);
  driver.click(static_cast<int>(panel->Min.x + 8 + 11), static_cast<int>(panel->Min.y + 8 + 11));
  EXPECT_EQ(requests.zoom_request, 1.4);

  // A press between the menus and the search field moves the window; one
  // within 2 points of the search field does not.
  std::optional<PaintedText> orbel = text("Orbel");
  ASSERT_TRUE(orbel);
  float const bar_y = orbel->rect.GetCenter().y;
  ImGuiContext const& g = *ImGui::GetCurrentContext();
  float search_left = 0;  // the menus' right end
  for (ImGuiWindow const* w : g.Windows)
    if (w->Active && std::string_view(w->Name).find("##menu-bar") != std::string_view::npos)
      search_left = w->Rect().Max.x;
  ASSERT_GT(search_left, 0);
  int const between = static_cast<int>(search_left + 60);
  driver.move(between, static_cast<int>(bar_y));
  driver.app().request_redraw();
  driver.step();
  EXPECT_TRUE(state.window_move_enabled) << "empty bar between the menus and the search field";
  // One point right of the menus: within 2 points of them, no move.
  driver.move(static_cast<int>(search_left + 1), static_cast<int>(bar_y));
  driver.app().request_redraw();
  driver.step();
  EXPECT_FALSE(state.window_move_enabled) << "within 2 points of the menus";
}

}  // namespace
}  // namespace orbel::app::ui
