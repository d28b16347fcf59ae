// The real main window whose loop sleeps as the program's does, with no
// input at all: what background threads finish (the opened dataset, its
// layout and style, the visible packet, a job's notice) and a queued command
// all reach the window without the pointer moving, and a notice leaves the
// status bar when its time is up.
#include <gtest/gtest.h>
#include <imgui_internal.h>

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
#include "core/error.hpp"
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
  ASSERT_TRUE(driver.run_until([&] { return painted(driver, text); }));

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

// A large map takes seconds to draw on a software renderer; the frames of
// a pointer moving over it, its tooltips and the panels copy the map last
// drawn, and only a change to the map itself (the camera, a selection's
// highlight) draws it again.
TEST_F(FrameLoopDriver, FramesThatLeaveTheMapAloneCopyIt) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = ds->root().string();
  test::AppDriver driver(std::move(options));
  AppState& state = driver.state();
  ASSERT_TRUE(driver.wait_until([&] {
    return state.workspace && state.workspace->packet && !state.workspace->packet_ready;
  }));
  for (int i = 0; i < 2; ++i) {
    driver.clock().advance(1s);
    driver.settle();
  }
  auto const canvas = driver.panel_rect("canvas");
  ASSERT_TRUE(canvas);
  std::uint64_t const pixels = test::canvas_map_pixels(driver);
  ASSERT_GT(pixels, 6u * 4u);

  std::uint64_t const drawn = driver.app().maps_drawn();
  std::uint64_t const frames = driver.app().frames_drawn();
  for (int i = 0; i < 12; ++i) {
    driver.move(static_cast<int>(canvas->Min.x) + 40 + 25 * i, static_cast<int>(canvas->GetCenter().y) + 3 * i);
    driver.clock().advance(100ms);
    driver.settle();
  }
  EXPECT_GT(driver.app().frames_drawn(), frames + 10);
  EXPECT_EQ(driver.app().maps_drawn(), drawn) << "the pointer changed nothing on the map";
  EXPECT_EQ(test::canvas_map_pixels(driver), pixels) << "the copy shows the same map";

  state.workspace->camera.zoom *= 1.5;
  driver.app().request_redraw();
  driver.settle();
  EXPECT_GT(driver.app().maps_drawn(), drawn) << "a new camera draws the map";
  std::uint64_t const zoomed = driver.app().maps_drawn();
  state.workspace->selection = Selection{Selection::Kind::Node, 2};
  state.workspace->labels_dirty = true;
  driver.app().request_redraw();
  driver.settle();
  EXPECT_GT(driver.app().maps_drawn(), zoomed) << "a selection's highlight draws the map";
}

// A folder that is not a dataset, given at start: the welcome screen comes
// back at once, without the pointer moving, and says why in words for as
// long as nothing else is opened; Ctrl+Q then quits, whatever has the focus.
TEST_F(FrameLoopDriver, AFolderThatIsNoDatasetShowsWhyOnTheWelcomeScreen) {
  auto const folder = dir_ / "holiday photos";
  std::filesystem::create_directories(folder);
  test::DriverOptions options;
  options.services.draw_main_ui = ui::draw_main_window;
  options.start_path = folder.string();
  test::AppDriver driver(std::move(options));
  std::string const why = core::path_text(folder) + " is not an Orbel dataset (it has no manifest.json)";
  bool const shown = driver.wait_until([&] { return painted(driver, why) && painted(driver, "Welcome to Orbel"); });
  EXPECT_FALSE(driver.stalled()) << "the loop slept with the refusal waiting";
  ASSERT_TRUE(shown) << driver.painted_texts();
  // Long after the status bar's notice is gone, the sheet still says it.
  driver.clock().advance(kNoticeShownFor * 3);
  driver.app().request_redraw();
  driver.settle();
  EXPECT_TRUE(painted(driver, why));
  EXPECT_TRUE(painted(driver, "Welcome to Orbel"));

  // A floating window on top with the keyboard focus does not keep Ctrl+Q.
  driver.state().show_agent_access = true;
  driver.settle();
  ImGui::SetCurrentContext(driver.app().gui_context());
  if (ImGuiWindow* w = ImGui::FindWindowByName("Agent access")) ImGui::FocusWindow(w);
  driver.key(SDLK_LCTRL, true, KMOD_LCTRL);
  driver.key(SDLK_q, true, KMOD_LCTRL);
  driver.key(SDLK_q, false, KMOD_LCTRL);
  driver.key(SDLK_LCTRL, false, KMOD_NONE);
  driver.step();
  EXPECT_TRUE(driver.app().exit_requested());
}

}  // namespace
}  // namespace orbel::app
