// The main window of the real program on a window under the private X server:
// a laid-out bundle opened at start-up shows its map inside the canvas with
// the panels at their default sizes, and the drop overlay darkens the frame
// by its veil's alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/ui/main_window.hpp"
#include "layout/entry.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

namespace orbel::app::ui {
namespace {

class MainWindowFrame : public layout::testing::TempBundles {};

int luminance(std::array<std::uint8_t, 4> const& p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; }

TEST_F(MainWindowFrame, ABundlesMapShowsInTheCanvasAmongThePanels) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  test::DriverOptions options;
  options.services.draw_main_ui = draw_main_window;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  auto& state = driver.state();
  ASSERT_TRUE(
      driver.redraw_until([&] { return state.workspace && state.workspace->scene && state.workspace->packet; }));
  driver.app().request_redraw();
  driver.settle();

  // The panels at their default sizes around the canvas.
  auto const canvas = driver.panel_rect("canvas");
  ASSERT_TRUE(canvas);
  auto const controls = driver.panel_rect("controls");
  auto const inspector = driver.panel_rect("inspector");
  auto const table = driver.panel_rect("table");
  ASSERT_TRUE(controls && inspector && table);
  EXPECT_FLOAT_EQ(controls->GetWidth(), 316 - 8);
  EXPECT_FLOAT_EQ(inspector->GetWidth(), 320 - 8);
  EXPECT_FLOAT_EQ(table->GetHeight(), 200 - 8);
  EXPECT_FLOAT_EQ(canvas->Min.x, 316);
  EXPECT_FLOAT_EQ(canvas->Min.y, 44);

  // Bright node pixels, all inside the canvas; elsewhere only the top bar's
  // mark and titles and the panels' texts are as bright.
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  std::uint64_t inside = 0, outside = 0;
  ImRect menu_bar;  // the menu titles are bright text too
  for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string_view(w->Name).find("##menu-bar") != std::string_view::npos) menu_bar = w->Rect();
  for (std::uint32_t y = 0; y < frame->height; ++y)
    for (std::uint32_t x = 0; x < frame->width; ++x) {
      if (luminance(frame->at(x, y)) < 200) continue;
      ImVec2 const p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      if (table->Contains(p)) continue;  // the node table's texts
      if (controls->Contains(p) || inspector->Contains(p)) continue;  // the side panels' texts
      if (menu_bar.Contains(p) || p.y < canvas->Min.y) continue;
      (canvas->Contains(p) ? inside : outside) += 1;
    }
  EXPECT_GT(inside, 6u * 20u) << "six nodes of a few pixels each";
  EXPECT_EQ(outside, 0u);

  // The drop overlay's veil (black at 170 of 255) leaves a third of the light
  // away from its outline, brand mark and text.
  auto mean_light = [&](test::Frame const& f) {
    ImVec2 const c(static_cast<float>(f.width) / 2, static_cast<float>(f.height) / 2);
    std::uint64_t sum = 0;
    for (std::uint32_t y = 0; y < f.height; ++y)
      for (std::uint32_t x = 0; x < f.width; ++x) {
        float const fx = static_cast<float>(x), fy = static_cast<float>(y);
        bool const middle = std::abs(fx - c.x) < 260 && std::abs(fy - c.y) < 80;
        bool const outline = std::min({fx, fy, f.width - fx, f.height - fy}) < 28;
        if (!middle && !outline) sum += luminance(f.at(x, y));
      }
    return static_cast<double>(sum);
  };
  double const before = mean_light(*frame);
  state.files_hovered = true;
  driver.app().request_redraw();
  driver.step();
  auto veiled = driver.read_frame();
  ASSERT_TRUE(veiled);
  ASSERT_GT(before, 0);
  EXPECT_NEAR(mean_light(*veiled) / before, 85.0 / 255.0, 0.05);
}

}  // namespace
}  // namespace orbel::app::ui
