/*
 * Checks what the progress, cancel and staleness hooks do to the values they are bound to. The
 * first test is a table: `after` runs each row's action on a new cell that already holds known
 * values, and all five fields are compared, so a hook that touches a field it should leave alone
 * fails its row. The second test keeps one hook of each kind, changes the shared job handle or
 * counter behind it, and calls the hook again to see the answer follow.
 */
#include "app/jobs/progress_hooks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace orbel::app {
namespace {

// The cell's done count, stage, total, unit and message after `act` ran on a
// cell that had the stage "earlier" with total 50, unit "rows", 17 done and
// the message "old".
struct CellAfter {
  std::uint64_t done = 0;
  std::string stage;
  std::optional<std::uint64_t> total;
  std::string unit;
  std::optional<std::string> message;
};

// Each field gets a value other than its default, so "left alone" and "cleared" look different
// afterwards. The stage is set before the count because a new stage puts the count back to 0, as
// the stage hook's row shows.
CellAfter after(std::function<void(core::ProgressCell const&)> const& act) {
  core::ProgressCell cell("job");
  core::set_progress_stage(cell, "earlier", 50, "rows");
  core::set_progress_done(cell, 17);
  core::set_progress_message(cell, "old");
  act(cell);
  auto const s = core::progress_snapshot(cell);
  return {s.done, s.stage, s.total, s.unit, s.message};
}

// `frame` counts from 0, while the message counts from 1: frame 9 of 240 reads "frame 10 of 240".
RenderProgress frame_of(std::uint64_t frame, std::uint64_t frames, float fraction = 0.0f,
                        std::optional<double> eta = std::nullopt, bool finishing = false) {
  RenderProgress p;
  p.frame = frame;
  p.frames = frames;
  p.fraction = fraction;
  p.eta_seconds = eta;
  p.finishing = finishing;
  return p;
}

TEST(ProgressHooks, WhatEachHookLeavesInTheCell) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    char const* what;
    std::function<void(core::ProgressCell const&)> act;
    std::uint64_t done;
    char const* stage;
    std::optional<std::uint64_t> total;
    char const* unit;
    std::optional<std::string> message;
  };
  auto fraction = [](float f) { return [f](core::ProgressCell const& c) { fraction_progress_hook(c)(f); }; };
  auto video = [](RenderProgress p) { return [p](core::ProgressCell const& c) { video_progress_hook(c)(p); }; };
  // The count is in thousandths: 0.5 gives 500 and 0.04 gives 40. Negative fractions and NaN give
  // 0, and 1e30 stops at the largest count. The frame shown never passes the total: index 240 of
  // 240 still reads 240, and the largest index reads 7 of 7 instead of wrapping to 0. An estimate
  // of 125 seconds reads "2 min 05 s".
  Case const cases[] = {
      {"half", fraction(0.5f), 500, "earlier", 50, "rows", "old"},
      {"negative", fraction(-0.2f), 0, "earlier", 50, "rows", "old"},
      {"not a number", fraction(nan), 0, "earlier", 50, "rows", "old"},
      {"above one is not clamped", fraction(1.5f), 1500, "earlier", 50, "rows", "old"},
      {"huge saturates", fraction(1e30f), std::numeric_limits<std::uint64_t>::max(), "earlier", 50, "rows", "old"},
      {"first frame without estimate", video(frame_of(0, 240, 0.0f)), 0, "earlier", 50, "rows", "frame 1 of 240"},
      {"last frame", video(frame_of(240, 240, 1.0f)), 1000, "earlier", 50, "rows", "frame 240 of 240"},
      {"no frames", video(frame_of(0, 0)), 0, "earlier", 50, "rows", "frame 0 of 0"},
      {"frame index past every count", video(frame_of(std::numeric_limits<std::uint64_t>::max(), 7)), 0, "earlier",
       50, "rows", "frame 7 of 7"},
      {"thousands grouped by thin spaces", video(frame_of(999, 12000, 0.25f)), 250, "earlier", 50, "rows",
       "frame 1\u2009000 of 12\u2009000"},
      {"below a thousand no separator", video(frame_of(98, 999, 0.1f)), 100, "earlier", 50, "rows",
       "frame 99 of 999"},
      {"with an estimate", video(frame_of(9, 240, 0.04f, 3.2)), 40, "earlier", 50, "rows",
       "frame 10 of 240 \u00b7 3 s left"},
      {"estimate in minutes", video(frame_of(9, 240, 0.04f, 125.0)), 40, "earlier", 50, "rows",
       "frame 10 of 240 \u00b7 2 min 05 s left"},
      {"finishing whatever the rest holds", video(frame_of(3, 240, 0.75f, 9.0, true)), 750, "earlier", 50, "rows",
       "finishing the video"},
      {"a stage resets total, unit and count",
       [](core::ProgressCell const& c) { stage_progress_hook(c)("mapping style"); }, 0, "mapping style",
       std::nullopt, "", "old"},
      {"the preview hook ignores its fraction", [](core::ProgressCell const&) { no_progress_hook()(0.7f); }, 17,
       "earlier", 50, "rows", "old"},
  };
  for (auto const& c : cases) {
    CellAfter const got = after(c.act);
    EXPECT_EQ(got.done, c.done) << c.what;
    EXPECT_EQ(got.stage, c.stage) << c.what;
    EXPECT_EQ(got.total, c.total) << c.what;
    EXPECT_EQ(got.unit, c.unit) << c.what;
    EXPECT_EQ(got.message, c.message) << c.what;
  }
}

TEST(ProgressHooks, CancelAndStaleHooksFollowTheirSharedValues) {
  core::JobHandle job = core::new_job_handle("Render video");
  auto const cancelled = cancel_requested_hook(job);
  EXPECT_FALSE(cancelled());
  core::cancel_job(job);
  EXPECT_TRUE(cancelled()) << "the flag is read at each call";

  // The hook is bound to the counter itself and to the number 4 of its own request, so it answers
  // false only while the counter still holds 4.
  std::atomic<std::uint64_t> counter{4};
  auto const stale = preview_stale_hook(counter, 4);
  EXPECT_FALSE(stale());
  EXPECT_FALSE(stale()) << "asking again changes nothing";
  counter = 5;
  EXPECT_TRUE(stale()) << "one newer request";
  counter = 9;
  EXPECT_TRUE(stale()) << "several newer requests";
}

}  // namespace
}  // namespace orbel::app
