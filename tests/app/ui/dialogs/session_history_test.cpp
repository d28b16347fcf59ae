// The "Session history" window's body in GUI frames: the offsets as fmt
// rounds them, copying the session as a script through the clipboard, running
// an entry again and saving through the menu command.
#include "app/ui/dialogs/session_history.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/ui/ui_test_support.hpp"
#include "script/parser.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;

// `user` is whatever ClipboardUserData holds, here the fixture's `clipboard`. It stays nullopt
// until ImGui hands over text, so a test can tell copying an empty string from copying nothing.
void capture_clipboard(void* user, char const* text) { *static_cast<std::optional<std::string>*>(user) = text; }

class SessionHistory : public testing::Test {
 protected:
  // The IO fields are set in the constructor body because ImGui::GetIO needs a current context,
  // and `rig` is already built by then.
  SessionHistory() : state(no_resources()), rig(ImVec2(640, 600)) {
    ImGui::GetIO().SetClipboardTextFn = capture_clipboard;
    ImGui::GetIO().ClipboardUserData = &clipboard;
    // The body reads `state` anew in every frame, so a test may change it before the next
    // rig.frame().
    rig.body = [this] { session_history_body(state); };
  }
  // Records `script` with the given offsets, one per command.
  void record(std::string_view script, std::vector<double> const& offsets) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    auto commands = script::parse_script(script);
    ASSERT_TRUE(commands);
    ASSERT_EQ(commands->size(), offsets.size());
    // Entries go straight into the log without being run, so the undo and redo stacks and
    // script_queue stay as they were.
    for (std::size_t i = 0; i < offsets.size(); ++i) state.history.session_log.push_back({offsets[i], (*commands)[i]});
  }
  // Centres come back in the order the texts were painted, and the list is empty when nothing
  // matches.
  std::vector<ImVec2> all_painted(std::string_view text) const {
    std::vector<ImVec2> at;
    for (auto const& t : app::painted_kit_texts())
      if (t.text == text) at.push_back(t.rect.GetCenter());
    return at;
  }
  // Needs an earlier rig.frame(), since the position is looked up among the texts already painted.
  void click_text(std::string_view text) {
    auto const at = painted(text);
    ASSERT_TRUE(at) << text;
    rig.click(at->rect.GetCenter());
  }

  AppState state;
  test::UiRig rig;
  std::optional<std::string> clipboard;
};

TEST_F(SessionHistory, OffsetsAreWholeSecondsAsFmtRoundsThem) {
  // The halves tell the rounding rules apart: 2.5 goes down to 2 and 3.5 up to 4, while rounding
  // halves up would turn 2.5 into 3. 0.49 gives +0s.
  record("fit\nundo\nredo\nfit\nundo", {2.4, 7.6, 2.5, 3.5, 0.49});
  rig.frame();
  rig.frame();
  for (std::string_view const shown : {"+2s", "+8s", "+4s", "+0s"}) {
    auto const text = painted(shown);
    ASSERT_TRUE(text) << shown;
    EXPECT_EQ(text->colour, theme::kHint) << shown;
    EXPECT_EQ(text->size, 11.0f) << shown;
  }
  // 2.4 and 2.5 both show +2s (halves to even); nothing shows +3s.
  EXPECT_EQ(all_painted("+2s").size(), 2u);
  EXPECT_FALSE(painted("+3s"));
  EXPECT_EQ(all_painted("fit").size(), 2u);
  EXPECT_EQ(all_painted("Run").size(), 5u);
  // Rows in record order, top to bottom.
  auto const two = all_painted("+2s");
  // The 2.4 row is two[0] and the 2.5 row is two[1], so 7.6 has to lie between them and 3.5 below
  // both.
  EXPECT_LT(two[0].y, painted("+8s")->rect.GetCenter().y);
  EXPECT_GT(two[1].y, painted("+8s")->rect.GetCenter().y);
  EXPECT_LT(two[1].y, painted("+4s")->rect.GetCenter().y);
}

TEST_F(SessionHistory, AnEmptySessionShowsTheHeaderAndCopiesTheEmptyText) {
  rig.frame();
  EXPECT_FALSE(std::ranges::any_of(app::painted_kit_texts(),
                                   [](auto const& t) { return t.text.starts_with("Recorded to"); }));
  EXPECT_TRUE(painted("Copy as script"));
  EXPECT_TRUE(painted("Save as script…"));
  EXPECT_TRUE(painted("0 undo · 0 redo"));
  EXPECT_FALSE(painted("Run"));
  click_text("Copy as script");
  // A nullopt would not equal "", so this also proves that the button wrote to the clipboard.
  EXPECT_EQ(clipboard, "");
  EXPECT_TRUE(state.script_queue.empty());
  EXPECT_TRUE(state.pending_commands.empty());
}

TEST_F(SessionHistory, CopyAsScriptGivesOneLinePerCommandEndingInALineFeed) {
  record("fit\nundo", {1.0, 2.0});
  // Default entries are enough, as the label is checked for the stack sizes alone.
  state.history.undo.resize(3);
  state.history.redo.resize(1);
  rig.frame();
  EXPECT_TRUE(painted("3 undo · 1 redo"));
  click_text("Copy as script");
  // The recorded script had no line feed after "undo"; the copy adds one after the last command
  // too.
  EXPECT_EQ(clipboard, "fit\nundo\n");
}

TEST_F(SessionHistory, RunQueuesACopyOfThatEntrysCommand) {
  record("fit\nundo\nredo", {1.0, 2.0, 3.0});
  // The grid measures its columns in the first frame.
  rig.frame();
  rig.frame();
  auto const runs = all_painted("Run");
  ASSERT_EQ(runs.size(), 3u);
  // These centres are reused for the second click, which works because queueing a command does not
  // move the rows.
  rig.click(runs[1]);
  ASSERT_EQ(state.script_queue.size(), 1u);
  EXPECT_EQ(state.script_queue.front(), state.history.session_log[1].command);
  rig.click(runs[2]);
  // Only the window body runs here and nothing drains the queue, so the second click adds to the
  // first.
  ASSERT_EQ(state.script_queue.size(), 2u);
  EXPECT_EQ(state.script_queue.back(), state.history.session_log[2].command);
  // The record itself is left as it was.
  EXPECT_EQ(state.history.session_log.size(), 3u);
  // "undo" and "redo" must differ, or the checks above could pass with the same command queued
  // twice.
  EXPECT_FALSE(state.script_queue.front() == state.script_queue.back());
}

TEST_F(SessionHistory, NamesTheFileTheSessionIsRecordedTo) {
  state.history.session_file.emplace("/bundle/derived/sessions/1700000000-42.orbel-script", AppClock::time_point(),
                                     -1);
  rig.frame();
  auto const line = painted("Recorded to /bundle/derived/sessions/1700000000-42.orbel-script");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->colour, theme::kHint);
  // Comparing the line's bottom edge with the button's top edge rules out any overlap, not just a
  // wrong order.
  EXPECT_LT(line->rect.Max.y, painted("Copy as script")->rect.Min.y);
}

TEST_F(SessionHistory, SaveAsScriptRunsTheSaveSessionCommand) {
  rig.frame();
  click_text("Save as script…");
  // The click only leaves a command number for later handling, so the test needs no file to save
  // to.
  EXPECT_EQ(state.pending_commands, std::vector<std::uint8_t>{15});
}

TEST_F(SessionHistory, TheGridScrollsOnceItIsTallerThanItsLimit) {
  std::string script;
  std::vector<double> offsets;
  // Forty rows pass the 360 limit as soon as each is taller than 9; the 11-point offset text alone
  // comes to 440.
  for (int i = 0; i < 40; ++i) {
    script += "fit\n";
    offsets.push_back(i);
  }
  record(script, offsets);
  rig.frame();
  rig.frame();
  ImGuiWindow const* body = ImGui::FindWindowByName("kit");
  ASSERT_NE(body, nullptr);
  ImGuiWindow const* scroll = nullptr;
  // Keeps the last child window, so the grid must stay the last one the body opens.
  for (ImGuiWindow* child : body->DC.ChildWindows) scroll = child;
  ASSERT_NE(scroll, nullptr);
  EXPECT_NEAR(scroll->Size.y, 360.0f, 0.5f);
  // ScrollMax is above zero only when the content is taller than the visible area. ImGui works it
  // out from the content size of the frame before, hence the two frames.
  EXPECT_GT(scroll->ScrollMax.y, 0.0f);
}

}  // namespace
}  // namespace orbel::app::ui
