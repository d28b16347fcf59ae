// The canvas's cards and labels placed by the real main window, on a window
// under the private X server: the legend card in the canvas's lower left
// corner and the controls in its lower right, their glass edges found in the
// screenshot, label chips beside the nodes once labels are on, and the
// hover card, which waits for the pointer to move.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/state/labels.hpp"
#include "app/state/layouts.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/theme/theme.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/ui/main_window.hpp"
#include "store/dataset.hpp"
#include "store/layout/slots.hpp"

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

  std::unique_ptr<test::AppDriver> start(bool themed = false) {
    test::DriverOptions options;
    // The program's own faces (embedded only, so that the picture does not
    // hang on the machine's fonts).
    if (themed) options.services.install_theme = [] { theme::install_theme(false); };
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
  // A text painted over the canvas (the node table under it shows the same
  // names in its cells).
  std::optional<PaintedText> shown(std::string_view text) const {
    for (auto const& t : texts_)
      if (t.text == text && canvas_.Contains(t.rect.GetCenter())) return t;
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
  // What a fit keeps free: the controls and their inset.
  EXPECT_FLOAT_EQ(state.canvas_controls_corner[0], canvas_.Max.x - controls->Min.x + 12.0f);
  EXPECT_FLOAT_EQ(state.canvas_controls_corner[1], canvas_.Max.y - controls->Min.y + 12.0f);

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
  ASSERT_TRUE(driver->redraw_until([&] { return shown("alpha") && shown("epsilon"); }));
  for (char const* name : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
    auto const chip = shown(name);
    ASSERT_TRUE(chip) << name;
    EXPECT_EQ(chip->size, 11.0f) << name;
    EXPECT_EQ(chip->colour, kit_hex(0xededed)) << name;
    EXPECT_TRUE(canvas_.Contains(chip->rect)) << name;
  }
}


// The continuous legend's ticks of a scale around 1e-4 are drawn at
// 10.5 points in the program's faces: the minus of each exponent reaches the
// screen between the "e" and the exponent's digit.
TEST_F(CanvasCardsDriver, LegendTicksShowTheMinusOfSmallValues) {
  std::vector<testing::ViewNode> nodes;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  for (std::uint32_t i = 0; i < 20; ++i) {
    nodes.push_back({std::nullopt, std::nullopt, 1.5e-4 + 0.74e-4 * i / 19.0});
    edges.emplace_back(i, (i + 1) % 20);
  }
  dataset_ = bundle(nodes, edges);
  ASSERT_TRUE(test::lay_out_graph_ne(*dataset_));
  auto driver = start(true);
  auto& state = driver->state();
  Workspace& ws = *state.workspace;
  ws.style.color.source = render::MappingSource::property("rank");
  start_style_job(state);
  ASSERT_TRUE(driver->redraw_until([&] { return !ws.style_pending && ws.style_columns; }));
  redraw(*driver);
  redraw(*driver);
  auto const frame = driver->read_frame();
  ASSERT_TRUE(frame);
  float const ppp = static_cast<float>(frame->width) / ImGui::GetIO().DisplaySize.x;
  ASSERT_FLOAT_EQ(ppp, 1.0f);
  for (std::string_view tick : {"1.50e-4", "1.87e-4", "2.24e-4"}) {
    auto const shown_tick = shown(tick);
    ASSERT_TRUE(shown_tick) << tick;
    EXPECT_EQ(shown_tick->size, 10.5f);
    ImRect const r = shown_tick->rect;
    // The minus's columns, and the brightest of them against the darkest
    // pixel of the tick's box (the card behind it).
    float const from = r.Min.x + measure_text(tick.substr(0, 5), 10.5f).x;
    float const to = r.Min.x + measure_text(tick.substr(0, 6), 10.5f).x;
    int ink = 0, card = 255;
    for (int y = static_cast<int>(r.Min.y); y < static_cast<int>(r.Max.y); ++y) {
      for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x); ++x)
        card = std::min(card, luminance(frame->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))));
      for (int x = static_cast<int>(std::ceil(from)); x < static_cast<int>(to); ++x)
        ink = std::max(ink, luminance(frame->at(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y))));
    }
    EXPECT_GE(ink - card, 30) << tick << ": the minus between x " << from << " and " << to;
  }
}


// A layout shaped like the canvas, with nodes in its corners: fitted on its
// arrival and by the F key, no node lies under the canvas controls.
TEST_F(CanvasCardsDriver, AFitKeepsEveryNodeClearOfTheControls) {
  auto driver = start();
  auto& state = driver->state();
  Workspace& ws = *state.workspace;
  redraw(*driver);
  redraw(*driver);
  auto const controls = driver->panel_rect("canvas-controls");
  ASSERT_TRUE(controls);
  float const w = state.canvas_size[0], h = state.canvas_size[1];
  std::vector<std::array<float, 2>> const corners = {{0, 0}, {w, 0}, {0, h}, {w, h}, {w / 2, h / 2}};
  auto layout = store::import_layout_positions(*dataset_, corners, "corners", "test");
  ASSERT_TRUE(layout) << layout.error().display();
  ASSERT_TRUE(store::save_layout_slot(*dataset_, *layout));
  activate_layout_slot(state, "corners");
  ASSERT_TRUE(driver->redraw_until([&] { return ws.scene && (*ws.scene->positions)[1] == corners[1]; }));
  auto clear_of_controls = [&] {
    CanvasFrame const frame{canvas_.Min, state.canvas_size, state.pixels_per_point};
    for (auto const& at : *ws.scene->positions) {
      ImVec2 const p = world_to_screen(ws.camera, frame, {at[0], at[1]});
      if (!canvas_.Contains(p)) return ::testing::AssertionFailure() << "off the canvas: " << p.x << ", " << p.y;
      ImRect near = *controls;
      near.Expand(4.0f);
      if (near.Contains(p)) return ::testing::AssertionFailure() << "under the controls: " << p.x << ", " << p.y;
    }
    return ::testing::AssertionSuccess();
  };
  redraw(*driver);
  EXPECT_TRUE(clear_of_controls()) << "the arrival's fit";
  ws.camera.zoom *= 3.0;
  driver->move(static_cast<int>(canvas_.GetCenter().x), static_cast<int>(canvas_.GetCenter().y));
  driver->key(SDLK_f, true);
  driver->step();
  driver->key(SDLK_f, false);
  redraw(*driver);
  EXPECT_TRUE(clear_of_controls()) << "the F key's fit";
}

// A window that comes to lie under a resting pointer is told where the
// pointer is (an enter and its motion), but the person has not moved it:
// no hover card shows until the pointer moves, and none stays once it has
// left the window.
TEST_F(CanvasCardsDriver, TheHoverCardWaitsForThePointerToMoveInTheWindow) {
  auto driver = start();
  auto& state = driver->state();
  Workspace& ws = *state.workspace;
  redraw(*driver);
  auto const canvas = driver->panel_rect("canvas");
  ASSERT_TRUE(canvas);
  CanvasFrame const frame{canvas->Min, state.canvas_size, state.pixels_per_point};
  auto const& at = (*ws.scene->positions)[0];
  ImVec2 const p = world_to_screen(ws.camera, frame, {at[0], at[1]});
  auto const pixel = [&](float dx) { return std::array{static_cast<int>(p.x + dx), static_cast<int>(p.y)}; };
  auto const hovering = [&] {
    for (int i = 0; i < 4; ++i) {
      driver->frame(std::chrono::milliseconds(200));
      redraw(*driver);
    }
    for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && (w->Flags & ImGuiWindowFlags_Tooltip) && !w->Hidden) return true;
    return false;
  };
  driver->window_event(SDL_WINDOWEVENT_ENTER);
  driver->move(pixel(0)[0], pixel(0)[1]);
  EXPECT_FALSE(hovering()) << "a hover card under a pointer that never moved";
  driver->move(pixel(2)[0], pixel(2)[1]);
  EXPECT_TRUE(hovering()) << "no hover card once the pointer moved onto the node";
  driver->window_event(SDL_WINDOWEVENT_LEAVE);
  EXPECT_FALSE(hovering()) << "the hover card stayed after the pointer left the window";
  // Coming back in and moving shows it again.
  driver->window_event(SDL_WINDOWEVENT_ENTER);
  driver->move(pixel(1)[0], pixel(1)[1]);
  driver->move(pixel(0)[0], pixel(0)[1]);
  EXPECT_TRUE(hovering());
}

}  // namespace
}  // namespace orbel::app::ui
