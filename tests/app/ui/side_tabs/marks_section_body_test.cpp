/*
 * Draws the body of the marks section from plain inputs and checks what it paints, which rows it
 * asks for and which commands it emits. MarksRig holds the inputs as fields and hands them over
 * anew on each draw, so a test changes a field, runs a frame and reads the result. Commands are
 * only collected, not applied: a test that needs their effect sets the field itself. The commands
 * pile up until a test clears them, while row calls and logged text are replaced with each draw.
 */
#include "app/ui/side_tabs/marks_section_body.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/ui/ui_test_support.hpp"
#include "script/formatter.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

render::Mark mark_named(std::string name) {
  render::Mark m;
  m.name = std::move(name);
  return m;
}

// What the row drawer was called with.
struct RowCall {
  std::size_t index = 0;
  std::string mark;
  std::optional<std::uint64_t> summary_present;  // none: no summary
  bool has_scope = false;
  bool operator==(RowCall const&) const = default;
};

// The body lambda captures this, so a rig has to stay where it was constructed; a copy or a move
// would leave the lambda pointing at the old object.
struct MarksRig {
  UiRig rig{ImVec2(320, 600)};
  std::vector<render::Mark> marks;
  float dim = 0.0f;
  std::optional<std::string> scope;
  std::vector<render::LegendMark> summaries;
  std::vector<RowCall> calls;  // of the last frame
  std::vector<script::ScriptCommand> commands;
  std::string logged;  // the last frame's texts, tooltips included

  MarksRig() {
    rig.body = [this] { logged = test::logged_while([this] { draw(); }); };
  }
  void draw() {
    {
      calls.clear();
      MarksBodyInputs const in{marks, dim, scope, summaries, "Mark 2",
                               [this](std::size_t i, render::Mark const& m, render::LegendMark const* s, bool has) {
                                 // Copies the values out of the row arguments, with the summary
                                 // pointer reduced to its count, so calls can be compared by value
                                 // after the frame has ended.
                                 calls.push_back({i, m.name, s ? std::optional(s->present) : std::nullopt, has});
                               }};
      marks_section_body(in, commands);
    };
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (auto const& c : commands) out.push_back(script::format_script_command(c));
    return out;
  }
  void click_text(std::string_view text) { rig.click_text(text); }
  std::string tooltip_over(std::string_view text) {
    rig.hover_text(text);
    return logged;
  }
};

TEST(MarksSectionBody, NewMarkFollowsTheScope) {
  struct Case {
    char const* what;
    bool with_mark;
    std::optional<std::string> scope;
    bool hint;
    std::string tip;
    std::vector<std::string> after_click;
  };
  // The next name is a fixed input of the rig, so the command reads "Mark 2" even when there are
  // no marks. Without a scope the click must leave the command list empty.
  Case const cases[] = {
      {"no marks, a node set", false, "the node set (12\u2009345)", true,
       "a new mark with the node set (12\u2009345)", {"mark \"Mark 2\""}},
      {"a mark, a selected node", true, "the selected node", false, "a new mark with the selected node",
       {"mark \"Mark 2\""}},
      {"no scope", false, std::nullopt, true, "select a node or build a node set first", {}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    MarksRig r;
    if (c.with_mark) r.marks.push_back(mark_named("Mark 1"));
    r.scope = c.scope;
    r.rig.frame();
    EXPECT_EQ(painted("Pick out nodes to present: select a node, or build a node set (Shift-drag lassoes, Shift-click "
                    "adds or removes a node), then mark it. A mark's colour and size win over any mapping.")
                .has_value(),
            c.hint);
    EXPECT_NE(r.tooltip_over("New mark").find(c.tip), std::string::npos) << "shown also while disabled";
    r.click_text("New mark");
    EXPECT_EQ(r.texts(), c.after_click);
  }
}

TEST(MarksSectionBody, OneRowPerMarkWithItsFirstSummary) {
  MarksRig r;
  r.marks = {mark_named("a"), mark_named("b"), mark_named("c")};
  // Summaries are matched by name, not by position: "c" comes first yet belongs to row 2. Of the
  // two entries for "a" the first wins, so row 0 gets 10 and not 11, and "b" has none.
  r.summaries = {{.name = "c", .present = 30}, {.name = "a", .present = 10}, {.name = "a", .present = 11}};
  r.scope = "the selected node";
  r.rig.frame();
  EXPECT_EQ(r.calls, (std::vector<RowCall>{{0, "a", 10, true}, {1, "b", std::nullopt, true}, {2, "c", 30, true}}));
  r.scope.reset();
  r.rig.frame();
  ASSERT_EQ(r.calls.size(), 3u);
  EXPECT_FALSE(r.calls[1].has_scope);
}

TEST(MarksSectionBody, DimmingAndSavingAreCommands) {
  MarksRig none;
  none.rig.frame();
  for (std::string_view const text : {"Dim everything else", "Strength", "Save as analysis column"}) {
    EXPECT_FALSE(painted(text)) << text << " needs a mark";
  }

  MarksRig r;
  r.marks = {mark_named("Mark 1")};
  r.rig.frame();
  EXPECT_FALSE(painted("Strength")) << "dimming is off";
  r.click_text("Dim everything else");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"dim-unmarked 0.7"}));

  r.commands.clear();
  r.dim = 0.7f;  // the command applied
  r.rig.frame();
  auto const value = painted("70%");
  ASSERT_TRUE(value) << "the strength as a percentage";
  float const y = value->rect.GetCenter().y;
  // Presses on the slider and drags far past its left edge, so the value must stop at the lower
  // bound of 0.1. A frame follows each pointer step so that the body sees the move, the press and
  // the release separately.
  r.rig.gui.move(ImVec2(180, y));
  r.rig.frame();
  r.rig.gui.press();
  r.rig.frame();
  r.rig.gui.move(ImVec2(-500, y));
  r.rig.frame();
  r.rig.gui.release();
  r.rig.frame();
  ASSERT_FALSE(r.commands.empty());
  // A drag may emit a command for more than one frame, so the last one counts.
  EXPECT_EQ(script::format_script_command(r.commands.back()), "dim-unmarked 0.1") << "never below 10 %";

  r.commands.clear();
  // With dim at 0.7 the same click now turns dimming off: the command depends on the current
  // strength.
  r.click_text("Dim everything else");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"dim-unmarked off"}));

  r.commands.clear();
  r.click_text("Save as analysis column");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"save-marks marks"}));
}

}  // namespace
}  // namespace orbel::app::ui
