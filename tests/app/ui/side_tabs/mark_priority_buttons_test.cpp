/*
 * Exercises the raise, lower and delete buttons of a mark, and the reordering they depend on. The
 * order tests call moved_mark_order directly, which yields a new order or nothing when no swap is
 * possible. The button tests put the buttons in the body of a UiRig and aim the pointer at the
 * rectangles the body stored, so a frame has to run before a click or a hover. Commands are
 * compared in their script text form.
 */
#include "app/ui/side_tabs/mark_priority_buttons.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/ui/ui_test_support.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

using test::UiRig;

// Numbers start at 1, so index 2 holds "Mark 3"; the names are distinct.
std::vector<std::string> names_of(std::size_t count) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back("Mark " + std::to_string(i + 1));
  return out;
}

// The editor's rule: an arrow is enabled when the move has a neighbour.
bool can_move(std::vector<std::string> const& names, std::size_t index, MarkMove move) {
  return moved_mark_order(names, index, move).has_value();
}

TEST(MarkPriorityButtons, ArrowsAreEnabledOnlyTowardsANeighbour) {
  struct Case {
    std::size_t index, count;
    bool raise, lower;
  };
  // Index 5 of 3 lies past the end and gives no order in either direction, just like a move off
  // the edge.
  for (Case const c : {Case{0, 1, false, false}, Case{0, 3, false, true}, Case{1, 3, true, true},
                       Case{2, 3, true, false}, Case{5, 3, false, false}}) {
    auto const names = names_of(c.count);
    EXPECT_EQ(can_move(names, c.index, MarkMove::Up), c.raise) << c.index << " of " << c.count;
    EXPECT_EQ(can_move(names, c.index, MarkMove::Down), c.lower) << c.index << " of " << c.count;
  }
}

TEST(MarkPriorityButtons, MovesSwapWithTheNeighbourAndKeepTheRest) {
  std::vector<std::string> const names{"A", "B", "Mark 3"};
  auto const up = moved_mark_order(names, 1, MarkMove::Up);
  ASSERT_TRUE(up);
  // Only the name containing a space is quoted in the script text.
  EXPECT_EQ(script::format_script_command(*up), "mark-order B A \"Mark 3\"");
  auto const down = moved_mark_order(names, 1, MarkMove::Down);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->names, (std::vector<std::string>{"A", "Mark 3", "B"}));
}

TEST(MarkPriorityButtons, ClicksReachOnlyEnabledArrows) {
  for (bool const enabled : {true, false}) {
    UiRig rig;
    Response raise, lower;
    int raise_clicks = 0, lower_clicks = 0;
    // Each run of the body overwrites both responses, so clicks are summed here; a flag set in an
    // earlier frame would otherwise be lost.
    rig.body = [&] {
      raise = mark_raise_button(enabled);
      ImGui::SameLine(0.0f, 2.0f);
      lower = mark_lower_button(enabled);
      raise_clicks += raise.clicked ? 1 : 0;
      lower_clicks += lower.clicked ? 1 : 0;
    };
    rig.frame();
    EXPECT_NEAR(raise.rect.GetWidth(), 22.0f, 0.01f);
    EXPECT_NEAR(lower.rect.Min.x - raise.rect.Max.x, 2.0f, 0.01f);
    rig.click(raise.rect.GetCenter());
    rig.click(lower.rect.GetCenter());
    EXPECT_EQ(raise_clicks, enabled ? 1 : 0);
    EXPECT_EQ(lower_clicks, enabled ? 1 : 0);
  }
}

TEST(MarkPriorityButtons, ArrowsExplainThemselvesOnHover) {
  UiRig rig;
  Response raise, lower;
  std::string shown;
  rig.body = [&] {
    shown = test::logged_while([&] {
      raise = mark_raise_button(true);
      lower = mark_lower_button(true);
    });
  };
  rig.frame();
  rig.hover(raise.rect.GetCenter());
  rig.frame();
  EXPECT_NE(shown.find("Higher priority (drawn over the marks below)"), std::string::npos) << shown;
  rig.hover(lower.rect.GetCenter());
  rig.frame();
  EXPECT_NE(shown.find("Lower priority"), std::string::npos) << shown;
}

TEST(MarkPriorityButtons, DeleteAppendsTheRemoval) {
  UiRig rig;
  std::vector<script::ScriptCommand> commands;
  Response del;
  rig.body = [&] { del = mark_delete_button("Mark 3", commands); };
  rig.frame();
  EXPECT_NEAR(del.rect.GetHeight(), 20.0f, 0.01f) << "compact";
  // Drawing the button adds nothing; the command comes from the click alone.
  EXPECT_TRUE(commands.empty());
  rig.click(del.rect.GetCenter());
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(script::format_script_command(commands[0]), "mark-remove \"Mark 3\"");
}

}  // namespace
}  // namespace orbel::app::ui
