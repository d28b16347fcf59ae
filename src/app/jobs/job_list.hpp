#pragma once
// Background jobs: one detached thread per job, named "job-{label}", that
// owns its request and reports only through its handle (progress, state,
// cancellation) and the job channel. Every body follows one protocol: its
// message (or `Failed` "{label}: {error}", or nothing when cancelled), then
// finish_job with its outcome, then `Finished`.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/jobs/job_msg.hpp"
#include "app/jobs/threads.hpp"
#include "core/job.hpp"

namespace orbel::app {

// A failure in the window's words: the store's table of what went wrong and
// what to do (a bundle another Orbel window holds is said as open there).
std::string failure_text(core::CoreError const& error);

// What a job's thread holds besides its request.
struct JobContext {
  JobSender sender;
  core::JobHandle handle;
  std::string label;
};

// A body's outcome: a message to deliver (none when it sent its own
// messages already), or an error.
using JobBody = std::function<core::Result<std::optional<JobMsg>>(JobContext const&)>;

// Starts a named detached thread running a guarded body. Replaceable so
// that tests can refuse threads.
using ThreadSpawner = std::function<core::Status(std::string name, std::function<void()> body, FaultHandler on_fault)>;

// The count of threads that still hold what they were given. A thread takes
// a token from `enter` and keeps it until it has let go of everything else it
// holds; it counts until every copy of the token is gone, so a body that a
// spawner dropped unrun stops counting with it.
class LiveThreads {
 public:
  static std::shared_ptr<void> enter(std::shared_ptr<LiveThreads> const& threads) {
    {
      std::lock_guard lock(threads->mutex_);
      ++threads->live_;
    }
    return std::shared_ptr<void>(nullptr, [threads](void*) {
      {
        std::lock_guard lock(threads->mutex_);
        --threads->live_;
      }
      threads->changed_.notify_all();
    });
  }
  // Whether every thread let go within `limit`.
  bool wait_for_none(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return live_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int live_ = 0;
};

class JobList {
 public:
  explicit JobList(JobSender sender) : sender_(std::move(sender)) {}

  // Oldest first.
  std::vector<core::JobHandle> const& jobs() const { return jobs_; }
  JobSender const& sender() const { return sender_; }
  void set_spawner(ThreadSpawner spawner) { spawner_ = std::move(spawner); }

 private:
  friend core::JobHandle start_job(JobList& list, std::string label, JobBody body);
  friend void prune_finished_jobs(JobList& list);
  friend void adopt_job(JobList& list, core::JobHandle handle);
  friend bool end_jobs(JobList& list, std::chrono::milliseconds limit);
  JobSender sender_;
  std::vector<core::JobHandle> jobs_;
  ThreadSpawner spawner_;
  std::shared_ptr<LiveThreads> threads_ = std::make_shared<LiveThreads>();
};

// Makes the handle, sets it running, appends it and starts the thread. A
// refused thread finishes the job failed with "spawn job thread: {reason}"
// and sends that text as `Failed` (an error notice), then `Finished`: a
// resource refusal is no reason to lose the session.
core::JobHandle start_job(JobList& list, std::string label, JobBody body);

// Lists a job started elsewhere (an agent's analysis): its progress shows
// and the user can cancel it like the list's own jobs.
void adopt_job(JobList& list, core::JobHandle handle);

// The protocol on the calling thread. An exception escaping `body` is
// reported as a fault of this thread and the job ends failed with
// "{label}: {message}".
void run_job(JobContext const& context, JobBody const& body);

// Asks every unfinished job to stop and waits up to `limit` for the list's
// job threads to have ended (the adopted jobs run elsewhere and are only
// asked); whether they all did. A thread still running when the process ends
// would meet its statics being destroyed.
bool end_jobs(JobList& list, std::chrono::milliseconds limit);

// Keeps every running job and the six newest finished ones, in start order.
void prune_finished_jobs(JobList& list);
// True while some job's state is at most 3 (cancelling).
bool any_job_running(JobList const& list);
// The labels of the unfinished jobs, in start order.
std::vector<std::string> collect_job_status(JobList const& list);
// The progress snapshots of the unfinished jobs, in start order: one copy
// per job under its cell's lock.
std::vector<core::ProgressSnapshot> collect_running_jobs(JobList const& list);

}  // namespace orbel::app
