// The job model: the protocol every body follows, pruning, the status rows,
// thread names, and what happens when a body throws or no thread is given.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <latch>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/jobs/job_list.hpp"
#include "app/jobs/threads.hpp"
#include "app/shell/crash.hpp"
#include "core/try.hpp"
#include "app/support/test_home.hpp"

namespace orbel::app {
namespace {

using namespace std::chrono_literals;

// Every message of one job: up to and including `Finished`.
std::vector<JobMsg> drain_until_finished(JobReceiver& rx) {
  std::vector<JobMsg> out;
  for (;;) {
    // The wait is for each message, not for the whole job. On a timeout the failure is non-fatal
    // and the messages so far are returned, so the size checks in the callers are what stop a test
    // before it indexes into a short list.
    auto m = rx.receive_for(60s);
    if (!m) {
      ADD_FAILURE() << "no Finished message";
      return out;
    }
    // Read before the move below, which leaves the payload in a moved-from state.
    bool const finished = std::holds_alternative<msg::Finished>(m->payload);
    out.push_back(std::move(*m));
    if (finished) return out;
  }
}

std::uint8_t state_of(core::JobHandle const& h) { return core::progress_snapshot(h.progress).state; }

TEST(JobProtocol, OutcomesAsMessages) {
  struct Case {
    char const* name;
    JobBody body;
    std::uint8_t state;
    // As the cases use them, 0 is `Finished`, 2 `Failed` and 3 `Notice`. `{2, 0}` thus means a
    // failure message and then the closing one.
    std::vector<std::size_t> kinds;  // payload indices in order
    // The label given to start_job, a colon and the error's text: "export graph" and "disk full"
    // give "export graph: disk full". Empty skips the check.
    std::string failed_text;
  };
  Case const cases[] = {
      {"success delivers its message", [](JobContext const&) -> core::Result<std::optional<JobMsg>> {
         return JobMsg(msg::Notice{"exported"});
       },
       core::kProgressSucceeded, {3, 0}, ""},
      {"failure sends Failed with the label", [](JobContext const&) -> core::Result<std::optional<JobMsg>> {
         return std::unexpected(core::CoreError::message("disk full"));
       },
       core::kProgressFailed, {2, 0}, "export graph: disk full"},
      {"cancelled sends only Finished", [](JobContext const&) -> core::Result<std::optional<JobMsg>> {
         return std::unexpected(core::CoreError::cancelled());
       },
       core::kProgressCancelled, {0}, ""},
      {"a body that sent its own messages", [](JobContext const& c) -> core::Result<std::optional<JobMsg>> {
         c.sender.send(msg::Notice{"one"});
         return std::nullopt;
       },
       core::kProgressSucceeded, {3, 0}, ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A new queue and list for each case, so no message or job of one case is counted in the next.
    auto [tx, rx] = core::make_queue<JobMsg>();
    JobList list(tx);
    auto handle = start_job(list, "export graph", c.body);
    auto messages = drain_until_finished(rx);
    ASSERT_EQ(messages.size(), c.kinds.size());
    for (std::size_t i = 0; i < messages.size(); ++i) EXPECT_EQ(messages[i].payload.index(), c.kinds[i]);
    if (!c.failed_text.empty()) {
      EXPECT_EQ(std::get<msg::Failed>(messages[0].payload).text, c.failed_text);
    }
    // Read right after `Finished` arrives, so the final state has to be set before that message is
    // sent.
    EXPECT_EQ(state_of(handle), c.state);
    EXPECT_FALSE(any_job_running(list));
  }
}

TEST(JobProtocol, CancelBeforeAndAfterTheEnd) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  // Holds the body back, so the running and cancelling states below can be observed without a
  // race.
  std::latch release(1);
  auto handle = start_job(list, "layout", [&](JobContext const& c) -> core::Result<std::optional<JobMsg>> {
    release.wait();
    // After a cancel request this returns the cancelled error out of the body, so the notice is
    // never built and `Finished` is the single message.
    ORBEL_TRY_VOID(core::check_cancelled(c.handle));
    return JobMsg(msg::Notice{"laid out"});
  });
  EXPECT_TRUE(any_job_running(list));
  EXPECT_EQ(collect_job_status(list), std::vector<std::string>{"layout"});
  // The request comes before the latch opens. The other way round, the body could pass its check
  // first and still deliver the notice. Until the body returns, the state is cancelling, not
  // cancelled.
  core::cancel_job(handle);
  EXPECT_EQ(state_of(handle), core::kProgressCancelling);
  release.count_down();
  auto messages = drain_until_finished(rx);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(state_of(handle), core::kProgressCancelled);
  // Cancelling a finished job keeps its state.
  core::cancel_job(handle);
  EXPECT_EQ(state_of(handle), core::kProgressCancelled);
  EXPECT_TRUE(collect_job_status(list).empty());
}

TEST(JobList, PruningKeepsSixFinishedAndEveryRunningJob) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  // Keeps the oldest job running through the pruning. Its body refers to this latch, so the test
  // opens it and drains the queue before leaving the scope.
  std::latch release(1);
  auto running = start_job(list, "oldest, running", [&](JobContext const&) -> core::Result<std::optional<JobMsg>> {
    release.wait();
    return std::nullopt;
  });
  std::vector<core::JobHandle> finished;
  for (int i = 0; i < 8; ++i) {
    finished.push_back(start_job(list, "job " + std::to_string(i),
                                 [](JobContext const&) -> core::Result<std::optional<JobMsg>> { return std::nullopt; }));
    // One drain per turn ends each job before the next starts, which fixes their order. The
    // blocked job sends no `Finished` yet, so the one received belongs to the job just started.
    drain_until_finished(rx);
  }
  prune_finished_jobs(list);
  // Nine jobs went in, one running and eight finished. Two finished ones go, the oldest: "job 0"
  // and "job 1". The running job stays first, and index 1 holds "job 2", up to index 6 with "job
  // 7".
  ASSERT_EQ(list.jobs().size(), 7u);
  EXPECT_EQ(core::progress_snapshot(list.jobs()[0].progress).label, "oldest, running");
  for (std::size_t i = 1; i < 7; ++i)
    EXPECT_EQ(core::progress_snapshot(list.jobs()[i].progress).label, "job " + std::to_string(i + 1));
  release.count_down();
  drain_until_finished(rx);
}

TEST(JobThreads, SystemNameCutAtACharacterBoundary) {
  // Linux keeps at most 15 bytes of a thread name. "packet-builder" has 14 and stays whole;
  // "job-check for updates" is cut after its 15th byte, the "u".
  EXPECT_EQ(system_thread_name("packet-builder"), "packet-builder");
  EXPECT_EQ(system_thread_name("job-check for updates"), "job-check for u");
  // "é" is two bytes; byte 15 would split the second one.
  EXPECT_EQ(system_thread_name("job-ééééééé"), "job-ééééé");

  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  std::latch named(1), release(1);
  std::string seen;
  start_job(list, "résumé für Zoë", [&](JobContext const&) -> core::Result<std::optional<JobMsg>> {
    // The kernel's own record of the name, looked up by the kernel thread id, so this checks what
    // was set and not only what system_thread_name computes.
    std::ifstream comm("/proc/self/task/" + std::to_string(::gettid()) + "/comm");
    std::getline(comm, seen);
    named.count_down();
    release.wait();
    return std::nullopt;
  });
  // The body writes `seen` before counting down and doesn't touch it afterwards, so after this
  // wait it can be read here without a lock.
  named.wait();
  // "job-résumé f" takes 14 bytes and the two-byte "ü" would need bytes 15 and 16, so the name
  // ends at 14 bytes.
  EXPECT_EQ(seen, system_thread_name("job-résumé für Zoë"));
  EXPECT_LE(seen.size(), 15u);
  release.count_down();
  drain_until_finished(rx);
}

TEST(JobThreads, ThrowingBodyFailsTheJobWritesAReportAndTheProcessLivesOn) {
  auto& home = test::TestHome::get();
  // The check for exactly one report below counts the "crash-" files in the log directory, so none
  // may remain from another test.
  home.reset();
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  auto handle = start_job(list, "layout", [](JobContext const&) -> core::Result<std::optional<JobMsg>> {
    throw ProgramFault("positions of 12 nodes are missing");
  });
  auto messages = drain_until_finished(rx);
  ASSERT_EQ(messages.size(), 2u);
  // The message carries the label in front, while the progress snapshot below holds the bare text
  // of the fault.
  EXPECT_EQ(std::get<msg::Failed>(messages[0].payload).text, "layout: positions of 12 nodes are missing");
  auto const snap = core::progress_snapshot(handle.progress);
  EXPECT_EQ(snap.state, core::kProgressFailed);
  EXPECT_EQ(snap.message, "positions of 12 nodes are missing");
  std::vector<std::filesystem::path> reports;
  for (auto const& e : std::filesystem::directory_iterator(home.logs_dir()))
    if (e.path().filename().string().starts_with("crash-")) reports.push_back(e.path());
  ASSERT_EQ(reports.size(), 1u);
  std::ifstream in(reports[0]);
  std::string line1, line2, line3, line4;
  std::getline(in, line1);
  std::getline(in, line2);
  std::getline(in, line3);
  std::getline(in, line4);
  EXPECT_TRUE(line1.starts_with("Orbel crash report, ")) << line1;
  EXPECT_EQ(line2, "");
  EXPECT_EQ(line3, "Panic on thread 'job-layout': positions of 12 nodes are missing");
  // The report names the source file where the fault was thrown, which is this one; the number
  // after the colon is left unchecked so that edits here don't break the test.
  EXPECT_TRUE(line4.starts_with("At: ") && line4.find("jobs_test.cpp:") != std::string::npos) << line4;
  // A job's fault is reported through its messages and the log, without a zenity dialog.
  EXPECT_TRUE(home.calls("zenity").empty());
}

TEST(JobThreads, RefusedThreadFailsTheJobWithANotice) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  // Stands in for a system that has no thread to give: it returns an error and drops the function
  // without calling it. The job must still send `Failed` and `Finished`, or whoever waits for its
  // end would hang.
  list.set_spawner([](std::string, std::function<void()>, FaultHandler) -> core::Status {
    return std::unexpected(core::CoreError::message(std::make_error_code(std::errc::resource_unavailable_try_again).message()));
  });
  auto handle = start_job(list, "import", [](JobContext const&) -> core::Result<std::optional<JobMsg>> {
    ADD_FAILURE() << "the body ran without a thread";
    return std::nullopt;
  });
  auto messages = drain_until_finished(rx);
  ASSERT_EQ(messages.size(), 2u);
  auto const& text = std::get<msg::Failed>(messages[0].payload).text;
  // Only the prefix is compared, because the rest is the system's own error text. The job's label
  // "import" doesn't lead here, unlike in a failure of the body.
  EXPECT_TRUE(text.starts_with("spawn job thread: ")) << text;
  EXPECT_EQ(state_of(handle), core::kProgressFailed);
  EXPECT_FALSE(any_job_running(list));
}

// Ending the list's jobs: a job that heeds the stop request has ended and let
// go of what its body held when end_jobs returns; one that does not is
// waited for only up to the limit; a thread the spawner dropped unrun is not
// waited for.
TEST(JobThreads, EndingJobsCancelsAndWaitsForTheirThreads) {
  auto [tx, rx] = core::make_queue<JobMsg>();
  JobList list(tx);
  // Moved into the body's capture below, which leaves the body as its owner. `seen` expires once
  // the last copy of the body is destroyed.
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> const seen = held;
  std::latch started(1);
  auto heeding = start_job(list, "layout", [held = std::move(held), &started](JobContext const& c)
                                               -> core::Result<std::optional<JobMsg>> {
    started.count_down();
    while (!c.handle.cancel_requested()) std::this_thread::sleep_for(1ms);
    return std::unexpected(core::CoreError::cancelled());
  });
  // Makes sure the first body is in its loop when the stop request comes, not still waiting to
  // start.
  started.wait();
  // Shared and captured by value, because end_jobs can return while this body still runs; the
  // latch then lives as long as the thread needs it.
  auto release = std::make_shared<std::latch>(1);
  (void)start_job(list, "import", [release](JobContext const&) -> core::Result<std::optional<JobMsg>> {
    release->wait();
    return std::nullopt;
  });

  // The "import" body never looks at the stop request, so the 50 ms run out and the result is
  // false. Once the latch is open, a second call finds its thread ended and returns true.
  EXPECT_FALSE(end_jobs(list, 50ms));
  release->count_down();
  EXPECT_TRUE(end_jobs(list, 60s));
  EXPECT_EQ(state_of(heeding), core::kProgressCancelled);
  // The handle `heeding` is still alive here, so neither it nor the list may keep the body.
  EXPECT_TRUE(seen.expired());
  EXPECT_FALSE(any_job_running(list));

  JobList dropping(tx);
  // Reports success but destroys the function unrun, so start_job sees no error. With a limit of
  // zero, true means there was nothing left to wait for.
  dropping.set_spawner([](std::string, std::function<void()>, FaultHandler) -> core::Status { return {}; });
  (void)start_job(dropping, "chart", [](JobContext const&) -> core::Result<std::optional<JobMsg>> {
    return std::nullopt;
  });
  EXPECT_TRUE(end_jobs(dropping, 0ms));
}

TEST(JobMessages, EpochOnlyOnWorkspaceKinds) {
  // An empty result, not an epoch of 0: these kinds belong to no workspace epoch.
  EXPECT_FALSE(JobMsg(msg::Finished{}).epoch());
  EXPECT_FALSE(JobMsg(msg::Failed{"x"}).epoch());
  EXPECT_FALSE(JobMsg(msg::Notice{"x"}).epoch());
  EXPECT_FALSE(JobMsg(msg::UpdateOutcome{std::string("offline")}).epoch());
  EXPECT_FALSE(JobMsg(msg::DatasetOpened{}).epoch());
  EXPECT_FALSE(JobMsg(msg::Imported{}).epoch());
  EXPECT_FALSE(JobMsg(msg::ImportRejected{}).epoch());
  EXPECT_EQ(JobMsg(msg::PacketBuilt{7, nullptr}).epoch(), 7u);
  EXPECT_EQ(JobMsg(msg::RenderFinished{9, nullptr}).epoch(), 9u);
  // Pins positions in the payload variant. The index depends on the type alone, so default-made
  // messages will do; a kind inserted ahead of these shifts the numbers, and the low ones are used
  // by OutcomesAsMessages too.
  EXPECT_EQ(JobMsg(msg::RenderFinished{}).payload.index(), 32u);
  EXPECT_EQ(JobMsg(msg::ShortestPathFound{}).payload.index(), 17u);
}

}  // namespace
}  // namespace orbel::app
