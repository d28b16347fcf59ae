// The window's agent host, editing: agent edits as undo steps of the user's
// own history, marked in the session recording, and the saves, framing and
// undo agents ask for.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent_fixture.hpp"
#include "app/agent/host.hpp"
#include "app/state/history.hpp"
#include "app/support/test_home.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"

namespace orbel::app::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A script that does not parse fails the test yet still yields an empty list, so the caller goes
// on and its own checks run against an edit with no commands.
std::vector<script::ScriptCommand> commands(std::string_view text) {
  auto parsed = script::parse_script(text);
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : std::vector<script::ScriptCommand>{};
}

// Turns the commands an edit answered with back into script text, so that a test can compare them
// with the lines it sent.
std::vector<std::string> texts(std::vector<script::ScriptCommand> const& list) {
  std::vector<std::string> out;
  for (auto const& c : list) out.push_back(script::format_script_command(c));
  return out;
}

// The tests change the view through the window's host and then look at both the shared state and
// the session file. Time moves only where a test advances the clock, so a settle that depends on
// elapsed time needs an advance before it.
class HostEdit : public app::testing::AgentHostTest {
 protected:
  // The square with a session file open.
  void show_recorded() {
    show_square();
    start_session(state_->history, SessionDataset{ws().dataset->root(), "views", "d"}, 1700000000, 7);
    ASSERT_TRUE(state_->history.session_file);
  }
  // Reads the file afresh on each call while the session is still open, so a test sees just what
  // has been written out by then.
  std::string session_text() { return test::read_text(state_->history.session_file->path()); }
};

// An empty list is accepted, not refused: the note alone goes into the recording, and no undo step
// is made that would undo nothing.
TEST_F(HostEdit, AnEmptyListCommitsNotesAndAnswersNothing) {
  show_recorded();
  DesktopHost host(*state_);
  auto const depth = host.undo_depth();
  auto changed = host.apply_commands({}, "look around");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_TRUE(changed->empty());
  EXPECT_EQ(host.undo_depth(), depth) << "nothing changed, nothing to undo";
  EXPECT_NE(session_text().find("# agent: look around\n"), std::string::npos) << session_text();
}

TEST_F(HostEdit, AnEditIsOneUndoStepNotedAheadOfItsLines) {
  show_recorded();
  DesktopHost host(*state_);
  // The line break inside the note is deliberate: it has to come out as a space, because a note
  // fills one line of the recording and a second line would read as a script command.
  auto changed = host.apply_commands(commands("color in-degree\nhide edges"), "colour\nby degree");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(texts(*changed), (std::vector<std::string>{"color in-degree", "hide edges"}));
  EXPECT_EQ(host.undo_depth(), 1u);
  auto const text = session_text();
  auto const note = text.find("# agent: colour by degree\n");
  auto const line = text.find("color in-degree");
  ASSERT_NE(note, std::string::npos) << text;
  ASSERT_NE(line, std::string::npos) << text;
  EXPECT_LT(note, line) << text;
}

// An edit is all or nothing. The first command is valid and changes the style before the second is
// refused, so the style has to be put back, and the error starts with the command that failed.
TEST_F(HostEdit, AFailingSecondCommandRestoresTheViewWithoutStepOrNote) {
  show_recorded();
  DesktopHost host(*state_);
  auto const before = ws().style;
  auto const depth = host.undo_depth();
  auto changed = host.apply_commands(commands("color in-degree\nselect nosuch\nhide edges"), "three");
  ASSERT_FALSE(changed);
  EXPECT_TRUE(changed.error().starts_with("select nosuch: ")) << changed.error();
  EXPECT_EQ(ws().style, before);
  EXPECT_EQ(host.undo_depth(), depth);
  // A snapshot left pending here would be committed by a later settle, giving the refused edit an
  // undo step after all.
  EXPECT_FALSE(state_->pending_snapshot);
  EXPECT_EQ(session_text().find("# agent: three"), std::string::npos) << session_text();
  // Settling later records nothing either: the view is the committed one.
  clock_->advance(1s);
  (void)settle_view(*state_);
  clock_->advance(1s);
  (void)settle_view(*state_);
  EXPECT_EQ(host.undo_depth(), depth);
}

TEST_F(HostEdit, APathFocusIsInTheEditsOwnStepAndUndoesWithIt) {
  show_recorded();
  DesktopHost host(*state_);
  (void)host.take_view_change();
  // The change flag was emptied just above, since taking it also clears it; what is taken from
  // here on comes from the path edit.
  auto const depth = host.undo_depth();
  auto changed = host.apply_commands(commands("path n0 n3"), "route");
  ASSERT_TRUE(changed) << changed.error();
  EXPECT_EQ(texts(*changed), (std::vector<std::string>{"path n0 n3"})) << "the path is part of the answer";
  EXPECT_EQ(host.undo_depth(), depth + 1);
  ASSERT_TRUE(ws().focus);
  EXPECT_EQ(ws().focus->query.kind, FocusQuery::Kind::Path);
  // Both ends and the two nodes between them, joined by three edges: the focus is already worked
  // out when the edit returns, with no poll for job results in between.
  EXPECT_EQ(ws().focus->nodes.size(), 4u);
  EXPECT_EQ(ws().focus->edges.size(), 3u);
  EXPECT_TRUE(host.take_view_change());
  // Nothing lands later as a change of its own: the next frames see the view
  // the edit answered with, and nobody is editing.
  (void)poll_job_results(*state_);
  clock_->advance(1s);
  (void)settle_view(*state_);
  EXPECT_FALSE(host.take_view_change());
  EXPECT_FALSE(host.user_is_editing());
  EXPECT_EQ(host.undo_depth(), depth + 1);

  // Undoing a later edit that dropped the path restores the path view whole,
  // in the same call.
  ASSERT_TRUE(host.apply_commands(commands("clear focus"), "unfocus"));
  ASSERT_FALSE(ws().focus);
  (void)host.take_view_change();
  ASSERT_TRUE(host.undo_last());
  ASSERT_TRUE(ws().focus);
  EXPECT_EQ(ws().focus->query.kind, FocusQuery::Kind::Path);
  EXPECT_EQ(ws().focus->nodes.size(), 4u);
  EXPECT_TRUE(host.take_view_change());
  (void)poll_job_results(*state_);
  clock_->advance(1s);
  (void)settle_view(*state_);
  EXPECT_FALSE(host.take_view_change()) << "the restored path landed later as a change of its own";

  // Clearing the focus had made depth + 2 and the first undo brought it back to depth + 1, so this
  // one takes back the path edit itself.
  ASSERT_TRUE(host.undo_last());
  EXPECT_FALSE(ws().focus);
  EXPECT_EQ(host.undo_depth(), depth);

  struct Refused {
    const char* script;
    const char* message;
  };
  // Paths follow edge direction, so the way back from n3 to n0 does not exist although n0 reaches
  // n3. Messages are compared by their beginning, which lets the second row leave the reason open.
  for (auto const& c : {Refused{"path n3 n0", "path n3 n0: no path from `n3` to `n0`"},
                        Refused{"path n0 nosuch", "path n0 nosuch: "}}) {
    SCOPED_TRACE(c.script);
    auto refused = host.apply_commands(commands(c.script), "route");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with(c.message)) << refused.error();
    EXPECT_FALSE(ws().focus);
    EXPECT_EQ(host.undo_depth(), depth);
  }
}

TEST_F(HostEdit, AUserChangeAndAnAgentEditAreTwoSteps) {
  show_square();
  DesktopHost host(*state_);
  ws().camera.center = {0.5, 0.5};  // panned, not settled yet
  (void)settle_view(*state_);
  ASSERT_TRUE(state_->pending_snapshot);
  ASSERT_TRUE(host.user_is_editing());
  // The edit first commits the pending pan as a step of its own, which gives two steps. Were they
  // merged, undoing the agent's colour would also throw away the user's pan.
  ASSERT_TRUE(host.apply_commands(commands("color in-degree"), "c"));
  EXPECT_EQ(host.undo_depth(), 2u);
  ASSERT_TRUE(host.undo_last());
  EXPECT_EQ(ws().style.color.source, render::MappingSource::none());
  EXPECT_EQ(ws().camera.center, (std::array<double, 2>{0.5, 0.5}));
}

TEST_F(HostEdit, FrameBoundsScalesByPaddingFloorsExtentsAndCapsTheZoom) {
  struct Case {
    char const* what;
    double extent;  // the layout spans [0, extent]²
    std::array<float, 2> canvas;
    // Least x and y, then greatest x and y: the point {0.3, 0.3, 0.3, 0.3} is centred on 0.3,
    // which an origin with a width and height would not be.
    std::array<double, 4> rect;
    // Taken off on both sides, so 1 - 2 × padding of the canvas remains, held at 0.1 or more.
    double padding;
    std::array<double, 2> center;
    double zoom;
  };
  // The last row needs its large canvas to reach the cap: 600 / 0.001 is 600,000, far below
  // 33,554,432, while 40,000 / 0.001 is 40 million. On the layout of extent 1000 the cap is a
  // thousand times lower, so an ordinary canvas reaches it.
  std::vector<Case> const cases = {
      // Half-extents × 0.92 / max(1 - 0.9, 0.1) = 9.2: 18.4 × 9.2 fills 800 / 18.4 × 0.92.
      {"padding 0.45", 1, {800, 600}, {0, 0, 2, 1}, 0.45, {1, 0.5}, 40.0},
      {"no padding", 1, {800, 600}, {0, 0, 2, 1}, 0.0, {1, 0.5}, 400.0},
      // A point: 0.001 extents, then the cap 4 / (max(extent, 1) × 2^-23).
      {"a point on a wide layout", 1000, {800, 600}, {0.3, 0.3, 0.3, 0.3}, 0.0, {0.3, 0.3}, 33'554.432},
      {"a point on a layout of extent 1", 1, {40'000, 40'000}, {0.3, 0.3, 0.3, 0.3}, 0.0, {0.3, 0.3}, 33'554'432.0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    state_->canvas_size = c.canvas;
    float const e = static_cast<float>(c.extent);
    show(plain(4, {}), {{0, 0}, {e, 0}, {e, e}, {0, e}});
    // Each case records into a session of its own, ended at the bottom of the loop, so the note
    // found there was written by this case's framing.
    start_session(state_->history, SessionDataset{ws().dataset->root(), "v", "d"}, 1700000000, 7);
    DesktopHost host(*state_);
    auto const depth = host.undo_depth();
    ASSERT_TRUE(host.frame_bounds(c.rect, c.padding));
    EXPECT_NEAR(ws().camera.center[0], c.center[0], 1e-6);
    EXPECT_NEAR(ws().camera.center[1], c.center[1], 1e-6);
    // Compared as a ratio, because the expected zooms run from 40 to over 33 million and one
    // absolute tolerance could not suit both.
    EXPECT_NEAR(ws().camera.zoom / c.zoom, 1.0, 1e-6) << ws().camera.zoom;
    EXPECT_EQ(host.undo_depth(), depth + 1);
    EXPECT_NE(test::read_text(state_->history.session_file->path()).find("# agent: frame view\n"), std::string::npos);
    end_session(state_->history);
  }
  state_->workspace.reset();
  EXPECT_EQ(DesktopHost(*state_).frame_bounds({0, 0, 1, 1}, 0).error(), "no dataset is open");
}

TEST_F(HostEdit, UndoLastWithNothingAndWithAPendingUserChange) {
  show_square();
  DesktopHost host(*state_);
  auto const view = ws().camera;
  auto nothing = host.undo_last();
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "nothing to undo");
  EXPECT_EQ(ws().camera, view);

  ASSERT_TRUE(host.apply_commands(commands("hide edges"), "e"));
  ws().camera.center = {0.75, 0};  // the user pans; not committed
  // No settle ran after the pan, so the undo itself has to notice the uncommitted change. It
  // commits the pan as step two and takes that back, leaving one step to undo and one to redo.
  ASSERT_TRUE(host.undo_last());
  EXPECT_EQ(ws().camera.center, view.center) << "the pan was committed, then undone";
  EXPECT_FALSE(ws().style.show_edges) << "the agent's edit stays";
  EXPECT_EQ(host.undo_depth(), 1u);
  EXPECT_EQ(state_->history.redo.size(), 1u);
}

TEST_F(HostEdit, SaveViewAnswersByTheSaveItselfAndKeepsNamesInViews) {
  show_square();
  DesktopHost host(*state_);
  fs::path const views = ws().dataset->root() / "views";
  // Two saves within one tick of the file clock both report the path.
  for (int i = 0; i < 2; ++i) {
    auto saved = host.save_view("overview");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, views / "overview.json");
    EXPECT_TRUE(fs::exists(*saved));
  }
  // Joined to views/ this name would land in the dataset's root, one level up. The checks below
  // look there and one level higher still.
  auto escaped = host.save_view("../x");
  ASSERT_FALSE(escaped);
  EXPECT_EQ(escaped.error(), "the view was not written (see the app's messages)");
  EXPECT_FALSE(fs::exists(ws().dataset->root() / "x.json"));
  EXPECT_FALSE(fs::exists(ws().dataset->root().parent_path() / "x.json"));

  // The state refuses: views/ is a file.
  fs::remove_all(views);
  { std::ofstream(views) << "not a folder"; }
  auto refused = host.save_view("overview");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the view was not written (see the app's messages)");
  // The answer to the agent stays general; the failure is also reported to the user as an error
  // notice.
  EXPECT_TRUE(state_->notices.back().is_error) << state_->notices.back().text;

  state_->workspace.reset();
  // The host was made while a dataset was open, so it must look at the workspace on each call and
  // not rely on what it saw when constructed.
  EXPECT_EQ(host.save_view("overview").error(), "no dataset is open");
}

TEST_F(HostEdit, JobsResultsAndNotices) {
  show_square();
  DesktopHost host(*state_);
  auto job = core::new_job_handle("agent analysis");
  host.track_job(job);
  ASSERT_FALSE(state_->job_list.jobs().empty());
  EXPECT_EQ(state_->job_list.jobs().back().cancel, job.cancel) << "the same flag, so the user can cancel it";
  host.notify("Agent framed the view");
  EXPECT_EQ(state_->notices.back().text, "Agent framed the view");
  EXPECT_FALSE(state_->notices.back().is_error);
  // The completion notice is checked after the poll below, which is where finished results are
  // taken in; the plain notice above needed no poll.
  host.result_stored("deg");
  (void)poll_job_results(*state_);
  EXPECT_EQ(state_->notices.back().text, "analysis `deg` completed");
  EXPECT_FALSE(host.holds_writer_lock()) << "the hook never ran";
}

}  // namespace
}  // namespace orbel::app::agent
