/*
 * Turns a job's progress into text lines while a command runs, and its time and peak memory into a
 * closing line. A background thread polls the progress cell, formats a snapshot and passes the
 * line to a sink. The thread and its owner share only a stop flag, guarded by a mutex and paired
 * with a condition variable that cuts the wait short.
 */
#include "cli/progress_printer.hpp"

#include <sys/resource.h>

#include <ostream>
#include <system_error>

#include <fmt/format.h>

namespace orbel::cli {

CommandJob stage_start(std::string_view stage) {
  CommandJob job = core::new_job_handle(std::string(stage));
  core::set_progress_stage(job.progress, stage);
  return job;
}

std::string progress_line(core::ProgressSnapshot const& s) {
  // A zero total would divide by zero, so it falls through to the plain count; 1 done of 3 shows
  // 33%.
  if (s.total && *s.total != 0) {
    double percent = static_cast<double>(s.done) * 100.0 / static_cast<double>(*s.total);
    return fmt::format("[{:>7.1f}s] {} {:.0f}%", s.elapsed_seconds, s.stage, percent);
  }
  // A stage that counts nothing (or has counted nothing yet) shows no count:
  // "import 0" for the whole of a run tells nothing.
  if (s.done == 0) return fmt::format("[{:>7.1f}s] {}", s.elapsed_seconds, s.stage);
  return fmt::format("[{:>7.1f}s] {} {}", s.elapsed_seconds, s.stage, s.done);
}

LineSink stream_line_sink(std::ostream& stream) {
  // The sink keeps a reference, so the stream must outlive the sink and the printer thread that
  // holds it.
  return [&stream](std::string const& line) {
    stream << line + "\n";  // one write per line, so lines never interleave
    stream.flush();
  };
}

ProgressPrinter::ProgressPrinter(core::ProgressCell cell, LineSink sink) {
  // Under a limit that leaves no room for another thread the command runs
  // without its progress lines rather than end.
  try {
    thread_ = std::thread(
        [this, cell = std::move(cell), sink = std::move(sink)]() mutable { run(std::move(cell), std::move(sink)); });
  } catch (std::system_error const&) {
  }
}

ProgressPrinter::~ProgressPrinter() { stop(); }

void ProgressPrinter::stop() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between the thread's check of
    // it and its sleep.
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
  }
  wake_.notify_all();
  // Not joinable when the thread never started or an earlier stop joined it, so the destructor may
  // call this again.
  if (thread_.joinable()) thread_.join();
}

void ProgressPrinter::run(core::ProgressCell cell, LineSink sink) {
  std::string last;
  bool stopping = false;
  while (true) {
    core::ProgressSnapshot snapshot = core::progress_snapshot(cell);
    std::string line = progress_line(snapshot);
    if (line != last) {
      sink(line);
      last = std::move(line);
    }
    if (stopping || snapshot.finished()) return;
    std::unique_lock lock(mutex_);
    // True only once a stop is requested; the loop then takes one more snapshot before it returns,
    // so late progress still prints.
    stopping = wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stop_requested_; });
  }
}

std::unique_ptr<ProgressPrinter> spawn_progress_printer(core::ProgressCell const& cell, LineSink sink) {
  return std::make_unique<ProgressPrinter>(cell, std::move(sink));
}

void stop_progress_printer(std::unique_ptr<ProgressPrinter>& printer) {
  if (printer) printer->stop();
  printer.reset();
}

void finish_command_job(CommandJob const& job, core::Status const& outcome) {
  core::finish_job(job.progress, outcome);
}

std::string elapsed_line(double seconds, double peak_gib) {
  return fmt::format("elapsed {:.2f}s, peak RSS {:.2f} GiB", seconds, peak_gib);
}

std::uint64_t peak_rss_bytes() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss <= 0) return 0;
  // ru_maxrss is in kibibytes on Linux.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;
}

// The factor is 2^-30, so 1610612736 bytes give 1.5.
double peak_rss_gib() { return static_cast<double>(peak_rss_bytes()) * 9.313225746154785e-10; }

void print_elapsed_and_rss(std::chrono::steady_clock::time_point start, std::ostream& err) {
  auto now = std::chrono::steady_clock::now();
  double seconds = now > start ? std::chrono::duration<double>(now - start).count() : 0.0;
  err << elapsed_line(seconds, peak_rss_gib()) + "\n";
  err.flush();
}

}  // namespace orbel::cli
