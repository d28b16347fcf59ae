// The real main window whose loop sleeps as the program's does, with no
// input at all: what background threads finish (the opened dataset, its
// layout and style, the visible packet, a job's notice) and a queued command
// all reach the window without the pointer moving, and a notice leaves the
// status bar when its time is up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "app/jobs/job_msg.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/map_pixels.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"

namespace orbel::app {
namespace {

using namespace std::chrono_literals;

// Whether the last frame painted `text`, through the widget kit or the
// toolkit's own text.
bool painted(test::AppDriver& driver, std::string const& text) {
  ImGui::SetCurrentContext(driver.app().gui_context());
  for (auto const& t : painted_kit_texts())
    if (t.text.find(text) != std::string::npos) return true;
  return driver.painted_texts().find(text) != std::string::npos;
}

// Job wake-ups waiting in the event queue.
int queued_wakeups(test::AppDriver& driver) {
  SDL_PumpEvents();
  std::uint32_t const type = driver.app().user_event_type();
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
}

class FrameLoopDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
};

TEST_F(FrameLoopDriver, ResultsAndCommandsShowWithoutInput) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));

  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = ds->root().string();
  // Runs once the opened dataset is drawn; selecting fills the inspector.
  options.script = "select 2";
  test::AppDriver driver(std::move(options));
  AppState& state = driver.state();

  // The map, then the command's selection in the inspector, with nothing
  // but the loop's own wake-ups.
  bool const shown = driver.wait_until([&] {
    // A packet that a drawn frame has taken up.
    return state.workspace && state.workspace->packet && !state.workspace->packet_ready &&
           state.workspace->selection && !painted(driver, "Nothing selected");
  });
  EXPECT_FALSE(driver.stalled()) << "the loop slept with results waiting";
  ASSERT_TRUE(shown) << driver.painted_texts();
  EXPECT_GT(test::canvas_map_pixels(driver), 6u * 4u) << "six nodes of a few pixels each";

  // Once idle, a job thread's notice wakes the loop and shows on the status
  // bar. (Stepped from here: the frozen test clock would have the loop sleep
  // out the notice's twelve seconds for real.)
  // The view holds still long enough to settle, and the opening's notice
  // has had its time.
  for (int i = 0; i < 2; ++i) {
    driver.clock().advance(7s);
    driver.settle();
  }
  ASSERT_FALSE(driver.app().wake_at()) << "idle: the loop sleeps until an event";
  ASSERT_EQ(queued_wakeups(driver), 0);
  std::string const text = "background work is done";
  std::thread sender([tx = state.result_tx, text] { tx.send(msg::Notice{text}); });
  sender.join();
  EXPECT_GE(queued_wakeups(driver), 1) << "a queued result must wake the sleeping loop";
  ASSERT_TRUE(driver.run_until([&] { return painted(driver, text); }, 50));

  // Once shown, the loop sleeps only until the notice's time is up, and
  // the frame after that no longer shows it.
  ASSERT_FALSE(state.notices.empty());
  AppClock::time_point const ends = state.notices.back().time + kNoticeShownFor;
  ASSERT_TRUE(driver.app().wake_at());
  EXPECT_EQ(*driver.app().wake_at(), ends);
  driver.clock().advance(ends - driver.clock().now());
  driver.step();
  EXPECT_TRUE(driver.app().redraw_requested()) << "the notice's end asks for a frame";
  driver.step();
  EXPECT_FALSE(painted(driver, text));
  driver.step();
  EXPECT_FALSE(driver.app().wake_at()) << "nothing left to wake for";
}

}  // namespace
}  // namespace orbel::app
