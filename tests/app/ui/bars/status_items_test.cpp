/*
 * Checks the texts and the indicator that tell about running jobs, and the hover text for frame
 * times. The two text functions are fed tables of plain values; the indicator is drawn in a rig
 * over real jobs that block until the test releases them. In the texts the first running job gives
 * label, stage and percentage, and the others are only counted.
 */
#include "app/ui/bars/status_items.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/state/app_state.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

// Without a total the snapshot has no percentage to show, which is what the calls with a label
// alone rely on.
core::ProgressSnapshot job(std::string label, std::optional<std::uint64_t> total = std::nullopt,
                           std::uint64_t done = 0) {
  core::ProgressSnapshot s;
  s.label = std::move(label);
  s.total = total;
  s.done = done;
  s.state = core::kProgressRunning;
  return s;
}

TEST(StatusItems, RunningJobsText) {
  struct Case {
    std::string name;
    std::vector<core::ProgressSnapshot> running;
    std::optional<std::string> want;
  };
  // A percentage is done over total, rounded: 2 of 3 gives 67%. The number after the plus sign
  // counts the jobs behind the first, so three jobs end in +2. The first letter of the label is
  // put in upper case.
  std::vector<Case> const cases{
      {"nothing runs", {}, std::nullopt},
      {"percent and one more", {job("layout", 100, 42), job("search")}, "Layout  42%  +1"},
      {"no counter: the label alone", {job("layout")}, "Layout"},
      {"a total of 0 shows no percent", {job("import", 0, 7)}, "Import"},
      {"three jobs", {job("community detection"), job("search", 10, 5), job("layout", 2, 1)},
       "Community detection  +2"},
      {"rounded to a whole percent", {job("layout", 3, 2)}, "Layout  67%"},
      {"only the first job's counter counts", {job("open dataset"), job("layout", 4, 1)}, "Open dataset  +1"},
      {"an empty label", {job("", 4, 4)}, "  100%"},
      {"the stage that the percentage measures",
       {[] {
         auto s = job("layout: Graph neighbour embedding", 1000, 130);
         s.stage = "SNAP-tFDP epochs";
         return s;
       }()},
       "Layout: Graph neighbour embedding \u00b7 SNAP-tFDP epochs  13%"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(running_jobs_text(c.running), c.want);
  }
}

TEST(StatusItems, FrameTimeText) {
  auto text = [](std::string n, std::string median, std::string p95, std::string slowest) {
    return "Frame time over the last " + n + " frames\nmedian " + median + " ms  ·  95th percentile " + p95 +
           " ms  ·  slowest " + slowest + " ms\nThe dotted line is the 60 fps budget (16.7 ms).";
  };
  std::deque<float> twenty;
  // Sorted upwards these are 1 to 20: the median is the value at index 20 / 2 = 10, which is 11,
  // and the 95th percentile the one at index 19, which is 20.
  for (int i = 20; i >= 1; --i) twenty.push_back(static_cast<float>(i));  // newest first, unsorted
  struct Case {
    std::string name;
    std::deque<float> times;
    std::optional<std::string> want;
  };
  // The figures are samples picked from the sorted list, never averages: for 10 and 30 the median
  // is 30, not 20. A NaN goes behind the numbers, so of three samples with one NaN the median is
  // 7.
  std::vector<Case> const cases{
      {"none kept", {}, std::nullopt},
      {"one frame time everywhere", {12.34f}, text("1", "12.3", "12.3", "12.3")},
      {"sorted before picking", twenty, text("20", "11.0", "20.0", "20.0")},
      {"two values", {30.0f, 10.0f}, text("2", "30.0", "30.0", "30.0")},
      {"NaN sorts last", {std::nanf(""), 5.0f, 7.0f}, text("3", "7.0", "nan", "nan")},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frame_time_text(c.times), c.want);
  }
}

TEST(StatusItems, IndicatorShowsTheFirstRunningJobAndOpensTheDataTab) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  test::UiRig rig(ImVec2(400, 200));
  rig.body = [&] { running_jobs_indicator(state); };
  rig.frame();
  EXPECT_TRUE(painted_kit_texts().empty());

  // Both jobs wait for their count_down(), so the set of running jobs and the progress written
  // below hold still while the frames are checked.
  auto first = test::start_blocking_job(state, "layout");
  auto second = test::start_blocking_job(state, "search");
  auto const& handle = state.job_list.jobs().front();
  core::set_progress_stage(handle.progress, "iterations", 100);
  core::set_progress_done(handle.progress, 42);
  rig.frame();
  auto const shown = test::painted("Layout \u00b7 iterations  42%  +1");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->colour, kKitDim);
  EXPECT_EQ(shown->size, 11.0f);

  // Nothing is stored for the tab yet and the default of -1 comes back, so the value read after
  // the click can only come from the click.
  EXPECT_EQ(kit_memory().GetInt(controls_tab_id(), -1), -1);
  rig.hover(shown->rect.GetCenter());
  EXPECT_TRUE(test::tooltip_shown());
  rig.click(shown->rect.GetCenter());
  EXPECT_EQ(kit_memory().GetInt(controls_tab_id(), -1), kDataTab);

  // The first job's end moves the second to the front, which the next frame must show. The wait is
  // bounded by 6000 rounds of 5 ms, about 30 s.
  first->count_down();
  // Wait for the first job alone: the second still runs.
  for (int i = 0; i < 6000 && collect_running_jobs(state.job_list).size() != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  rig.frame();
  EXPECT_TRUE(test::painted("Search"));
  second->count_down();
  // The indicator vanishes only when the last job has left the running list, so the jobs are
  // drained before the final frame.
  test::drain_until_idle(state);
  rig.frame();
  EXPECT_TRUE(painted_kit_texts().empty());
}

}  // namespace
}  // namespace orbel::app::ui
