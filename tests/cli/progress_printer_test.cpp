/*
 * Checks the wording of progress and elapsed lines, and how the printer behaves when its job ends
 * or it is stopped. The printer tests start a job, set its progress, finish it with a status, and
 * collect what the printer sends to a sink. They read the collected lines without the lock, so
 * stop_progress_printer has to come first.
 */
#include "cli/progress_printer.hpp"

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace orbel::cli {
namespace {

// 376 of 1000 is 37.6 percent and prints as 38%. A total of 0 is handled like no total, which
// avoids a division by zero and shows the bare count.
TEST(ProgressLine, ShowsPercentOnlyWithAKnownNonZeroTotal) {
  struct Case {
    std::optional<std::uint64_t> total;
    std::uint64_t done;
    double elapsed;
    std::string line;
  };
  const Case cases[] = {
      {1000, 376, 2.04, "[    2.0s] import 38%"},
      {std::nullopt, 12345, 0.0, "[    0.0s] import 12345"},
      {0, 7, 0.0, "[    0.0s] import 7"},
      {3, 3, 12.24, "[   12.2s] import 100%"},
      {std::nullopt, 1, 123456.7, "[123456.7s] import 1"},  // the field widens, never cuts
      // Nothing counted: no stray count.
      {std::nullopt, 0, 0.0, "[    0.0s] import"},
      {0, 0, 7.0, "[    7.0s] import"},
  };
  for (auto const& c : cases) {
    core::ProgressSnapshot s;
    s.stage = "import";
    s.total = c.total;
    s.done = c.done;
    s.elapsed_seconds = c.elapsed;
    EXPECT_EQ(progress_line(s), c.line);
  }
}

// The sink captures `this`, so a Lines must outlive the printer that calls it.
struct Lines {
  std::mutex mutex;
  std::vector<std::string> lines;
  LineSink sink() {
    return [this](std::string const& line) {
      std::lock_guard lock(mutex);
      lines.push_back(line);
    };
  }
};

TEST(ProgressPrinter, AFinishedCellGivesOneLineAndEndsTheThread) {
  CommandJob job = stage_start("layout");
  core::set_progress_stage(job.progress, "layout", 4, "levels");
  core::set_progress_done(job.progress, 1);
  // The job is over before the printer starts, yet its state, 1 of 4 levels, must still come out
  // once as 25%.
  finish_command_job(job, core::Status{});
  Lines lines;
  auto printer = spawn_progress_printer(job.progress, lines.sink());
  stop_progress_printer(printer);
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_TRUE(lines.lines[0].ends_with("s] layout 25%")) << lines.lines[0];
  EXPECT_EQ(core::progress_snapshot(job.progress).state, core::kProgressSucceeded);
}

TEST(ProgressPrinter, StoppingPrintsTheLastChangeOnce) {
  CommandJob job = stage_start("import");
  // Counting without a total keeps the printed text stable while the thread
  // waits; the elapsed seconds are frozen by the final state below.
  core::set_progress_done(job.progress, 5);
  Lines lines;
  auto printer = spawn_progress_printer(job.progress, lines.sink());
  // The printer may or may not see the 5 before this, so the number of lines varies; the test
  // fixes the last line and that neighbours differ.
  core::set_progress_done(job.progress, 9);
  finish_command_job(job, core::Status(std::unexpected(core::CoreError::message("disk full"))));
  stop_progress_printer(printer);
  ASSERT_FALSE(lines.lines.empty());
  EXPECT_TRUE(lines.lines.back().ends_with("s] import 9")) << lines.lines.back();
  for (std::size_t i = 1; i < lines.lines.size(); ++i) EXPECT_NE(lines.lines[i], lines.lines[i - 1]);
  auto s = core::progress_snapshot(job.progress);
  EXPECT_EQ(s.state, core::kProgressFailed);
  EXPECT_EQ(s.message, "disk full");
}

TEST(ProgressPrinter, CancellationEndsInTheCancelledState) {
  CommandJob job = stage_start("import");
  finish_command_job(job, core::Status(std::unexpected(core::CoreError::cancelled())));
  EXPECT_EQ(core::progress_snapshot(job.progress).state, core::kProgressCancelled);
}

TEST(ElapsedLine, UsesTwoDecimals) {
  EXPECT_EQ(elapsed_line(1.234, 0.0), "elapsed 1.23s, peak RSS 0.00 GiB");
  EXPECT_EQ(elapsed_line(0.0, 1.5), "elapsed 0.00s, peak RSS 1.50 GiB");
  // A live measurement of this process, so just its sign can be checked.
  EXPECT_GT(peak_rss_gib(), 0.0);
}

}  // namespace
}  // namespace orbel::cli
