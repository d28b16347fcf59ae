/*
 * Keeps agent jobs in one mutex-guarded table and runs the analysis threads that report into it. A
 * record is inserted under its id, most later moves go through change(), and job_to_info turns it
 * into what agents read at the moment of listing. launch_analysis_thread moves a run package into
 * a thread that starts the optional watchdog, runs the analysis, writes the outcome to the
 * progress cell and then the table, and wakes the service last. The progress cell and cancel flag
 * link run, watchdog and table, so a cancel from either side reaches the run through them. Waiters
 * compare snapshots, woken by table changes or a periodic recheck.
 */
#include "control/jobs.hpp"

#include <algorithm>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "analysis/result_store.hpp"
#include "analysis/run.hpp"
#include "control_api/envelope.hpp"
#include "script/literals.hpp"
#include "store/staging.hpp"

namespace orbel::control {

namespace ca = orbel::control_api;
using ca::JobStateName;

// Publishing and Cancelling are not finished: such jobs are kept out of pruning, still count as
// open in listings, and keep a waiter waiting.
bool job_state_finished(JobStateName state) {
  return state == JobStateName::Completed || state == JobStateName::Cancelled || state == JobStateName::Failed ||
         state == JobStateName::Interrupted;
}

bool job_error_retryable(ca::ErrorCode code) {
  return code == ca::ErrorCode::ResourceLimit || code == ca::ErrorCode::WriterBusy;
}

// Kinds without a case of their own read as Internal. run_job_thread sorts out cancelled runs and
// taken result names before it asks here, so those two never reach this switch from there.
ca::ErrorCode job_error_code(core::CoreError const& error) {
  using K = core::CoreError::Kind;
  switch (error.kind()) {
    case K::Validation: return ca::ErrorCode::InvalidArgument;
    case K::LimitExceeded:
    case K::AdmissionRefused: return ca::ErrorCode::ResourceLimit;
    case K::WriterBusy: return ca::ErrorCode::WriterBusy;
    default: return ca::ErrorCode::Internal;
  }
}

// Merges the stored record with a fresh reading of its progress cell, so two calls on an unchanged
// record can differ in state, stage, progress and elapsed time.
ca::JobInfo job_to_info(JobRecord const& record, JobClock::time_point now) {
  ca::JobInfo info;
  info.job_id = record.job_id;
  info.kind = record.kind;
  info.label = record.label;
  info.state = record.state;
  info.result = record.result;
  info.artifacts = record.artifacts;
  info.warnings = record.warnings;
  info.error = record.error;
  bool const finished = job_state_finished(record.state);
  if (record.progress) {
    auto const snap = core::progress_snapshot(*record.progress);
    // The watchdog asks for cancellation on the cell without touching the record.
    if (record.state == JobStateName::Running && snap.state == core::kProgressCancelling) {
      info.state = JobStateName::Cancelling;
    }
    if (!finished) info.stage = snap.stage;
    // Left out while nothing is counted and no total is known; 0 done with a total of 10 is shown.
    if (snap.done > 0 || snap.total) info.progress = ca::JobProgress{snap.done, snap.total, snap.unit};
  }
  auto const end = record.finished.value_or(now);
  // `now` may have been taken before the record was created, hence the floor at 0. A job created
  // at 5 s and finished at 8 s reads 3.0 however late it is listed.
  info.elapsed_seconds = end < record.created ? 0.0 : std::chrono::duration<double>(end - record.created).count();
  return info;
}

// ---- the table ---------------------------------------------------------------------

void JobTable::set_state_locked(JobRecord& record, JobStateName state) {
  // Only the step from unfinished to finished stamps the time, so writing a second terminal state
  // keeps the first finish and the elapsed time with it. This must run before the state is
  // overwritten.
  if (job_state_finished(state) && !job_state_finished(record.state)) record.finished = JobClock::now();
  record.state = state;
}

// Runs `f` on the record under the lock, then notifies after releasing it so that woken waiters do
// not block on the mutex at once. An unknown id is ignored without a wake-up. `f` must not call a
// table method that locks: the mutex is not recursive.
template <class F>
void JobTable::change(std::string_view job_id, F&& f) {
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(std::string(job_id));
    if (it == jobs_.end()) return;
    f(it->second);
  }
  changed_.notify_all();
}

void JobTable::insert_job(JobRecord record) {
  {
    std::lock_guard lock(mutex_);
    // Copied out first, because the record, id included, is moved into the map below.
    std::string id = record.job_id;
    order_.push_back(id);
    jobs_.insert_or_assign(std::move(id), std::move(record));
    // The limit counts mentions in order_, not records. With 201 mentions, the oldest running and
    // the next finished, the running one is passed over and the next one goes.
    while (order_.size() > kJobTableKeep) {
      auto victim = std::find_if(order_.begin(), order_.end(), [&](std::string const& id) {
        auto it = jobs_.find(id);
        return it == jobs_.end() || job_state_finished(it->second.state);
      });
      // Nothing left that may be pruned: the table stays above the limit until a later insert
      // finds finished jobs.
      if (victim == order_.end()) break;
      // A replaced id appears twice in order; its record goes only with the
      // last mention, so a live record is never orphaned.
      if (std::count(order_.begin(), order_.end(), *victim) == 1) jobs_.erase(*victim);
      // Comes last, since the count and the map erase above still read the id through this
      // iterator.
      order_.erase(victim);
    }
  }
  changed_.notify_all();
}

std::optional<JobStateName> JobTable::job_state(std::string_view job_id) const {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(std::string(job_id));
  if (it == jobs_.end()) return std::nullopt;
  return it->second.state;
}

std::expected<std::vector<ca::JobInfo>, std::string> JobTable::list_jobs(
    std::string_view session_id, std::optional<std::vector<std::string>> const& job_ids) const {
  std::lock_guard lock(mutex_);
  auto const now = JobClock::now();
  std::vector<ca::JobInfo> out;
  if (job_ids) {
    for (auto const& id : *job_ids) {
      auto it = jobs_.find(id);
      // A job of another session gets the same answer as an unknown id, so the caller cannot tell
      // that it exists. One such id refuses the whole listing.
      if (it == jobs_.end() || it->second.session_id != session_id) return std::unexpected(id);
      out.push_back(job_to_info(it->second, now));
    }
    return out;
  }
  std::vector<std::string_view> seen;
  // Duplicates and jobs of other sessions do not use up the limit, because the loop counts what
  // was listed and not what was looked at.
  for (auto it = order_.rbegin(); it != order_.rend() && out.size() < kJobListNewest; ++it) {
    // A replaced id is listed once, at its newest place.
    if (std::find(seen.begin(), seen.end(), *it) != seen.end()) continue;
    seen.push_back(*it);
    auto rec = jobs_.find(*it);
    if (rec == jobs_.end() || rec->second.session_id != session_id) continue;
    out.push_back(job_to_info(rec->second, now));
  }
  return out;
}

// Builds a comparable picture of the watched jobs; the caller holds the lock. Progress counts are
// left out, so a run that only advances its counter does not wake a waiter. Ids without a record
// are skipped, which makes a job's disappearance show up as a shorter list.
JobTable::Snapshot JobTable::snapshot_locked(std::string_view session_id,
                                             std::optional<std::vector<std::string>> const& job_ids) const {
  Snapshot snap;
  auto add = [&](JobRecord const& r) {
    std::string stage = r.progress ? core::progress_snapshot(*r.progress).stage : std::string();
    snap.emplace_back(r.state, fmt::format("{}:{}", r.job_id, stage));
  };
  if (job_ids) {
    for (auto const& id : *job_ids) {
      if (auto it = jobs_.find(id); it != jobs_.end()) add(it->second);
    }
  } else {
    for (auto const& [id, r] : jobs_) {
      if (r.session_id == session_id) add(r);
    }
  }
  // The map's iteration order can change when it grows; sorting keeps that from looking like a
  // change of jobs.
  std::sort(snap.begin(), snap.end());
  return snap;
}

bool JobTable::wait_for_job_change(std::string_view session_id,
                                   std::optional<std::vector<std::string>> const& job_ids,
                                   std::chrono::milliseconds timeout) {
  auto const start = JobClock::now();
  // A time-out past the clock's range waits as long as the clock can count.
  auto const room = std::chrono::duration_cast<std::chrono::milliseconds>(JobClock::time_point::max() - start);
  // Compared before adding, because start + timeout could overflow the clock's range for a huge
  // time-out.
  auto const deadline = timeout >= room ? JobClock::time_point::max() : start + timeout;
  std::unique_lock lock(mutex_);
  auto const first = snapshot_locked(session_id, job_ids);
  // An empty snapshot ends here too: with no job to watch there is nothing to wait for.
  if (std::none_of(first.begin(), first.end(), [](auto const& p) { return !job_state_finished(p.first); })) {
    return false;
  }
  // Counted after the first snapshot and under the same lock, so once waiting() shows this thread,
  // any later change to its jobs is measured against that snapshot.
  ++waiting_;
  bool changed = false;
  for (;;) {
    auto const now = JobClock::now();
    if (now >= deadline) break;
    auto const remaining = deadline - now;
    // A stage text changes in the progress cell without notifying this condition, so the wait is
    // cut into short pieces and the snapshot taken again. With 600 ms left the waits are at most
    // 250, 250 and 100 ms. The cap also keeps a deadline at the clock's maximum out of wait_for.
    changed_.wait_for(lock, std::min<JobClock::duration>(remaining, kJobWaitRecheck));
    // Checked after each wait, including the last, so a change that arrives right at the deadline
    // is still reported. Spurious wake-ups just loop.
    if (snapshot_locked(session_id, job_ids) != first) {
      changed = true;
      break;
    }
  }
  --waiting_;
  return changed;
}

// What a cancel does depends on how far the job has come: a queued one ends at once, one under way
// is only asked to stop and ends when its thread reports, and a publishing or finished one is left
// as it is.
std::optional<JobStateName> JobTable::cancel_job(std::string_view job_id) {
  std::optional<JobStateName> out;
  {
    std::lock_guard lock(mutex_);
    auto it = jobs_.find(std::string(job_id));
    if (it == jobs_.end()) return std::nullopt;
    auto& r = it->second;
    switch (r.state) {
      case JobStateName::Queued:
        r.cancel_requested = true;
        // No run has been attached yet that could report an ending, so the table writes the
        // terminal state itself.
        set_state_locked(r, JobStateName::Cancelled);
        break;
      case JobStateName::Admitted:
      case JobStateName::Running:
      case JobStateName::Cancelling:
        r.cancel_requested = true;
        // An admitted job may have no cell yet; then the request is kept in the record alone.
        if (r.progress) {
          if (r.cancel_flag) r.cancel_flag->store(true, std::memory_order_relaxed);
          core::progress_mark_cancelling(*r.progress);
        }
        set_state_locked(r, JobStateName::Cancelling);
        break;
      default:
        // A run that completed before it saw the request keeps its result.
        break;
    }
    // Read under the lock, so the caller gets the state this request left behind and not a later
    // one.
    out = r.state;
  }
  changed_.notify_all();
  return out;
}

// Unlike cancel_job this does not wait for the run to answer: the record turns terminal here,
// while the flag and the cell tell the work to stop in its own time.
void JobTable::interrupt_session_jobs(std::string_view session_id, std::string_view message) {
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, r] : jobs_) {
      if (r.session_id != session_id || job_state_finished(r.state)) continue;
      if (r.progress) {
        if (r.cancel_flag) r.cancel_flag->store(true, std::memory_order_relaxed);
        core::progress_mark_cancelling(*r.progress);
      }
      set_state_locked(r, JobStateName::Interrupted);
      r.error = ca::make_control_error(ca::ErrorCode::JobInterrupted, std::string(message), false);
    }
  }
  changed_.notify_all();
}

// Takes the mutex itself, unlike snapshot_locked, so it must not be called with the lock held. The
// order is the map's, not that of insertion.
std::vector<std::pair<std::string, std::string>> JobTable::list_jobs_locked() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::string, std::string>> out;
  for (auto const& [id, r] : jobs_) {
    if (!job_state_finished(r.state)) out.emplace_back(id, r.label);
  }
  return out;
}

void JobTable::mark_job_publishing(std::string_view job_id) {
  change(job_id, [](JobRecord& r) { set_state_locked(r, JobStateName::Publishing); });
}

// The message decides the ending: run_job_thread passes one for a wall-time stop and none for a
// cancel that was asked for.
void JobTable::stop_job(std::string_view job_id, std::optional<std::string> message) {
  change(job_id, [&](JobRecord& r) {
    if (message) {
      set_state_locked(r, JobStateName::Failed);
      r.error = ca::make_control_error(ca::ErrorCode::ResourceLimit, std::move(*message), true);
    } else {
      set_state_locked(r, JobStateName::Cancelled);
      r.error = ca::make_control_error(ca::ErrorCode::Cancelled, "cancelled", false);
    }
  });
}

void JobTable::fail_job(std::string_view job_id, ca::ErrorCode code, core::CoreError const& error) {
  change(job_id, [&](JobRecord& r) {
    set_state_locked(r, JobStateName::Failed);
    r.error = ca::make_control_error(code, error.display(), job_error_retryable(code));
  });
}

// State, cell and flag are set in one locked step, so cancel_job never finds a job made Running
// here without the means to stop it.
void JobTable::mark_job_running(std::string_view job_id, core::ProgressCell progress,
                                std::shared_ptr<core::CancelFlag> cancel_flag) {
  change(job_id, [&](JobRecord& r) {
    set_state_locked(r, JobStateName::Running);
    r.progress = std::move(progress);
    r.cancel_flag = std::move(cancel_flag);
  });
}

void JobTable::start_queued_job(std::string_view job_id) {
  change(job_id, [](JobRecord& r) {
    // The check and the move share one lock, so a job cancelled while it was queued is not brought
    // back to Running.
    if (r.state == JobStateName::Queued) set_state_locked(r, JobStateName::Running);
  });
}

void JobTable::complete_job(std::string_view job_id, json::Value result, std::optional<std::string> warning) {
  change(job_id, [&](JobRecord& r) {
    set_state_locked(r, JobStateName::Completed);
    r.result = std::move(result);
    if (warning) r.warnings.push_back(std::move(*warning));
  });
}

void JobTable::complete_preview_job(std::string_view job_id, PreviewOutcome outcome) {
  change(job_id, [&](JobRecord& r) {
    // The variant's other alternative is the error, so the std::get below cannot throw for an
    // outcome that holds a value.
    if (auto* stored = std::get_if<PreviewStored>(&outcome)) {
      set_state_locked(r, JobStateName::Completed);
      r.artifacts = {std::move(stored->artifact_id)};
      r.result = std::move(stored->metadata);
    } else {
      set_state_locked(r, JobStateName::Failed);
      r.error = std::move(std::get<ca::ControlError>(outcome));
    }
  });
}

void JobTable::fail_job_with_error(std::string_view job_id, ca::ControlError error) {
  change(job_id, [&](JobRecord& r) {
    // The code is read before the error is moved into the record on the next line.
    set_state_locked(r, error.code == ca::ErrorCode::Cancelled ? JobStateName::Cancelled : JobStateName::Failed);
    r.error = std::move(error);
  });
}

void JobTable::cancel_job_access_disabled(std::string_view job_id) {
  change(job_id, [](JobRecord& r) {
    set_state_locked(r, JobStateName::Cancelled);
    r.error = ca::make_control_error(ca::ErrorCode::Cancelled, "agent access was disabled", false);
  });
}

// The cancel flag in the copy is a shared pointer to the live job's flag; the other plain fields
// no longer follow the table.
std::optional<JobRecord> JobTable::record(std::string_view job_id) const {
  std::lock_guard lock(mutex_);
  auto it = jobs_.find(std::string(job_id));
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

// Counts records, which can be fewer than the mentions in order_ after an id was replaced.
std::size_t JobTable::size() const {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

std::size_t JobTable::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

// ---- threads -----------------------------------------------------------------------

bool spawn_detached_thread(std::string name, std::function<void()> body) {
  try {
    // std::thread throws system_error when no thread can be started, which becomes false here. An
    // exception that escapes `body` happens on the new thread, out of reach of this catch, and
    // ends the process.
    std::thread([name = std::move(name), body = std::move(body)] {
      if (!name.empty()) {
        // The kernel keeps at most 15 bytes of a thread's name.
        (void)::pthread_setname_np(::pthread_self(), name.substr(0, 15).c_str());
      }
      body();
    }).detach();
    return true;
  } catch (std::system_error const&) {
    return false;
  }
}

// run_job_thread looks for "wall-time" in the cell's message to tell a time-out from a cancel, so
// a new wording must keep that text or the search must change with it.
std::string wall_time_message(double limit_seconds) {
  return fmt::format("wall-time limit of {} s reached", script::format_number(limit_seconds));
}

namespace {

// The deadline `limit_seconds` from `now`, or none when the clock cannot
// count that far (then there is no limit).
std::optional<JobClock::time_point> wall_deadline(JobClock::time_point now, double limit_seconds) {
  // Written as a negation so that NaN is refused along with negative limits. Zero passes and gives
  // a deadline of now.
  if (!(limit_seconds >= 0)) return std::nullopt;
  auto const room = std::chrono::duration<double>(JobClock::time_point::max() - now).count();
  // Infinity ends here as well, before the cast to the clock's integer ticks, which could not hold
  // it.
  if (!(limit_seconds < room)) return std::nullopt;
  return now + std::chrono::duration_cast<JobClock::duration>(std::chrono::duration<double>(limit_seconds));
}

}  // namespace

void wall_time_watchdog(core::ProgressCell progress, std::shared_ptr<core::CancelFlag> cancel, double limit_seconds,
                        std::chrono::milliseconds poll) {
  auto const deadline = wall_deadline(JobClock::now(), limit_seconds);
  if (!deadline) return;
  while (JobClock::now() < *deadline) {
    if (core::progress_snapshot(progress).finished()) return;
    // The last sleep is cut to the time left: a 0.25 s limit polled every 100 ms sleeps about 100,
    // 100 and 50 ms. If the deadline passes between the check and this line the duration is
    // negative and sleep_for returns at once.
    std::this_thread::sleep_for(std::min<JobClock::duration>(poll, *deadline - JobClock::now()));
  }
  // The run may have finished during the last sleep, and a finished cell must not get a time-out
  // message.
  if (core::progress_snapshot(progress).finished()) return;
  // The message goes in before the flag is raised: the run may stop as soon as it sees the flag,
  // and run_job_thread then reads the message to choose the ending.
  core::set_progress_message(progress, wall_time_message(limit_seconds));
  if (cancel) cancel->store(true, std::memory_order_relaxed);
  core::progress_mark_cancelling(progress);
}

namespace {

ca::ControlError spawn_failure() {
  return ca::make_control_error(ca::ErrorCode::Internal, "failed to spawn thread", false);
}

// Checks the package, resolves the scope to a view of the dataset and runs the analysis on it.
// Each failure comes back as an error value, so the caller has one place to map endings.
core::Result<analysis::AnalysisResult> run_in_scope(RunPackage const& p, core::JobHandle const& job) {
  if (!p.analysis || !p.scope || !p.dataset) {
    return std::unexpected(core::CoreError::message("the run package is incomplete"));
  }
  auto view = scope_view(*p.scope, *p.dataset);
  if (!view) return std::unexpected(view.error());
  // Dropped from the view before the run receives it, so the analysis gets no weights to work
  // from.
  if (p.without_weights) view->arrays.weight.reset();
  // What chose the scope's members is what the result was made from too.
  const std::vector<std::string> made_from(p.scope->made_from.begin(), p.scope->made_from.end());
  return analysis::run_and_record(*p.dataset, *p.analysis, p.params, *view, p.scope->edge_selection, p.result_name,
                                  job, p.budget, analysis::RequestOrigin::Agent, analysis::SaveMode::NoReplace, {},
                                  made_from);
}

}  // namespace

void run_job_thread(RunPackage package, ThreadSpawner const& spawn) {
  auto& p = package;
  auto const wake = [&] {
    if (p.wake) p.wake();
  };
  // A limit that yields no deadline starts no watchdog, so a thread that would return at once is
  // not spawned.
  if (p.wall_seconds && wall_deadline(JobClock::now(), *p.wall_seconds)) {
    // Captured by value: the watchdog is detached and can outlive the package, since it may sleep
    // one more poll after the run has ended.
    bool const started = spawn("", [progress = p.progress, cancel = p.cancel, limit = *p.wall_seconds] {
      wall_time_watchdog(progress, cancel, limit);
    });
    // A run whose limit cannot be enforced is not started at all; the job fails and the service is
    // still woken.
    if (!started) {
      core::finish_job(p.progress, core::Status(std::unexpected(core::CoreError::message("failed to spawn thread"))));
      if (p.jobs) p.jobs->fail_job_with_error(p.job_id, spawn_failure());
      wake();
      return;
    }
  }
  core::JobHandle const job{p.progress, p.cancel};
  auto outcome = run_in_scope(p, job);
  // Finishing the cell is also what lets the watchdog leave its loop, so it is done for every
  // outcome and before the table is touched.
  core::finish_job(p.progress, outcome);
  if (p.jobs) {
    if (outcome) {
      // Set before the completion is sent. The other way round, a quick receiver could complete
      // the job and then see it put back to Publishing.
      p.jobs->mark_job_publishing(p.job_id);
      (void)p.completion.send(
          CompletionMessage{p.job_id, p.session_id, p.result_name, p.dataset, std::move(*outcome)});
    } else if (outcome.error().is(core::CoreError::Kind::Cancelled)) {
      auto message = core::progress_snapshot(p.progress).message;
      if (message && message->find("wall-time") != std::string::npos) {
        p.jobs->stop_job(p.job_id, std::move(*message));
      } else {
        p.jobs->stop_job(p.job_id, std::nullopt);
      }
    } else if (store::is_exists_refusal(outcome.error())) {
      p.jobs->fail_job_with_error(
          p.job_id, ca::make_control_error(ca::ErrorCode::OutputExists,
                                           fmt::format("the result name `{}` is in use; agent runs never overwrite",
                                                       p.result_name),
                                           false));
    } else {
      p.jobs->fail_job(p.job_id, job_error_code(outcome.error()), outcome.error());
    }
  }
  // Called after the table is written, so the woken service finds the job's new state.
  wake();
}

bool launch_analysis_thread(RunPackage package, ThreadSpawner const& spawn) {
  // Kept aside so a refused start can still end the job.
  auto jobs = package.jobs;
  auto job_id = package.job_id;
  auto wake = package.wake;
  auto progress = package.progress;
  // std::function needs a copyable body, and the lambda's captures are const; behind a shared
  // pointer the package can still be moved out. That move means the body may run only once.
  auto shared = std::make_shared<RunPackage>(std::move(package));
  // `spawn` is captured as a copy, because the caller's object, or the default argument's
  // temporary, may be gone when the thread needs it for the watchdog.
  bool const started = spawn("agent-analysis", [shared, spawn] { run_job_thread(std::move(*shared), spawn); });
  if (started) return true;
  core::finish_job(progress, core::Status(std::unexpected(core::CoreError::message("failed to spawn thread"))));
  if (jobs) jobs->fail_job_with_error(job_id, spawn_failure());
  if (wake) wake();
  return false;
}

// Waits if asked, then takes a new listing, strips withheld outputs from the listed entries and
// sends one reply. The table's own records are not altered.
void wait_jobs_thread(std::uint64_t wait_ms, std::shared_ptr<JobTable> jobs, std::string session_id,
                      std::optional<std::vector<std::string>> job_ids, ReplyContext reply,
                      OutputsWithheld const& withheld) {
  bool changed = false;
  if (wait_ms > 0) {
    // The millisecond count is signed, so a larger unsigned value would turn negative; the cap
    // keeps it at the greatest one.
    auto const capped = std::min<std::uint64_t>(wait_ms, static_cast<std::uint64_t>(INT64_MAX));
    changed = jobs->wait_for_job_change(session_id, job_ids,
                                        std::chrono::milliseconds(static_cast<std::int64_t>(capped)));
  }
  auto listed = jobs->list_jobs(session_id, job_ids);
  ca::JobsData data;
  // When an id is unknown or of another session, the reply carries an empty job list.
  if (listed) data.jobs = std::move(*listed);
  for (auto& job : data.jobs) {
    // Asked by the stored name in the result; a result without a string "name" is not matched by
    // this check.
    if (withheld.result && job.result) {
      auto const* name = job.result->find("name");
      if (name && name->as_string() && withheld.result(*name->as_string())) {
        job.result.reset();
        job.warnings.emplace_back("the result was computed from a field this profile withholds");
      }
    }
    if (withheld.artifact) {
      // A preview's job names its image twice: among its artifacts, and as
      // its result, the image's description.
      bool hidden = std::erase_if(job.artifacts, withheld.artifact) > 0;
      auto const* id = job.result ? job.result->find("artifact_id") : nullptr;
      if (id && id->as_string() && withheld.artifact(*id->as_string())) {
        job.result.reset();
        hidden = true;
      }
      if (hidden) job.warnings.emplace_back("the preview shows a field this profile withholds");
    }
  }
  // Also true when the wait returned at once because no watched job was unfinished.
  data.waited_without_change = wait_ms > 0 && !changed;
  send_envelope(reply, ca::success_envelope(reply.request_id, reply.context, json::to_value(data)));
}

}  // namespace orbel::control
