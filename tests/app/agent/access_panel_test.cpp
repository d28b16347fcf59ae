// The Agent access window's body in GUI frames over a real control service in
// private agent folders: switching access on and off (notices, listening,
// the credential), levels the panel does not offer, failures to apply, the
// connect commands and their quoting, the session line, the jobs with Stop,
// the recent activity and the undo button.
#include "app/agent/access_panel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent_fixture.hpp"
#include "app/agent/bridge.hpp"
#include "app/ui/ui_test_support.hpp"
#include "control/service.hpp"
#include "control_api/agent_files.hpp"
#include "control_api/profile.hpp"
#include "core/job.hpp"
#include "store/writer_lock.hpp"

namespace orbel::app::agent {
namespace {

namespace fs = std::filesystem;
namespace ca = control_api;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// Runs the panel as the body of a GUI rig, so a test changes profile files, the executable path or
// the bridge and then draws a frame to see the effect. No bridge exists until a test calls
// register_with, which lets one test cover the panel without one.
class AccessPanel : public app::testing::AgentHostTest {
 protected:
  void SetUp() override {
    AgentHostTest::SetUp();
    exe_dir_ = dir_ / "bin";
    fs::create_directories(exe_dir_);
    executable_ = exe_dir_ / "Orbel";
    rig_.emplace(ImVec2(1500, 900));
    ImGuiIO& io = ImGui::GetIO();
    // Copied text lands in clipboard_ instead of the system clipboard. The callback is a plain
    // function pointer and cannot capture, so the string travels as the user data.
    io.ClipboardUserData = &clipboard_;
    io.SetClipboardTextFn = [](void* user, char const* text) { static_cast<std::string*>(user)->assign(text); };
    // The path is captured by reference and read again in each frame, so a test can move or clear
    // executable_ without rebuilding the rig.
    rig_->body = [&] { agent_access_panel(*state_, executable_); };
  }
  void TearDown() override {
    // The rig goes first because its body reaches into state_, which the base fixture tears down.
    rig_.reset();
    AgentHostTest::TearDown();
  }

  void save(ca::Profile const& profile) { ASSERT_TRUE(ca::save_profile(profile)); }
  // The profile is saved before the host is registered, because registration takes its settings
  // from the saved file. The no-op callback fills the host's second argument; the final assertion
  // lets the tests use bridge() and service() without null checks.
  void register_with(bool enabled, ca::AccessLevel access = ca::AccessLevel::Assist, bool previews = true) {
    auto profile = ca::default_profile("desktop");
    profile.enabled = enabled;
    profile.access = access;
    profile.previews = previews;
    save(profile);
    register_agent_host(*state_, [] {});
    ASSERT_TRUE(state_->agent_bridge && state_->agent_bridge->service);
  }
  AgentBridge& bridge() { return *state_->agent_bridge; }
  control::ControlService& service() { return *bridge().service; }

  // A click on a toolkit check box or button by its label, as the
  // keyboard's activation of that item delivers it.
  void activate(char const* label) {
    // The window has to have been drawn once before it can be found by name.
    rig_->frame();
    ImGuiWindow* window = ImGui::FindWindowByName("kit");
    ASSERT_NE(window, nullptr);
    // An item's ID is its label hashed with the window's ID as seed, so this reaches only items
    // placed directly in the window, not ones under a pushed ID. The activation is taken up by the
    // following frame, and the second frame paints its result.
    ImGui::ActivateItem(ImHashStr(label, 0, window->ID));
    rig_->frame();
    rig_->frame();
  }
  // Clicks the centre of the painted text that equals `text` exactly. When several match, `which`
  // counts them from 0 in paint order, so 2 picks the third "Copy".
  void click_kit_text(std::string_view text, std::size_t which = 0) {
    rig_->frame();
    std::vector<ImVec2> at;
    for (auto const& t : app::painted_kit_texts())
      if (t.text == text) at.push_back(t.rect.GetCenter());
    ASSERT_GT(at.size(), which) << text;
    rig_->click(at[which]);
    // Parks the pointer outside the window so that nothing stays hovered in the frames that
    // follow.
    rig_->gui.move(ImVec2(-100, -100));
    rig_->frame();
  }
  std::string logged() {
    rig_->frame();
    return rig_->gui.painted_texts();
  }
  // Draws a frame before looking, so a change made just before the call is visible. A bare
  // test::painted reads whatever the last frame left.
  bool shows(std::string_view text) {
    rig_->frame();
    return test::painted(text).has_value();
  }
  // Flattens each notice to one string, "E " for an error and "I " otherwise, so one comparison
  // checks kind, wording, order and count.
  Lines notices() {
    Lines out;
    for (auto const& n : state_->notices) out.push_back((n.is_error ? "E " : "I ") + n.text);
    return out;
  }
  // A credential that cannot be read comes back as an empty string, so a test that compares values
  // first asserts that the starting one is not empty.
  std::string credential() { return ca::read_credential("desktop").value_or(""); }
  // The texts painted in the last frame that contain `part`, in order.
  static Lines painted_with(std::string_view part) {
    // Draws no frame itself: the caller runs one first.
    Lines out;
    for (auto const& t : app::painted_kit_texts())
      if (t.text.find(part) != std::string::npos) out.push_back(t.text);
    return out;
  }

  // As a member it is built before SetUp runs and outlives TearDown, so registration and shutdown
  // both happen while the private folders are in place.
  app::testing::AgentFolders folders_;
  fs::path exe_dir_;
  // Empty means the program's own location is unknown, a case the panel has to handle too.
  std::optional<fs::path> executable_;
  std::optional<test::UiRig> rig_;
  std::string clipboard_;
};

TEST_F(AccessPanel, WithoutABridgeOnlyTheUnavailableLine) {
  rig_->frame();
  Lines texts;
  // Comparing the complete list of texts also proves that no switch, command or button is drawn
  // beside the message.
  for (auto const& t : app::painted_kit_texts()) texts.push_back(t.text);
  EXPECT_EQ(texts, (Lines{"Agent access is not available in this build."}));
}

TEST_F(AccessPanel, SwitchingOffRevokesAndSwitchingOnListens) {
  register_with(true);
  ASSERT_TRUE(service().server);
  std::string const before = credential();
  ASSERT_FALSE(before.empty());
  EXPECT_NE(logged().find("[x] Allow agent access"), std::string::npos) << logged();
  EXPECT_TRUE(shows("Listening (user-local socket) · 0 connection(s)"));

  activate("Allow agent access");
  EXPECT_FALSE(bridge().profile.enabled);
  EXPECT_EQ(notices(), (Lines{"I agent access off; the connection credential was revoked"}));
  EXPECT_TRUE(shows("Not listening."));
  EXPECT_FALSE(service().server);
  EXPECT_NE(credential(), before) << "the old credential no longer works";
  EXPECT_TRUE(fs::is_empty(folders_.instances()) || !fs::exists(folders_.instances())) << "no discovery record";
  // The level row is drawn dimmed: the toolkit's text colour at its
  // disabled opacity appears.
  ImVec4 dimmed = ImGui::GetStyleColorVec4(ImGuiCol_Text);
  // Disabling scales only the alpha, so the search below is for the normal text colour with
  // reduced opacity. The same colour must be gone once access is on again.
  dimmed.w *= ImGui::GetStyle().DisabledAlpha;
  rig_->frame();
  EXPECT_TRUE(test::colour_bounds(ImGui::ColorConvertFloat4ToU32(dimmed)));
  EXPECT_FALSE(ca::load_profile("desktop").enabled) << "saved";

  // Cleared so that the next comparison sees only the notice from switching on.
  state_->notices.clear();
  // Taken after the revocation: switching on must keep this replacement, not make a third
  // credential or bring back the first.
  std::string const revoked = credential();
  activate("Allow agent access");
  EXPECT_EQ(notices(), (Lines{"I agent access on (assist access)"}));
  EXPECT_TRUE(shows("Listening (user-local socket) · 0 connection(s)"));
  ASSERT_TRUE(service().server);
  EXPECT_TRUE(fs::exists(service().server->record_path()));
  EXPECT_EQ(credential(), revoked) << "switching on keeps the credential";
  rig_->frame();
  EXPECT_FALSE(test::colour_bounds(ImGui::ColorConvertFloat4ToU32(dimmed)));
  EXPECT_FALSE(bridge().access_error);
}

TEST_F(AccessPanel, ALevelThePanelDoesNotOfferSelectsNeitherChoice) {
  // Access and previews are both off because a ticked box would paint the very check mark colour
  // this test expects to be absent.
  register_with(false, ca::AccessLevel::Export, false);
  rig_->frame();
  // Nothing is checked: no check mark and no radio dot, dimmed or not.
  ImVec4 mark = ImGui::GetStyleColorVec4(ImGuiCol_CheckMark);
  EXPECT_FALSE(test::colour_bounds(ImGui::ColorConvertFloat4ToU32(mark)));
  // With access off the level row is dimmed, so a selected radio dot would appear only at the
  // disabled opacity; the full-strength search alone would miss it.
  mark.w *= ImGui::GetStyle().DisabledAlpha;
  EXPECT_FALSE(test::colour_bounds(ImGui::ColorConvertFloat4ToU32(mark)));
  activate("Allow agent access");
  // Switching on must carry the unoffered level through unchanged, in the notice, in memory and in
  // the file, instead of falling back to one of the two choices.
  EXPECT_EQ(notices(), (Lines{"I agent access on (export access)"}));
  EXPECT_EQ(bridge().profile.access, ca::AccessLevel::Export);
  EXPECT_EQ(ca::load_profile("desktop").access, ca::AccessLevel::Export);
}

TEST_F(AccessPanel, ACredentialThatCannotBeReplacedIsAnErrorNotice) {
  register_with(true);
  auto const key = ca::credential_path("desktop");
  ASSERT_TRUE(key);
  // A folder in the credential's place cannot be replaced by a file, even by root.
  fs::remove(*key);
  // The inner folder keeps the obstacle from being empty, so a plain remove of the path fails as
  // well.
  fs::create_directories(*key / "inside");
  activate("Allow agent access");
  // Asserted, not just expected, because front() on an empty list would be undefined.
  ASSERT_EQ(state_->notices.size(), 1u);
  EXPECT_TRUE(state_->notices.front().is_error);
  std::string_view const prefix = "agent access off; the connection credential could not be replaced: ";
  EXPECT_TRUE(state_->notices.front().text.starts_with(prefix)) << state_->notices.front().text;
  EXPECT_GT(state_->notices.front().text.size(), prefix.size()) << "the reason follows";
  // The message must not claim a revocation that did not happen.
  EXPECT_EQ(state_->notices.front().text.find("revoked"), std::string::npos);
  EXPECT_FALSE(service().server) << "listening stops either way";
  EXPECT_TRUE(shows("Not listening."));
}

TEST_F(AccessPanel, AFailedApplyShowsTheErrorAndStillTakesTheCopy) {
  register_with(false);
  // A plain file takes the name of the profiles folder, so no profile can be written beneath it
  // and the apply fails.
  fs::path const profiles = ca::profile_path("desktop")->parent_path();
  fs::remove_all(profiles);
  { std::ofstream(profiles) << "not a folder"; }
  activate("Allow agent access");
  ASSERT_TRUE(bridge().access_error);
  EXPECT_TRUE(bridge().profile.enabled) << "the edited copy is in force";
  // A failed apply is reported through access_error, which the panel draws in place, and not as a
  // passing notice.
  EXPECT_TRUE(notices().empty());
  rig_->frame();
  auto const error = test::painted(*bridge().access_error);
  ASSERT_TRUE(error) << *bridge().access_error;
  EXPECT_EQ(error->colour, IM_COL32(230, 110, 90, 255));
  // The error stays until an apply succeeds.
  fs::remove(profiles);
  // The failed attempt already turned the copy in force to enabled, so this second click switches
  // access off again, and it succeeds now that the path is free.
  activate("Allow agent access");
  EXPECT_FALSE(bridge().access_error);
  EXPECT_FALSE(bridge().profile.enabled);
}

// A profile the user edits by hand while the window runs is what the panel
// shows and changes: switching access off keeps the hand-made hidden field.
TEST_F(AccessPanel, AProfileEditedByHandIsWhatThePanelChanges) {
  register_with(true);
  auto edited = bridge().profile;
  edited.hidden_fields = {"wage"};
  edited.previews = false;
  // Written straight to disk, bypassing the bridge, as an outside editor would do.
  save(edited);
  // One frame is enough for the panel to pick up the changed file. Without that, the click below
  // would write back the older copy and lose the hidden field.
  rig_->frame();
  EXPECT_EQ(bridge().profile, edited);
  activate("Allow agent access");
  auto const saved = ca::load_profile("desktop");
  EXPECT_FALSE(saved.enabled);
  EXPECT_EQ(saved.hidden_fields, (Lines{"wage"}));
  EXPECT_FALSE(saved.previews);
  // The running service must hold the same field as the file, since it works from its own set of
  // profiles.
  EXPECT_EQ(service().profiles->find("desktop")->hidden_fields, (Lines{"wage"}));
}

TEST_F(AccessPanel, ShellWordsReadBackAsThePath) {
  struct Case {
    char const* path;
    char const* word;
  };
  // Plain path characters stay bare. Spaces, parentheses, #, &, ; and an apostrophe get double
  // quotes. Characters that double quotes do not neutralise ($, backtick, backslash, double quote,
  // !) and a newline get single quotes. An apostrophe inside single quotes closes them, adds \'
  // and reopens: it's $5 becomes 'it'\''s $5'.
  Case const cases[] = {
      {"/opt/orbel-1.4/bin/orbel-mcp", "/opt/orbel-1.4/bin/orbel-mcp"},
      {"/home/a b/Orbel_x+y/orbel-mcp", "\"/home/a b/Orbel_x+y/orbel-mcp\""},
      {"/srv/(builds)/#1 & co;/orbel-mcp", "\"/srv/(builds)/#1 & co;/orbel-mcp\""},
      {"/tmp/it's here/orbel-mcp", "\"/tmp/it's here/orbel-mcp\""},
      {"/tmp/$HOME/orbel-mcp", "'/tmp/$HOME/orbel-mcp'"},
      {"/tmp/`id`/orbel-mcp", "'/tmp/`id`/orbel-mcp'"},
      {"/tmp/a\\b/orbel-mcp", "'/tmp/a\\b/orbel-mcp'"},
      {"/tmp/say \"hi\"/orbel-mcp", "'/tmp/say \"hi\"/orbel-mcp'"},
      {"/tmp/wow!/orbel-mcp", "'/tmp/wow!/orbel-mcp'"},
      {"/tmp/it's $5/orbel-mcp", "'/tmp/it'\\''s $5/orbel-mcp'"},
      {"/tmp/line\nbreak/orbel-mcp", "'/tmp/line\nbreak/orbel-mcp'"},
  };
  for (Case const& c : cases) EXPECT_EQ(shell_word(c.path), c.word) << c.path;
  // The adapter is looked for as a sibling of the program: the file name is swapped and the folder
  // kept.
  EXPECT_EQ(adapter_path(fs::path("/opt/x/Orbel")), fs::path("/opt/x/orbel-mcp"));
  EXPECT_FALSE(adapter_path(std::nullopt));
}

TEST_F(AccessPanel, ConnectCommandsQuoteTheAdapterAndCopyExactly) {
  register_with(true);
  struct Case {
    fs::path folder;
    std::string word;
  };
  std::vector<Case> const cases{
      {dir_ / "plain", (dir_ / "plain" / "orbel-mcp").string()},
      {dir_ / "with space", "\"" + (dir_ / "with space" / "orbel-mcp").string() + "\""},
      {dir_ / "cost$1", "'" + (dir_ / "cost$1" / "orbel-mcp").string() + "'"},
  };
  // These folders are never created, so the commands appear whether or not the adapter exists. The
  // three cases cover the bare, double-quoted and single-quoted forms.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.word);
    executable_ = c.folder / "Orbel";
    // Listed in the order the panel draws them, because the index also selects which Copy button
    // is clicked.
    Lines const expected{
        fmt::format("claude mcp add --transport stdio --scope user orbel -- {} --profile desktop", c.word),
        fmt::format("codex mcp add orbel -- {} --profile desktop", c.word),
        fmt::format("{} doctor --profile desktop", c.word),
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(shows(expected[i])) << expected[i];
      click_kit_text("Copy", i);
      EXPECT_EQ(clipboard_, expected[i]);
    }
  }
  EXPECT_TRUE(shows("Connect a client (run once in a terminal):"));
  // Not shown while access is off.
  activate("Allow agent access");
  EXPECT_FALSE(shows("Connect a client (run once in a terminal):"));
}

TEST_F(AccessPanel, ANarrowPanelKeepsEveryCopyButtonAndCopiesWholeCommands) {
  register_with(true);
  float const width = 520.0f;
  rig_->size = ImVec2(width, 900);
  executable_ = dir_ / "a rather long folder name for the programs" / "bin" / "Orbel";
  // The folder name has spaces but nothing special inside double quotes, so the expected word is
  // double-quoted.
  std::string const word = "\"" + (executable_->parent_path() / "orbel-mcp").string() + "\"";
  Lines const expected{
      fmt::format("claude mcp add --transport stdio --scope user orbel -- {} --profile desktop", word),
      fmt::format("codex mcp add orbel -- {} --profile desktop", word),
      fmt::format("{} doctor --profile desktop", word),
  };
  rig_->frame();
  std::vector<ImRect> buttons;
  for (auto const& t : app::painted_kit_texts())
    if (t.text == "Copy") buttons.push_back(t.rect);
  ASSERT_EQ(buttons.size(), expected.size());
  for (ImRect const& b : buttons) EXPECT_LE(b.Max.x, width) << "a Copy button runs past the panel's edge";
  // The long command is cut in its middle; its ends stay readable.
  Lines const cut = painted_with("…");
  // Guards front() below, and shows that at this width at least one command really was shortened.
  ASSERT_FALSE(cut.empty());
  EXPECT_TRUE(cut.front().starts_with("claude mcp add")) << cut.front();
  EXPECT_TRUE(cut.front().ends_with("--profile desktop")) << cut.front();
  // The clipboard must receive the full command even where the painted text is cut.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    click_kit_text("Copy", i);
    EXPECT_EQ(clipboard_, expected[i]);
  }
}

TEST_F(AccessPanel, TheHintOnlyWhileTheAdapterIsMissing) {
  register_with(true);
  std::string const hint =
      "orbel-mcp was not found next to Orbel; build it with `cmake --build build --target orbel-mcp`.";
  EXPECT_TRUE(shows(hint));
  { std::ofstream(exe_dir_ / "orbel-mcp") << "#!/bin/sh\n"; }
  // The file is looked for again while the panel is open, so the hint disappears without
  // registering again. It was created without execute permission, so its presence is enough.
  EXPECT_FALSE(shows(hint));
  executable_.reset();
  EXPECT_TRUE(shows(hint)) << "no known place";
  // With no folder to build a path from, the command falls back to the bare program name.
  EXPECT_TRUE(shows("orbel-mcp doctor --profile desktop"));
}

TEST_F(AccessPanel, TheSessionLineWithTheWriterLock) {
  show_square();
  auto const root = ws().dataset->root();
  // Another holder takes the lock before the host is registered, so the frame hook's attempt to
  // get it fails and leaves an error to display.
  auto elsewhere = store::acquire_writer_lock(root, "another program");
  ASSERT_TRUE(elsewhere);
  register_with(true);
  (void)agent_frame_hook(*state_);
  ASSERT_TRUE(service().session);
  // Reads the session at each call, because the view revision may move on between the checks.
  auto const line = [&](std::string const& lock) {
    return fmt::format("Session {} · view revision {} · writer lock: {}", service().session->session_id,
                       service().session->view_revision, lock);
  };
  ASSERT_TRUE(bridge().writer_lock && bridge().writer_lock->error);
  EXPECT_TRUE(shows(line(fmt::format("unavailable ({})", *bridge().writer_lock->error))));

  { auto released = std::move(*elsewhere); }
  // Forgets the failed attempt, which the panel shows as "-". The other holder has let go by now,
  // so the next run of the frame hook can take the lock.
  bridge().writer_lock.reset();
  EXPECT_TRUE(shows(line("-"))) << "not tried";
  (void)agent_frame_hook(*state_);
  ASSERT_TRUE(holds_writer_lock(*state_));
  EXPECT_TRUE(shows(line("held")));
}

TEST_F(AccessPanel, TheEightNewestActivitiesNewestFirst) {
  register_with(true);
  rig_->frame();
  EXPECT_TRUE(painted_with(" s ago  ").empty());
  // The undo button is tied to there being recent activity, so it is absent while the list is
  // empty.
  EXPECT_FALSE(test::painted("Undo last change"));
  // Ages are measured against the fixture's clock, so the expected seconds are exact.
  auto const now = clock_->now();
  // Pushed oldest first: call 0 is 90 - 0 = 90 s old and call 8 is 90 - 80 = 10 s old. Nine
  // entries against a limit of eight drop call 0, and the panel reverses the rest.
  for (int i = 0; i < 9; ++i)
    service().recent_activity.push_back({now - std::chrono::seconds(90 - i * 10), fmt::format("call {}", i)});
  // A stamp ahead of the clock counts as now.
  service().recent_activity.back().at = now + 5s;
  rig_->frame();
  EXPECT_EQ(painted_with(" s ago  "), (Lines{"   0 s ago  call 8", "  20 s ago  call 7", "  30 s ago  call 6",
                                            "  40 s ago  call 5", "  50 s ago  call 4", "  60 s ago  call 3",
                                            "  70 s ago  call 2", "  80 s ago  call 1"}));
  EXPECT_TRUE(shows("Recent agent activity"));
  click_kit_text("Undo last change");
  // No edit was made in this test, so the click reaches the undo path and reports that there is
  // nothing to take back.
  EXPECT_EQ(notices(), (Lines{"I nothing to undo"}));
}

TEST_F(AccessPanel, StopCancelsAJobAndTakesItOffTheQueue) {
  register_with(true);
  // Each job goes into both the job records and the queue of heavy work, since Stop has to update
  // the two together. The empty work function is only there to fill the entry.
  for (char const* id : {"job_a", "job_b"}) {
    control::JobRecord job;
    job.job_id = id;
    job.session_id = "ses_1";
    job.kind = "analysis";
    job.label = fmt::format("analysis for {}", id);
    service().jobs->insert_job(job);
    service().heavy_jobs.push_back({id, [](core::JobHandle) {}, core::new_job_handle(id)});
  }
  EXPECT_TRUE(shows("Agent jobs"));
  // The Stop button on job_b's row.
  auto const row = test::painted("analysis for job_b");
  ASSERT_TRUE(row);
  // Both rows carry the same "Stop" text, so the one with the smallest vertical distance to
  // job_b's label is taken.
  std::optional<ImVec2> stop;
  for (auto const& t : app::painted_kit_texts()) {
    ImVec2 const at = t.rect.GetCenter();
    if (t.text != "Stop") continue;
    if (!stop || std::abs(at.y - row->rect.GetCenter().y) < std::abs(stop->y - row->rect.GetCenter().y)) stop = at;
  }
  ASSERT_TRUE(stop);
  rig_->click(*stop);
  // The record is kept and marked cancelled, while the queue entry is removed outright. The
  // neighbouring job must stay untouched in both places.
  EXPECT_EQ(service().jobs->job_state("job_b"), ca::JobStateName::Cancelled);
  EXPECT_EQ(service().jobs->job_state("job_a"), ca::JobStateName::Queued);
  ASSERT_EQ(service().heavy_jobs.size(), 1u);
  EXPECT_EQ(service().heavy_jobs.front().job_id, "job_a");
  EXPECT_FALSE(shows("analysis for job_b"));
  EXPECT_TRUE(shows("analysis for job_a"));
}

}  // namespace
}  // namespace orbel::app::agent
