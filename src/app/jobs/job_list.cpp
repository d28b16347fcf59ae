/*
 * Runs background jobs on their own threads and keeps the handles through which they are watched
 * and cancelled. start_job lists a handle before it spawns the thread, and the thread passes the
 * body through run_job, which turns the outcome into channel messages and a final state on that
 * handle. Status queries and pruning work from progress snapshots of the listed handles, while
 * end_jobs waits on the thread count held up by start_job's tokens.
 */
#include "app/jobs/job_list.hpp"

#include "core/reads.hpp"

#include <fmt/format.h>

#include "store/failure_words.hpp"

namespace orbel::app {
namespace {

void deliver_failure(JobContext const& context, std::string const& error_text) {
  context.sender.send(msg::Failed{fmt::format("{}: {}", context.label, error_text)});
}

}  // namespace

std::string failure_text(core::CoreError const& error) { return store::failure_words(error); }

void run_job(JobContext const& context, JobBody const& body) {
  auto const& cell = context.handle.progress;
  bool ended = false;
  run_guarded(
      [&] {
        auto outcome = body(context);
        // The message goes out before the job reads as finished, so that a
        // reader who sees no running job and then drains the channel has
        // every result.
        if (outcome) {
          if (*outcome) context.sender.send(std::move(**outcome));
        } else if (!outcome.error().is(core::CoreError::Kind::Cancelled)) {
          deliver_failure(context, failure_text(outcome.error()));
        }
        // Set before finish_job, so an exception from that call cannot make the fault handler
        // finish the job again or send a second message.
        ended = true;
        core::finish_job(cell, outcome);
      },
      [&](std::string const& message) {
        if (!ended) {
          core::finish_job(cell, core::Status(std::unexpected(core::CoreError::message(message))));
          deliver_failure(context, message);
        }
      });
  context.sender.send(msg::Finished{});
}

core::JobHandle start_job(JobList& list, std::string label, JobBody body) {
  core::JobHandle handle = core::new_job_handle(label);
  core::progress_set_state(handle.progress, core::kProgressRunning);
  list.jobs_.push_back(handle);
  JobContext context{list.sender_, handle, label};
  std::string name = "job-" + label;
  // The thread counts as live until it has let go of its request and body.
  // The job reads for the work that started it: what a command's jobs read
  // is what the command read.
  auto thread_body = [live = LiveThreads::enter(list.threads_), context = std::optional(context),
                      body = std::move(body), reads = core::active_reads()]() mutable {
    {
      core::ReadScope scope(reads);
      run_job(*context, body);
    }
    // The token goes last: end_jobs may return once the count reaches zero, and by then the body
    // and context must already be destroyed.
    body = nullptr;
    context.reset();
    live.reset();
  };
  core::Status started = list.spawner_ ? list.spawner_(std::move(name), std::move(thread_body), {})
                                       : spawn_named_thread(std::move(name), std::move(thread_body));
  // The handle is already listed as running and no thread will ever finish it, so without this
  // any_job_running would stay true.
  if (!started) {
    std::string const text = "spawn job thread: " + started.error().display();
    core::finish_job(handle.progress, core::Status(std::unexpected(core::CoreError::message(text))));
    list.sender_.send(msg::Failed{text});
    list.sender_.send(msg::Finished{});
  }
  return handle;
}

void adopt_job(JobList& list, core::JobHandle handle) { list.jobs_.push_back(std::move(handle)); }

bool end_jobs(JobList& list, std::chrono::milliseconds limit) {
  for (auto const& job : list.jobs_) core::cancel_job(job);
  return list.threads_->wait_for_none(limit);
}

void prune_finished_jobs(JobList& list) {
  constexpr int kKeptFinished = 6;
  int finished_seen = 0;
  std::vector<core::JobHandle> kept;
  kept.reserve(list.jobs_.size());
  for (auto it = list.jobs_.rbegin(); it != list.jobs_.rend(); ++it) {
    // The count rises only for finished jobs, because && skips the increment for running ones.
    // With eight finished jobs, the walk from the newest keeps six and drops the two oldest.
    if (core::progress_snapshot(it->progress).finished() && ++finished_seen > kKeptFinished) continue;
    kept.push_back(*it);
  }
  // kept was filled newest first, so copying it in reverse restores start order.
  list.jobs_.assign(kept.rbegin(), kept.rend());
}

bool any_job_running(JobList const& list) {
  for (auto const& job : list.jobs())
    if (!core::progress_snapshot(job.progress).finished()) return true;
  return false;
}

std::vector<std::string> collect_job_status(JobList const& list) {
  std::vector<std::string> labels;
  for (auto const& job : list.jobs()) {
    auto snap = core::progress_snapshot(job.progress);
    if (!snap.finished()) labels.push_back(std::move(snap.label));
  }
  return labels;
}

std::vector<core::ProgressSnapshot> collect_running_jobs(JobList const& list) {
  std::vector<core::ProgressSnapshot> running;
  for (auto const& job : list.jobs()) {
    // One snapshot serves both the test and the result, so a job that finishes in between is still
    // returned as running.
    auto snap = core::progress_snapshot(job.progress);
    if (!snap.finished()) running.push_back(std::move(snap));
  }
  return running;
}

}  // namespace orbel::app
