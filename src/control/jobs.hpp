#pragma once
// The job table: every agent job of a window (analysis runs and image
// previews) with its state, progress, outcome and waiters; and the threads
// that run an analysis under an optional wall-time watchdog and that wait for
// jobs to change.
//
// Lock order: the table's lock, then a progress cell's. Every change wakes
// every waiter (a cancel that changes nothing too).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "analysis/result.hpp"
#include "control/scope.hpp"
#include "control_api/error.hpp"
#include "control_api/work_answers.hpp"
#include "core/budget.hpp"
#include "core/channel.hpp"
#include "core/error.hpp"
#include "core/job.hpp"
#include "core/progress.hpp"
#include "store/dataset.hpp"

namespace orbel::control {

using JobClock = std::chrono::steady_clock;

inline constexpr std::size_t kJobTableKeep = 200;   // finished jobs pruned above this many
inline constexpr std::size_t kJobListNewest = 50;   // a listing without ids
inline constexpr std::chrono::milliseconds kJobWaitRecheck{250};

struct JobRecord {
  std::string job_id;
  std::string session_id;
  std::string kind;  // "analysis" or "preview"
  std::string label;
  control_api::JobStateName state = control_api::JobStateName::Queued;
  bool cancel_requested = false;
  JobClock::time_point created = JobClock::now();
  std::optional<JobClock::time_point> finished;  // set when the state first becomes terminal
  std::optional<core::ProgressCell> progress;    // attached when the job starts running
  std::shared_ptr<core::CancelFlag> cancel_flag;
  std::optional<json::Value> result;
  std::vector<std::string> artifacts;
  std::vector<std::string> warnings;
  std::optional<control_api::ControlError> error;
};

bool job_state_finished(control_api::JobStateName state);

// RESOURCE_LIMIT and WRITER_BUSY may simply be tried again; the other codes
// an analysis ending writes may not.
bool job_error_retryable(control_api::ErrorCode code);

// The code a failed run reports for its CoreError kind.
control_api::ErrorCode job_error_code(core::CoreError const& error);

// As agents see it: "running" reads "cancelling" while the progress cell holds
// a cancel request; the stage only while unfinished; progress once counted or
// measured; elapsed time frozen at the finish, never negative.
control_api::JobInfo job_to_info(JobRecord const& record, JobClock::time_point now = JobClock::now());

// An image stored as an artifact, or why there is none.
struct PreviewStored {
  std::string artifact_id;
  json::Value metadata;
};
using PreviewOutcome = std::variant<PreviewStored, control_api::ControlError>;

class JobTable {
 public:
  // Appends (an existing id is replaced), then prunes the oldest finished jobs
  // while more than 200 are kept; unfinished jobs are never pruned.
  void insert_job(JobRecord record);
  std::optional<control_api::JobStateName> job_state(std::string_view job_id) const;
  // With ids: one entry per id in order, or the first id that is unknown or
  // of another session. Without: the session's 50 newest, newest first.
  std::expected<std::vector<control_api::JobInfo>, std::string> list_jobs(
      std::string_view session_id, std::optional<std::vector<std::string>> const& job_ids) const;
  // True as soon as a listed job (every job of the session without ids)
  // changes state or stage text, or one appears or goes; false on time-out or
  // at once when none of them is unfinished.
  bool wait_for_job_change(std::string_view session_id, std::optional<std::vector<std::string>> const& job_ids,
                           std::chrono::milliseconds timeout);
  // The state after the request; none for an unknown id.
  std::optional<control_api::JobStateName> cancel_job(std::string_view job_id);
  // Ends every unfinished job of the session as interrupted (JOB_INTERRUPTED)
  // and asks their work to stop.
  void interrupt_session_jobs(std::string_view session_id, std::string_view message);
  // (job_id, label) of every unfinished job of every session.
  std::vector<std::pair<std::string, std::string>> list_jobs_locked() const;

  // The endings an analysis thread writes.
  void mark_job_publishing(std::string_view job_id);
  // Without a message: cancelled (CANCELLED "cancelled"); with one: failed
  // with RESOURCE_LIMIT and that message, retryable.
  void stop_job(std::string_view job_id, std::optional<std::string> message);
  void fail_job(std::string_view job_id, control_api::ErrorCode code, core::CoreError const& error);

  // The control service's moves.
  void mark_job_running(std::string_view job_id, core::ProgressCell progress,
                        std::shared_ptr<core::CancelFlag> cancel_flag);
  // Only a queued job moves; any other state is left alone.
  void start_queued_job(std::string_view job_id);
  void complete_job(std::string_view job_id, json::Value result, std::optional<std::string> warning);
  void complete_preview_job(std::string_view job_id, PreviewOutcome outcome);
  // Cancelled for CANCELLED, else failed; the error is stored.
  void fail_job_with_error(std::string_view job_id, control_api::ControlError error);
  void cancel_job_access_disabled(std::string_view job_id);

  // A copy of the record, for readers outside the table.
  std::optional<JobRecord> record(std::string_view job_id) const;
  std::size_t size() const;
  // Threads inside wait_for_job_change that hold their first snapshot.
  std::size_t waiting() const;

 private:
  using Snapshot = std::vector<std::pair<control_api::JobStateName, std::string>>;
  Snapshot snapshot_locked(std::string_view session_id, std::optional<std::vector<std::string>> const& job_ids) const;
  // Sets the state and stamps the finish time on the first terminal state.
  static void set_state_locked(JobRecord& record, control_api::JobStateName state);
  template <class F>
  void change(std::string_view job_id, F&& f);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> order_;  // oldest first
  std::unordered_map<std::string, JobRecord> jobs_;
  std::size_t waiting_ = 0;
};

// Sent by a run that succeeded; the result is handed to the service for
// registration.
struct CompletionMessage {
  std::string job_id;
  std::string session_id;
  std::string result_name;
  store::DatasetHandle dataset;
  analysis::AnalysisResult result;
};
using CompletionSender = core::QueueSender<CompletionMessage>;

// Starts `body` on a new detached thread; false when none can be started.
using ThreadSpawner = std::function<bool(std::string name, std::function<void()> body)>;
bool spawn_detached_thread(std::string name, std::function<void()> body);

struct RunPackage {
  std::optional<double> wall_seconds;
  std::string job_id;
  std::string session_id;
  std::string result_name;
  store::DatasetHandle dataset;
  ScopeHandle scope;
  analysis::Analysis const* analysis = nullptr;
  analysis::ParamValues params;
  bool without_weights = false;  // the profile withholds the weight role
  core::MemoryBudget budget{0};
  std::shared_ptr<JobTable> jobs;
  CompletionSender completion;
  std::function<void()> wake;
  core::ProgressCell progress{""};
  std::shared_ptr<core::CancelFlag> cancel;
};

// "wall-time limit of {} s reached".
std::string wall_time_message(double limit_seconds);

// Watches a run; at the deadline writes the wall-time message into the cell,
// sets the flag and marks the cell cancelling, unless the run finished first.
void wall_time_watchdog(core::ProgressCell progress, std::shared_ptr<core::CancelFlag> cancel, double limit_seconds,
                        std::chrono::milliseconds poll = std::chrono::milliseconds(100));

// Body of "agent-analysis": runs into the bundle without overwriting any
// result, records the outcome on the cell and in the table, sends the
// completion, and calls the wake callback once.
void run_job_thread(RunPackage package, ThreadSpawner const& spawn = spawn_detached_thread);

// Starts "agent-analysis"; when it cannot start, fails the job (INTERNAL
// "failed to spawn thread") and wakes the service so its queue moves on.
bool launch_analysis_thread(RunPackage package, ThreadSpawner const& spawn = spawn_detached_thread);

// What of a job's outputs is withheld from the caller: the stored result of
// a name, the preview of an artifact id. Unset: nothing.
struct OutputsWithheld {
  std::function<bool(std::string_view result_name)> result;
  std::function<bool(std::string_view artifact_id)> artifact;
};

// Body of "agent-jobs": waits (when wait_ms > 0), lists and answers. A job
// whose result or preview is `withheld` is listed without it, with a warning
// that says so.
void wait_jobs_thread(std::uint64_t wait_ms, std::shared_ptr<JobTable> jobs, std::string session_id,
                      std::optional<std::vector<std::string>> job_ids, ReplyContext reply,
                      OutputsWithheld const& withheld = {});

}  // namespace orbel::control
