// The canvas's cards and labels placed by the real main window, on a window
// under the private X server: the legend card in the canvas's lower left
// corner and the controls in its lower right, their glass edges found in the
// screenshot, and label chips beside the nodes once labels are on.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/state/labels.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/main_window.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

int luminance(std::array<std::uint8_t, 4> const& p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; }

class CanvasCardsDriver : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    dataset_ = bundle({{"alpha"}, {"beta"}, {"gamma"}, {"delta"}, {"epsilon"}}, {{0, 1}, {1, 2}, {2, 0}, {3, 4}});
    ASSERT_TRUE(test::lay_out_graph_ne(*dataset_));
  }

  std::unique_ptr<test::AppDriver> start() {
    test::DriverOptions options;
    options.services.draw_main_ui = [this](AppState& state) {
      ImRect const canvas = draw_main_window(state);
      canvas_ = canvas;
      texts_.clear();
      for (auto const& t : painted_kit_texts()) texts_.push_back(t);
      return canvas;
    };
    options.start_path = dataset_->root().string();
    auto driver = std::make_unique<test::AppDriver>(std::move(options));
    auto& state = driver->state();
    EXPECT_TRUE(driver->redraw_until(
        [&] { return state.workspace && state.workspace->scene && state.workspace->packet; }));
    return driver;
  }
  static void redraw(test::AppDriver& driver) {
    driver.app().request_redraw();
    driver.step();
  }
  std::optional<PaintedText> shown(std::string_view text) const {
    for (auto const& t : texts_)
      if (t.text == text) return t;
    return std::nullopt;
  }

  store::DatasetHandle dataset_;
  ImRect canvas_;
  std::vector<PaintedText> texts_;
};

TEST_F(CanvasCardsDriver, CardsSitInTheCanvasCornersAndLabelChipsShow) {
  auto driver = start();
  auto& state = driver->state();
  Workspace& ws = *state.workspace;
  ws.style.color.source = render::MappingSource::out_degree();
  start_style_job(state);
  ASSERT_TRUE(driver->redraw_until([&] { return !ws.style_pending && ws.style_columns; }));
  redraw(*driver);
  redraw(*driver);
  EXPECT_FALSE(shown("alpha")) << "labels are off";

  auto const legend = driver->panel_rect("legend-card");
  auto const controls = driver->panel_rect("canvas-controls");
  ASSERT_TRUE(legend && controls);
  EXPECT_FLOAT_EQ(legend->Min.x, canvas_.Min.x + 12.0f);
  EXPECT_FLOAT_EQ(legend->Max.y, canvas_.Max.y - 12.0f);
  EXPECT_FLOAT_EQ(controls->Max.x, canvas_.Max.x - 12.0f);
  EXPECT_FLOAT_EQ(controls->Max.y, canvas_.Max.y - 12.0f);

  // The glass edges in the picture: the map's background is black, the
  // glass a little lighter; scanning from the canvas's edge inwards, the
  // first lit pixel is the card's edge.
  auto const frame = driver->read_frame();
  ASSERT_TRUE(frame);
  float const ppp = static_cast<float>(frame->width) / ImGui::GetIO().DisplaySize.x;
  auto lit = [&](int x, int y) {
    return luminance(frame->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))) >= 6;
  };
  auto px = [&](float points) { return static_cast<int>(points * ppp); };
  // Steps from `from` by `step` (pixels) along x or y; the first lit pixel.
  auto first_lit = [&](int from, int step, int across, bool along_x) {
    for (int i = from, n = 0; n < px(40); i += step, ++n)
      if (along_x ? lit(i, across) : lit(across, i)) return static_cast<float>(i) / ppp;
    return -1.0f;
  };
  float const tolerance = 1.0f / ppp + 0.01f;
  int const legend_row = px(legend->GetCenter().y), legend_column = px(legend->GetCenter().x);
  EXPECT_NEAR(first_lit(px(canvas_.Min.x) + 1, 1, legend_row, true), canvas_.Min.x + 12.0f, tolerance)
      << "the legend's left edge";
  EXPECT_NEAR(first_lit(px(canvas_.Max.y) - 1, -1, legend_column, false) + 1.0f / ppp, canvas_.Max.y - 12.0f,
              tolerance)
      << "the legend's bottom edge";
  int const controls_row = px(controls->GetCenter().y), controls_column = px(controls->GetCenter().x);
  EXPECT_NEAR(first_lit(px(canvas_.Max.x) - 1, -1, controls_row, true) + 1.0f / ppp, canvas_.Max.x - 12.0f,
              tolerance)
      << "the controls' right edge";
  EXPECT_NEAR(first_lit(px(canvas_.Max.y) - 1, -1, controls_column, false) + 1.0f / ppp, canvas_.Max.y - 12.0f,
              tolerance)
      << "the controls' bottom edge";
  // Nothing lit between the two cards along the bottom margin.
  EXPECT_EQ(first_lit(px(legend->Max.x) + px(4), 1, px(canvas_.Max.y - 6.0f), true), -1.0f);

  // Labels on through the controls' Labels button: chips in the
  // proportional family at 11 points, inside the canvas.
  ws.style.label_field = "name";
  request_labels(state);
  ImVec2 const labels_button(controls->Min.x + 4.0f + 11.0f, controls->Min.y + 4.0f + 5.0f * 24.0f + 13.0f + 11.0f);
  driver->app().request_redraw();
  driver->click(static_cast<int>(labels_button.x), static_cast<int>(labels_button.y));
  redraw(*driver);
  redraw(*driver);
  ASSERT_TRUE(ws.style.show_labels);
  ASSERT_TRUE(driver->redraw_until([&] { return shown("alpha") && shown("epsilon"); }, 300));
  for (char const* name : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
    auto const chip = shown(name);
    ASSERT_TRUE(chip) << name;
    EXPECT_EQ(chip->size, 11.0f) << name;
    EXPECT_EQ(chip->colour, kit_hex(0xededed)) << name;
    EXPECT_TRUE(canvas_.Contains(chip->rect)) << name;
  }
}

}  // namespace
}  // namespace orbel::app::ui
