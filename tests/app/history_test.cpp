// The view history (commits, undo, redo, the settle check) and the session
// recording (file lines, notes, the log in memory, queued scripts).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/state/history.hpp"
#include "app/support/log_capture.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "render/scene.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"

namespace orbel::app {
namespace {

using namespace std::chrono_literals;

Snapshot at(double x) {
  Snapshot s;
  s.camera.center = {x, 0.0};
  return s;
}

std::vector<script::ScriptCommand> look_of(Snapshot const& s) {
  return {script::LookCommand{s.camera.center[0], s.camera.center[1], s.camera.zoom}};
}

std::vector<std::string> lines_of(std::string const& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

std::filesystem::path fresh_bundle(std::string const& name) {
  auto const root = test::TestHome::get().root() / "history-bundles" / name;
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

TEST(ViewHistory, CommitsUndoAndRedoMoveThroughCurrent) {
  History h(std::make_shared<ManualClock>());
  for (int i = 0; i <= 200; ++i) history_push(h, at(i), {});
  ASSERT_EQ(h.undo.size(), kUndoLimit);
  EXPECT_EQ(h.undo.front(), at(0));  // the oldest of 201 commits was dropped ...
  EXPECT_EQ(h.undo.back(), at(199));
  EXPECT_EQ(h.current, at(200));

  auto undone = history_undo(h);
  ASSERT_TRUE(undone);
  EXPECT_EQ(*undone, at(199));
  EXPECT_EQ(h.current, at(199));
  ASSERT_EQ(h.redo.size(), 1u);
  EXPECT_EQ(h.redo.back(), at(200));

  auto redone = history_redo(h);
  ASSERT_TRUE(redone);
  EXPECT_EQ(*redone, at(200));
  EXPECT_TRUE(h.redo.empty());

  ASSERT_TRUE(history_undo(h));
  history_push(h, at(500), {});  // a new commit empties redo
  EXPECT_TRUE(h.redo.empty());
  EXPECT_FALSE(history_redo(h));
  EXPECT_EQ(session_as_script(h), "undo\nredo\nundo\n");

  History empty;
  EXPECT_FALSE(history_undo(empty));
  EXPECT_FALSE(history_redo(empty));
  EXPECT_TRUE(empty.session_log.empty());
}

// The settle check against a manual clock: the diff it is given records the
// camera of each commit as one "look" command.
TEST(ViewHistory, SettleCommitsAfterStillnessOnly) {
  auto clock = std::make_shared<ManualClock>();
  History h(clock);
  std::optional<PendingSnapshot> pending;
  std::vector<std::pair<Snapshot, double>> diffs;
  ViewDiffFn diff = [&](Snapshot const& prev, Snapshot const& next, double zoom) {
    diffs.emplace_back(prev, zoom);
    return look_of(next);
  };
  auto settle = [&](std::optional<Snapshot> const& s, AppClock::time_point not_before = {}) {
    return settle_history(h, pending, s, clock->now(), not_before, 2.5, diff);
  };

  EXPECT_FALSE(settle(std::nullopt));  // nothing to capture yet
  EXPECT_FALSE(h.current);

  // The first view: recorded against the default view with its own camera,
  // at zoom 1, without an undo entry.
  Snapshot first = at(1);
  first.search = "abc";
  EXPECT_FALSE(settle(first));
  ASSERT_EQ(diffs.size(), 1u);
  EXPECT_EQ(diffs[0].first.camera, first.camera);
  EXPECT_EQ(diffs[0].first.search, "");
  EXPECT_EQ(diffs[0].second, 1.0);
  EXPECT_TRUE(h.undo.empty());
  EXPECT_EQ(h.session_log.size(), 1u);

  // Equal snapshots record nothing.
  EXPECT_FALSE(settle(first));
  EXPECT_EQ(diffs.size(), 1u);

  Snapshot moved = first;
  moved.camera.center = {5.0, 6.0};
  EXPECT_TRUE(settle(moved));
  clock->advance(399ms);
  EXPECT_TRUE(settle(moved));
  EXPECT_TRUE(h.undo.empty());
  clock->advance(1ms);
  // Exactly 0.4 s still, but the canvas asked for a later settle.
  EXPECT_TRUE(settle(moved, clock->now() + 1ns));
  EXPECT_FALSE(settle(moved, clock->now()));
  ASSERT_EQ(h.undo.size(), 1u);
  EXPECT_EQ(h.undo.back(), first);
  EXPECT_EQ(h.current, moved);
  ASSERT_EQ(diffs.size(), 2u);
  EXPECT_EQ(diffs[1].first, first);
  EXPECT_EQ(diffs[1].second, 2.5);
  EXPECT_FALSE(pending);

  // A view that keeps changing restarts the wait each time.
  Snapshot a = at(7), b = at(8);
  EXPECT_TRUE(settle(a));
  clock->advance(300ms);
  EXPECT_TRUE(settle(b));
  clock->advance(300ms);
  EXPECT_TRUE(settle(b));
  // Going back to the committed view clears the pending change.
  EXPECT_FALSE(settle(moved));
  EXPECT_FALSE(pending);
  EXPECT_EQ(h.undo.size(), 1u);
}

TEST(ViewHistory, FitZoom) {
  EXPECT_EQ(fit_zoom(nullptr, {800, 600}), 1.0);
  render::Scene scene;
  scene.bounds = {0, 0, 100, 50};
  EXPECT_DOUBLE_EQ(fit_zoom(&scene, {800, 600}), 8.0 * 0.92);  // width decides
  scene.bounds = {3, 3, 3, 3};  // every node at one point
  EXPECT_DOUBLE_EQ(fit_zoom(&scene, {800, 600}), 600 / 0.001 * 0.92);
}

TEST(SessionRecording, CommandLines) {
  struct Case {
    std::string text;
    double elapsed;
    std::string want;
  };
  std::string const sixty(60, 'a');
  std::string const longer(75, 'b');
  // Padding counts characters, not bytes: 58 characters in 61 bytes.
  std::string const wide = std::string(55, 'c') + "\xC3\xA9\xC3\xA9\xC3\xA9";
  Case const cases[] = {
      {"fit", 12.34, "fit" + std::string(57, ' ') + " # +12.3s\n"},
      {sixty, 0.0, sixty + " # +0.0s\n"},
      {longer, 1.25, longer + " # +1.2s\n"},
      {wide, 3.04, wide + "   # +3.0s\n"},
  };
  for (auto const& c : cases) EXPECT_EQ(session_command_line(c.text, c.elapsed), c.want) << c.text;
  EXPECT_EQ(session_file_name(1700000000, 4242), "1700000000-4242.orbel-script");
}

TEST(SessionRecording, FileHeaderCommandsNotesAndRepeatedStart) {
  auto clock = std::make_shared<ManualClock>();
  History h(clock);
  auto const root = fresh_bundle("recorded");
  SessionDataset const ds{root, "Tiny", "0123abcd"};
  start_session(h, ds, 1700000000, 77);
  ASSERT_TRUE(h.session_file);
  auto const path = root / "derived" / "sessions" / "1700000000-77.orbel-script";
  EXPECT_EQ(h.session_file->path(), path);

  clock->advance(12340ms);
  std::vector<script::ScriptCommand> const commands = {script::FitCommand{}, script::UndoCommand{}};
  record_commands(h, commands);
  record_note(h, "layout `a`\n(b)\nfingerprint 1");
  ASSERT_EQ(h.session_log.size(), 2u);
  EXPECT_DOUBLE_EQ(h.session_log[0].elapsed, 12.34);
  EXPECT_DOUBLE_EQ(h.session_log[1].elapsed, 12.34);
  EXPECT_EQ(session_as_script(h), "fit\nundo\n");  // notes stay out of the log

  // A second start in the same second by the same process appends a second
  // header pair to the same file.
  end_session(h);
  EXPECT_FALSE(h.session_file);
  start_session(h, ds, 1700000000, 77);
  ASSERT_TRUE(h.session_file);
  start_session(h, ds, 1700000001, 77);  // already open: nothing happens
  end_session(h);

  std::string const header1 = "# Orbel session · Tiny · dataset 0123abcd (" + root.string() +
                              ") · started 1700000000 (unix) · orbel 1.4.0";
  std::string const header2 = "# Replay with ORBEL_SCRIPT=\"$(cat <this file>)\" or File ▸ Run script…";
  std::vector<std::string> const want = {
      header1, header2, "fit" + std::string(57, ' ') + " # +12.3s", "undo" + std::string(56, ' ') + " # +12.3s",
      "# layout `a` (b) fingerprint 1", header1, header2};
  EXPECT_EQ(lines_of(test::read_text(path)), want);
  EXPECT_FALSE(std::filesystem::exists(root / "derived" / "sessions" / "1700000001-77.orbel-script"));

  // The file is a script: it parses back to the recorded commands.
  auto replay = script::parse_script(test::read_text(path));
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, commands);
}

TEST(SessionRecording, WithoutFileTheLogStillFills) {
  auto clock = std::make_shared<ManualClock>();
  auto const root = fresh_bundle("unrecorded");
  History h(clock);
  clock->advance(5s);
  history_push(h, at(1), look_of(at(1)));
  record_note(h, "nowhere");
  ASSERT_EQ(h.session_log.size(), 1u);
  EXPECT_EQ(h.session_log[0].elapsed, 0.0);
  EXPECT_FALSE(std::filesystem::exists(root / "derived"));

  // A folder that cannot be made: a warning in the log, recording in memory.
  LogCapture log{std::string(kSessionTarget)};
  std::ofstream(root / "derived") << "a file where the folder should be";
  start_session(h, SessionDataset{root, "x", "y"}, 1, 2);
  EXPECT_FALSE(h.session_file);
  auto const lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("WARN session log disabled: ")) << lines[0];
  record_commands(h, look_of(at(2)));
  EXPECT_EQ(h.session_log.size(), 2u);

  history_reset(h);
  EXPECT_TRUE(h.session_log.empty());
  EXPECT_FALSE(h.current);
}

TEST(SessionRecording, QueuedScriptIsAllOrNothing) {
  test::TestHome::get().reset();
  AppState state(no_resources());
  EXPECT_FALSE(queue_script(state, "fit\nundo\nzoom banana\nredo"));
  EXPECT_TRUE(state.script_queue.empty());
  ASSERT_EQ(state.notices.size(), 1u);
  EXPECT_TRUE(state.notices[0].is_error);
  EXPECT_TRUE(state.notices[0].text.starts_with("script: ")) << state.notices[0].text;

  EXPECT_TRUE(queue_script(state, "fit\n# a comment\nundo"));
  ASSERT_EQ(state.script_queue.size(), 2u);
  EXPECT_EQ(script::format_script_command(state.script_queue.back()), "undo");
}

// A refused script is told by line and column, as an editor shows them, not
// by the byte the language counts.
TEST(SessionRecording, AScriptErrorIsToldByLineAndColumn) {
  struct Case {
    char const* text;
    char const* words;
  };
  Case const cases[] = {
      {"node-px", "script: line 1, column 1: `node-px` takes 1 argument, got 0"},
      {"fit\nnode-px\n", "script: line 2, column 1: `node-px` takes 1 argument, got 0"},
      {"fit\n\n  node-px", "script: line 3, column 3: `node-px` takes 1 argument, got 0"},
      // "é" is two bytes and one character.
      {"select \"\u00e9\" ; node-px", "script: line 1, column 14: `node-px` takes 1 argument, got 0"},
  };
  for (auto const& c : cases) {
    test::TestHome::get().reset();
    AppState state(no_resources());
    EXPECT_FALSE(queue_script(state, c.text)) << c.text;
    ASSERT_EQ(state.notices.size(), 1u) << c.text;
    EXPECT_EQ(state.notices[0].text, c.words);
  }
}

}  // namespace
}  // namespace orbel::app
