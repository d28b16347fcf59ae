// The Communities over time window in the program as it ships (its own
// services, theme and fonts, a fresh configuration), over a time-stamped
// bundle whose leiden and temporal results `orbel-graph analyze` stored, at
// 1024 x 700 and then grown to 1440 x 900, every frame a tenth of a second of
// the person's time. At each size the window holds still while the pointer
// comes and goes, its caption is inside it, and a person's press on its
// close button, held a fifth of a second, closes it and makes no node set.
// Grown with the main window, it takes the larger free area rather than
// keeping the size the smaller one gave it. On the same bundle at 1024 x 700
// the Raw edges lens, its pointer just above the legend card or beside the
// canvas controls, writes its caption clear of both. Screenshots are kept.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "analysis/timed_bundle.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/support/watched_frame.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/program_services.hpp"
#include "app/views/lens.hpp"
#include "layout/test_bundle.hpp"
#include "spawn_program.hpp"
#include "test_paths.hpp"

namespace orbel::app::views {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char const* kTitle = "Communities over time";
constexpr std::string_view kCaptionStart = "Bars: the 12 largest communities";

class OverTimeWindowDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
    // Three weeks over 24 nodes: four 6-cliques, two 12-cliques, four again.
    auto ds = analysis::testing::build_timed(dir_ / "timed", analysis::testing::three_weeks_of_cliques());
    ASSERT_TRUE(ds);
    ASSERT_TRUE(test::lay_out_graph_ne(*ds));
    for (std::string_view name : {"leiden", "temporal"}) {
      auto run = test::run_program({ORBEL_GRAPH_BIN, "analyze", ds->root().string(), "--only", std::string(name)});
      ASSERT_TRUE(run) << "orbel-graph did not start";
      ASSERT_EQ(run->status, 0) << name << ": " << run->err;
    }

    test::DriverOptions options;
    options.program = fs::path(ORBEL_APP_BIN);
    options.services = test::watched_program_services(seen_);
    options.start_path = ds->root().string();
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
    seen_->after = [this] { driver_->clock().advance(100ms); };
    ASSERT_TRUE(driver_->redraw_until([&] {
      return state().workspace && state().workspace->packet && state().workspace->style_columns;
    }));
  }
  void TearDown() override {
    driver_.reset();
    TempBundles::TearDown();
  }

  AppState& state() { return driver_->state(); }
  void pass() { driver_->drawn_step(); }
  void idle() { ASSERT_TRUE(driver_->take_in_input()); }
  void passes(int n) {
    for (int i = 0; i < n; ++i) pass();
  }
  void window_size(int w, int h) {
    SDL_SetWindowSize(driver_->app().window(), w, h);
    driver_->resize(w, h);
    driver_->settle();
    passes(3);
  }
  std::optional<ImRect> caption() const {
    for (auto const& [text, rect] : seen_->texts)
      if (text.starts_with(kCaptionStart)) return rect;
    return std::nullopt;
  }
  ImRect window() {
    auto r = driver_->panel_rect(kTitle);
    EXPECT_TRUE(r);
    return r.value_or(ImRect());
  }
  void screenshot(std::string const& name) {
    auto frame = driver_->read_frame();
    ASSERT_TRUE(frame);
    auto const written = test::keep_frame(*frame, "OverTimeWindow", name);
    EXPECT_TRUE(written) << written.error().display();
  }
  // Points to window pixels (events are given in pixels).
  int px(float points) const { return static_cast<int>(points * ImGui::GetIO().DisplayFramebufferScale.x); }

  // The window rests under a pointer that enters it, crosses its chart,
  // rests on its title and leaves it; its caption is inside it.
  void holds_still_with_its_caption(std::string const& size) {
    SCOPED_TRACE(size);
    ImRect const at = window();
    ASSERT_GT(at.GetWidth(), 0);
    EXPECT_TRUE(seen_->canvas.Contains(at)) << "inside the free area";
    for (ImVec2 p : {at.GetCenter(), ImVec2(at.Min.x + 30, at.GetCenter().y), ImVec2(at.GetCenter().x, at.Min.y + 8),
                     ImVec2(seen_->canvas.Max.x - 4, seen_->canvas.Max.y - 4), at.GetCenter()}) {
      driver_->move(px(p.x), px(p.y));
      idle();
      passes(2);
      ImRect const now = window();
      EXPECT_EQ(now.Min.x, at.Min.x) << "pointer at " << p.x << "," << p.y;
      EXPECT_EQ(now.Min.y, at.Min.y) << "pointer at " << p.x << "," << p.y;
      EXPECT_EQ(now.GetWidth(), at.GetWidth());
      EXPECT_EQ(now.GetHeight(), at.GetHeight());
    }
    auto const text = caption();
    ASSERT_TRUE(text) << "the caption is drawn";
    EXPECT_TRUE(at.Contains(*text)) << "caption " << text->Min.y << "-" << text->Max.y << " window " << at.Min.y
                                    << "-" << at.Max.y;
  }

  // A person's press on the close button: the pointer rests on it, the
  // button is held two frames (a fifth of a second) and let go.
  void close_by_its_button() {
    ImRect const at = window();
    ImGuiStyle const& style = ImGui::GetStyle();
    float const font = ImGui::GetFontSize();
    ImVec2 const button(at.Max.x - style.FramePadding.x - font * 0.5f, at.Min.y + style.FramePadding.y + font * 0.5f);
    int const x = px(button.x), y = px(button.y);
    driver_->move(x, y);
    idle();
    passes(2);
    driver_->press(x, y);
    idle();
    passes(2);
    driver_->release(x, y);
    idle();
    passes(2);
  }

  std::shared_ptr<test::WatchedFrame> seen_ = std::make_shared<test::WatchedFrame>();
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(OverTimeWindowDriver, HoldsStillShowsItsCaptionClosesOnItsButtonAndGrowsWithTheWindow) {
  window_size(1024, 700);
  state().show_alluvial = true;
  ASSERT_TRUE(driver_->redraw_until([&] { return state().workspace->alluvial != nullptr; }));
  passes(3);
  holds_still_with_its_caption("1024 x 700");
  ImRect const small = window();
  screenshot("over-time-1024x700.png");
  close_by_its_button();
  EXPECT_FALSE(state().show_alluvial) << "the press on the close button closed the window";
  EXPECT_EQ(state().workspace->node_set_count, 0u) << "no press reached the chart";

  // Opened again where it was; then the main window grows.
  state().show_alluvial = true;
  passes(3);
  EXPECT_EQ(window().Min.x, small.Min.x);
  EXPECT_EQ(window().Min.y, small.Min.y);
  window_size(1440, 900);
  ImRect const grown = window();
  EXPECT_GT(grown.GetWidth(), small.GetWidth() + 100) << "the larger free area gives a larger window";
  EXPECT_TRUE(grown.GetWidth() >= 899.0f || grown.GetWidth() >= seen_->canvas.GetWidth() - 1.0f)
      << grown.GetWidth() << " of " << seen_->canvas.GetWidth();
  holds_still_with_its_caption("1440 x 900");
  screenshot("over-time-1440x900.png");
  close_by_its_button();
  EXPECT_FALSE(state().show_alluvial);
  EXPECT_EQ(state().workspace->node_set_count, 0u);
}

TEST_F(OverTimeWindowDriver, TheLensCaptionKeepsClearOfTheLegendCardAndTheCanvasControls) {
  window_size(1024, 700);
  state().lens_kind = kLensRawEdges;  // as the Lens section's "Raw edges" sets it
  passes(3);
  auto const legend = driver_->panel_rect("legend-card");
  auto const controls = driver_->panel_rect("canvas-controls");
  ASSERT_TRUE(legend && controls) << "a first start shows both cards";
  struct Case {
    char const* what;
    ImVec2 pointer;
    char const* shot;
  };
  Case const cases[] = {
      {"above the legend card", ImVec2(legend->GetCenter().x, legend->Min.y - 24.0f), "lens-over-legend-1024x700.png"},
      {"beside the canvas controls", ImVec2(controls->Min.x - 30.0f, controls->GetCenter().y),
       "lens-by-controls-1024x700.png"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    driver_->move(px(c.pointer.x), px(c.pointer.y));
    idle();
    passes(3);
    std::optional<ImRect> caption;
    for (auto const& [text, rect] : seen_->texts)
      if (text.starts_with("original edges:")) caption = rect;
    ASSERT_TRUE(caption) << "the lens writes its caption";
    EXPECT_FALSE(caption->Overlaps(*legend)) << "caption " << caption->Min.x << "," << caption->Min.y;
    EXPECT_FALSE(caption->Overlaps(*controls)) << "caption " << caption->Min.x << "," << caption->Min.y;
    EXPECT_TRUE(seen_->canvas.Contains(*caption));
    screenshot(c.shot);
  }
}

}  // namespace
}  // namespace orbel::app::views
