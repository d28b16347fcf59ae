// The inspector and the controls panel placed by the real main window, on a
// window under the private X server: ORBEL_TAB=stats shows the Statistics tab
// selected, a node, an edge and an overview group are inspected and explored
// from the inspector, and ORBEL_OPEN=color-scale opens the colour-scale editor
// of a numeric colouring.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/state/node_sets.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/ui/inspector/inspector.hpp"
#include "app/ui/main_window.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {
namespace {

// Sets an environment variable for the scope and restores it after.
class ScopedVariable {
 public:
  ScopedVariable(char const* name, char const* value) : name_(name) {
    if (char const* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  char const* name_;
  std::optional<std::string> old_;
};

int luminance(std::array<std::uint8_t, 4> const& p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; }

class InspectorControlsDriver : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    // A triangle n0 → n1 → n2 → n0 and a pair n3 → n4.
    dataset_ = plain(5, {{0, 1}, {1, 2}, {2, 0}, {3, 4}});
    ASSERT_TRUE(test::lay_out_graph_ne(*dataset_));
  }

  // The real main window, keeping each frame's painted kit texts.
  std::unique_ptr<test::AppDriver> start() {
    test::DriverOptions options;
    options.services.draw_main_ui = [this](AppState& state) {
      ImRect const canvas = draw_main_window(state);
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
  std::optional<PaintedText> shown(std::string_view text) const {
    for (auto const& t : texts_)
      if (t.text == text) return t;
    return std::nullopt;
  }
  // Clicks the centre of `r` and draws the next frame.
  static void click(test::AppDriver& driver, ImRect r) {
    driver.app().request_redraw();
    driver.click(static_cast<int>(r.GetCenter().x), static_cast<int>(r.GetCenter().y));
    driver.app().request_redraw();
    driver.step();
    driver.app().request_redraw();
    driver.step();
  }
  static void redraw(test::AppDriver& driver) {
    driver.app().request_redraw();
    driver.step();
  }

  store::DatasetHandle dataset_;
  std::vector<PaintedText> texts_;
};

TEST_F(InspectorControlsDriver, StatsTabIsSelectedAtStart) {
  ScopedVariable const tab("ORBEL_TAB", "stats");
  auto driver = start();
  redraw(*driver);
  driver->settle();
  EXPECT_TRUE(shown("Statistics"));
  EXPECT_TRUE(shown("Overview"));
  EXPECT_TRUE(shown("Analyses"));

  auto const controls = driver->panel_rect("controls");
  ASSERT_TRUE(controls);
  auto const frame = driver->read_frame();
  ASSERT_TRUE(frame);
  float const ppp = static_cast<float>(frame->width) / ImGui::GetIO().DisplaySize.x;
  auto pixel = [&](float x, float y) {
    return luminance(frame->at(static_cast<std::uint32_t>(x * ppp), static_cast<std::uint32_t>(y * ppp)));
  };
  // The strip spans the panel inside its 12-point margins; five tabs 2 apart.
  float const left = controls->Min.x + 12.0f, width = controls->GetWidth() - 24.0f, top = controls->Min.y;
  float const tab_w = (width - 8.0f - 8.0f) / 5.0f;
  auto tab_x = [&](int i) { return left + 4.0f + static_cast<float>(i) * (tab_w + 2.0f); };
  // The underline under the fourth icon, none under the others.
  float const underline_y = top + 37.5f;
  EXPECT_GT(pixel(tab_x(3) + tab_w * 0.5f, underline_y), 180);
  for (int i : {0, 1, 2, 4}) EXPECT_LT(pixel(tab_x(i) + tab_w * 0.5f, underline_y), 120) << i;
  // The selected tab's fill, beside its icon.
  EXPECT_GT(pixel(tab_x(3) + 3.0f, top + 8.0f), pixel(tab_x(1) + 3.0f, top + 8.0f) + 4);
}

TEST_F(InspectorControlsDriver, NodeEdgeAndGroupAreInspectedAndExplored) {
  ScopedVariable const tab("ORBEL_TAB", nullptr);
  auto driver = start();
  auto& state = driver->state();
  Workspace& ws = *state.workspace;
  redraw(*driver);
  EXPECT_TRUE(shown("Nothing selected"));

  // Click node n3 on the canvas.
  auto const canvas = driver->panel_rect("canvas");
  ASSERT_TRUE(canvas);
  CanvasFrame const frame{canvas->Min, state.canvas_size, state.pixels_per_point};
  auto const& at = (*ws.scene->positions)[3];
  ImVec2 const p = world_to_screen(ws.camera, frame, {at[0], at[1]});
  click(*driver, ImRect(p, p));
  ASSERT_EQ(ws.selection, (Selection{Selection::Kind::Node, 3}));
  bool titled = false;
  for (auto const& t : texts_) titled = titled || (t.text == "n3" && t.size == 13.0f && t.family == FontFamily::Medium);
  EXPECT_TRUE(titled) << "the inspector's title is the node's label";
  EXPECT_TRUE(shown(node_dataset_text(dataset_->manifest().dataset_id)));
  EXPECT_TRUE(shown("Neighbours"));

  // Explore: its one neighbour's row selects n4.
  auto const neighbour = shown("n4");
  ASSERT_TRUE(neighbour);
  click(*driver, neighbour->rect);
  ASSERT_EQ(ws.selection, (Selection{Selection::Kind::Node, 4}));

  // An edge: its source row selects n2 (edge 2 runs n2 → n0).
  ws.selection = Selection{Selection::Kind::Edge, 2};
  redraw(*driver);
  EXPECT_TRUE(shown("Edge"));  // no edge IDs in the file: no "e2"
  auto const source = shown("Source");
  ASSERT_TRUE(source);
  click(*driver, source->rect);
  ASSERT_EQ(ws.selection, (Selection{Selection::Kind::Node, 2}));

  // The root overview group: its highest-degree member row selects that node.
  ws.selection = Selection{Selection::Kind::Group, 0};
  redraw(*driver);
  EXPECT_TRUE(shown("Overview group"));
  EXPECT_TRUE(shown("Highest-degree members"));
  ImGui::SetCurrentContext(driver->app().gui_context());
  auto const members = inspector_memo().members.members;
  ASSERT_EQ(members.size(), 5u);
  auto const first = shown("n" + std::to_string(members[0]));
  ASSERT_TRUE(first);
  click(*driver, first->rect);
  EXPECT_EQ(ws.selection, (Selection{Selection::Kind::Node, members[0]}));
}

TEST_F(InspectorControlsDriver, ColourScaleEditorOpensWithTheEnvironment) {
  ScopedVariable const tab("ORBEL_TAB", nullptr);
  ScopedVariable const open("ORBEL_OPEN", "color-scale");
  auto driver = start();
  auto& state = driver->state();
  redraw(*driver);
  EXPECT_TRUE(shown("Color"));
  state.workspace->style.color.source = render::MappingSource::out_degree();
  start_style_job(state);
  ASSERT_TRUE(driver->redraw_until([&] { return !state.workspace->style_pending; }));
  redraw(*driver);
  ImGui::SetCurrentContext(driver->app().gui_context());
  ImGuiWindow const* popup = nullptr;
  for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(w->Name).find("##color-scale-popup") != std::string_view::npos) popup = w;
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->Active);
}

}  // namespace
}  // namespace orbel::app::ui
