/*
 * Exercises the update check from version parsing up to a real HTTPS download. A start or a menu
 * click leads to start_update_check, which stores the time, runs curl as a job and hands the
 * outcome to handle_update_result; that sets available_update or a notice, and show_update_windows
 * draws what is pending. The fixture steers this through update_check_hooks (feed address and
 * clock) and through recorded curl and xdg-open calls. Job results reach the state while
 * drain_until_idle runs, so tests look at the running flag before draining and at the outcome
 * after. The window tests work out button positions from ImGui's style and click there.
 */
#include "app/shell/update_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/state/app_state.hpp"
#include "app/support/gui_harness.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/ui/ui_test_support.hpp"
#include "core/process.hpp"

namespace orbel::app {
namespace {

using test::TestHome;

// A fixed clock value, far enough above zero that the cases can subtract more than a day from it
// and still store the result unsigned.
constexpr std::int64_t kNow = 1'800'000'000;

// Shared setup for the tests that need an application state. The state is optional so that SetUp
// can build it after the home folder and hooks are ready, and so that a test can replace it with a
// fresh one.
struct UpdateFixture : ::testing::Test {
  TestHome& home = TestHome::get();
  std::optional<AppState> state;
  std::int64_t now = kNow;

  void SetUp() override {
    home.reset();
    // A feed that says 1.4.0 unless a test answers otherwise.
    home.answer("curl", 0, R"({"version":"1.4.0","url":"https://example.org/1.4.0","notes":""})");
    // A loopback address, so even a request that was really sent would stay on this machine. Its
    // host also turns up in the text OptInWindow expects.
    update_check_hooks().feed_url = "https://127.0.0.1:1/latest.json";
    // Reads the member at call time, so a test moves the clock by assigning `now`. The captured
    // pointer is why TearDown has to put the default hooks back before the fixture goes away.
    update_check_hooks().wall_seconds = [this] { return now; };
    state.emplace(no_resources());
  }
  void TearDown() override {
    // Jobs finish before the hooks are replaced, so a check still under way does not change over
    // to the default feed or clock halfway.
    if (state) test::drain_until_idle(*state);
    update_check_hooks() = UpdateCheckHooks{};
  }
};

// Up to three numbers are read and missing or unreadable ones count as 0: \"1..3\" gives 1, 0, 3
// and \"abc\" gives 0, 0, 0. A fourth number is dropped. The flag is false when a suffix follows a
// dash. Surrounding white space is trimmed, the Unicode no-break and em spaces included, and so
// are repeated leading v's.
TEST(UpdateVersions, ParseVersion) {
  struct Case {
    char const* text;
    ParsedVersion parsed;
  };
  Case const cases[] = {
      {"1.4.0", {{1, 4, 0}, true}},
      {"  v1.5.0-beta.2\n", {{1, 5, 0}, false}},
      {"vv2.0", {{2, 0, 0}, true}},
      {"1.4.0.9", {{1, 4, 0}, true}},
      {"1..3", {{1, 0, 3}, true}},
      {"abc", {{0, 0, 0}, true}},
      {"1.2.3-rc1-2", {{1, 2, 3}, false}},
      {"\u00a01.10.0\u2003", {{1, 10, 0}, true}},
      {"", {{0, 0, 0}, true}},
  };
  for (Case const& c : cases) EXPECT_EQ(parse_version(c.text), c.parsed) << c.text;
}

// User name and port are cut off, but an IPv6 address keeps its brackets, so the colons inside
// them must not be taken for the start of a port.
TEST(UpdateVersions, UrlHost) {
  struct Case {
    char const* url;
    char const* host;
  };
  Case const cases[] = {{"https://updates.example.org/a/b.json", "updates.example.org"},
                        {"https://127.0.0.1:8443/latest.json", "127.0.0.1"},
                        {"https://user@host.example:1/x", "host.example"},
                        {"https://example.org", "example.org"},
                        {"https://[::1]:8443/x", "[::1]"}};
  for (Case const& c : cases) EXPECT_EQ(url_host(c.url), c.host) << c.url;
  // curl is started with --proto =https, so a built-in feed address with another scheme would make
  // each check fail.
  EXPECT_TRUE(kUpdateFeedUrl.starts_with("https://"));
  EXPECT_FALSE(url_host(kUpdateFeedUrl).empty());
}

TEST_F(UpdateFixture, LaunchDecisions) {
  struct Case {
    char const* name;
    // Three states: unset means the user has not answered yet, which is different from a stored
    // no.
    std::optional<bool> checks;
    std::uint32_t launches;
    // Seconds since 1970, with 0 for never checked.
    std::uint64_t last_check;
    std::int64_t now;
    std::uint32_t launches_after;
    bool prompt;
    bool check_started;
  };
  // The launch counter has to stop here. Wrapping round to 0 would make a long-used program look
  // like a first start.
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  // The limit is 86,400 seconds and is inclusive: a check exactly that old is repeated, one of
  // 86,399 seconds is not. A stored time 10 seconds ahead of the clock must not count as overdue,
  // which an unsigned subtraction would make of it by wrapping to a huge age.
  Case const cases[] = {
      {"first start asks nothing", std::nullopt, 0, 0, kNow, 1, false, false},
      {"second start asks", std::nullopt, 1, 0, kNow, 2, true, false},
      {"a day since the last check", true, 5, kNow - 86'400, kNow, 6, false, true},
      {"a second short of a day", true, 5, kNow - 86'399, kNow, 6, false, false},
      {"never checked", true, 5, 0, kNow, 6, false, true},
      {"clock behind the stored time", true, 5, kNow + 10, kNow, 6, false, false},
      {"clock before 1970", true, 5, 0, -5, 6, false, false},
      {"checks off", false, 5, 0, kNow, 6, false, false},
      {"launches at the maximum stay", true, kMax, kNow - 100'000, kNow, kMax, false, true},
      {"maximum, not asked yet", std::nullopt, kMax, 0, kNow, kMax, true, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the recorded calls too; otherwise the curl count below would add up over the cases.
    home.reset();
    state.emplace(no_resources());
    now = c.now;
    state->prefs.update_checks = c.checks;
    state->prefs.launches = c.launches;
    state->prefs.last_update_check = c.last_check;

    update_on_launch(*state);

    EXPECT_EQ(state->prefs.launches, c.launches_after);
    EXPECT_EQ(state->update_prompt_pending, c.prompt);
    // Read before draining: the flag is still set because the job's result has not been handled
    // yet.
    EXPECT_EQ(state->update_check_running, c.check_started);
    EXPECT_FALSE(state->update_check_announce);
    // A started check stores its own start time, otherwise the old value stays. The cast is
    // reached only for cases that start a check, so the clock of -5 is not converted.
    std::uint64_t const stored = c.check_started ? static_cast<std::uint64_t>(c.now) : c.last_check;
    EXPECT_EQ(state->prefs.last_update_check, stored);
    // Compares the preferences read back from disk with those in memory, so a change that was made
    // but not saved shows up here.
    EXPECT_EQ(load_prefs(), state->prefs) << "saved as kept";
    test::drain_until_idle(*state);
    EXPECT_EQ(home.calls("curl").size(), c.check_started ? 1u : 0u);
    EXPECT_FALSE(state->update_check_running);
  }
}

// The time is saved before curl has answered, so a check that fails or is cut short still counts
// against the daily limit.
TEST_F(UpdateFixture, ACheckSendsTheUserAgentAndStoresItsStart) {
  start_update_check(*state, true);
  EXPECT_TRUE(state->update_check_running);
  EXPECT_TRUE(state->update_check_announce);
  EXPECT_EQ(load_prefs().last_update_check, static_cast<std::uint64_t>(kNow));
  // A second request while the first runs changes nothing.
  now += 50;
  // Asks 50 seconds later and without announcing. Had it been accepted, it would have cleared the
  // announce flag, moved the stored time and added a second curl call.
  start_update_check(*state, false);
  EXPECT_TRUE(state->update_check_announce);
  EXPECT_EQ(state->prefs.last_update_check, static_cast<std::uint64_t>(kNow));
  test::drain_until_idle(*state);
  auto const calls = home.calls("curl");
  ASSERT_EQ(calls.size(), 1u);
  // The order and the whole list are compared. -f turns an HTTP error into a failing exit status,
  // and --proto =https also binds the redirects that -L follows; the end-to-end test depends on
  // that.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"-fsSL", "--max-time", "20", "--proto", "=https", "-A",
                                                      "Orbel/1.4.0 (linux)", update_check_hooks().feed_url}));
  EXPECT_EQ(test::notice_texts(*state), std::vector<std::string>{"I Orbel 1.4.0 is the newest version"});
  EXPECT_FALSE(state->update_check_running);
  // Manual checks repeat.
  start_update_check(*state, true);
  test::drain_until_idle(*state);
  // The clock stands only 50 seconds after the first check, so a requested check does not observe
  // the daily limit that update_on_launch applies.
  EXPECT_EQ(home.calls("curl").size(), 2u);
}

// Calls the result handler directly, without a job, against the running version 1.4.0. The flags a
// started check would have left are therefore set by hand.
TEST_F(UpdateFixture, ReleasesAgainstTheRunningVersion) {
  struct Case {
    char const* version;
    bool newer;
  };
  // Numbers decide first, so 1.5.0-beta.2 is offered although it is a pre-release. With equal
  // numbers a pre-release ranks lower, so 1.4.0-rc1 is not. 1.10.0 is newer because 10 is compared
  // with 4 as a number, not as text, and \"letters\" reads as 0.0.0.
  Case const cases[] = {{"v1.5.0-beta.2", true}, {"1.4.0-rc1", false}, {"1.4", false},   {"1.4.0.9", false},
                        {"1.10.0", true},        {"letters", false},   {"1.3.99", false}, {"2", true},
                        {"1.4.1", true}};
  for (bool announce : {false, true}) {
    for (Case const& c : cases) {
      SCOPED_TRACE(c.version);
      state->notices.clear();
      state->available_update.reset();
      state->update_check_running = true;
      state->update_check_announce = announce;
      handle_update_result(*state, viewmodel::Release{c.version, "https://example.org/get", "notes"});
      EXPECT_FALSE(state->update_check_running);
      EXPECT_FALSE(state->update_check_announce);
      EXPECT_EQ(state->available_update.has_value(), c.newer);
      if (c.newer) {
        // The version is kept as the feed wrote it, leading v and suffix included, not rebuilt
        // from the parsed numbers.
        EXPECT_EQ(state->available_update->version, c.version);
      }
      // A newer release gets no notice even when announced, since available_update brings up its
      // own window. The notice is for a user who asked and would otherwise see nothing happen.
      std::vector<std::string> const expected =
          !c.newer && announce ? std::vector<std::string>{"I Orbel 1.4.0 is the newest version"}
                               : std::vector<std::string>{};
      EXPECT_EQ(test::notice_texts(*state), expected);
    }
  }
}

// A string instead of a release is the failure form of the result. The running flag must be
// cleared in the silent case as well, or later checks would be refused.
TEST_F(UpdateFixture, FailuresAreShownOnlyWhenAnnounced) {
  for (bool announce : {false, true}) {
    state->notices.clear();
    state->update_check_running = true;
    state->update_check_announce = announce;
    handle_update_result(*state, std::string("curl: (6) Could not resolve host"));
    EXPECT_FALSE(state->update_check_running);
    EXPECT_FALSE(state->available_update);
    std::vector<std::string> const expected =
        announce ? std::vector<std::string>{"E could not check for updates: curl: (6) Could not resolve host"}
                 : std::vector<std::string>{};
    EXPECT_EQ(test::notice_texts(*state), expected) << announce;
  }
}

// Goes through the whole job, so curl's exit status and output are turned into a result by the
// real path: a good feed, a failing status with no output, and a success whose output is not JSON.
TEST_F(UpdateFixture, JobOutcomesReachTheState) {
  struct Case {
    int status;
    std::string out;
    bool newer;
    // Only the beginning of the expected notice, because the end carries the detail of the error.
    // Empty means no notice, and that needs its own branch below since each string starts with an
    // empty one.
    std::string notice;
  };
  Case const cases[] = {
      {0, R"({"version":"1.6.0","url":"https://example.org/1.6.0","notes":"Faster."})", true, ""},
      {22, "", false, "E could not check for updates: "},
      {0, "not json", false, "E could not check for updates: unreadable update feed: "},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.out);
    home.reset();
    home.answer("curl", c.status, c.out);
    state->notices.clear();
    state->available_update.reset();
    start_update_check(*state, true);
    test::drain_until_idle(*state);
    EXPECT_EQ(state->available_update.has_value(), c.newer);
    if (c.notice.empty()) {
      EXPECT_TRUE(state->notices.empty());
    } else {
      ASSERT_EQ(state->notices.size(), 1u);
      EXPECT_TRUE(test::notice_texts(*state)[0].starts_with(c.notice)) << test::notice_texts(*state)[0];
    }
  }
}

TEST_F(UpdateFixture, PromptAnswers) {
  for (bool check : {false, true}) {
    home.reset();
    // The same version as the running one, so the check that a yes starts ends without an update
    // window or a notice.
    home.answer("curl", 0, R"({"version":"1.4.0","url":"","notes":""})");
    state->update_prompt_pending = true;
    state->prefs.update_checks.reset();
    answer_update_prompt(*state, check);
    EXPECT_FALSE(state->update_prompt_pending);
    // A no is stored as false rather than left unset; with the setting unset, the next start would
    // ask again.
    EXPECT_EQ(load_prefs().update_checks, std::optional<bool>(check));
    EXPECT_EQ(state->update_check_running, check);
    test::drain_until_idle(*state);
    EXPECT_EQ(home.calls("curl").size(), check ? 1u : 0u);
    EXPECT_TRUE(state->notices.empty()) << "an automatic check reports only a newer version";
  }
}

// One frame whose text output is returned.
std::string logged_frame(test::GuiHarness& gui, std::function<void()> const& body) {
  std::string logged;
  // The body is logged inside the frame callback because ImGui accepts widgets only between the
  // start and end of a frame.
  gui.frame([&] { logged = test::logged_while(body); });
  return logged;
}

// The window's button row: the last line of an auto-sized window.
ImRect bottom_button(ImGuiWindow const* window, char const* label, float x_offset = 0.0f) {
  // Repeats ImGui's layout sums: a button is its label plus twice the frame padding wide and one
  // frame height tall. With a window at y 300, 200 high, padding 8 and frame height 20, the button
  // spans y 472 to 492. The window must already have been drawn at its final size; for a later
  // button, pass the widths and spacing before it as x_offset.
  ImGuiStyle const& style = ImGui::GetStyle();
  float const height = ImGui::GetFrameHeight();
  ImVec2 const at(window->Pos.x + style.WindowPadding.x + x_offset,
                  window->Pos.y + window->Size.y - style.WindowPadding.y - height);
  return ImRect(at, ImVec2(at.x + ImGui::CalcTextSize(label).x + style.FramePadding.x * 2.0f, at.y + height));
}

// ImGui reports a button as clicked on release, and only if the press began on it, so moving,
// pressing and releasing each get a frame. The body runs in each of them, since a window that is
// not submitted again disappears.
void click(test::GuiHarness& gui, ImVec2 at, std::function<void()> const& body) {
  gui.move(at);
  gui.frame(body);
  gui.press();
  gui.frame(body);
  gui.release();
  gui.frame(body);
}

TEST_F(UpdateFixture, OptInWindow) {
  for (bool check : {false, true}) {
    home.reset();
    state->prefs.update_checks.reset();
    state->update_prompt_pending = true;
    test::GuiHarness gui;
    auto const body = [&] { show_update_windows(*state); };
    std::string logged;
    // An auto-sized window is measured while it is first drawn, and centring needs that size, so
    // text and geometry are taken only after further frames.
    gui.frame(body);
    gui.frame(body);
    logged = logged_frame(gui, body);
    EXPECT_NE(logged.find("downloading a small file from 127.0.0.1. The request"), std::string::npos) << logged;
    ImGuiWindow const* w = ImGui::FindWindowByName("Check for updates automatically?");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Size.x, 380.0f, 0.5f);
    // The harness screen is 1632 by 918, which puts the centre at 816, 459.
    EXPECT_NEAR(w->Pos.x + w->Size.x / 2, 1632.0f / 2, 1.0f) << "centred";
    EXPECT_NEAR(w->Pos.y + w->Size.y / 2, 918.0f / 2, 1.0f);
    EXPECT_TRUE(state->update_prompt_pending) << "shown until answered";
    EXPECT_FALSE(state->prefs.update_checks);
    ImRect const yes = bottom_button(w, "Check automatically");
    // The second button begins after the first one's width plus the style's item spacing.
    ImRect const no = bottom_button(w, "Don't check", yes.GetWidth() + ImGui::GetStyle().ItemSpacing.x);
    click(gui, (check ? yes : no).GetCenter(), body);
    EXPECT_FALSE(state->update_prompt_pending);
    EXPECT_EQ(state->prefs.update_checks, std::optional<bool>(check));
    EXPECT_EQ(state->update_check_running, check);
    test::drain_until_idle(*state);
  }
}

// In a small window the map's cards (the legend, the canvas controls) lie
// over the window's middle, where the question is: it is drawn above them,
// and its buttons take the press, whichever was drawn first or last.
TEST_F(UpdateFixture, TheQuestionIsAboveTheMapsCardsAndTakesThePress) {
  home.reset();
  state->prefs.update_checks.reset();
  state->update_prompt_pending = true;
  test::GuiHarness gui;
  // A card over the middle, drawn after the question as the floating
  // windows are, and focused as a click on it leaves it.
  auto const card = [] {
    // Centred on the screen like the question: it covers x 566 to 1066 and y 339 to 579.
    ImGui::SetNextWindowPos(ImVec2(1632.0f / 2 - 250, 918.0f / 2 - 120), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(500, 240), ImGuiCond_Always);
    ImGui::Begin("legend card", nullptr, ImGuiWindowFlags_NoSavedSettings);
    ImGui::Text("Kind");
    ImGui::End();
  };
  auto const body = [&] {
    show_update_windows(*state);
    card();
  };
  gui.frame(body);
  // Focusing a window brings it to the front in ImGui, so the question has to get back above the
  // card in the frames that follow.
  ImGui::SetWindowFocus("legend card");
  for (int i = 0; i < 3; ++i) gui.frame(body);
  ImGuiWindow const* question = ImGui::FindWindowByName("Check for updates automatically?");
  ImGuiWindow const* legend = ImGui::FindWindowByName("legend card");
  ASSERT_TRUE(question && legend);
  // ImGui keeps this list in drawing order, back to front, so a higher index means nearer to the
  // user.
  auto const& windows = ImGui::GetCurrentContext()->Windows;
  auto const at = [&](ImGuiWindow const* w) { return std::find(windows.begin(), windows.end(), w) - windows.begin(); };
  EXPECT_GT(at(question), at(legend)) << "the question is drawn under the card";
  ImRect const yes = bottom_button(question, "Check automatically");
  ImRect const no = bottom_button(question, "Don't check", yes.GetWidth() + ImGui::GetStyle().ItemSpacing.x);
  // Without this overlap the click would reach the question whatever the order, and the test would
  // prove nothing.
  ASSERT_TRUE(legend->Rect().Contains(no.GetCenter())) << "the case needs the card under the button";
  click(gui, no.GetCenter(), body);
  EXPECT_FALSE(state->update_prompt_pending) << "the press went to the card";
  EXPECT_EQ(state->prefs.update_checks, std::optional<bool>(false));
}

TEST_F(UpdateFixture, NewVersionWindowOffersDownloadOnlyForHttps) {
  struct Case {
    char const* url;
    char const* opened;  // what xdg-open gets; none: no Download button
    char const* notes;
  };
  Case const cases[] = {
      {"https://example.org/orbel-1.6.0", "https://example.org/orbel-1.6.0", "Faster layouts."},
      {"HTTPS://example.org/up", "https://example.org/up", ""},
      {"http://example.org/orbel-1.6.0", nullptr, "Notes."},
      {"javascript:alert(1)", nullptr, ""},
  };
  ::unsetenv("APPIMAGE");
  for (Case const& c : cases) {
    SCOPED_TRACE(c.url);
    home.reset();
    state->available_update = viewmodel::Release{"1.6.0", c.url, c.notes};
    test::GuiHarness gui;
    auto const body = [&] { show_update_windows(*state); };
    gui.frame(body);
    gui.frame(body);
    std::string const logged = logged_frame(gui, body);
    EXPECT_NE(logged.find("Orbel 1.6.0 is available; you have 1.4.0."), std::string::npos) << logged;
    // The package wording goes with APPIMAGE being unset; AppImageHint covers the other wording.
    EXPECT_TRUE(test::painted("Installed from the .deb: install the new package the same way."));
    EXPECT_EQ(logged.find("Download") != std::string::npos, c.opened != nullptr) << logged;
    ImGuiWindow const* w = ImGui::FindWindowByName("A new version of Orbel is available");
    ASSERT_NE(w, nullptr);
    EXPECT_NEAR(w->Size.x, 360.0f, 0.5f);
    // Anchored to the lower right corner: the right edge at 1616 and the bottom edge at 878.
    EXPECT_NEAR(w->Pos.x + w->Size.x, 1632.0f - 16.0f, 0.5f);
    EXPECT_NEAR(w->Pos.y + w->Size.y, 918.0f - 40.0f, 0.5f);
    // ImGui builds a child window's name from its parent's and its own, hence the substring
    // search. Its window list can also hold windows no longer drawn, hence the test of Active.
    bool notes_area = false;
    for (ImGuiWindow const* child : ImGui::GetCurrentContext()->Windows)
      if (std::string_view(child->Name).find("##release-notes") != std::string_view::npos && child->Active)
        notes_area = true;
    EXPECT_EQ(notes_area, *c.notes != '\0');

    // Later moves into the first place of the row when there is no Download, so neither needs an
    // offset. Both dismiss the window.
    click(gui, bottom_button(w, c.opened ? "Download" : "Later").GetCenter(), body);
    EXPECT_FALSE(state->available_update) << "dismissed";
    if (c.opened) {
      // The opener runs as a separate process, so its call may be recorded a little after the
      // click.
      auto const calls = home.wait_calls("xdg-open", 1);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args, std::vector<std::string>{c.opened});
    } else {
      // There is nothing to wait for when no call is expected; the pause gives a mistaken one time
      // to be recorded.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_TRUE(home.calls("xdg-open").empty());
    }
  }
}

// The variable has to be set while the frames are drawn, and is removed again before the check so
// that it does not carry over to later tests.
TEST_F(UpdateFixture, AppImageHint) {
  ::setenv("APPIMAGE", "/tmp/Orbel.AppImage", 1);
  state->available_update = viewmodel::Release{"1.6.0", "", ""};
  test::GuiHarness gui;
  auto const body = [&] { show_update_windows(*state); };
  gui.frame(body);
  std::string const logged = logged_frame(gui, body);
  ::unsetenv("APPIMAGE");
  EXPECT_TRUE(test::painted("Replace the AppImage with the new one.")) << logged;
}

TEST_F(UpdateFixture, HelpMenuItems) {
  test::GuiHarness gui;
  // The items are drawn in a plain window at the origin, so their positions follow from the style
  // alone.
  auto const body = [&] {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::Begin("menu", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize);
    update_menu_items(*state);
    ImGui::End();
  };
  gui.frame(body);
  gui.frame(body);
  ImGuiStyle const& style = ImGui::GetStyle();
  // The first item is one text line high and the check box row one frame high. With padding 8,
  // line height 13, spacing 4 and frame height 19, the clicks land at y 14.5 and 34.5.
  ImVec2 const first(style.WindowPadding.x + 4.0f, style.WindowPadding.y + ImGui::GetTextLineHeight() / 2);
  float const second_y = style.WindowPadding.y + ImGui::GetTextLineHeight() + style.ItemSpacing.y +
                         ImGui::GetFrameHeight() / 2;
  ImVec2 const box(style.WindowPadding.x + ImGui::GetFrameHeight() / 2, second_y);

  // Disabled while a check runs.
  state->update_check_running = true;
  click(gui, first, body);
  EXPECT_TRUE(home.calls("curl").empty());
  EXPECT_FALSE(state->update_check_announce);
  // Reset by hand, because no job was started that would clear it.
  state->update_check_running = false;

  click(gui, first, body);
  EXPECT_TRUE(state->update_check_running);
  EXPECT_TRUE(state->update_check_announce);
  test::drain_until_idle(*state);
  EXPECT_EQ(home.calls("curl").size(), 1u);

  // The check box stores the setting and starts nothing.
  click(gui, box, body);
  EXPECT_EQ(load_prefs().update_checks, std::optional<bool>(true));
  EXPECT_FALSE(state->update_check_running);
  click(gui, box, body);
  EXPECT_EQ(load_prefs().update_checks, std::optional<bool>(false));
}

// A local HTTPS server (python3 with ssl) on 127.0.0.1 with a certificate
// made for the test, trusted by curl through CURL_CA_BUNDLE.
constexpr char const kServer[] = R"(
import http.server, os, ssl, sys
root = sys.argv[1]
class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/redirect':
            self.send_response(302)
            self.send_header('Location', 'http://127.0.0.1:9/latest.json')
            self.end_headers()
            return
        body = open(os.path.join(root, 'latest.json'), 'rb').read()
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *args):
        pass
server = http.server.HTTPServer(('127.0.0.1', 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(root, 'cert.pem'), os.path.join(root, 'key.pem'))
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(os.path.join(root, 'port.tmp'), 'w') as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(root, 'port.tmp'), os.path.join(root, 'port'))
server.serve_forever()
)";

// Owns a server process and its folder from start() until destruction. It must not be copied: both
// copies would stop the same process and delete the same folder.
struct LocalHttps {
  std::filesystem::path root;
  // The destructor signals only a positive id; kill with -1 would reach each process the user may
  // signal.
  pid_t pid = -1;
  int port = 0;

  // Makes a key and certificate, writes the script, starts it and waits for its port. False means
  // that a step failed, and the destructor cleans up what had been made by then.
  bool start(std::filesystem::path dir) {
    root = std::move(dir);
    // A port file left from an earlier run would be taken for the new server's.
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // -nodes leaves the key without a passphrase, so the server can load it unattended. The
    // address is listed as an alternative name because curl checks the certificate against the IP
    // address in the URL.
    std::vector<std::string> const cert = {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                                           "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                           "-keyout", (root / "key.pem").string(), "-out", (root / "cert.pem").string()};
    auto made = core::run_program_io("openssl", cert);
    if (!made || !made->exit.success()) return false;
    std::ofstream(root / "server.py") << kServer;
    // Named strings, because argv holds pointers into them that must stay valid until the process
    // has been spawned.
    std::string const script = (root / "server.py").string();
    std::string const dir_arg = root.string();
    char const* argv[] = {"python3", script.c_str(), dir_arg.c_str(), nullptr};
    if (::posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
    // Waits up to 400 times 25 ms, 10 seconds. The script writes the port under another name and
    // renames it, so once the file exists its content is complete.
    for (int i = 0; i < 400 && !std::filesystem::exists(root / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port = std::atoi(test::read_text(root / "port").c_str());
    return port > 0;
  }
  // The server opens this file anew for each request, so it can be written after the start. The
  // temporary stream is closed, and so flushed, by the end of the statement.
  void publish(std::string const& json) { std::ofstream(root / "latest.json") << json; }
  std::string url(std::string_view path) const { return fmt::format("https://127.0.0.1:{}{}", port, path); }
  // Waiting after the signal reaps the child and makes sure it has ended before its folder goes.
  // The error_code form keeps a failed removal from throwing out of a destructor.
  ~LocalHttps() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

TEST_F(UpdateFixture, EndToEndAgainstALocalHttpsServer) {
  LocalHttps server;
  ASSERT_TRUE(server.start(home.root() / "https")) << "openssl or python3 missing";
  ::setenv("CURL_CA_BUNDLE", (server.root / "cert.pem").c_str(), 1);
  // curl still reads cert.pem after this, so the reset must leave the server's folder in place.
  home.reset();
  // Replaces the canned answer with the real curl, given by full path because the bare name is the
  // one being answered here. The quoted \"$@\" hands over the arguments unchanged, the https
  // restriction among them.
  home.answer_script("curl", "exec /usr/bin/curl \"$@\"\n");
  server.publish(R"({"version": "v1.5.0", "url": "https://example.org/orbel-1.5.0", "notes": "Faster."})");

  update_check_hooks().feed_url = server.url("/latest.json");
  state->prefs.update_checks = true;
  state->prefs.launches = 3;
  update_on_launch(*state);
  ASSERT_TRUE(state->update_check_running);
  test::drain_until_idle(*state);
  ASSERT_TRUE(state->available_update) << testing::PrintToString(test::notice_texts(*state));
  EXPECT_EQ(state->available_update->version, "v1.5.0");
  EXPECT_EQ(state->available_update->notes, "Faster.");
  {
    test::GuiHarness gui;
    auto const body = [&] { show_update_windows(*state); };
    gui.frame(body);
    std::string const logged = logged_frame(gui, body);
    EXPECT_NE(logged.find("Orbel v1.5.0 is available; you have 1.4.0."), std::string::npos) << logged;
  }

  // A redirect to plain HTTP fails; an automatic check stays silent.
  state->available_update.reset();
  // Calls start_update_check directly from here on: the launch check has just stored the current
  // time, so update_on_launch would find less than a day gone and start nothing.
  update_check_hooks().feed_url = server.url("/redirect");
  start_update_check(*state, false);
  test::drain_until_idle(*state);
  EXPECT_FALSE(state->available_update);
  EXPECT_TRUE(state->notices.empty());
  // The same failure announced says it in words (curl's own text goes to the log).
  start_update_check(*state, true);
  test::drain_until_idle(*state);
  ASSERT_EQ(state->notices.size(), 1u);
  EXPECT_EQ(state->notices[0].text, "could not check for updates: the update server sent Orbel to an address that is "
                                    "not https, which it does not follow");
  ::unsetenv("CURL_CA_BUNDLE");
}

}  // namespace
}  // namespace orbel::app
