// The script queue: one command per run once the view is drawn and no job is
// unfinished, each view-changing command its own undo step, failures shown
// with the command's text while the rest still runs, and waits that idle the
// queue without taking memory.
#include <algorithm>
#include <latch>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/jobs/job_list.hpp"
#include "app/state/actions.hpp"
#include "app/state/app_state.hpp"
#include "app/state/script_queue.hpp"
#include "app/state/view_diff.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/log_capture.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/two_node_workspace.hpp"
#include "app/support/view_bundle.hpp"
#include "render/scene.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"

namespace orbel::app {
namespace {

using test::start_blocking_job;

// Turns the waiting commands back into script text without taking them off the queue, so tests can
// compare both content and order.
std::vector<std::string> queued(AppState const& state) {
  std::vector<std::string> out;
  for (auto const& c : state.script_queue) out.push_back(script::format_script_command(c));
  return out;
}

// Tests call run_next_queued_action() themselves, one call for each run of the queue, so there is
// no window or loop. What a frame would normally supply, such as a new packet, they put into the
// workspace by hand.
class ScriptQueue : public testing::ViewBundles {
 protected:
  // A drawn view of four nodes, its first view committed.
  void open(AppState& state) {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(4, {{0, 1}, {1, 2}, {2, 3}});
    // Empty objects are enough here: the queue asks whether the scene, style columns and packet
    // are there, as the first test shows by taking them away one at a time.
    ws.scene = std::make_shared<render::Scene const>();
    ws.style_columns = std::make_shared<render::StyleMapping const>();
    ws.packet = std::make_shared<render::VisiblePacket const>();
    ws.camera_fitted = true;
    state.workspace = std::move(ws);
    // This first settle commits the view that later undo steps are measured from. A failed ASSERT
    // here leaves only this helper, not the test that called it.
    ASSERT_FALSE(settle_view(state));
  }
};

TEST_F(ScriptQueue, WaitsForADrawnViewAndForEveryJob) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  ASSERT_TRUE(queue_script(state, "select n1\nselect n2\n"));
  // Queued before anything is open: kept, in order.
  EXPECT_FALSE(run_next_queued_action(state));
  open(state);

  Workspace& ws = *state.workspace;
  // These copies of the shared pointers keep the objects alive while a case resets the workspace's
  // own, so each case can be put right again.
  auto const dataset = ws.dataset;
  auto const scene = ws.scene;
  auto const columns = ws.style_columns;
  auto const packet = ws.packet;
  struct NotReady {
    char const* what;
    void (*spoil)(Workspace&);
  };
  // Each case takes away one condition from a view that is otherwise ready, so a run that goes
  // ahead points to the condition that was not checked.
  NotReady const cases[] = {
      {"no scene", [](Workspace& w) { w.scene.reset(); }},
      {"no style columns", [](Workspace& w) { w.style_columns.reset(); }},
      {"no packet", [](Workspace& w) { w.packet.reset(); }},
      {"style job in flight", [](Workspace& w) { w.style_pending = true; }},
      {"no dataset", [](Workspace& w) { w.dataset.reset(); }},
  };
  for (auto const& c : cases) {
    c.spoil(ws);
    EXPECT_FALSE(run_next_queued_action(state)) << c.what;
    EXPECT_EQ(queued(state), (std::vector<std::string>{"select n1", "select n2"})) << c.what;
    ws.dataset = dataset, ws.scene = scene, ws.style_columns = columns, ws.packet = packet;
    ws.style_pending = false;
  }

  // The job stays unfinished until the latch is counted down. The view itself is ready again, so
  // the job alone holds the queue during the next three runs.
  auto release = start_blocking_job(state, "hold");
  state.script_wait_frames = 1;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(run_next_queued_action(state));
  EXPECT_EQ(state.script_queue.size(), 2u);
  EXPECT_EQ(state.script_wait_frames, 1u);  // a held queue spends no frame of a wait
  // Letting the job end is not enough by itself; the drain that follows is what brings the list to
  // idle before the queue is tried again.
  release->count_down();
  test::drain_until_idle(state);
  EXPECT_TRUE(run_next_queued_action(state));  // the frame of the wait
  EXPECT_EQ(state.script_queue.size(), 2u);
  EXPECT_TRUE(run_next_queued_action(state));
  EXPECT_EQ(queued(state), (std::vector<std::string>{"select n2"}));
  EXPECT_TRUE(run_next_queued_action(state));
  EXPECT_TRUE(state.script_queue.empty());
  EXPECT_FALSE(run_next_queued_action(state));
}

TEST_F(ScriptQueue, AScriptThatDoesNotParseLeavesTheQueueAsItWas) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  ASSERT_TRUE(queue_script(state, "fit\n"));
  // The last line lacks its value, so the two good lines before it are not queued either. The
  // whole script has to parse before its first command is added, and `fit` stays as the only
  // entry.
  EXPECT_FALSE(queue_script(state, "select n1\nzoom 2\nnode-px\n"));
  EXPECT_EQ(queued(state), (std::vector<std::string>{"fit"}));
  ASSERT_EQ(state.notices.size(), 1u);
  EXPECT_TRUE(state.notices[0].text.starts_with("script: ")) << state.notices[0].text;
}

TEST_F(ScriptQueue, EachCommandIsLoggedAndViewChangesAreOneUndoStepEach) {
  test::TestHome::get().reset();
  LogCapture log{std::string(kStateTarget)};
  AppState state(no_resources());
  open(state);
  // Entries written while the view was opened are counted here and skipped later, so the
  // comparison sees just the script's own.
  std::size_t const recorded = state.history.session_log.size();
  ASSERT_TRUE(queue_script(state, "select n1\nnode-px 9\nselect zz\nselect n2\n"));
  for (int i = 0; i < 4; ++i) {
    // The result is true for `select zz` as well: a refused command still uses up its run and
    // leaves the queue.
    ASSERT_TRUE(run_next_queued_action(state)) << i;
    // Wake-ups between commands find every change committed already.
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(settle_view(state)) << i;
    // A pending style or a missing packet would hold the queue, and no renderer is here to supply
    // them. They are set by hand so that the next command can run.
    test::drain_until_idle(state);
    state.workspace->style_pending = false;
    state.workspace->packet = std::make_shared<render::VisiblePacket const>();
  }
  // Four commands give three undo steps, because the refused `select zz` changed nothing.
  EXPECT_EQ(state.history.undo.size(), 3u);
  EXPECT_EQ(test::notice_texts(state).front(), "E select zz: no node `zz`");
  ASSERT_TRUE(state.workspace->selection);
  EXPECT_EQ(state.workspace->selection->index, 2u);
  std::vector<std::string> lines;
  for (std::size_t i = recorded; i < state.history.session_log.size(); ++i)
    lines.push_back(script::format_script_command(state.history.session_log[i].command));
  EXPECT_EQ(lines, (std::vector<std::string>{"select n1", "node-px 9", "select n2"}));
  std::vector<std::string> logged;
  for (auto const& line : log.lines())
    if (line.starts_with("INFO script: ")) logged.push_back(line);
  // The log holds all four commands, the refused one included, while the session holds the three
  // that took effect. A replay of the session therefore does not repeat the refusal.
  EXPECT_EQ(logged, (std::vector<std::string>{"INFO script: select n1", "INFO script: node-px 9",
                                              "INFO script: select zz", "INFO script: select n2"}));
}

TEST_F(ScriptQueue, AFailedStyleCommandOrStyleJobLeavesTheQueueRunning) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  auto ws = test::scene_workspace(bundle({{"a", "x", 1.0}, {"b", "y", 2.0}, {"c", "x", 3.0}}, {{0, 1}, {1, 2}}),
                                  {{-1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}}, render::testing::make_mapping({0, 0, 0}));
  ASSERT_TRUE(ws);
  ws->packet = std::make_shared<render::VisiblePacket const>();
  ws->camera_fitted = true;
  state.workspace = std::move(*ws);
  ASSERT_FALSE(settle_view(state));
  std::size_t const recorded = state.history.session_log.size();
  // Zoom and colour source are kept from before the script: the first has to double, which shows
  // the last command ran, and the second has to stay as it is.
  double const zoom = state.workspace->camera.zoom;
  render::MappingSource const colour = state.workspace->style.color.source;
  // The short degree word, two properties that cannot be mapped and a
  // stored result that does not exist, all three refused at once.
  ASSERT_TRUE(queue_script(state, "size indeg\nsize nosuch\ncolor name\ncolor analysis:nothing/score\nzoom 2\n"));
  // Unlike the test above, style_pending is not cleared by hand. If a failed style left it set,
  // the next run would return false and the test would stop here.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(run_next_queued_action(state)) << i << ": the queue stopped";
    test::drain_until_idle(state);
    state.workspace->packet = std::make_shared<render::VisiblePacket const>();
  }
  Workspace const& w = *state.workspace;
  EXPECT_TRUE(state.script_queue.empty());
  EXPECT_FALSE(w.style_pending) << "a failed style job is no longer waited for";
  EXPECT_EQ(w.style.size.source, render::MappingSource::in_degree());
  EXPECT_DOUBLE_EQ(w.camera.zoom, zoom * 2) << "the command after the failures ran";
  auto const notices = test::notice_texts(state);
  // Later notices are allowed, so this is a lower bound. It has to stop the test, as the next
  // lines read the first three by index.
  ASSERT_GE(notices.size(), 3u);
  EXPECT_EQ(notices[0], "E size nosuch: no node property `nosuch`");
  EXPECT_EQ(notices[1], "E color name: `name` is free text; map a categorical or numeric property");
  EXPECT_EQ(notices[2], "E color analysis:nothing/score: this dataset has no stored result `nothing`; compute it first");
  // What was refused never reached the session; what ran did.
  std::vector<std::string> lines;
  for (std::size_t i = recorded; i < state.history.session_log.size(); ++i)
    lines.push_back(script::format_script_command(state.history.session_log[i].command));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "size nosuch"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "color name"), 0);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "color analysis:nothing/score"), 0);
  EXPECT_EQ(w.style.color.source, colour) << "the colour keeps its source";
  // The script said `indeg`, but the session records the full word, and just once.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "size in-degree"), 1) << ::testing::PrintToString(lines);
}

TEST_F(ScriptQueue, UndoFromTheQueueIsNotWrappedInCommits) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  // An undo step whose shortest-path focus comes back only when its job has
  // answered: a commit right after the undo would see no focus yet, record
  // a change and empty the redo list.
  Snapshot with_path = *state.history.current;
  // The nodes form the chain 0, 1, 2, 3, so a path from 0 to 3 exists and the job has an answer to
  // bring back.
  FocusQuery path;
  path.kind = FocusQuery::Kind::Path;
  path.seed = 0;
  path.to = 3;
  with_path.focus = path;
  state.history.undo.push_back(with_path);
  ASSERT_TRUE(queue_script(state, "undo\n"));
  // Undo has moved the current view to the redo list, which has to hold that one entry. A commit
  // wrapped around this command would have emptied it.
  ASSERT_TRUE(run_next_queued_action(state));
  EXPECT_EQ(state.history.redo.size(), 1u);
  EXPECT_TRUE(state.history.undo.empty());
  EXPECT_EQ(script::format_script_command(state.history.session_log.back().command), "undo");
  // The focus is checked only after the job has been drained, since its path is not known when the
  // undo returns.
  test::drain_until_idle(state);
  ASSERT_TRUE(state.workspace->focus);
  EXPECT_EQ(state.workspace->focus->query, path);
}

TEST_F(ScriptQueue, WaitIdlesTheOpenQueueForItsFramesInConstantMemory) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  open(state);
  struct Case {
    std::string wait;
    std::uint64_t idle_runs;  // runs after the wait itself before the next command
  };
  // The run that takes the wait off the queue counts as its first frame. `wait 3` thus leaves 2
  // idle runs and `select n1` goes on the fourth run, while `wait 0` and `wait 1` behave alike.
  Case const cases[] = {{"wait 0", 0}, {"wait 1", 0}, {"wait 2", 1}, {"wait 3", 2}};
  for (auto const& c : cases) {
    ASSERT_TRUE(queue_script(state, c.wait + "\nselect n1\n"));
    ASSERT_TRUE(run_next_queued_action(state)) << c.wait;
    EXPECT_EQ(state.script_wait_frames, c.idle_runs) << c.wait;
    for (std::uint64_t i = 0; i < c.idle_runs; ++i) {
      ASSERT_TRUE(run_next_queued_action(state)) << c.wait;
      EXPECT_EQ(state.script_queue.size(), 1u) << c.wait;
    }
    ASSERT_TRUE(run_next_queued_action(state)) << c.wait;
    EXPECT_TRUE(state.script_queue.empty()) << c.wait;
    state.workspace->selection.reset();
  }

  ASSERT_TRUE(queue_script(state, "wait 4000000000\nselect n1\n"));
  ASSERT_TRUE(run_next_queued_action(state));
  // One run has been used, so 4,000,000,000 becomes 3,999,999,999. The wait is held as this one
  // number, and the queue keeps just the command after it.
  EXPECT_EQ(state.script_wait_frames, 3'999'999'999u);
  EXPECT_EQ(queued(state), (std::vector<std::string>{"select n1"}));
  // A further long wait adds to the count without overflowing it.
  state.script_wait_frames = std::numeric_limits<std::uint64_t>::max() - 5;
  // Applied directly, without the queue. The counter is 5 below its maximum, so a plain addition
  // would wrap to a small number and end the wait early; it has to stop at the maximum.
  ASSERT_TRUE(apply_action(state, script::WaitCommand{4'000'000'000u}, analysis::RequestOrigin::StoredFile));
  EXPECT_EQ(state.script_wait_frames, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace orbel::app
