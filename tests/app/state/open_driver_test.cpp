// Opening a bundle in the real window: the "open dataset" job lasts until the
// new map is on the screen, so that the Jobs list times what the user waited
// for, and an open that has nothing to draw yet (no stored layout) still ends.
// The Jobs list after an open is kept as test-output/OpenDriver/jobs-after-open.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/jobs/job_list.hpp"
#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/state/open.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/kept_frame.hpp"
#include "app/support/laid_out.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/side_tabs/controls_panel.hpp"
#include "app/ui/side_tabs/data_sections.hpp"
#include "app/ui/ui_ids.hpp"
#include "core/progress.hpp"
#include "layout/test_bundle.hpp"
#include "store/dataset.hpp"
#include "test_paths.hpp"

namespace orbel::app {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class OpenDriver : public layout::testing::TempBundles {
 protected:
  void SetUp() override {
    TempBundles::SetUp();
    test::TestHome::get().reset();
  }
  static test::DriverOptions window() {
    test::DriverOptions options;
    options.services.draw_main_ui = ui::draw_main_window;
    return options;
  }
};

bool map_on_screen(AppState const& state) {
  return state.workspace && state.workspace->scene && state.workspace->packet && !state.workspace->packet_ready;
}

TEST_F(OpenDriver, TheOpenLastsUntilItsMapIsFirstDrawnAndItsTimeCoversTheDrawing) {
  auto ds = bundle(6, {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}});
  ASSERT_TRUE(test::lay_out_graph_ne(*ds));
  fs::path const root = ds->root();
  ds.reset();
  test::AppDriver driver(window());
  AppState& state = driver.state();
  driver.settle();

  core::JobHandle const job = request_open_dataset(state, root);
  Clock::time_point const asked = Clock::now();
  std::uint64_t const maps_before = driver.app().maps_drawn();
  // Every pass before the one that first draws the new map finds the job
  // running; once the dataset is in place it says what it waits for.
  bool waited_with_dataset = false;
  std::optional<Clock::time_point> before_map;
  ASSERT_TRUE(driver.run_until([&] {
    // The map counts as drawn once a pass drew it. Whether it is still on
    // screen when this is asked is another matter: a packet that came in
    // since (a slow machine's background build) waits to be swapped in.
    bool const drawn = driver.app().maps_drawn() > maps_before && state.workspace && state.workspace->scene;
    if (drawn) return true;
    core::ProgressSnapshot const s = core::progress_snapshot(job.progress);
    EXPECT_FALSE(s.finished()) << "finished before the map was drawn";
    if (state.workspace && state.workspace->dataset && state.workspace->dataset->root() == root) {
      waited_with_dataset = true;
      EXPECT_EQ(s.stage, "draw the map");
    }
    before_map = Clock::now();
    driver.app().request_redraw();
    return false;
  }));
  EXPECT_TRUE(waited_with_dataset) << "the dataset and its drawn map came in one pass";
  ASSERT_TRUE(before_map);

  ASSERT_TRUE(driver.run_until([&] { return core::progress_snapshot(job.progress).finished(); }));
  core::ProgressSnapshot const done = core::progress_snapshot(job.progress);
  EXPECT_EQ(done.state, core::kProgressSucceeded);
  double const waited = std::chrono::duration<double>(*before_map - asked).count();
  EXPECT_GE(done.elapsed_seconds, waited) << "the job's time stops before the map was drawn";
  EXPECT_FALSE(state.map_awaited);
  driver.settle();
  EXPECT_TRUE(map_on_screen(state)) << "the map is on screen once the open has ended and the window is idle";

  // The Jobs list of the Data tab, as the user reads it.
  ImGui::SetCurrentContext(driver.app().gui_context());
  kit_memory().SetInt(ui::controls_tab_id(), static_cast<int>(ui::ControlsTab::Data));
  driver.app().request_redraw();
  driver.settle();
  std::string const trailer = ui::job_elapsed_text("done", done.elapsed_seconds);
  bool shown = false;
  for (auto const& t : painted_kit_texts()) shown = shown || t.text == trailer;
  EXPECT_TRUE(shown) << "no \"" << trailer << "\" in the Jobs list";
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  auto const written = test::keep_frame(*frame, "OpenDriver", "jobs-after-open.png");
  EXPECT_TRUE(written) << written.error().display();
}

// Without a stored layout there is no map to wait for: the open ends, and
// the layout it starts shows as a job of its own.
TEST_F(OpenDriver, AnOpenWithoutAStoredLayoutEndsWithoutWaitingForTheLayout) {
  auto ds = bundle(4, {{0, 1}, {1, 2}, {2, 3}});
  fs::path const root = ds->root();
  ds.reset();
  test::AppDriver driver(window());
  AppState& state = driver.state();
  core::JobHandle const job = request_open_dataset(state, root);
  ASSERT_TRUE(driver.run_until([&] {
    driver.app().request_redraw();
    return core::progress_snapshot(job.progress).finished();
  }));
  EXPECT_EQ(core::progress_snapshot(job.progress).state, core::kProgressSucceeded);
  ASSERT_TRUE(state.workspace);
  EXPECT_EQ(state.workspace->dataset->root(), root);
  EXPECT_FALSE(state.map_awaited);
}

}  // namespace
}  // namespace orbel::app
