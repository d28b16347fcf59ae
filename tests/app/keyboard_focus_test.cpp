// Keyboard focus in the running program: Tab moves the focus to a control
// and Space presses it, on the welcome sheet's two buttons.

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"
#include "app/tour/tour_sample.hpp"
#include "app/ui/main_window.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;

class KeyboardFocus : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestHome::get().reset();
    if (!fs::exists(resources_.sample())) resources_.build(resources_.sample());
    test::DriverOptions options;
    options.program = resources_.program();
    auto texts = texts_;
    options.services.draw_main_ui = [texts](AppState& state) {
      ImRect const canvas = ui::draw_main_window(state);
      texts->clear();
      for (auto const& t : painted_kit_texts()) texts->emplace(t.text, t.rect);
      return canvas;
    };
    driver_ = std::make_unique<test::AppDriver>(std::move(options));
  }
  void frame(std::chrono::milliseconds later = std::chrono::milliseconds(100)) {
    driver_->clock().advance(later);
    driver_->app().request_redraw();
    driver_->step();
  }
  // A key pressed and let go, a frame after each, as a user types it.
  void type(SDL_Keycode key) {
    driver_->key(key, true);
    frame();
    driver_->key(key, false);
    frame();
  }
  bool sheet_shown() const { return texts_->count("Explore on my own") > 0; }

  testing::TourSampleResources resources_;
  std::shared_ptr<std::multimap<std::string, ImRect>> texts_ = std::make_shared<std::multimap<std::string, ImRect>>();
  std::unique_ptr<test::AppDriver> driver_;
};

TEST_F(KeyboardFocus, TabToAButtonAndSpacePressesIt) {
  frame(std::chrono::milliseconds(500));
  frame(std::chrono::milliseconds(500));
  frame();
  ASSERT_TRUE(sheet_shown());
  AppState& state = driver_->state();
  // Space without a focused control presses nothing.
  type(SDLK_SPACE);
  EXPECT_TRUE(sheet_shown());
  EXPECT_FALSE(state.tour.active);
  type(SDLK_TAB);
  EXPECT_TRUE(sheet_shown());
  type(SDLK_SPACE);
  frame();
  EXPECT_FALSE(sheet_shown());
  EXPECT_TRUE(state.tour.sheet_dismissed);
  EXPECT_TRUE(state.tour.active) << "the first stop is the sheet's first button, Take the tour";
}

}  // namespace
}  // namespace orbel::app
