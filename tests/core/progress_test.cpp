/*
 * Drives a progress cell the way a running job would and checks what a reader gets back. Setters
 * change the cell, progress_snapshot returns its fields as one value, and finish_job turns an
 * outcome into the closing state and message. A job handle joins such a cell with a cancel flag,
 * and its copies share both. One test lets a writer thread race a reader, to check that fields set
 * together are also read together.
 */
#include "core/job.hpp"
#include "core/progress.hpp"

#include <atomic>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orbel::core {
namespace {

TEST(ProgressCell, NewCellAndStages) {
  auto cell = new_progress_cell("import");
  auto s = progress_snapshot(cell);
  EXPECT_EQ(s.label, "import");
  EXPECT_EQ(s.state, kProgressCreated);
  EXPECT_EQ(s.stage, "");
  EXPECT_FALSE(s.total);
  EXPECT_EQ(s.done, 0u);
  EXPECT_FALSE(s.message);

  progress_set_state(cell, kProgressRunning);
  set_progress_stage(cell, "read rows", 500, "rows");
  add_progress_done(cell, 120);
  s = progress_snapshot(cell);
  EXPECT_EQ(s.state, kProgressRunning);
  EXPECT_EQ(s.stage, "read rows");
  EXPECT_EQ(s.total, 500u);
  EXPECT_EQ(s.unit, "rows");
  EXPECT_EQ(s.done, 120u);
  // Elapsed time depends on the machine, so it only gets a generous upper bound.
  EXPECT_LT(s.elapsed_seconds, 60.0);

  // A second stage replaces text, total and unit and resets done.
  set_progress_stage(cell, "weak components");
  s = progress_snapshot(cell);
  EXPECT_EQ(s.stage, "weak components");
  EXPECT_FALSE(s.total);
  EXPECT_EQ(s.unit, "");
  EXPECT_EQ(s.done, 0u);

  set_progress_message(cell, "frame 3 of 10");
  EXPECT_EQ(progress_snapshot(cell).message, "frame 3 of 10");
}

// A fraction is stored as thousandths with the rest cut off: 0.0015 is 1.5 thousandths and gives
// 1. NaN and negative values give 0, while infinity gives the largest count instead of stopping at
// 1000.
TEST(ProgressCell, FractionSaturates) {
  auto cell = new_progress_cell("x");
  struct Case {
    float fraction;
    std::uint64_t done;
  } cases[] = {{0.5f, 500}, {0.0015f, 1}, {-0.2f, 0}, {NAN, 0}, {INFINITY, ~std::uint64_t{0}}, {1.0f, 1000}};
  for (auto c : cases) {
    set_progress_fraction(cell, c.fraction);
    EXPECT_EQ(progress_snapshot(cell).done, c.done) << c.fraction;
  }
}

TEST(ProgressCell, FinishedElapsedStaysFixedAndRestartKeepsStart) {
  auto cell = new_progress_cell("x");
  progress_set_state(cell, kProgressRunning);
  // The pause makes the elapsed time clearly non-zero; a start time wrongly reset by the second
  // call would then show as a smaller value below.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto before = progress_snapshot(cell).elapsed_seconds;
  progress_set_state(cell, kProgressRunning);  // keeps the first start
  EXPECT_GE(progress_snapshot(cell).elapsed_seconds, before);

  progress_set_state(cell, kProgressSucceeded);
  auto fixed = progress_snapshot(cell).elapsed_seconds;
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Exact equality holds only if the clock is no longer read once the job has finished.
  EXPECT_EQ(progress_snapshot(cell).elapsed_seconds, fixed);
  EXPECT_TRUE(progress_snapshot(cell).finished());
}

// A reader on another thread never sees a stage paired with another stage's
// total or unit, nor a done count above the stage's total.
TEST(ProgressCell, SnapshotsAreConsistentWhileWritten) {
  auto cell = new_progress_cell("worker");
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    // k runs from 1 to 50 and back to 1 (50 % 50 + 1), so no stage has a total of 0.
    for (std::uint64_t k = 1; !stop.load(); k = k % 50 + 1) {
      // Text, total and unit all follow from k, so the reader can work out two of them from the
      // total: 7 must come with "stage 7" and "rows".
      set_progress_stage(cell, fmt::format("stage {}", k), k, k % 2 ? "rows" : "");
      for (std::uint64_t i = 0; i < k; ++i) add_progress_done(cell, 1);
    }
  });
  for (int i = 0; i < 20000; ++i) {
    auto s = progress_snapshot(cell);
    // Before the worker's first stage the text is empty and there is no total to compare.
    if (s.stage.empty()) continue;
    ASSERT_TRUE(s.total);
    ASSERT_EQ(s.stage, fmt::format("stage {}", *s.total));
    ASSERT_EQ(s.unit, *s.total % 2 ? "rows" : "");
    ASSERT_LE(s.done, *s.total);
  }
  // The worker loops until it sees this flag, so it must be set before the join.
  stop = true;
  worker.join();
}

TEST(JobHandle, FinishSetsStateAndMessage) {
  struct Case {
    Status outcome;
    std::uint8_t state;
    std::optional<std::string> message;
  } cases[] = {
      {Status{}, kProgressSucceeded, std::nullopt},
      {std::unexpected(CoreError::cancelled()), kProgressCancelled, std::nullopt},
      {std::unexpected(CoreError::format("x: bad magic")), kProgressFailed, "format error: x: bad magic"},
  };
  for (auto const& c : cases) {
    auto job = new_job_handle("layout");
    progress_set_state(job.progress, kProgressRunning);
    finish_job(job.progress, c.outcome);
    auto s = progress_snapshot(job.progress);
    EXPECT_EQ(s.state, c.state);
    EXPECT_EQ(s.message, c.message);
  }
  auto job = new_job_handle("typed");
  // A result that carries a value type is accepted too, and its error text gets the kind as a
  // prefix.
  finish_job(job.progress, Result<int>(std::unexpected(CoreError::limit("too big"))));
  EXPECT_EQ(progress_snapshot(job.progress).message, "limit exceeded: too big");
}

TEST(JobHandle, CancelMarksRunningJobsOnly) {
  auto job = new_job_handle("analysis");
  EXPECT_TRUE(check_cancelled(job));
  progress_set_state(job.progress, kProgressRunning);
  auto copy = job;  // copies share cell and flag
  cancel_job(copy);
  EXPECT_TRUE(job.cancel_requested());
  EXPECT_EQ(progress_snapshot(job.progress).state, kProgressCancelling);
  auto stopped = check_cancelled(job.cancel.get());
  // A false result means stop; it carries the Cancelled error, which finish_job turns into the
  // final state.
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is(CoreError::Kind::Cancelled));
  finish_job(job.progress, stopped);
  EXPECT_EQ(progress_snapshot(job.progress).state, kProgressCancelled);

  auto done = new_job_handle("done");
  progress_set_state(done.progress, kProgressRunning);
  finish_job(done.progress, Status{});
  // Cancelling after the end must not overwrite the outcome already recorded.
  cancel_job(done);
  EXPECT_EQ(progress_snapshot(done.progress).state, kProgressSucceeded);
  // Without a flag there is nothing to cancel, so the check passes.
  EXPECT_TRUE(check_cancelled(nullptr));
}

}  // namespace
}  // namespace orbel::core
