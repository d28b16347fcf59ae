// The window's agent bridge: registration from the "desktop" profile, the
// bundle's writer lock, the activity check the frame loop reads, and what
// closing the window does to agent work.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "app/agent/bridge.hpp"
#include "app/agent/host.hpp"
#include "app/jobs/layout_jobs.hpp"
#include "app/jobs/view_jobs.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/gui_harness.hpp"
#include "app/ui/menus/menu_commands.hpp"
#include "app/ui/menus/shortcut_rows.hpp"
#include "analysis/registry.hpp"
#include "control/service.hpp"
#include "control_api/profile.hpp"
#include "core/process.hpp"
#include "test_paths.hpp"

namespace orbel::app::agent {
namespace {

namespace fs = std::filesystem;
namespace ca = control_api;

// Tests drive the bridge by hand on a state without a window: register_agent_host sets it up, and
// each agent_frame_hook call stands for one pass of the frame loop. Work the bridge leaves to a
// pass, such as taking the writer lock, has not happened until a test calls the hook.
class Bridge : public app::testing::AgentHostTest {
 protected:
  // Only writes the file. The bridge takes it up at the next register_agent_host or
  // agent_frame_hook.
  void enable_desktop_profile() {
    auto profile = ca::default_profile("desktop");
    profile.enabled = true;
    ASSERT_TRUE(ca::save_profile(profile));
  }
  std::size_t count_notices(std::string_view part) {
    return std::ranges::count_if(state_->notices,
                                 [&](Notice const& n) { return n.text.find(part) != std::string::npos; });
  }
  // The Agent access command's check mark, as the menu shows it.
  ui::CheckMark access_check() {
    // The command state is asked for inside a GUI frame. The mark starts as none, so a frame that
    // did not run the callback cannot pass for on or off.
    test::GuiHarness gui;
    ui::CheckMark mark = ui::CheckMark::none;
    gui.frame([&] { mark = ui::menu_command_state(*state_, 46).check; });
    return mark;
  }
  // Built before SetUp creates the state and destroyed after TearDown has dropped it, so the
  // folders and their environment variables outlast the server that uses them.
  app::testing::AgentFolders folders_;
};

// Registers twice on the same state: the second call reads the profile anew and starts the server
// that the first one left out. The service reference is taken after that second call.
TEST_F(Bridge, RegistrationFollowsTheDesktopProfile) {
  register_agent_host(*state_, [] {});
  ASSERT_TRUE(state_->agent_bridge && state_->agent_bridge->service);
  EXPECT_FALSE(state_->agent_bridge->profile.enabled) << "no profile file: access off";
  EXPECT_FALSE(state_->agent_bridge->service->server);
  EXPECT_EQ(access_check(), ui::CheckMark::off);

  enable_desktop_profile();
  register_agent_host(*state_, [] {});
  auto& service = *state_->agent_bridge->service;
  ASSERT_TRUE(service.server) << state_->agent_bridge->access_error.value_or("");
  EXPECT_TRUE(fs::exists(service.server->record_path()));
  EXPECT_EQ(access_check(), ui::CheckMark::on);
  EXPECT_FALSE(state_->agent_bridge->access_error);
}

// A hand-written profile that does not decode is not ignored quietly: access
// stays off, and the Agent access window and the log say which file and why.
TEST_F(Bridge, AProfileFileThatDoesNotDecodeIsToldNotIgnored) {
  auto path = ca::profile_path("desktop");
  ASSERT_TRUE(path);
  // No profile has been saved in this test, so its folder may not exist yet and the stream would
  // not create it.
  fs::create_directories(path->parent_path());
  { std::ofstream(*path) << R"({"name":"desktop","enabled":true,"access":"admin"})"; }
  register_agent_host(*state_, [] {});
  ASSERT_TRUE(state_->agent_bridge && state_->agent_bridge->service);
  EXPECT_FALSE(state_->agent_bridge->service->server);
  ASSERT_TRUE(state_->agent_bridge->access_error);
  // The whole text is compared, position included: column 49 is the closing quote of "admin" in
  // the line written above.
  EXPECT_EQ(*state_->agent_bridge->access_error,
            "the agent access profile was not used: " + path->string() +
                ": unknown variant `admin`, expected one of `inspect`, `assist`, `export` at line 1 column 49");
}

// The window follows its profile file: an edit made while it runs is what
// the calls are judged by and what the bridge holds, and a profile switched
// on there starts listening.
TEST_F(Bridge, AProfileFileEditedWhileTheWindowRunsIsFollowed) {
  register_agent_host(*state_, [] {});
  ASSERT_TRUE(state_->agent_bridge && state_->agent_bridge->service);
  EXPECT_FALSE(state_->agent_bridge->service->server);
  auto edited = ca::default_profile("desktop");
  edited.enabled = true;
  // A value other than the default, so that the comparisons below show the file's content arriving
  // and not just the switch. It has to reach two places: the bridge's own profile and the profiles
  // the service looks up.
  edited.hidden_fields = {"wage"};
  ASSERT_TRUE(ca::save_profile(edited));
  // One pass is enough to notice the file, take over the profile and start the server; there is no
  // second registration.
  agent_frame_hook(*state_);
  auto& bridge = *state_->agent_bridge;
  EXPECT_EQ(bridge.profile, edited);
  ASSERT_TRUE(bridge.service && bridge.service->server) << bridge.access_error.value_or("");
  EXPECT_TRUE(bridge.service->server->listening());
  EXPECT_EQ(bridge.service->profiles->find("desktop")->hidden_fields, edited.hidden_fields);
  EXPECT_FALSE(bridge.access_error);
}

TEST_F(Bridge, AFailedStartIsKeptAndTheWindowRunsOn) {
  // Access has to be switched on, or no start would be tried and there would be no error to keep.
  enable_desktop_profile();
  // The runtime folder cannot be made: a file stands where it goes.
  fs::create_directories(folders_.runtime().parent_path());
  { std::ofstream(folders_.runtime()) << "x"; }
  register_agent_host(*state_, [] {});
  ASSERT_TRUE(state_->agent_bridge->access_error);
  // Only the beginning is fixed; the rest is the reason for the failure.
  EXPECT_TRUE(state_->agent_bridge->access_error->starts_with("agent access could not start: "))
      << *state_->agent_bridge->access_error;
  EXPECT_TRUE(state_->agent_bridge->service) << "the service still answers nothing, but exists";
  // The profile on disk is enabled, yet the mark is off: it does not simply repeat the profile's
  // switch.
  EXPECT_EQ(access_check(), ui::CheckMark::off);
}

TEST_F(Bridge, ActivityReadsThePendingCountAndTheJobTable) {
  EXPECT_FALSE(ui::agent_activity_pending(*state_)) << "no bridge";
  // A bridge made by hand has no service. The pending count of 3 must not count as activity then,
  // nor may the check reach for a job table that is not there.
  state_->agent_bridge = std::make_unique<AgentBridge>();
  state_->agent_bridge->pending = 3;
  EXPECT_FALSE(ui::agent_activity_pending(*state_)) << "no control service";
  register_agent_host(*state_, [] {});
  // Taken after registration, which sets up the service that the lines below use.
  auto& bridge = *state_->agent_bridge;
  bridge.pending = 2;
  EXPECT_TRUE(ui::agent_activity_pending(*state_));
  bridge.pending = 0;
  EXPECT_FALSE(ui::agent_activity_pending(*state_)) << "empty job table";
  // With pending at 0, this running job is the one thing that can make the check true, so the two
  // sources are tested apart.
  control::JobRecord job;
  job.job_id = "job_1";
  job.session_id = "ses_1";
  job.kind = "analysis";
  job.state = ca::JobStateName::Running;
  bridge.service->jobs->insert_job(job);
  EXPECT_TRUE(ui::agent_activity_pending(*state_));
  // The job stays in the table after it is stopped; the check has to look at job states, not at
  // whether the table is empty.
  bridge.service->jobs->stop_job("job_1", std::nullopt);
  EXPECT_FALSE(ui::agent_activity_pending(*state_)) << "only finished jobs listed";
}

// Covers the three sides of the lock: a second holder in this process, another program, and the
// window's own writes. Registration alone does not take the lock; the first frame hook does.
TEST_F(Bridge, TheWindowHoldsTheLockAndOtherWritersAreRefused) {
  show_square();
  register_agent_host(*state_, [] {});
  auto const root = ws().dataset->root();
  EXPECT_FALSE(holds_writer_lock(*state_)) << "not tried yet";
  (void)agent_frame_hook(*state_);
  ASSERT_TRUE(holds_writer_lock(*state_)) << ::testing::PrintToString(state_->notices.size());
  EXPECT_TRUE(DesktopHost(*state_).holds_writer_lock());
  ASSERT_TRUE(state_->held_writer_lock);

  // Refused although it comes from the same process, so the lock separates holders and not just
  // processes. The error names the label of the present holder.
  auto other = store::acquire_writer_lock(root, "a second window");
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().display().find("Orbel (desktop app)"), std::string::npos) << other.error().display();
  // Another program on the open bundle is refused, naming the window.
  std::vector<std::string> const analyze = {"analyze", "--only", "degree", root.string()};
  // Runs the real command-line program, which shows that the lock also holds across processes. Its
  // two output streams are searched together, so the test does not depend on which one carries the
  // message.
  auto cli = core::run_program_io(ORBEL_GRAPH_BIN, analyze);
  ASSERT_TRUE(cli);
  EXPECT_FALSE(cli->exit.success());
  EXPECT_NE((cli->out + cli->err).find("WRITER_BUSY"), std::string::npos) << cli->out << cli->err;
  EXPECT_NE((cli->out + cli->err).find("Orbel (desktop app)"), std::string::npos) << cli->out << cli->err;

  // The window's own writes borrow the lock it holds.
  auto own = bundle_writer_lock(root, state_->held_writer_lock, false);
  ASSERT_TRUE(own) << own.error().display();
  // Compares the pointers: borrowing shares the window's lock object and does not take a second
  // lock.
  EXPECT_EQ(own->lock, state_->held_writer_lock);
  // Gives the borrowed lock back first, so that the next request cannot succeed through this one.
  own = {};
  // A job started before the window took the lock borrows it as well.
  auto early = bundle_writer_lock(root, nullptr, false);
  ASSERT_TRUE(early) << early.error().display();
  EXPECT_EQ(early->lock, state_->held_writer_lock);
}

TEST_F(Bridge, TheWindowsOwnWritesSucceedWhileItHoldsTheLock) {
  show_square();
  register_agent_host(*state_, [] {});
  (void)agent_frame_hook(*state_);
  ASSERT_TRUE(holds_writer_lock(*state_));
  auto const dataset = ws().dataset;
  // 1 << 30 bytes, a budget of 1 GiB for the analysis.
  auto const budget = std::make_shared<core::MemoryBudget const>(1ull << 30);
  std::vector<MarkMembers> const marks{{"hot", render::make_members({"n1", "n2"})}};
  // Handed the held lock, and started before the window took it (no lock given).
  for (auto const& held : {state_->held_writer_lock, std::shared_ptr<store::WriterLock const>()}) {
    SCOPED_TRACE(held ? "the held lock" : "no lock given");
    auto const lock = bundle_writer_lock_fn(dataset->root(), held);
    struct Run {
      char const* label;
      JobBody body;
    };
    // The bodies are built anew in each round because they carry that round's lock function.
    std::vector<Run> const runs = {
        {"save marks", save_marks_job_body(ws().epoch, dataset, "marks", marks, {}, lock)},
        {"degree", analysis_run_job_body(ws().epoch, dataset, analysis::new_analysis_request("degree"), budget, lock)},
    };
    for (auto const& run : runs) {
      SCOPED_TRACE(run.label);
      auto const messages = test::run_body_now(run.label, run.body);
      auto const saved = std::ranges::find_if(messages, [](JobMsg const& m) {
        return std::holds_alternative<msg::ResultSaved>(m.payload);
      });
      // Success needs a ResultSaved message. Messages of failure are reported one by one below, so
      // the log gives the reason and not just the missing result.
      EXPECT_NE(saved, messages.end());
      for (auto const& m : messages)
        if (auto const* failed = std::get_if<msg::Failed>(&m.payload)) ADD_FAILURE() << failed->text;
    }
  }
  // The borrowers are done by now; their end must not release the lock for the window.
  EXPECT_TRUE(holds_writer_lock(*state_));
}

TEST_F(Bridge, ALockHeldElsewhereIsNoticedOnceAndNotRetried) {
  show_square();
  auto const root = ws().dataset->root();
  // The test itself plays the other program, which is why the notice below is expected to carry
  // this process's own pid.
  auto elsewhere = store::acquire_writer_lock(root, "another program");
  ASSERT_TRUE(elsewhere);
  register_agent_host(*state_, [] {});
  // A notice for each refused pass would give 100 of them; the count below must be 1.
  for (int frame = 0; frame < 100; ++frame) (void)agent_frame_hook(*state_);
  EXPECT_EQ(count_notices("results and views from agents cannot be stored here"), 1u);
  EXPECT_FALSE(holds_writer_lock(*state_));
  EXPECT_FALSE(state_->held_writer_lock);
  auto const& tried = state_->agent_bridge->writer_lock;
  // The failed attempt is kept with its error. That tells "tried and refused" from "not tried
  // yet", and the hook goes by it when it leaves the lock alone on later passes.
  ASSERT_TRUE(tried && tried->error);
  EXPECT_NE(state_->notices.back().text.find("another program"), std::string::npos) << state_->notices.back().text;
  // Said in words, not as a red "writer busy" line.
  EXPECT_EQ(state_->notices.back().text,
            fmt::format("another program (pid {}) is writing to {}. Wait for it to finish, then try again. Meanwhile, "
                        "results and views from agents cannot be stored here.",
                        ::getpid(), root.string()));
  EXPECT_EQ(state_->notices.back().text.find("writer busy"), std::string::npos) << state_->notices.back().text;
  // A lock held by someone else is told as information, not marked as an error.
  EXPECT_FALSE(state_->notices.back().is_error);
  // Freed meanwhile, still not retried for this dataset.
  { auto released = std::move(*elsewhere); }
  (void)agent_frame_hook(*state_);
  EXPECT_FALSE(holds_writer_lock(*state_));
}

TEST_F(Bridge, OpeningAnotherBundleReleasesTheFirstLock) {
  show_square();
  auto const first = ws().dataset->root();
  register_agent_host(*state_, [] {});
  (void)agent_frame_hook(*state_);
  ASSERT_TRUE(holds_writer_lock(*state_));
  // Replaces the workspace with another bundle. The lock does not move by itself: the next frame
  // hook releases the first one and takes the second.
  show(plain(2, {{0, 1}}), {{-1, -1}, {1, 1}});
  auto const second = ws().dataset->root();
  (void)agent_frame_hook(*state_);
  EXPECT_TRUE(holds_writer_lock(*state_));
  // The lock gained here is a temporary and is released again at the end of the check.
  EXPECT_TRUE(store::acquire_writer_lock(first, "test")) << "the first bundle's lock was released";
  EXPECT_FALSE(store::acquire_writer_lock(second, "test"));
  // With no workspace there is no bundle to guard, so the next pass must let go of the lock
  // without taking another.
  state_->workspace.reset();
  (void)agent_frame_hook(*state_);
  EXPECT_FALSE(state_->held_writer_lock);
  EXPECT_TRUE(store::acquire_writer_lock(second, "test")) << "closing the dataset released it";
}

// Dropping the AppState stands for closing the window. Whatever is checked afterwards must be
// copied out first, because the bridge, its service and the server go with the state.
TEST_F(Bridge, DroppingTheStateInterruptsAgentJobsAndRemovesTheSocket) {
  enable_desktop_profile();
  show_square();
  register_agent_host(*state_, [] {});
  auto& service = *state_->agent_bridge->service;
  ASSERT_TRUE(service.server);
  // Paths copied by value; the server that hands them out is gone when they are checked.
  fs::path const socket = service.server->socket_path();
  fs::path const record = service.server->record_path();
  ASSERT_TRUE(fs::exists(socket));
  // The service opens the session on its next pass.
  (void)agent_frame_hook(*state_);
  ASSERT_TRUE(state_->agent_bridge->service->session);
  std::string const session = state_->agent_bridge->service->session->session_id;
  // A handle of its own on the job table, so the job's final record can still be read after the
  // state is gone.
  auto jobs = state_->agent_bridge->service->jobs;
  control::JobRecord job;
  job.job_id = "job_running";
  // The job belongs to the session that is really open, which is the one that closing has to end.
  job.session_id = session;
  job.kind = "analysis";
  job.state = ca::JobStateName::Running;
  jobs->insert_job(job);

  state_.reset();
  auto ended = jobs->record("job_running");
  // The job must stay in the table as Interrupted, with an error that says why; removing it would
  // leave nothing to read.
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->state, ca::JobStateName::Interrupted);
  ASSERT_TRUE(ended->error);
  EXPECT_EQ(ended->error->code, ca::ErrorCode::JobInterrupted);
  EXPECT_EQ(ended->error->message, "Orbel is closing");
  EXPECT_FALSE(ended->error->retryable);
  EXPECT_FALSE(fs::exists(socket));
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace
}  // namespace orbel::app::agent
