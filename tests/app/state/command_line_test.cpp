// The command line runner: commands apply in order as the user's own, each
// refusal becomes one error notice with the command cut to 60 code points,
// and the commands after a refused one still run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/state/command_line.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "script/formatter.hpp"
#include "script/parser.hpp"

namespace orbel::app {
namespace {

script::ScriptCommand line(std::string_view text) {
  auto parsed = script::parse_script(text);
  EXPECT_TRUE(parsed && parsed->size() == 1) << text;
  if (!parsed || parsed->size() != 1) return script::FitCommand{};
  return std::move((*parsed)[0]);
}

// The first `count` code points of valid UTF-8 text.
std::string first_code_points(std::string const& text, std::size_t count) {
  std::size_t i = 0;
  for (std::size_t seen = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
    if (seen++ == count) break;
  }
  return text.substr(0, i);
}

class CommandLine : public testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(4, {{0, 1}, {1, 2}, {2, 3}});
    state_->workspace = std::move(ws);
  }
  std::unique_ptr<AppState> state_;
};

TEST_F(CommandLine, AppliesInOrderAndReportsEachRefusalOnce) {
  // The first and third touch different parts of the view, so each one's
  // effect can be seen afterwards.
  std::vector<script::ScriptCommand> commands{line("mark-nodes First n0 n2"), line("center zz"),
                                              line("select-edge 2")};
  run_command_line(*state_, commands);
  EXPECT_TRUE(commands.empty());
  auto const& marks = state_->workspace->style.marks;
  ASSERT_EQ(marks.size(), 1u) << "the command before the refused one ran";
  EXPECT_EQ(marks[0].name, "First");
  ASSERT_TRUE(marks[0].nodes);
  EXPECT_EQ(*marks[0].nodes, (std::vector<std::string>{"n0", "n2"}));
  EXPECT_EQ(state_->workspace->selection, (Selection{Selection::Kind::Edge, 2})) << "and the one after it";
  ASSERT_EQ(state_->notices.size(), 1u);
  EXPECT_TRUE(state_->notices[0].is_error);
  EXPECT_EQ(state_->notices[0].text, "center zz: no node `zz`");
}

TEST_F(CommandLine, LongCommandsAreCutByCodePointsNotBytes) {
  std::string id;
  for (int i = 0; i < 70; ++i) id += "\u00e9";
  std::vector<script::ScriptCommand> commands{line("center \"" + id + "\"")};
  std::string const canonical = script::format_script_command(commands[0]);
  ASSERT_GT(canonical.size(), 60u);
  run_command_line(*state_, commands);
  ASSERT_EQ(state_->notices.size(), 1u);
  std::string const& text = state_->notices[0].text;
  std::string const cut = first_code_points(canonical, 60);
  ASSERT_EQ(text.substr(0, cut.size() + 2), cut + ": ");
  EXPECT_NE(text.find("no node"), std::string::npos) << text;
}

TEST_F(CommandLine, AnEmptyListChangesNothing) {
  std::vector<script::ScriptCommand> commands;
  run_command_line(*state_, commands);
  EXPECT_TRUE(state_->notices.empty());
  EXPECT_FALSE(state_->workspace->selection);
}

}  // namespace
}  // namespace orbel::app
