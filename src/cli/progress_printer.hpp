#pragma once
// Progress of a long command on standard error: the command job that the
// engines report to, a printer thread that reads the job's progress cell
// about once a second and prints a line only when its text changes, and the
// closing "elapsed ..., peak RSS ..." line.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/error.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"

namespace orbel::cli {

using CommandJob = core::JobHandle;

// A job whose cell shows `stage` as its stage text, state 0, done 0, no total.
CommandJob stage_start(std::string_view stage);

// "[{:>7.1}s] {stage} {percent}%" with a known non-zero total, otherwise
// "[{:>7.1}s] {stage} {done}".
std::string progress_line(core::ProgressSnapshot const& snapshot);

// Receives each printed line without its line break.
using LineSink = std::function<void(std::string const&)>;
LineSink stream_line_sink(std::ostream& stream);

class ProgressPrinter {
 public:
  ProgressPrinter(core::ProgressCell cell, LineSink sink);
  ~ProgressPrinter();  // stops and joins
  ProgressPrinter(ProgressPrinter const&) = delete;
  ProgressPrinter& operator=(ProgressPrinter const&) = delete;

  // Wakes the thread, which prints one last changed line and ends; joins it.
  void stop();

 private:
  void run(core::ProgressCell cell, LineSink sink);

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_requested_ = false;
  std::thread thread_;
};

std::unique_ptr<ProgressPrinter> spawn_progress_printer(core::ProgressCell const& cell, LineSink sink);
void stop_progress_printer(std::unique_ptr<ProgressPrinter>& printer);

// Final state of the job's cell from the command's outcome: 4 on success, 6
// when cancelled, otherwise the error text as message and 5.
void finish_command_job(CommandJob const& job, core::Status const& outcome);

// "elapsed {:.2}s, peak RSS {:.2} GiB"
std::string elapsed_line(double seconds, double peak_gib);
// The process's peak resident set size in bytes (the resource usage's maximum
// RSS, KiB, times 1024) and in GiB; 0 when the system does not say.
std::uint64_t peak_rss_bytes();
double peak_rss_gib();
void print_elapsed_and_rss(std::chrono::steady_clock::time_point start, std::ostream& err);

}  // namespace orbel::cli
