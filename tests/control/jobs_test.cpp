// The job table (transitions, pruning, listing, waits, cancellation and
// interruption) and the threads that run analyses and answer waits.

#include "control/jobs.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/result_store.hpp"
#include "control/scope_bundle.hpp"
#include "core/channel.hpp"
#include "core/json/json.hpp"

namespace orbel::control {
namespace {

namespace ca = orbel::control_api;
namespace fs = std::filesystem;
using ca::ErrorCode;
using ca::JobStateName;
using S = JobStateName;

// Builds the smallest record the table accepts. Progress, cancel flag and finish time stay unset,
// so a test that wants a running or finished job adds them itself. The label reads `r.job_id`,
// since `id` has already been moved from.
JobRecord job(std::string id, std::string session = "ses_a", S state = S::Queued) {
  JobRecord r;
  r.job_id = std::move(id);
  r.session_id = std::move(session);
  r.kind = "analysis";
  r.label = "agent: degree → " + r.job_id;
  r.state = state;
  return r;
}

// Waits for a condition another thread makes true; no time limit of its own.
void await(std::function<bool()> const& condition) {
  while (!condition()) std::this_thread::yield();
}

// Each value stands for one call on the table, made by the switch in the test below. A failing row
// prints the value as a number counted from 0, so Cancel is 0 and AccessDisabled is 14; reordering
// the values changes those numbers.
enum class Op {
  Cancel,
  Interrupt,
  Publishing,
  Stop,
  StopWithMessage,
  FailValidation,
  FailWriterBusy,
  Running,
  StartQueued,
  Complete,
  PreviewStored,
  PreviewFailed,
  FailCancelled,
  FailInternal,
  AccessDisabled,
};

// One row: a job placed in `from`, one call, and the state and error it must have afterwards.
struct Transition {
  S from;
  Op op;
  S to;
  // Empty means the job must hold no error at all, not that the error is unchecked.
  std::optional<ca::ControlError> error;  // the stored error afterwards
};

// Every row gets its own table and job, so no row depends on an earlier one. The checks after the
// switch work out from the row what else must hold: finish time, cancel flag, and result or
// artifacts.
TEST(JobTable, EveryTransitionSetsStateErrorAndFinishTime) {
  auto const cancelled = ca::make_control_error(ErrorCode::Cancelled, "cancelled", false);
  auto const interrupted = ca::make_control_error(ErrorCode::JobInterrupted, "the dataset was closed in Orbel", false);
  auto const limit = ca::make_control_error(ErrorCode::ResourceLimit, "wall-time limit of 2 s reached", true);
  auto const invalid = ca::make_control_error(ErrorCode::InvalidArgument, "validation error: bad k", false);
  auto const busy = ca::make_control_error(ErrorCode::WriterBusy, "writer busy: held by pid 7", true);
  auto const internal = ca::make_control_error(ErrorCode::Internal, "render failed", false);
  auto const disabled = ca::make_control_error(ErrorCode::Cancelled, "agent access was disabled", false);
  // Rows that are easy to get wrong: a cancel leaves a publishing or finished job as it is, and a
  // queued job goes straight to Cancelled because no run has to notice the request. An interrupt
  // spares jobs already completed or failed. Stop and failure calls come from the run's own ending
  // and do replace a finished state: Interrupted becomes Cancelled, and Completed can become
  // Failed. StartQueued moves a job only out of Queued.
  std::vector<Transition> const table = {
      {S::Queued, Op::Cancel, S::Cancelled, {}},
      {S::Admitted, Op::Cancel, S::Cancelling, {}},
      {S::Running, Op::Cancel, S::Cancelling, {}},
      {S::Cancelling, Op::Cancel, S::Cancelling, {}},
      {S::Publishing, Op::Cancel, S::Publishing, {}},
      {S::Completed, Op::Cancel, S::Completed, {}},
      {S::Cancelled, Op::Cancel, S::Cancelled, {}},
      {S::Failed, Op::Cancel, S::Failed, {}},
      {S::Interrupted, Op::Cancel, S::Interrupted, {}},
      {S::Queued, Op::Interrupt, S::Interrupted, interrupted},
      {S::Running, Op::Interrupt, S::Interrupted, interrupted},
      {S::Publishing, Op::Interrupt, S::Interrupted, interrupted},
      {S::Completed, Op::Interrupt, S::Completed, {}},
      {S::Failed, Op::Interrupt, S::Failed, {}},
      {S::Running, Op::Publishing, S::Publishing, {}},
      {S::Running, Op::Stop, S::Cancelled, cancelled},
      {S::Interrupted, Op::Stop, S::Cancelled, cancelled},
      {S::Cancelling, Op::StopWithMessage, S::Failed, limit},
      {S::Running, Op::FailValidation, S::Failed, invalid},
      {S::Running, Op::FailWriterBusy, S::Failed, busy},
      {S::Queued, Op::Running, S::Running, {}},
      {S::Queued, Op::StartQueued, S::Running, {}},
      {S::Cancelled, Op::StartQueued, S::Cancelled, {}},
      {S::Running, Op::StartQueued, S::Running, {}},
      {S::Publishing, Op::Complete, S::Completed, {}},
      {S::Running, Op::PreviewStored, S::Completed, {}},
      {S::Running, Op::PreviewFailed, S::Failed, internal},
      {S::Running, Op::FailCancelled, S::Cancelled, cancelled},
      {S::Completed, Op::FailInternal, S::Failed, internal},
      {S::Queued, Op::AccessDisabled, S::Cancelled, disabled},
  };
  for (auto const& t : table) {
    SCOPED_TRACE(::testing::Message() << "from " << int(t.from) << " op " << int(t.op));
    JobTable jobs;
    // The record goes in directly in its starting state, with no earlier calls, so a row tests one
    // transition alone.
    auto r = job("job_000000000001", "ses_a", t.from);
    auto const created = r.created;
    // A job that starts finished gets its creation time as finish time. The value serves as a
    // marker: if the call stamped a new time, the comparison below would show it.
    if (job_state_finished(t.from)) r.finished = created;
    core::JobHandle handle = core::new_job_handle("run");
    // Only states with a run behind them carry a progress cell and cancel flag. `handle` keeps the
    // other end of both, so the test sees what the table does to them. Queued and finished jobs
    // have neither.
    if (t.from == S::Running || t.from == S::Admitted || t.from == S::Cancelling || t.from == S::Publishing) {
      r.progress = handle.progress;
      r.cancel_flag = handle.cancel;
    }
    jobs.insert_job(r);
    // Taken after the insert and before the call, so a finish time set by the call cannot be
    // earlier than this.
    auto const before = JobClock::now();
    std::string const id = r.job_id;
    switch (t.op) {
      // The call returns the state the job ends up in, also when the cancel changed nothing.
      case Op::Cancel: EXPECT_EQ(jobs.cancel_job(id), t.to); break;
      case Op::Interrupt: jobs.interrupt_session_jobs("ses_a", "the dataset was closed in Orbel"); break;
      case Op::Publishing: jobs.mark_job_publishing(id); break;
      // Without a message a stop is a plain cancellation; with one, as in the next case, the job
      // fails with ResourceLimit and that message.
      case Op::Stop: jobs.stop_job(id, std::nullopt); break;
      case Op::StopWithMessage: jobs.stop_job(id, "wall-time limit of 2 s reached"); break;
      // The stored message is the core error's full text, so "bad k" is expected as "validation
      // error: bad k".
      case Op::FailValidation: jobs.fail_job(id, ErrorCode::InvalidArgument, core::CoreError::validation("bad k")); break;
      case Op::FailWriterBusy:
        jobs.fail_job(id, ErrorCode::WriterBusy, core::CoreError::writer_busy("held by pid 7"));
        break;
      case Op::Running: jobs.mark_job_running(id, handle.progress, handle.cancel); break;
      case Op::StartQueued: jobs.start_queued_job(id); break;
      case Op::Complete: jobs.complete_job(id, json::Value(std::string("done")), "a warning"); break;
      // The same call ends a preview either way: given a stored preview the job completes with its
      // artifact and result, given an error it fails with that error.
      case Op::PreviewStored: jobs.complete_preview_job(id, PreviewStored{"art_1", json::Value(true)}); break;
      case Op::PreviewFailed: jobs.complete_preview_job(id, internal); break;
      // The error's code picks the final state: Cancelled ends the job as Cancelled, while
      // Internal in the next case ends it as Failed.
      case Op::FailCancelled: jobs.fail_job_with_error(id, cancelled); break;
      case Op::FailInternal: jobs.fail_job_with_error(id, internal); break;
      case Op::AccessDisabled: jobs.cancel_job_access_disabled(id); break;
    }
    auto const after = jobs.record(id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, t.to);
    EXPECT_EQ(after->error, t.error);
    // Three cases: an unfinished job has no finish time, a job that was finished before keeps its
    // first one, and a job finished by this call gets a time no earlier than `before`.
    if (!job_state_finished(t.to)) {
      EXPECT_FALSE(after->finished);
    } else if (job_state_finished(t.from)) {
      EXPECT_EQ(after->finished, created) << "the first finish time is kept";
    } else {
      ASSERT_TRUE(after->finished);
      EXPECT_GE(*after->finished, before);
    }
    // The run must be told to stop only when a cancel leads to Cancelling or an interrupt hits a
    // job that has a run. Interrupting a queued job therefore expects no request, as its record
    // has no progress cell, and neither does cancelling a publishing job.
    bool const stop_asked = (t.op == Op::Cancel && t.to == S::Cancelling) ||
                            (t.op == Op::Interrupt && t.to == S::Interrupted && r.progress);
    // Checked in both directions: a request raised by any other row, such as Complete, fails the
    // test too.
    EXPECT_EQ(handle.cancel_requested(), stop_asked);
    if (stop_asked) {
      EXPECT_EQ(core::progress_snapshot(handle.progress).state, core::kProgressCancelling);
    }
    // A queued job has no flag shared with a run, so the request is noted on the record itself.
    if (t.op == Op::Cancel && t.from == S::Queued) {
      EXPECT_TRUE(after->cancel_requested);
    }
    if (t.op == Op::Complete) {
      EXPECT_EQ(after->result, json::Value(std::string("done")));
      EXPECT_EQ(after->warnings, std::vector<std::string>{"a warning"});
    }
    if (t.op == Op::PreviewStored) {
      EXPECT_EQ(after->artifacts, std::vector<std::string>{"art_1"});
      EXPECT_EQ(after->result, json::Value(true));
    }
  }
  JobTable empty;
  // An unknown id yields an empty answer rather than a state or an error.
  EXPECT_EQ(empty.cancel_job("job_unknown"), std::nullopt);
  EXPECT_EQ(empty.job_state("job_unknown"), std::nullopt);
}

TEST(JobTable, PrunesOnlyFinishedJobsAbove200) {
  JobTable jobs;
  // The one finished job goes in first. The 200 queued ones that follow bring the count to 201,
  // one over the limit, so exactly this job has to go.
  jobs.insert_job(job("job_oldest", "ses_a", S::Completed));
  for (int i = 0; i < 200; ++i) jobs.insert_job(job("job_" + std::to_string(i)));
  EXPECT_EQ(jobs.size(), 200u);
  EXPECT_FALSE(jobs.job_state("job_oldest"));
  EXPECT_TRUE(jobs.job_state("job_0"));

  jobs.insert_job(job("job_extra"));
  EXPECT_EQ(jobs.size(), 201u) << "unfinished jobs are never pruned";
  EXPECT_EQ(jobs.list_jobs_locked().size(), 201u);

  // Cancelling a queued job finishes it at once, which makes it the only job that may be pruned.
  // The next insert would make 202 and drops job_150, so 201 remain: still over the limit, but all
  // unfinished.
  jobs.cancel_job("job_150");
  jobs.insert_job(job("job_more"));
  EXPECT_EQ(jobs.size(), 201u);
  EXPECT_FALSE(jobs.job_state("job_150")) << "the oldest finished job goes first";
}

TEST(JobTable, ListsTheSessionsNewestFiftyOrTheGivenIds) {
  JobTable jobs;
  for (int i = 0; i < 60; ++i) {
    jobs.insert_job(job("job_a" + std::to_string(i), "ses_a"));
    // True for i = 0, 12, 24, 36 and 48, so ses_b gets five jobs scattered among those of ses_a,
    // and a listing that ignored the session would show them.
    if (i % 12 == 0) jobs.insert_job(job("job_b" + std::to_string(i), "ses_b"));
  }
  auto listed = jobs.list_jobs("ses_a", std::nullopt);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 50u);
  // Newest first: index 0 is job_a59 and index 49 is job_a10, so the ten oldest are left out.
  for (std::size_t i = 0; i < listed->size(); ++i) EXPECT_EQ((*listed)[i].job_id, "job_a" + std::to_string(59 - i));

  // With given ids the answer follows the request: the same order, and a repeated id is listed
  // again.
  auto given = jobs.list_jobs("ses_b", std::vector<std::string>{"job_b12", "job_b0", "job_b12"});
  ASSERT_TRUE(given);
  ASSERT_EQ(given->size(), 3u);
  EXPECT_EQ((*given)[0].job_id, "job_b12");
  EXPECT_EQ((*given)[1].job_id, "job_b0");
  EXPECT_EQ((*given)[2].job_id, "job_b12");

  // The error is the first id that is not the session's own. job_b0 passes; job_a1 exists but
  // belongs to ses_a, so it is reported before job_zz is. An id that exists nowhere is reported in
  // the same way.
  auto foreign = jobs.list_jobs("ses_b", std::vector<std::string>{"job_b0", "job_a1", "job_zz"});
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error(), "job_a1");
  auto unknown = jobs.list_jobs("ses_b", std::vector<std::string>{"job_zz"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "job_zz");
}

TEST(JobTable, InterruptEndsOnlyTheSessionsUnfinishedJobs) {
  JobTable jobs;
  auto handle = core::new_job_handle("run");
  auto running = job("job_run", "ses_a", S::Running);
  running.progress = handle.progress;
  running.cancel_flag = handle.cancel;
  jobs.insert_job(running);
  jobs.insert_job(job("job_done", "ses_a", S::Completed));
  jobs.insert_job(job("job_other", "ses_b"));
  // One call meets three kinds of job: a running one of this session, a finished one of this
  // session, and an unfinished one of another session. Only the first may change.
  jobs.interrupt_session_jobs("ses_a", "Orbel is closing");
  EXPECT_EQ(jobs.job_state("job_run"), S::Interrupted);
  EXPECT_EQ(jobs.record("job_run")->error,
            ca::make_control_error(ErrorCode::JobInterrupted, "Orbel is closing", false));
  EXPECT_TRUE(handle.cancel_requested());
  EXPECT_EQ(jobs.job_state("job_done"), S::Completed);
  EXPECT_FALSE(jobs.record("job_done")->error);
  EXPECT_EQ(jobs.job_state("job_other"), S::Queued);
  // This listing spans sessions, holds unfinished jobs only, and pairs each id with its label.
  EXPECT_EQ(jobs.list_jobs_locked(), (std::vector<std::pair<std::string, std::string>>{
                                         {"job_other", "agent: degree → job_other"}}));
}

// The current time is an argument, so elapsed times are checked exactly and without sleeping.
TEST(JobToInfo, StateStageProgressAndElapsedTime) {
  auto handle = core::new_job_handle("run");
  auto r = job("job_1", "ses_a", S::Running);
  r.progress = handle.progress;
  r.cancel_flag = handle.cancel;
  auto const t0 = r.created;
  using std::chrono::seconds;

  auto info = job_to_info(r, t0 + seconds(3));
  EXPECT_EQ(info.state, S::Running);
  EXPECT_EQ(info.stage, "");
  EXPECT_FALSE(info.progress) << "nothing counted, no total";
  EXPECT_DOUBLE_EQ(info.elapsed_seconds, 3.0);
  // A time before the creation gives 0, never a negative duration.
  EXPECT_DOUBLE_EQ(job_to_info(r, t0 - seconds(1)).elapsed_seconds, 0.0);

  // Progress appears once there is a total or a count: here 0 of 40, further down 7 with no total.
  // With neither, as above, it is left out.
  core::set_progress_stage(handle.progress, "Degree", 40, "nodes");
  info = job_to_info(r, t0 + seconds(5));
  EXPECT_EQ(info.stage, "Degree");
  EXPECT_EQ(info.progress, (ca::JobProgress{0, 40, "nodes"})) << "a known total shows progress";
  EXPECT_DOUBLE_EQ(info.elapsed_seconds, 5.0);

  core::set_progress_stage(handle.progress, "Sweep", std::nullopt, "edges");
  core::set_progress_done(handle.progress, 7);
  EXPECT_EQ(job_to_info(r, t0).progress, (ca::JobProgress{7, std::nullopt, "edges"}));

  // Only the cell changes here; the record still says Running. The info has to combine both, or a
  // requested stop would stay invisible until the run ends.
  core::progress_mark_cancelling(handle.progress);
  EXPECT_EQ(job_to_info(r, t0).state, S::Cancelling) << "a cancel request on the cell";

  // The cell still carries the cancel mark, but a finished state on the record takes precedence
  // over it.
  r.state = S::Failed;
  // From here on elapsed time is finish minus creation: 2 s, whether asked at 9 s or at 90 s.
  r.finished = t0 + seconds(2);
  info = job_to_info(r, t0 + seconds(9));
  EXPECT_EQ(info.state, S::Failed);
  EXPECT_FALSE(info.stage) << "no stage once finished";
  EXPECT_DOUBLE_EQ(info.elapsed_seconds, 2.0);
  EXPECT_DOUBLE_EQ(job_to_info(r, t0 + seconds(90)).elapsed_seconds, 2.0) << "frozen once finished";
}

// A waiter on another thread; the change is made only once it holds its
// first snapshot, so a missed wake-up cannot pass unnoticed.
bool wait_across(JobTable& jobs, std::optional<std::vector<std::string>> ids, std::function<void()> const& change) {
  std::atomic<bool> changed{false};
  // Ten minutes is far longer than any change here takes, so a true result comes from the change
  // and not from a time-out.
  std::thread waiter([&] { changed = jobs.wait_for_job_change("ses_a", ids, std::chrono::minutes(10)); });
  // Needs this waiter to be the only one on the table; with a second one the count would pass 1
  // and this could spin on.
  await([&] { return jobs.waiting() == 1; });
  change();
  waiter.join();
  return changed;
}

TEST(JobTable, WaitsReturnOnChangesAndTimeOuts) {
  JobTable jobs;
  jobs.insert_job(job("job_done", "ses_a", S::Completed));
  // With no unfinished job in the session nothing can change, so the call returns false at once
  // instead of using up its ten minutes.
  EXPECT_FALSE(jobs.wait_for_job_change("ses_a", std::nullopt, std::chrono::minutes(10)))
      << "all finished: at once, no change";

  auto handle = core::new_job_handle("run");
  auto running = job("job_run", "ses_a", S::Running);
  running.progress = handle.progress;
  running.cancel_flag = handle.cancel;
  jobs.insert_job(running);
  // job_gone was never inserted. A wait accepts such an id, whereas list_jobs refuses it.
  std::vector<std::string> const ids{"job_run", "job_gone"};
  EXPECT_FALSE(jobs.wait_for_job_change("ses_a", ids, std::chrono::milliseconds(1))) << "time-out";

  // The stage is written straight to the progress cell, with no call on the table, and the wait
  // must still notice it.
  EXPECT_TRUE(wait_across(jobs, ids, [&] { core::set_progress_stage(handle.progress, "Counting"); }))
      << "a new stage text, same state";
  EXPECT_TRUE(wait_across(jobs, std::nullopt, [&] { jobs.mark_job_publishing("job_run"); }));
  // Without ids the whole session is watched, so a job that did not exist when the wait began
  // counts as a change.
  EXPECT_TRUE(wait_across(jobs, std::nullopt, [&] { jobs.insert_job(job("job_new")); })) << "a new job";
  EXPECT_EQ(jobs.waiting(), 0u);
}

// ---- analysis runs -----------------------------------------------------------------

enum class Behaviour { UntilCancelled, Validation, WriterBusy, InterruptThenFinish, FolderAppears };

// Runs degree after acting out one behaviour.
class ProbeAnalysis final : public analysis::Analysis {
 public:
  // Set this and the plain fields below before the run starts; only the two atomics may be touched
  // while another thread runs the probe.
  Behaviour behaviour = Behaviour::UntilCancelled;
  JobTable* jobs = nullptr;
  fs::path folder;                       // made by FolderAppears
  // While true, a run that has seen its cancel request does not return, which gives a test time to
  // look at the job in between.
  std::atomic<bool> hold_after_cancel{false};
  // Mutable because `run` is const, and atomic because the test polls it from its own thread.
  mutable std::atomic<bool> saw_cancel{false};

  std::string_view name() const override { return "probe"; }
  std::string_view title() const override { return "Probe"; }
  std::string_view description() const override { return "test stand-in"; }
  // The first three behaviours return an error themselves. The last two cause their disturbance
  // and then fall through to the real degree analysis, so there is a result to be saved when the
  // disturbance is discovered.
  core::Result<analysis::AnalysisResult> run(analysis::RunContext const& ctx) const override {
    switch (behaviour) {
      case Behaviour::UntilCancelled:
        await([&] { return ctx.job.cancel_requested(); });
        saw_cancel = true;
        await([&] { return !hold_after_cancel.load(); });
        return std::unexpected(core::CoreError::cancelled());
      case Behaviour::Validation: return std::unexpected(core::CoreError::validation("`k` must be positive"));
      case Behaviour::WriterBusy: return std::unexpected(core::CoreError::writer_busy("held by pid 7"));
      // Interrupts the very job this run belongs to, from inside it, so the request surely arrives
      // before the result is saved.
      case Behaviour::InterruptThenFinish: jobs->interrupt_session_jobs("ses_a", "the dataset was closed in Orbel"); break;
      case Behaviour::FolderAppears:
        fs::create_directories(folder);
        std::ofstream(folder / "mine.txt") << "keep";
        break;
    }
    // The context is passed on unchanged, so its parameters have to be those of degree.
    return analysis::registry_find("degree")->run(ctx);
  }
};

// Everything one run needs: a small dataset on disk, a job table, the completion queue and a wake
// counter. The temporary folder is declared first and so destroyed last, after the dataset handle
// that uses it. Packages point back here through `wake`, so the fixture must outlive the run.
struct RunFixture {
  testing::TempFolder tmp;
  store::DatasetHandle ds;
  std::shared_ptr<JobTable> jobs = std::make_shared<JobTable>();
  std::pair<core::QueueSender<CompletionMessage>, core::QueueReceiver<CompletionMessage>> completion =
      core::make_queue<CompletionMessage>();
  // Atomic because the wake callback may run on the run's thread while the test polls the count.
  std::atomic<int> wakes{0};

  RunFixture() {
    testing::BundleSpec g;
    g.nodes = 4;
    g.edges = {{0, 1}, {1, 2}, {2, 0}, {3, 0}};
    ds = testing::build_bundle(tmp.path() / "b", g);
  }

  // Takes a job through the steps that come before its thread starts: freeze the scope, insert the
  // job as queued, mark it running, and fill the package. The job's id is "job_" plus the result
  // name, so "deg" gives job_deg. The package keeps only a pointer to `analysis`, which must
  // outlive the run.
  RunPackage package(std::string result_name, analysis::Analysis const& analysis) {
    ScopeRequest req;
    req.scope_id = "scp_000000000001";
    req.description = "the whole dataset";
    req.source = "all";
    auto scope = build_scope(*ds, req);
    EXPECT_TRUE(scope);
    auto handle = core::new_job_handle("agent: probe → " + result_name);
    JobRecord r = job("job_" + result_name);
    jobs->insert_job(r);
    // Table and package share one progress cell and one cancel flag. That is how cancel_job on the
    // table reaches the running analysis.
    jobs->mark_job_running(r.job_id, handle.progress, handle.cancel);
    RunPackage p;
    p.job_id = r.job_id;
    p.session_id = "ses_a";
    p.result_name = std::move(result_name);
    p.dataset = ds;
    p.scope = std::make_shared<const FrozenScope>(std::move(*scope));
    p.analysis = &analysis;
    // Always resolved for degree, even when a probe is passed in, since the probe hands its
    // context on to degree.
    auto params = analysis::resolve_params_from_texts(*analysis::registry_find("degree"), {});
    EXPECT_TRUE(params);
    p.params = *params;
    p.budget = core::MemoryBudget(1ull << 30);
    p.jobs = jobs;
    p.completion = completion.first;
    p.wake = [this] { ++wakes; };
    p.progress = handle.progress;
    p.cancel = handle.cancel;
    return p;
  }
  bool stored(std::string const& name) const { return fs::exists(analysis::results_folder(ds->root()) / name); }
};

TEST(RunJobThread, DegreePublishesOnceAndWakesOnce) {
  RunFixture f;
  ASSERT_TRUE(f.ds);
  run_job_thread(f.package("deg", *analysis::registry_find("degree")));
  // The thread stops at Publishing. It has stored the result and sent its message; completing the
  // job is left to whoever receives that message.
  EXPECT_EQ(f.jobs->job_state("job_deg"), S::Publishing);
  EXPECT_EQ(f.wakes.load(), 1);
  auto message = f.completion.second.try_receive();
  ASSERT_TRUE(message);
  EXPECT_EQ(message->job_id, "job_deg");
  EXPECT_EQ(message->result_name, "deg");
  EXPECT_EQ(message->result.meta.scope, "full graph");
  EXPECT_FALSE(f.completion.second.try_receive()) << "one completion message";
  // Read back from the dataset's folder, which shows that the result was on disk and not only in
  // the message.
  auto meta = analysis::load_result_meta(*f.ds, "deg");
  ASSERT_TRUE(meta) << meta.error().display();
  EXPECT_EQ(meta->analysis, "degree");
}

struct FailureCase {
  std::string name;
  Behaviour behaviour;
  S state;
  std::optional<ca::ControlError> error;
};

TEST(RunJobThread, FailuresBecomeJobErrorsAndStoreNothing) {
  std::vector<FailureCase> const cases = {
      {"validation", Behaviour::Validation, S::Failed,
       ca::make_control_error(ErrorCode::InvalidArgument, "validation error: `k` must be positive", false)},
      {"writer busy", Behaviour::WriterBusy, S::Failed,
       ca::make_control_error(ErrorCode::WriterBusy, "writer busy: held by pid 7", true)},
      // The interrupt sets the cancel flag after the work and before the save;
      // the thread's own ending then replaces "interrupted".
      {"interrupt before saving", Behaviour::InterruptThenFinish, S::Cancelled,
       ca::make_control_error(ErrorCode::Cancelled, "cancelled", false)},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f;
    ASSERT_TRUE(f.ds);
    ProbeAnalysis probe;
    probe.behaviour = c.behaviour;
    probe.jobs = f.jobs.get();
    auto p = f.package("probe", probe);
    run_job_thread(std::move(p));
    auto r = f.jobs->record("job_probe");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->state, c.state);
    EXPECT_EQ(r->error, c.error);
    EXPECT_FALSE(f.stored("probe"));
    // A failed run sends no completion message, yet it still wakes once, so the receiving side
    // learns of the ending.
    EXPECT_FALSE(f.completion.second.try_receive());
    EXPECT_EQ(f.wakes.load(), 1);
  }
}

TEST(RunJobThread, NeverOverwritesAResultThatAppearedMeanwhile) {
  RunFixture f;
  ASSERT_TRUE(f.ds);
  ProbeAnalysis probe;
  probe.behaviour = Behaviour::FolderAppears;
  // The very folder the result would be stored in. The probe creates it during the run, so the
  // name is still free when the package is made and only a check at saving time can find it taken.
  probe.folder = analysis::results_folder(f.ds->root()) / "taken";
  run_job_thread(f.package("taken", probe));
  auto r = f.jobs->record("job_taken");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, S::Failed);
  EXPECT_EQ(r->error, ca::make_control_error(ErrorCode::OutputExists,
                                             "the result name `taken` is in use; agent runs never overwrite", false));
  std::ifstream kept(probe.folder / "mine.txt");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "keep");
  // The refused save must leave nothing behind in the foreign folder either.
  EXPECT_FALSE(fs::exists(probe.folder / "meta.json"));
  EXPECT_EQ(f.wakes.load(), 1);
}

TEST(RunJobThread, CancelAndWallTimeLimit) {
  {
    RunFixture f;
    ASSERT_TRUE(f.ds);
    ProbeAnalysis probe;
    auto p = f.package("cancelled", probe);
    std::thread t([&] { run_job_thread(std::move(p)); });
    // Needs no wait for the thread to start: the package has already marked the job running, and a
    // request made early is still seen by the probe when it looks.
    EXPECT_EQ(f.jobs->cancel_job("job_cancelled"), S::Cancelling);
    t.join();
    EXPECT_EQ(f.jobs->job_state("job_cancelled"), S::Cancelled);
    EXPECT_EQ(f.jobs->record("job_cancelled")->error, ca::make_control_error(ErrorCode::Cancelled, "cancelled", false));
    EXPECT_EQ(f.wakes.load(), 1);
  }
  {
    RunFixture f;
    ASSERT_TRUE(f.ds);
    ProbeAnalysis probe;
    probe.hold_after_cancel = true;
    auto p = f.package("slow", probe);
    p.wall_seconds = 0.2;
    std::thread t([&] { run_job_thread(std::move(p)); });
    // Nobody cancels in this block, so the request the probe sees can only be the watchdog's.
    await([&] { return probe.saw_cancel.load(); });
    auto shown = f.jobs->list_jobs("ses_a", std::vector<std::string>{"job_slow"});
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)[0].state, S::Cancelling) << "the watchdog's request shows before the run ends";
    // Must come before the join, or the probe would hold the thread for ever.
    probe.hold_after_cancel = false;
    t.join();
    // The probe returns the same cancelled error as in the block above. That the limit caused it
    // decides the ending: Failed with ResourceLimit instead of Cancelled.
    EXPECT_EQ(f.jobs->record("job_slow")->error,
              ca::make_control_error(ErrorCode::ResourceLimit, "wall-time limit of 0.2 s reached", true));
    EXPECT_EQ(f.jobs->job_state("job_slow"), S::Failed);
  }
}

TEST(RunJobThread, SpawnFailuresStillEndTheJob) {
  // Takes the place of the function that starts threads: it reports failure and never runs the
  // work it was given.
  auto refuse = [](std::string, std::function<void()>) { return false; };
  {
    RunFixture f;
    ASSERT_TRUE(f.ds);
    auto p = f.package("nowatch", *analysis::registry_find("degree"));
    p.wall_seconds = 5;
    run_job_thread(std::move(p), refuse);
    EXPECT_EQ(f.jobs->record("job_nowatch")->error,
              ca::make_control_error(ErrorCode::Internal, "failed to spawn thread", false));
    EXPECT_EQ(f.jobs->job_state("job_nowatch"), S::Failed);
    EXPECT_FALSE(f.stored("nowatch")) << "the run does not start without its watchdog";
    EXPECT_EQ(f.wakes.load(), 1);
  }
  {
    RunFixture f;
    ASSERT_TRUE(f.ds);
    // The job has to be ended on the caller's side here, as no thread exists to do it: Failed and
    // one wake, along with the false return.
    EXPECT_FALSE(launch_analysis_thread(f.package("nothread", *analysis::registry_find("degree")), refuse));
    EXPECT_EQ(f.jobs->job_state("job_nothread"), S::Failed);
    EXPECT_EQ(f.wakes.load(), 1);
  }
  {
    // A limit beyond the clock's range is no limit: no watchdog is asked for.
    RunFixture f;
    ASSERT_TRUE(f.ds);
    auto p = f.package("huge", *analysis::registry_find("degree"));
    p.wall_seconds = 1e300;
    // With `refuse` in place, asking for a watchdog would fail the job as in the first block.
    // Reaching Publishing shows that none was asked for.
    run_job_thread(std::move(p), refuse);
    EXPECT_EQ(f.jobs->job_state("job_huge"), S::Publishing);
  }
  {
    RunFixture f;
    ASSERT_TRUE(f.ds);
    EXPECT_TRUE(launch_analysis_thread(f.package("threaded", *analysis::registry_find("degree"))));
    // The thread cannot be joined from here, so the wake is the sign that it is done. The state
    // must therefore be set before the wake.
    await([&] { return f.wakes.load() == 1; });
    EXPECT_EQ(f.jobs->job_state("job_threaded"), S::Publishing);
  }
}

// Whole numbers lose their decimals, so 30.0 reads "30", while 2.5 keeps its fraction.
TEST(WallTime, MessageUsesTheShortestNumber) {
  EXPECT_EQ(wall_time_message(2), "wall-time limit of 2 s reached");
  EXPECT_EQ(wall_time_message(2.5), "wall-time limit of 2.5 s reached");
  EXPECT_EQ(wall_time_message(30.0), "wall-time limit of 30 s reached");
}

// Unwraps one answer: the reply value, its envelope, then the jobs data. It does not wait, so call
// it only after wait_jobs_thread has returned or its thread was joined. A missing answer fails the
// test and gives empty data.
ca::JobsData answer_of(core::ReplyReceiver<json::Value>& rx) {
  auto [value, end] = rx.receive_for(std::chrono::seconds(0));
  EXPECT_TRUE(value);
  if (!value) return {};
  auto env = json::from_value<ca::Envelope>(*value);
  EXPECT_TRUE(env && env->ok && env->data);
  auto data = json::from_value<ca::JobsData>(*env->data);
  EXPECT_TRUE(data);
  return data ? *data : ca::JobsData{};
}

TEST(WaitJobsThread, AnswersWithOrWithoutAChange) {
  auto jobs = std::make_shared<JobTable>();
  jobs->insert_job(job("job_run", "ses_a", S::Running));
  ca::EnvelopeContext const ctx{"ses_a", "fp", 1, 2};
  {
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    // Runs on the test's own thread: nothing changes the job, so the 1 ms passes and the answer
    // lists it as it stands.
    wait_jobs_thread(1, jobs, "ses_a", std::vector<std::string>{"job_run"}, ReplyContext{"req_1", tx, ctx});
    auto data = answer_of(rx);
    EXPECT_TRUE(data.waited_without_change);
    ASSERT_EQ(data.jobs.size(), 1u);
    EXPECT_EQ(data.jobs[0].state, S::Running);
  }
  {
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    // The thread gets its own copy of the sender. 600000 ms is ten minutes, so the answer has to
    // come from the change below.
    std::thread t([&, tx = tx] { wait_jobs_thread(600000, jobs, "ses_a", std::nullopt, ReplyContext{"req_2", tx, ctx}); });
    await([&] { return jobs->waiting() == 1; });
    jobs->mark_job_publishing("job_run");
    t.join();
    auto data = answer_of(rx);
    EXPECT_FALSE(data.waited_without_change);
    ASSERT_EQ(data.jobs.size(), 1u);
    EXPECT_EQ(data.jobs[0].state, S::Publishing);
  }
  {
    auto [tx, rx] = core::make_reply_channel<json::Value>();
    // A missing job is neither an error nor a wait without change: the flag stays false and the
    // list is empty, although job_run is still unfinished in the same session.
    wait_jobs_thread(0, jobs, "ses_a", std::vector<std::string>{"job_gone"}, ReplyContext{"req_3", tx, ctx});
    auto data = answer_of(rx);
    EXPECT_FALSE(data.waited_without_change);
    EXPECT_TRUE(data.jobs.empty()) << "a job that disappeared lists nothing";
  }
}

}  // namespace
}  // namespace orbel::control
