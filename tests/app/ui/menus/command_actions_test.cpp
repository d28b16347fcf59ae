// The menu commands' actions with a scripted file dialog: what each dialog
// asks, which state operation receives the answer, that a cancelled or failed
// dialog changes nothing, the flag and panel commands, the Help items, and
// the session script's durable save.
#include "app/ui/menus/command_actions.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <chrono>
#include <thread>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/jobs/job_list.hpp"
#include "app/shell/app_log.hpp"
#include "app/shell/desktop.hpp"
#include "app/shell/diagnostics.hpp"
#include "app/state/app_state.hpp"
#include "app/state/history.hpp"
#include "app/state/prefs.hpp"
#include "app/support/gated_dialogs.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/dialogs/file_dialogs.hpp"
#include "app/ui/dialogs/pending_dialog.hpp"
#include "app/kit/panel_flags.hpp"
#include "core/durable.hpp"
#include "script/command.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

namespace fs = std::filesystem;

// Menu commands run against an AppState with scripted dialogs, and their effects are read back as
// notices, session log, jobs, script queue and files. Tests mostly compare snapshots from before
// and after a command, so an unexpected side effect fails as well. A dialog is answered either
// inside run_menu_command or, after ask_off_loop, later through apply_dialog_answer. Jobs and
// launched programs finish on their own time, so tests drain the jobs or wait for the recorded
// calls before checking results. Clipboard text and launches of xdg-open are captured by the
// fixture and the test home.
enum class DialogKind { Folder, OpenFile, SaveFile };

// One question as a command asked it. The defaulted comparison covers every field, so a changed
// title, start folder, default name or filter fails the test.
struct DialogCall {
  DialogKind kind = DialogKind::Folder;
  std::string title;
  std::optional<fs::path> start;
  std::string default_name;
  std::vector<FileFilter> filters;
  bool start_existed = false;  // the start folder was there when the dialog opened
  bool operator==(DialogCall const&) const = default;
};

// Records every call and gives the scripted answer.
class ScriptedDialogs final : public FileDialogs {
 public:
  // Holds one of three outcomes: a chosen path, an empty optional for a cancelled dialog, or an
  // error text for a failed one. It starts as cancelled.
  DialogResult answer = std::optional<fs::path>();
  std::vector<DialogCall> calls;

  DialogResult pick_folder(std::string const& title) override {
    // A folder question carries no start folder, default name or filters, so these stay empty in
    // the record and in the expected rows.
    return record({DialogKind::Folder, title, std::nullopt, {}, {}});
  }
  DialogResult pick_file(std::string const& title, std::optional<fs::path> const& start,
                         std::vector<FileFilter> const& filters) override {
    return record({DialogKind::OpenFile, title, start, {}, filters});
  }
  DialogResult save_file(std::string const& title, std::optional<fs::path> const& start,
                         std::string const& default_name, std::vector<FileFilter> const& filters) override {
    return record({DialogKind::SaveFile, title, start, default_name, filters});
  }

 private:
  // Completes the call, stores it and returns a copy of the answer, so the same answer is given
  // until a test sets another. Calls pile up until a test clears them.
  DialogResult record(DialogCall call) {
    // The folder is looked at while the question is being asked, because a command may have to
    // create it first and a later check could not tell when it appeared. Without a start folder
    // the result is false.
    call.start_existed = call.start && fs::is_directory(*call.start);
    calls.push_back(std::move(call));
    return answer;
  }
};

// ImGui hands back the user pointer set in SetUp, which is the fixture's optional string. The
// assignment copies the text, so the caller's buffer need not outlive the call.
void capture_clipboard(void* user, char const* text) { *static_cast<std::optional<std::string>*>(user) = text; }

// Commands are compared in their script form, so a mismatch prints as readable text.
std::string canonical(script::ScriptCommand const& command) { return script::format_script_command(command); }

class CommandActions : public testing::ViewBundles {
 public:
  void SetUp() override {
    ViewBundles::SetUp();
    // Tests count program launches from one and expect some files to be absent, so each begins
    // with a reset home.
    test::TestHome::get().reset();
    ImGui::GetIO().SetClipboardTextFn = capture_clipboard;
    ImGui::GetIO().ClipboardUserData = &clipboard;
    state = std::make_unique<AppState>(no_resources());
    dialogs = std::make_shared<ScriptedDialogs>();
    // The state and the fixture share the dialogs: the commands ask through the state while the
    // test scripts answers and reads calls through its own pointer.
    state->file_dialogs = dialogs;
    dataset = plain(3, {{0, 1}});
  }
  void TearDown() override {
    // Running jobs are finished before the state they report to is destroyed. The check covers a
    // SetUp that stopped before the state was made.
    if (state) test::drain_until_idle(*state);
    state.reset();
    ViewBundles::TearDown();
  }
  // The dataset open, node n1 selected (so there is a scope to export).
  void open_workspace() {
    Workspace ws;
    // Every call counts as a new opening, even of the same dataset. The test of replaced datasets
    // relies on this.
    ws.epoch = next_workspace_epoch();
    ws.dataset = dataset;
    ws.selection = Selection{Selection::Kind::Node, 1};
    state->workspace = std::move(ws);
  }
  // Only the texts are kept, so whether a notice is an error has to be checked separately.
  std::vector<std::string> notice_texts() const {
    std::vector<std::string> out;
    for (auto const& n : state->notices) out.push_back(n.text);
    return out;
  }
  // The time of each entry is left out, since only the commands and their order are compared.
  std::vector<std::string> session_texts() const {
    std::vector<std::string> out;
    for (auto const& e : state->history.session_log) out.push_back(canonical(e.command));
    return out;
  }
  // What a dialog command may change.
  struct Observed {
    std::vector<std::string> notices, session, jobs, queue;
    std::optional<fs::path> image;
    // Being defaulted, the comparison takes in any member added later without further change.
    bool operator==(Observed const&) const = default;
  };
  Observed observe() const {
    // The values follow the order of the members: notices, session, jobs, an empty queue and the
    // image path. The queue is filled in just below.
    Observed o{notice_texts(), session_texts(), collect_job_status(state->job_list), {}, state->export_image_path};
    for (auto const& c : state->script_queue) o.queue.push_back(canonical(c));
    return o;
  }

  // As a member it is constructed before SetUp runs, so the ImGui context exists when SetUp
  // installs the clipboard function.
  test::GuiHarness gui;
  std::optional<std::string> clipboard;
  std::unique_ptr<AppState> state;
  std::shared_ptr<ScriptedDialogs> dialogs;
  store::DatasetHandle dataset;
  std::size_t jobs_before_ = 0;  // the job list's length before a command
};

// Each row runs three times with an immediate answer, namely failed, cancelled and chosen, and
// once more with an answer that arrives off the loop. State carries over from row to row, so the
// checks compare with a fresh snapshot or look only at what the last command added.
TEST_F(CommandActions, EachDialogAsksItsQuestionAndHandsTheAnswerOn) {
  open_workspace();
  fs::path const views = dataset->root() / "views";
  fs::path const out = dir_ / "out";
  fs::create_directories(out);
  fs::path const script = out / "two.orbel-script";
  // Two valid commands, which the row for command 14 expects to find in the queue in this order.
  ASSERT_TRUE(core::write_file_durable(script, std::string_view("fit\nzoom 2\n")));
  // Gives the session a command, so the row that saves the session script has something to write.
  state->history.session_log.push_back({0.5, script::FitCommand{}});

  using K = DialogKind;
  struct Row {
    MenuCommand command;
    // The expected question. For a save without a start folder, the loop fills the folder in
    // before comparing.
    DialogCall asked;
    fs::path answer;
    // Checks what the chosen path led to. It runs once in each of the two passes, so it must hold
    // again when the command has already been carried out before.
    std::function<void(CommandActions&, fs::path const&)> reached;
  };
  std::vector<Row> const rows{
      {0, {K::Folder, "Open a dataset bundle (.orbel)", {}, {}, {}}, out / "some.orbel",
       [](CommandActions& t, fs::path const&) {
         // Only the jobs added since jobs_before_ are looked at, because the list still holds
         // those of earlier rows.
         EXPECT_EQ(test::started_jobs(t.state->job_list, t.jobs_before_), std::vector<std::string>{"open dataset"});
       }},
      {7, {K::SaveFile, "Save view", views, "view.json", {}, true}, views / "view.json",
       [](CommandActions& t, fs::path const& chosen) {
         EXPECT_TRUE(fs::is_regular_file(chosen));
         EXPECT_EQ(t.notice_texts().back(), "saved view `view`");
       }},
      {8, {K::OpenFile, "Open view", views, {}, {{"view", {"json"}}}, true}, views / "missing.json",
       [](CommandActions& t, fs::path const& chosen) {
         // The chosen file does not exist, so the command must fail with a notice that names the
         // path.
         auto const last = t.notice_texts().back();
         EXPECT_TRUE(last.starts_with("load view: ")) << last;
         EXPECT_NE(last.find(chosen.string()), std::string::npos) << last;
       }},
      {9, {K::SaveFile, "Export positions", {}, "positions.csv", {}}, out / "p.csv",
       [](CommandActions& t, fs::path const& chosen) {
         // The view shows no layout, so the job fails and nothing of it is
         // recorded for a replay.
         test::drain_until_idle(*t.state);
         auto const session = t.session_texts();
         EXPECT_EQ(std::count(session.begin(), session.end(), canonical(script::ExportPositionsCommand{chosen.string()})),
                   0);
         EXPECT_NE(t.notice_texts().back().find("no layout to export"), std::string::npos) << t.notice_texts().back();
       }},
      {10, {K::Folder, "Folder for nodes.csv, edges.csv and manifest.json", {}, {}, {}}, out / "sub",
       [](CommandActions& t, fs::path const& chosen) {
         // Recorded once its job has written the export.
         test::drain_until_idle(*t.state);
         EXPECT_EQ(t.session_texts().back(), canonical(script::ExportSubCommand{chosen.string()}));
       }},
      {11, {K::Folder, "Earlier version (bundle)", {}, {}, {}}, out / "earlier.orbel",
       [](CommandActions& t, fs::path const& chosen) {
         // The comparison is in the session log as soon as the command returns, with no drain
         // before this check, unlike the exports, which are logged when their jobs have finished.
         EXPECT_EQ(t.session_texts().back(), canonical(script::CompareCommand{chosen.string()}));
         EXPECT_EQ(test::started_jobs(t.state->job_list, t.jobs_before_), std::vector<std::string>{"compare versions"});
         EXPECT_TRUE(t.state->show_compare_window) << "the comparison's window opens";
       }},
      {12, {K::SaveFile, "Export graph", {}, "graph.gexf", {{"GEXF 1.2", {"gexf"}}, {"GraphML", {"graphml"}}}}, out / "g.graphml",
       [](CommandActions& t, fs::path const& chosen) {
         // Recorded once its job has written the export.
         test::drain_until_idle(*t.state);
         EXPECT_EQ(t.session_texts().back(), canonical(script::ExportGraphCommand{chosen.string()}));
       }},
      {13, {K::SaveFile, "Export image", {}, "view.png", {}}, out / "v.png",
       [](CommandActions& t, fs::path const& chosen) {
         // The command only leaves the path and the origin in the state. No image is drawn in this
         // test, so no file is expected.
         EXPECT_EQ(t.state->export_image_path, chosen);
         EXPECT_EQ(t.state->export_image_origin, analysis::RequestOrigin::CommandLine);
       }},
      {14, {K::OpenFile, "Run script", {}, {}, {{"Orbel Script", {"orbel-script", "txt"}}}}, script,
       [](CommandActions& t, fs::path const& chosen) {
         std::vector<std::string> const queued{"fit", "zoom 2"};
         EXPECT_EQ(t.observe().queue, queued);
         EXPECT_EQ(t.notice_texts().back(), "running " + chosen.string());
       }},
      {15, {K::SaveFile, "Save session script", {}, "session.orbel-script", {}}, out / "s.orbel-script",
       [](CommandActions& t, fs::path const& chosen) {
         // The expected text is worked out after the save, so this holds only while saving adds no
         // command of its own to the session log.
         EXPECT_EQ(test::read_text(chosen), session_as_script(t.state->history));
         EXPECT_EQ(t.notice_texts().back(), "saved session to " + chosen.string());
       }},
  };
  for (auto const& row : rows) {
    SCOPED_TRACE(::testing::Message() << "command " << int(row.command));
    // A failing dialog gives its notice only; a cancelled one changes nothing.
    Observed const before = observe();
    dialogs->calls.clear();
    dialogs->answer = std::unexpected(std::string("no portal"));
    run_menu_command(*state, row.command);
    // The expected state is the earlier snapshot with one notice more, which rules out a started
    // job, a queued script or a logged command.
    Observed failed = before;
    failed.notices.push_back("file dialog: no portal");
    EXPECT_EQ(observe(), failed);
    EXPECT_TRUE(state->notices.back().is_error);
    state->notices.clear();

    Observed const cleared = observe();
    // Some answers, such as the script file, exist beforehand. So the check is that cancelling
    // changes nothing about the file, not that it is absent.
    bool const answer_existed = fs::exists(row.answer);
    dialogs->answer = std::optional<fs::path>();
    run_menu_command(*state, row.command);
    EXPECT_EQ(observe(), cleared);
    EXPECT_EQ(fs::exists(row.answer), answer_existed);

    dialogs->answer = std::optional<fs::path>(row.answer);
    // Taken just before the answered run, so that the row's check sees only jobs started by this
    // run.
    jobs_before_ = state->job_list.jobs().size();
    run_menu_command(*state, row.command);
    // One question for each of the failed, cancelled and answered runs. A command that asked
    // twice, or not at all, stops here.
    ASSERT_EQ(dialogs->calls.size(), 3u);
    // A save whose command names no folder starts beside the open bundle,
    // not at a bare name in the program's working folder.
    auto want = row.asked;
    // This applies to commands 9, 12, 13 and 15. Command 7 names the views folder itself, and the
    // open and folder questions keep what their rows say.
    if (want.kind == K::SaveFile && !want.start && state->workspace && state->workspace->dataset) {
      want.start = fs::absolute(state->workspace->dataset->root()).parent_path();
      want.start_existed = true;
    }
    for (auto const& call : dialogs->calls) EXPECT_EQ(call, want);
    row.reached(*this, row.answer);

    // The jobs are drained before the clearing, because a job that ends can still add a notice,
    // which would then show up in the next row's snapshot.
    test::drain_until_idle(*state);
    state->notices.clear();
    state->script_queue.clear();
    state->export_image_path.reset();
  }

  // As the window asks, off its loop: nothing happens while the user is
  // choosing, another dialog is refused meanwhile, and the answer, applied
  // by the loop, does what it does above.
  state->file_dialog.ask_off_loop([] {});
  for (auto const& row : rows) {
    SCOPED_TRACE(::testing::Message() << "off the loop, command " << int(row.command));
    // These dialogs hold their answer back until release(), so the test can look at the state
    // while the question is still open.
    auto gated = std::make_shared<test::GatedDialogs>(std::optional<fs::path>(row.answer));
    state->file_dialogs = gated;
    jobs_before_ = state->job_list.jobs().size();
    Observed const waiting = observe();
    run_menu_command(*state, row.command);
    // The question is asked on another thread, so the test waits until it has arrived before
    // checking that nothing was applied.
    ASSERT_TRUE(gated->wait_asked(1));
    EXPECT_EQ(observe(), waiting) << "applied before the user answered";
    // The second command is a different one, 14 or else 0, to show that an open dialog blocks the
    // others and not just itself. The count of one question below proves that the second was never
    // asked.
    run_menu_command(*state, row.command == 14 ? 0 : 14);
    Observed refused = waiting;
    refused.notices.push_back(std::string(kDialogAlreadyOpenText));
    EXPECT_EQ(observe(), refused);
    EXPECT_EQ(gated->asked().size(), 1u);
    state->notices.clear();
    gated->release();
    ASSERT_TRUE(gated->wait_answered(1));
    // An answer that has been given may not be ready to apply at once, so the loop tries again and
    // again. The limit of 60 seconds turns a lost answer into a failed check instead of a hang.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!apply_dialog_answer(*state) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_FALSE(state->file_dialog.pending());
    row.reached(*this, row.answer);

    test::drain_until_idle(*state);
    state->notices.clear();
    state->script_queue.clear();
    state->export_image_path.reset();
  }
}

// An opened sample lives in the configuration folder, where a newer sample
// replaces it: every save of it starts in the home folder, a save of a
// bundle kept elsewhere beside the bundle, as above.
TEST_F(CommandActions, SavesOfASampleStartInTheHomeFolder) {
  fs::path const sample = test::TestHome::get().config_dir() / "NightSky.orbel";
  fs::create_directories(sample.parent_path());
  fs::copy(dataset->root(), sample, fs::copy_options::recursive);
  auto opened = store::open_dataset(sample);
  ASSERT_TRUE(opened) << opened.error().display();
  // open_workspace opens the fixture's dataset, so the sample has to take its place first.
  dataset = *opened;
  open_workspace();
  char const* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  // Cancelling is enough, since only the start folder matters here, and a cancelled save must
  // leave no notice.
  dialogs->answer = std::optional<fs::path>();
  // These are the five commands that ask for a place to save. Command 7 is among them, although
  // for other bundles it starts in the bundle's own views folder.
  for (MenuCommand const command : {MenuCommand{7}, MenuCommand{9}, MenuCommand{12}, MenuCommand{13}, MenuCommand{15}}) {
    SCOPED_TRACE(int(command));
    dialogs->calls.clear();
    run_menu_command(*state, command);
    ASSERT_EQ(dialogs->calls.size(), 1u);
    EXPECT_EQ(dialogs->calls[0].kind, DialogKind::SaveFile);
    EXPECT_EQ(dialogs->calls[0].start, fs::path(home));
  }
  EXPECT_TRUE(state->notices.empty());
  // The workspace and the fixture's handle both hold the dataset, so both are let go before its
  // folder is deleted.
  state->workspace.reset();
  dataset.reset();
  fs::remove_all(sample);
}

// The window takes input while a dialog is open: a path chosen for one
// dataset is not applied once another has replaced it.
TEST_F(CommandActions, AnAnswerForADatasetThatWasReplacedDoesNothing) {
  state->file_dialog.ask_off_loop([] {});
  fs::path const out = dir_ / "out";
  fs::create_directories(out);
  struct Case {
    MenuCommand command;
    fs::path answer;
  };
  for (Case const& c : {Case{7, out / "v.json"}, Case{13, out / "v.png"}, Case{12, out / "g.gexf"},
                        Case{11, out / "earlier.orbel"}}) {
    SCOPED_TRACE(int(c.command));
    // The same dataset is opened here and again below, so the two workspaces differ in their epoch
    // alone. That difference must be enough to drop the answer.
    open_workspace();
    auto gated = std::make_shared<test::GatedDialogs>(std::optional<fs::path>(c.answer));
    state->file_dialogs = gated;
    run_menu_command(*state, c.command);
    ASSERT_TRUE(gated->wait_asked(1));
    open_workspace();  // another opening, with an epoch of its own
    // Taken after the second opening, so the only change allowed from here on is the one added
    // notice.
    Observed expected = observe();
    expected.notices.push_back("the dataset changed while the file dialog was open: nothing was done");
    gated->release();
    ASSERT_TRUE(gated->wait_answered(1));
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!apply_dialog_answer(*state) && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    EXPECT_EQ(observe(), expected);
    // None of the chosen paths exists beforehand, so a file found here would mean that the answer
    // was used after all.
    EXPECT_FALSE(fs::exists(c.answer));
    state->notices.clear();
  }
}

TEST_F(CommandActions, WithoutDialogsEveryQuestionGivesTheInstallHint) {
  open_workspace();
  state->file_dialogs.reset();
  for (MenuCommand const command : {0, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
    run_menu_command(*state, command);
    ASSERT_FALSE(state->notices.empty()) << int(command);
    EXPECT_EQ(state->notices.back().text, "file dialog: no file dialog is available (install zenity)");
    EXPECT_TRUE(state->notices.back().is_error);
  }
  // Ten commands each posted a notice, yet the list holds kNoticeLimit of them, so it is capped
  // and the newest one stays at the back.
  EXPECT_EQ(state->notices.size(), kNoticeLimit);
  EXPECT_TRUE(collect_job_status(state->job_list).empty());
  EXPECT_TRUE(state->script_queue.empty());
}

TEST_F(CommandActions, DisabledCommandsDoNothing) {
  struct Case {
    char const* situation;
    MenuCommand command;
    bool dataset;
  };
  // Save view… and the exports need a dataset; Export subgraph a scope; Undo
  // and Redo a history; Clear selection a dataset.
  Case const cases[] = {{"no dataset", 7, false},  {"no dataset", 8, false},  {"no dataset", 13, false},
                        {"no dataset", 15, false}, {"no scope", 10, true},    {"empty history", 16, true},
                        {"empty redo", 17, true},  {"no dataset", 35, false}, {"no acknowledgements", 45, true}};
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.situation << ", command " << int(c.command));
    state->workspace.reset();
    if (c.dataset) {
      open_workspace();
      // Without a selection there is no scope, which is what disables command 10. The other cases
      // with a dataset are disabled for reasons of their own.
      state->workspace->selection.reset();
    }
    // A path is ready to be handed out, so a command that asked in spite of being disabled would
    // also act on it and be noticed.
    dialogs->answer = std::optional<fs::path>(dir_ / "chosen");
    Observed const before = observe();
    state->pending_commands.push_back(c.command);
    // std::exchange empties the pending list before the first command runs, so a command that
    // queued another would not change the list being walked.
    for (MenuCommand const queued : std::exchange(state->pending_commands, {})) run_menu_command(*state, queued);
    EXPECT_TRUE(dialogs->calls.empty());
    EXPECT_EQ(observe(), before);
    // Command 7 starts its dialog in this folder and needs it to exist by then. A disabled one
    // must not create it.
    EXPECT_FALSE(fs::exists(dataset->root() / "views"));
  }
  EXPECT_TRUE(test::TestHome::get().calls("xdg-open").empty());
}

TEST_F(CommandActions, TimelineShowsTheBottomPanelOnItsTabThenHidesIt) {
  open_workspace();
  // An empty histogram is enough to enable the command, as the next line confirms.
  state->workspace->time_histogram = std::make_shared<render::EdgeActivityHistogram const>();
  ASSERT_TRUE(menu_command_state(*state, 27).enabled);
  ASSERT_EQ(panel_flag("table"), std::nullopt);
  ASSERT_EQ(state->bottom_tab, 0);  // the bottom panel shows the node table
  // The panel already counts as shown, because its flag was never written, but on another tab. So
  // the first run switches the tab and writes the flag instead of hiding the panel.
  run_menu_command(*state, 27);
  EXPECT_EQ(panel_flag("table"), true);
  EXPECT_EQ(state->bottom_tab, 1);
  // Now the panel is shown on the timeline's own tab, and only in that situation does the command
  // hide it.
  run_menu_command(*state, 27);
  EXPECT_EQ(panel_flag("table"), false);
  run_menu_command(*state, 27);
  EXPECT_EQ(panel_flag("table"), true);
  EXPECT_EQ(state->bottom_tab, 1);
}

TEST_F(CommandActions, PanelCommandsInvertNeverWrittenFlagsToHidden) {
  struct Case {
    MenuCommand command;
    char const* panel;
  };
  Case const cases[] = {{24, "controls"}, {25, "inspector"}, {26, "table"}, {28, "legend"}, {29, "canvas-controls"}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.panel);
    ASSERT_EQ(panel_flag(c.panel), std::nullopt);
    // A missing flag means shown, so the first inversion must write false. If it were read as
    // false, the first run would write true and the panel would not change.
    run_menu_command(*state, c.command);
    EXPECT_EQ(panel_flag(c.panel), false);
    run_menu_command(*state, c.command);
    EXPECT_EQ(panel_flag(c.panel), true);
  }
}

TEST_F(CommandActions, WindowAndFlagCommands) {
  open_workspace();
  struct Case {
    MenuCommand command;
    // Gives access to the flag by reference, so that the same function can clear it before the run
    // and read it after.
    std::function<bool&(AppState&)> flag;
    bool toggles;  // a second run hides again; else it only opens
  };
  Case const cases[] = {
      {5, [](AppState& s) -> bool& { return s.show_import_dialog; }, false},
      {6, [](AppState& s) -> bool& { return s.quit_requested; }, false},
      {47, [](AppState& s) -> bool& { return s.quit_requested; }, false},
      {22, [](AppState& s) -> bool& { return s.show_session_history; }, false},
      {30, [](AppState& s) -> bool& { return s.show_charts; }, true},
      {31, [](AppState& s) -> bool& { return s.workspace->show_communities; }, true},
      {32, [](AppState& s) -> bool& { return s.workspace->show_arrangement; }, true},
      {33, [](AppState& s) -> bool& { return s.show_alluvial; }, true},
      {36, [](AppState& s) -> bool& { return s.show_keyboard_shortcuts; }, false},
      {37, [](AppState& s) -> bool& { return s.show_questions; }, false},
      {38, [](AppState& s) -> bool& { return s.show_compare_window; }, false},
      {46, [](AppState& s) -> bool& { return s.show_agent_access; }, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << "command " << int(c.command));
    // Commands 6 and 47 set the same flag, so without this the second would pass on what the first
    // left behind.
    c.flag(*state) = false;
    run_menu_command(*state, c.command);
    EXPECT_TRUE(c.flag(*state));
    run_menu_command(*state, c.command);
    // After two runs a toggling command is back at false, while one that only opens stays at true.
    EXPECT_EQ(c.flag(*state), !c.toggles);
  }
  // The edit commands only queue their numbers, in the order given. Nothing in this test carries
  // them out.
  for (MenuCommand const edit : {18, 19, 20, 21}) run_menu_command(*state, edit);
  EXPECT_EQ(state->pending_edit_commands, (std::vector<std::uint8_t>{18, 19, 20, 21}));
  EXPECT_TRUE(dialogs->calls.empty());
  EXPECT_TRUE(state->notices.empty());
}

TEST_F(CommandActions, RecordSessionsFlipsAndSavesThePreference) {
  fs::path const prefs_file = test::TestHome::get().config_dir() / "prefs.json";
  ASSERT_TRUE(state->prefs.record_sessions);
  // Without a dataset: only the preference, never a recording.
  run_menu_command(*state, 23);
  EXPECT_FALSE(state->prefs.record_sessions);
  // The file is read back and compared with the preferences in memory, which shows that each flip
  // is saved at once and not at exit.
  EXPECT_EQ(parse_prefs(test::read_text(prefs_file)), state->prefs);
  run_menu_command(*state, 23);
  EXPECT_TRUE(state->prefs.record_sessions);
  EXPECT_EQ(parse_prefs(test::read_text(prefs_file)), state->prefs);
  EXPECT_FALSE(state->history.session_file);

  // With one: switching on starts recording into the bundle, off stops it.
  open_workspace();
  // Set directly so that the next run is the one that switches recording on, now with a dataset to
  // record into.
  state->prefs.record_sessions = false;
  run_menu_command(*state, 23);
  ASSERT_TRUE(state->history.session_file);
  EXPECT_EQ(state->history.session_file->path().parent_path(), dataset->root() / "derived" / "sessions");
  run_menu_command(*state, 23);
  EXPECT_FALSE(state->history.session_file);
  EXPECT_EQ(parse_prefs(test::read_text(prefs_file)), state->prefs);
}

TEST_F(CommandActions, ClearRecentEmptiesSavesAndMarksTheList) {
  state->prefs.recent = {dir_ / "a.orbel", dir_ / "b.orbel"};
  run_menu_command(*state, 4);
  EXPECT_TRUE(state->prefs.recent.empty());
  EXPECT_TRUE(state->recent_changed);
  // Reading the file again shows that the empty list was saved and not just cleared in memory.
  auto const saved = parse_prefs(test::read_text(test::TestHome::get().config_dir() / "prefs.json"));
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->recent.empty());
}

TEST_F(CommandActions, MissingSamplesGiveTheInstallersText) {
  // Setting these flags puts no sample files in place, so the installation itself still fails.
  state->sample_channel_network = state->sample_night_sky = state->sample_social_media = true;
  struct Case {
    MenuCommand command;
    char const* name;
  };
  for (auto const& c : {Case{1, "ChannelNetwork.orbel"}, Case{2, "NightSky.orbel"}, Case{3, "SocialMedia.orbel"}}) {
    // The expected text comes from the installer itself, so the test checks that its error is
    // passed on unchanged and need not repeat the wording.
    auto const expected = install_sample_bundle(c.name);
    ASSERT_FALSE(expected) << "the test program ships no samples";
    run_menu_command(*state, c.command);
    EXPECT_EQ(state->notices.back().text, expected.error());
    EXPECT_TRUE(state->notices.back().is_error);
  }
  EXPECT_FALSE(state->render_mode_when_ready) << "only an opened sample waits to render";
  EXPECT_TRUE(collect_job_status(state->job_list).empty());
}

TEST_F(CommandActions, RunScriptReportsFilesItCannotRun) {
  open_workspace();
  fs::path const bad = dir_ / "latin1.orbel-script";
  // The byte e9 starts a three-byte sequence in UTF-8, but a line end follows it, so the text is
  // invalid. It stands in a comment line, and the valid first line must still not be queued.
  ASSERT_TRUE(core::write_file_durable(bad, std::string_view("zoom 2\n# caf\xe9\n")));
  fs::path const wrong = dir_ / "wrong.orbel-script";
  // The first line is valid and the second lacks its number. The queue must stay empty, so a
  // script is taken whole or not at all.
  ASSERT_TRUE(core::write_file_durable(wrong, std::string_view("zoom 2\nzoom\n")));
  fs::path const missing = dir_ / "missing.orbel-script";
  fs::path const fifo = dir_ / "pipe.orbel-script";
  // Opening a pipe for reading normally blocks until something opens it for writing, which never
  // happens here. The kind of file therefore has to be known before it is read.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string notice;
  };
  Case const cases[] = {
      {bad, bad.string() + ": the file is not valid UTF-8"},
      {missing, missing.string() + " does not exist. It may have been moved, renamed or deleted; check the name and "
                                   "the folder."},
      {dir_, dir_.string() + " is a folder where a file was expected. Choose a file, or remove the folder in its "
                             "place."},
      {fifo, fifo.string() + " could not be used: it is a pipe or a device, not a file."},  // refused, never waited on
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.path.string());
    dialogs->answer = std::optional<fs::path>(c.path);
    run_menu_command(*state, 14);
    ASSERT_EQ(state->notices.size(), 1u);
    EXPECT_EQ(state->notices.back().text, c.notice);
    EXPECT_TRUE(state->notices.back().is_error);
    EXPECT_TRUE(state->script_queue.empty());
    state->notices.clear();
  }
  // A script that does not parse is reported by the queue and never "running".
  dialogs->answer = std::optional<fs::path>(wrong);
  run_menu_command(*state, 14);
  ASSERT_EQ(state->notices.size(), 1u);
  EXPECT_TRUE(state->notices.back().text.starts_with("script: ")) << state->notices.back().text;
  EXPECT_TRUE(state->script_queue.empty());
}

TEST_F(CommandActions, AFailedSessionSaveKeepsTheEarlierFile) {
  open_workspace();
  // Forty commands of three letters make at least 120 bytes, so the script cannot fit within the
  // limit of 64 set below.
  for (int i = 0; i < 40; ++i) state->history.session_log.push_back({0.0, script::FitCommand{}});
  fs::path const target = dir_ / "session.orbel-script";
  std::string const earlier = "zoom 2\n";
  ASSERT_TRUE(core::write_file_durable(target, earlier));

  // The write stops after 64 bytes, as on a full disk.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // Writing past the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error that the program can report.
  auto const old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
  // again without special rights.
  small.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  dialogs->answer = std::optional<fs::path>(target);
  // The limit holds for the whole process, so it is lifted right after the save and before any
  // check that could end the test early.
  save_session_script(*state);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(test::read_text(target), earlier);
  ASSERT_EQ(state->notices.size(), 1u);
  EXPECT_EQ(state->notices.back().text, target.string() +
                                            " could not be written: it would be larger than the file system allows. "
                                            "Choose a place on another file system.");
  EXPECT_TRUE(state->notices.back().is_error);
  std::vector<fs::path> left;
  // A leftover named after the target would be listed beside it, and the comparison below would
  // fail.
  for (auto const& entry : fs::directory_iterator(dir_))
    if (entry.path().filename().string().starts_with("session")) left.push_back(entry.path());
  EXPECT_EQ(left, std::vector<fs::path>{target}) << "no temporary file stays behind";

  // A folder in the way is not replaced.
  fs::path const folder = dir_ / "taken";
  // The folder has content, so the check can tell a folder left alone from one that was removed
  // and made again.
  fs::create_directories(folder / "inside");
  dialogs->answer = std::optional<fs::path>(folder);
  save_session_script(*state);
  EXPECT_TRUE(fs::is_directory(folder / "inside"));
  // The notice begins with the path and explains the trouble in words. The next check makes sure
  // that no raw system error text gets into it.
  EXPECT_TRUE(state->notices.back().text.starts_with(folder.string() + " ")) << state->notices.back().text;
  EXPECT_EQ(state->notices.back().text.find("os error"), std::string::npos) << state->notices.back().text;
  EXPECT_TRUE(state->notices.back().is_error);

  // Then a good save replaces the earlier file whole.
  dialogs->answer = std::optional<fs::path>(target);
  // The limit is back at its old value, so the same session that failed above can now be written
  // in full.
  save_session_script(*state);
  EXPECT_EQ(test::read_text(target), session_as_script(state->history));
  EXPECT_EQ(state->notices.back().text, "saved session to " + target.string());
}

// Help ▸ Orbel user guide opens the README shipped among the program's
// resources, or without one the online guide, and says which it opens.
TEST_F(CommandActions, TheUserGuideIsTheShippedReadmeOrElseTheOnlineGuide) {
  auto& home = test::TestHome::get();
  run_menu_command(*state, 39);
  // The opener runs apart from the command, so the test waits for its call to be recorded. The
  // count includes earlier calls, which is why the next wait asks for two.
  auto calls = home.wait_calls("xdg-open", 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0].args.at(0).starts_with("https://")) << calls[0].args.at(0);
  ASSERT_FALSE(state->notices.empty());
  EXPECT_EQ(state->notices.back().text, "opening the user guide at " + calls[0].args.at(0));

  fs::path const program = dir_ / "shipped" / "bin" / "Orbel";
  fs::create_directories(program.parent_path() / "resources");
  std::ofstream(program.parent_path() / "resources" / "README.md") << "# Orbel\n";
  // The resources are looked for beside this program path, so setting it makes the README just
  // written count as the shipped one.
  state->resource_program = program;
  run_menu_command(*state, 39);
  calls = home.wait_calls("xdg-open", 2);
  ASSERT_EQ(calls.size(), 2u);
  fs::path const readme = program.parent_path() / "resources" / "README.md";
  EXPECT_EQ(calls[1].args, std::vector<std::string>{readme.string()});
  EXPECT_EQ(state->notices.back().text, "opening the user guide, " + readme.string());
  EXPECT_FALSE(state->notices.back().is_error);

  // An opener that finds no program for the guide takes that back: the
  // person reads why, and where the guide is.
  home.answer("xdg-open", 3);
  run_menu_command(*state, 39);
  std::string const failed = "the user guide could not be opened (no program on this desktop opens it): it is at " +
                             readme.string();
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The failure is known only after the opener has ended, and poll_job_results is what brings it
  // into the notices. The loop polls until the text appears or 30 seconds have passed.
  while (state->notices.back().text != failed && std::chrono::steady_clock::now() < until) {
    poll_job_results(*state);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(state->notices.back().text, failed);
  EXPECT_TRUE(state->notices.back().is_error);
}

// Help ▸ Show presets folder: an opener that finds no program, or fails, is
// told with the folder's place. (Show log folder takes the same path; a test
// program writes no log file to show.)
TEST_F(CommandActions, ShowingAFolderThatNoProgramOpensSaysWhereItIs) {
  auto& home = test::TestHome::get();
  struct Item {
    int command;
    std::string what;
  };
  for (Item const& item : {Item{41, "presets folder"}}) {
    // Status 3 has a wording of its own, while 4 takes the general one, which names the number.
    for (int const status : {3, 4}) {
      SCOPED_TRACE(item.what + " " + std::to_string(status));
      // The reset drops the calls of the previous pass, so waiting for one call is right again. It
      // comes before the answer is set, so that it cannot undo it.
      home.reset();
      home.answer("xdg-open", status);
      run_menu_command(*state, item.command);
      auto const calls = home.wait_calls("xdg-open", 1);
      ASSERT_EQ(calls.size(), 1u);
      ASSERT_EQ(calls[0].args.size(), 1u);
      std::string const why = status == 3 ? "no program on this desktop opens it"
                                          : "the program that should open it failed (xdg-open status 4)";
      std::string const failed = "the " + item.what + " could not be shown (" + why + "): it is " + calls[0].args[0];
      auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // The notice list may still be empty here, so that is checked before back() is read.
      while ((state->notices.empty() || state->notices.back().text != failed) &&
             std::chrono::steady_clock::now() < until) {
        poll_job_results(*state);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      ASSERT_FALSE(state->notices.empty());
      EXPECT_EQ(state->notices.back().text, failed);
      EXPECT_TRUE(state->notices.back().is_error);
    }
  }
}

TEST_F(CommandActions, HelpItemsOpenAddressesAndCopyDiagnostics) {
  auto& home = test::TestHome::get();
  run_menu_command(*state, 39);
  auto calls = home.wait_calls("xdg-open", 1);
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].args.size(), 1u);
  std::string const guide = calls[0].args[0];
  EXPECT_TRUE(guide.starts_with("https://")) << guide;

  run_menu_command(*state, 43);
  EXPECT_EQ(clipboard, diagnostics_text(state.get()));
  EXPECT_EQ(state->notices.back().text, "diagnostics copied to the clipboard");

  // Emptied so that the next check cannot pass on the text copied by command 43.
  clipboard.reset();
  run_menu_command(*state, 44);
  EXPECT_EQ(clipboard, diagnostics_text(state.get()));
  EXPECT_EQ(state->notices.back().text, "diagnostics copied to the clipboard: paste them into your report");
  EXPECT_FALSE(state->notices.back().is_error);
  // The count goes from one to two, so command 44 opened a page and command 43 before it opened
  // none.
  calls = home.wait_calls("xdg-open", 2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].args.at(0).starts_with("https://")) << calls[1].args.at(0);
  EXPECT_NE(calls[1].args.at(0), guide) << "the contact page is not the guide";

  // The presets folder is made when missing, then shown.
  fs::path const presets = home.config_dir() / "presets";
  ASSERT_FALSE(fs::exists(presets));
  run_menu_command(*state, 41);
  EXPECT_TRUE(fs::is_directory(presets));
  calls = home.wait_calls("xdg-open", 3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].args, std::vector<std::string>{presets.string()});

  // Command 45 does nothing while this path is unset, as the test of disabled commands shows. The
  // file is not created here, because only the argument passed to the opener is checked.
  state->acknowledgements_path = dir_ / "acknowledgements.html";
  run_menu_command(*state, 45);
  calls = home.wait_calls("xdg-open", 4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[3].args, std::vector<std::string>{(dir_ / "acknowledgements.html").string()});

  // Cleared so that the branch without a log file can expect exactly one notice.
  state->notices.clear();
  run_menu_command(*state, 42);
  // Whether the test program has a log file depends on how it runs, so both outcomes are covered:
  // the log's folder is opened, or an error notice says there is none.
  if (auto log = log_file_path()) {
    calls = home.wait_calls("xdg-open", 5);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[4].args, std::vector<std::string>{log->parent_path().string()});
  } else {
    ASSERT_EQ(state->notices.size(), 1u);
    EXPECT_EQ(state->notices.back().text, "no log file");
    EXPECT_TRUE(state->notices.back().is_error);
  }
  EXPECT_TRUE(dialogs->calls.empty());
}

}  // namespace
}  // namespace orbel::app::ui
