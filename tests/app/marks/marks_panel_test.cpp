// The marks panel: section summaries and target texts, the default name of a
// new mark, the commands of a mark's row and editor (one per gesture, with
// their canonical texts), the inspector's rows of the marks holding a node
// and the legend's marks.
#include "app/marks/marks_panel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/bitset.hpp"
#include "app/marks/mark_members.hpp"
#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/kit/section.hpp"
#include "app/ui/ui_ids.hpp"
#include "app/ui/ui_test_support.hpp"
#include "render/source.hpp"
#include "script/formatter.hpp"

namespace orbel::app::marks {
namespace {

using test::painted;
using test::UiRig;

// Builds a mark from just the parts a test cares about; the other fields keep render::Mark's
// defaults. Without a colour the optional stays empty, which the panel treats as keeping the
// mapped colour.
render::Mark mark(std::string name, std::vector<std::string> ids = {}, std::optional<render::Rgb> color = {},
                  bool visible = true) {
  render::Mark m;
  m.name = std::move(name);
  m.nodes = render::make_members(std::move(ids));
  m.color = color;
  m.visible = visible;
  return m;
}

// Tests compare commands by their canonical script text, so each expected value is a readable line
// and the quoting of names is checked along with the command.
std::vector<std::string> texts(std::vector<script::ScriptCommand> const& commands) {
  std::vector<std::string> out;
  for (auto const& c : commands) out.push_back(script::format_script_command(c));
  return out;
}

// Keeps the marks' order, because the row and editor take a mark's index into this list and build
// their reordering commands from it.
std::vector<std::string> names_of(std::vector<render::Mark> const& marks) {
  std::vector<std::string> out;
  for (auto const& m : marks) out.push_back(m.name);
  return out;
}

TEST(MarksPanelText, SummaryAndNextName) {
  EXPECT_EQ(marks_summary(0), "none");
  EXPECT_EQ(marks_summary(1), "1 mark");
  EXPECT_EQ(marks_summary(2), "2 marks");
  EXPECT_EQ(marks_summary(3), "3 marks");

  struct Case {
    std::vector<std::string> names;
    std::string next;
  };
  // The lowest free number is taken, whatever the order of the marks: 1 and 3 in use give 2, and
  // 2, 1 and 10 give 3. Names are compared exactly, so neither "mark 1" nor "Mark 1 " with its
  // trailing space occupies "Mark 1".
  Case const cases[] = {{{"Mark 1", "Mark 3"}, "Mark 2"},
                        {{}, "Mark 1"},
                        {{"mark 1"}, "Mark 1"},
                        {{"Mark 2", "Mark 1", "Mark 10"}, "Mark 3"},
                        {{"Mark 1 "}, "Mark 1"}};
  for (auto const& c : cases) {
    std::vector<render::Mark> marks;
    for (auto const& n : c.names) marks.push_back(mark(n));
    EXPECT_EQ(next_mark_name(marks), c.next) << ::testing::PrintToString(c.names);
  }
}

TEST(MarksPanelText, TargetIsTheNodeSetElseTheSelectedNode) {
  // One bitset serves all cases, while the count is set apart from it: the text must show
  // node_set_count, so the first case reads 12 345 although the set holds a single node.
  auto set = analysis::bitset_with_len(4);
  analysis::bitset_insert(set, 1);
  auto const shared = std::make_shared<analysis::BitSet const>(set);
  struct Case {
    char const* what;
    std::uint64_t set_count;  // 0 with a set: an empty set
    bool with_set;
    std::optional<Selection> selection;
    std::optional<std::string> text;
  };
  Case const cases[] = {
      {"a node set", 12345, true, Selection{Selection::Kind::Node, 2}, "the node set (12\u2009345)"},
      {"an empty node set", 0, true, Selection{Selection::Kind::Node, 2}, "the selected node"},
      {"a selected node", 0, false, Selection{Selection::Kind::Node, 0}, "the selected node"},
      {"an edge", 0, false, Selection{Selection::Kind::Edge, 0}, std::nullopt},
      {"an empty set and nothing selected", 0, true, std::nullopt, std::nullopt},
  };
  for (auto const& c : cases) {
    Workspace ws;
    // Without a set the pointer stays null. An empty set and a null one must behave alike: both
    // fall back to the selected node, and to no target at all if nothing is selected.
    if (c.with_set) ws.node_set = shared;
    ws.node_set_count = c.set_count;
    ws.selection = c.selection;
    EXPECT_EQ(mark_target_text(ws), c.text) << c.what;
  }
}

TEST(MarksPanelText, ColourPicksAreMarkCommands) {
  SwatchPick const picked{SwatchPick::Kind::Picked, Rgb{0.2f, 0.4f, 0.6f}};
  auto const colour = mark_colour_command("Mark 1", picked);
  ASSERT_TRUE(colour);
  // Each channel is scaled to 0–255 and written as hex: 0.2 gives 51 (33), 0.4 gives 102 (66) and
  // 0.6 gives 153 (99).
  EXPECT_EQ(script::format_script_command(*colour), "mark \"Mark 1\" color=#336699");
  auto const reset = mark_colour_command("Mark 1", SwatchPick{SwatchPick::Kind::Reset, {}});
  ASSERT_TRUE(reset);
  EXPECT_EQ(script::format_script_command(*reset), "mark \"Mark 1\" color=none");
  // A default SwatchPick means the popup was left alone in that frame. It has to give no command,
  // or merely drawing the swatch would record edits.
  EXPECT_FALSE(mark_colour_command("Mark 1", SwatchPick{}));
  // Out-of-range channels are clamped.
  auto const clamped = mark_colour_command("a", SwatchPick{SwatchPick::Kind::Picked, Rgb{1.5f, -0.2f, 0.0f}});
  ASSERT_TRUE(clamped);
  // 1.5 becomes 1 (ff) and -0.2 becomes 0 (00). The name has no space, so it is written without
  // quotes, unlike "Mark 1" above.
  EXPECT_EQ(script::format_script_command(*clamped), "mark a color=#ff0000");
}

TEST(MarksPanelText, RowHoverTexts) {
  struct Case {
    char const* what;
    bool visible;
    std::optional<render::LegendMark> summary;
    std::string text;
  };
  auto summary = [](std::uint64_t present, std::uint64_t missing, std::uint64_t drawn) {
    return render::LegendMark{.name = "A", .present = present, .missing = missing, .drawn = drawn};
  };
  // The covered part is present minus drawn, so 12000 present and 1000 drawn leave 11000 under
  // higher marks. It is mentioned only for a visible mark, since a hidden one draws nothing
  // anyway. Missing IDs are counted apart and never included in the number of nodes.
  Case const cases[] = {
      {"all drawn", true, summary(5, 0, 5), "A: 5 nodes"},
      {"all under a higher mark", true, summary(4, 0, 0), "A: 4 nodes; 4 drawn as a mark above it"},
      {"some under a higher mark", true, summary(12000, 0, 1000),
       "A: 12\u2009000 nodes; 11\u2009000 drawn as a mark above it"},
      {"hidden", false, summary(4, 0, 0), "A: 4 nodes"},
      {"missing IDs", true, summary(2, 3, 2), "A: 2 nodes; 3 IDs not in this dataset"},
      {"hidden with missing IDs", false, summary(2, 3, 0), "A: 2 nodes; 3 IDs not in this dataset"},
      {"no summary: the IDs are counted", true, std::nullopt, "A: 2 nodes"},
  };
  for (auto const& c : cases) {
    render::Mark const m = mark("A", {"x", "y"}, std::nullopt, c.visible);
    // A null summary makes the text fall back to the length of the mark's own ID list, here x and
    // y, hence "2 nodes".
    EXPECT_EQ(mark_row_hover_text(m, c.summary ? &*c.summary : nullptr), c.text) << c.what;
  }
}

// One mark's row (or its editor alone) drawn at (40, 40), collecting the
// commands of every frame.
struct RowRig {
  UiRig rig{ImVec2(360, 600)};
  std::vector<render::Mark> marks{mark("Mark 1", {"n1", "n2"}), mark("Mark 2")};
  std::optional<render::LegendMark> summary;
  render::Style view;
  bool has_target = true;
  bool editor_only = false;
  std::vector<script::ScriptCommand> commands;
  std::string logged;

  // The body captures this, so a RowRig must stay where it was built and not be copied or moved.
  // It reads the marks, summary and flags anew in every frame, which lets a test change a field
  // and see the effect in the next frame. Commands pile up over frames until a test clears them,
  // while logged holds the last frame only. Nothing applies the commands to the marks.
  RowRig() {
    rig.body = [this] {
      logged = test::logged_while([this] {
        ImGui::SetCursorScreenPos(ImVec2(40, 40));
        auto const names = names_of(marks);
        render::LegendMark const* s = summary ? &*summary : nullptr;
        if (editor_only) {
          mark_editor(view, marks[0], s, names, 0, has_target, commands);
        } else {
          mark_row(view, 0, marks[0], s, names, has_target, commands);
        }
      });
    };
  }
  // The qualifier is needed: inside the struct, plain texts would find this member and hide the
  // free function. The field called marks does not get in the way, as only namespaces and types
  // are considered before "::".
  std::vector<std::string> texts() const { return marks::texts(commands); }
};

TEST(MarkRow, HeaderShowsHidesOpensAndColours) {
  RowRig r;
  r.rig.frame();
  EXPECT_FALSE(painted("Size")) << "closed by default";
  ASSERT_TRUE(painted("Mark 1"));
  EXPECT_EQ(painted("Mark 1")->colour, theme::kText);
  EXPECT_TRUE(painted("2")) << "the member count";

  // The eye and the swatch have no text to search for, so they are hit by position: with the row
  // starting at (40, 40), the eye is 11 pixels in and the swatch 33, both 12 down.
  r.rig.click(ImVec2(51, 52));  // the eye
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"mark \"Mark 1\" visible=off"}));
  r.commands.clear();
  // The command was only collected, so the test hides the mark itself to get the hidden look and
  // the opposite command from the next click. The pointer is then moved away so that the name is
  // painted without hover.
  r.marks[0].visible = false;
  r.rig.gui.move(ImVec2(-100, -100));
  r.rig.frame();
  EXPECT_EQ(painted("Mark 1")->colour, kit_hex(0x7f7f7f)) << "a hidden mark's name is grey";
  r.rig.click(ImVec2(51, 52));
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"mark \"Mark 1\" visible=on"}));
  r.commands.clear();

  r.rig.click_text("Mark 1");
  EXPECT_TRUE(painted("Size")) << "a click on the row opens the editor";
  // Opening a row is a state of the GUI and no edit of the view, so it must not leave a command
  // that would end up as a step in the history.
  EXPECT_TRUE(r.commands.empty());
  r.rig.click_text("Mark 1");
  EXPECT_FALSE(painted("Size"));

  // The swatch's popup: a preset colour, then back to the mapped colour.
  r.rig.click(ImVec2(73, 52));
  // The popup has to be painted before its swatches can be found by colour.
  r.rig.frame();
  auto const red = test::colour_bounds(kit_hex(0xff5a4f));
  ASSERT_TRUE(red) << "the popup's first highlight swatch";
  r.rig.click(red->GetCenter());
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"mark \"Mark 1\" color=#ff5a4f"}));

  // A second rig starts with no commands, so the reset is checked alone and not behind the preset
  // picked above.
  RowRig fresh;
  fresh.rig.frame();
  fresh.rig.click(ImVec2(73, 52));
  fresh.rig.frame();
  fresh.rig.click_text("Keep the mapped colour");
  EXPECT_EQ(fresh.texts(), (std::vector<std::string>{"mark \"Mark 1\" color=none"}));
}

TEST(MarkRow, HoverTextAndMissingWarning) {
  RowRig r;
  // Two members present and none drawn give "2 drawn as a mark above it", and the missing IDs
  // follow as a part of their own, so this one summary exercises the whole text.
  r.summary = render::LegendMark{.name = "Mark 1", .present = 2, .missing = 3, .drawn = 0};
  r.rig.hover_text("Mark 1");
  EXPECT_NE(r.logged.find("Mark 1: 2 nodes; 2 drawn as a mark above it; 3 IDs not in this dataset"),
            std::string::npos)
      << r.logged;
  r.editor_only = true;
  r.rig.frame();
  auto const warning = painted("3 member IDs are not in this dataset.");
  ASSERT_TRUE(warning);
  EXPECT_EQ(warning->colour, kit_hex(0xf09a40));
  EXPECT_TRUE(painted("Keeps the mapped colour (pick one with the swatch)."));
  // Each line depends on one condition: the hint on the mark having no colour, the warning on a
  // missing count above zero. Both are changed at once, and both lines must go.
  r.marks[0].color = render::Rgb{1, 0, 0};
  r.summary->missing = 0;
  r.rig.frame();
  EXPECT_FALSE(painted("3 member IDs are not in this dataset."));
  EXPECT_FALSE(painted("Keeps the mapped colour (pick one with the swatch)."));
}

TEST(MarkEditor, RenameEmitsOnlyANewFreeName) {
  struct Case {
    char const* typed;
    std::vector<std::string> emitted;
  };
  // The typed text is trimmed first. What is left must not be empty, the mark's present name or
  // the name of another mark; " Mark 2 " fails as the rig's second mark already has that name.
  Case const cases[] = {
      {" Mark 2 ", {}},
      {" \t ", {}},
      {"Mark 1", {}},
      {"  Best nodes ", {"mark-rename \"Mark 1\" \"Best nodes\""}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.typed);
    RowRig r;
    r.editor_only = true;
    // ImGui recognises Enter through KeyMap, which holds an index into its array of key states. It
    // is set once the rig exists and before any key is sent, otherwise the field would not see
    // Return.
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 256 + ImGuiKey_Enter;
    r.rig.click(ImVec2(120, 49));
    // Selects the whole name so that the typed text replaces it; otherwise it would be inserted
    // into "Mark 1".
    r.rig.gui.ctrl_key('A');
    r.rig.frame();
    r.rig.gui.type_text(c.typed);
    r.rig.frame();
    EXPECT_TRUE(r.commands.empty()) << "nothing while typing";
    r.rig.gui.key(ImGuiKey_Enter);
    r.rig.frame();
    // One frame more than the key needs, to show that the rename is emitted once and that the
    // field goes back to the mark's name. That name is still "Mark 1" even after an accepted
    // rename, because the rig applies no commands.
    r.rig.frame();
    EXPECT_EQ(r.texts(), c.emitted);
    EXPECT_NE(r.logged.find("Mark 1"), std::string::npos) << "the field shows the mark's name again";
  }
}

TEST(MarkEditor, SizeDragIsOneCommandWhenReleased) {
  RowRig r;
  r.editor_only = true;
  r.rig.frame();
  auto const label = painted("Size");
  ASSERT_TRUE(label);
  float const y = label->rect.GetCenter().y;
  // The track is found by its colour, within 4 pixels above and below the middle of the label, so
  // that the same colour elsewhere in the editor is not taken for it.
  auto const track = test::colour_bounds(test::white(31), ImRect(0, y - 4, 1e4f, y + 4));
  ASSERT_TRUE(track);
  // The slider runs linearly from 0.5 to 4, a span of 3.5: the value 1 lies 0.5 / 3.5, about 14 %,
  // along the track and 2.5 lies 2 / 3.5, about 57 %.
  auto x_of = [&](float value) { return track->Min.x + (value - 0.5f) / 3.5f * track->GetWidth(); };

  r.rig.gui.move(ImVec2(x_of(1.0f), y));
  r.rig.frame();
  r.rig.gui.press();
  r.rig.frame();
  // The drag passes through 1.8 on its way to 2.5, so a command sent for each movement would show
  // up in the check before the release.
  r.rig.gui.move(ImVec2(x_of(1.8f), y));
  r.rig.frame();
  r.rig.gui.move(ImVec2(x_of(2.5f), y));
  r.rig.frame();
  EXPECT_TRUE(r.commands.empty()) << "nothing while dragging";
  EXPECT_TRUE(painted("\u00d72.5")) << "the slider shows the dragged value";
  r.rig.gui.release();
  r.rig.frame();
  ASSERT_EQ(r.commands.size(), 1u);
  auto const* size = std::get_if<script::MarkCommand>(&r.commands[0]);
  ASSERT_TRUE(size);
  ASSERT_TRUE(size->size);
  EXPECT_NEAR(*size->size, 2.5f, 0.02f);
  // Fields left empty are not part of the command, so a size drag cannot overwrite the mark's
  // colour, labels or visibility.
  EXPECT_FALSE(size->color || size->labels || size->visible || size->op) << "only the size";
  r.rig.frame();
  EXPECT_EQ(r.commands.size(), 1u) << "one command per drag";

  r.commands.clear();
  r.rig.click(ImVec2(x_of(3.5f), y));
  ASSERT_EQ(r.commands.size(), 1u) << "a click gives its command at once";
  // The value comes from a pointer position, so it is compared with a tolerance; a click's is
  // wider than the one used for the drag.
  EXPECT_NEAR(*std::get<script::MarkCommand>(r.commands[0]).size, 3.5f, 0.05f);
}

TEST(MarkEditor, AlwaysLabelAndItsHoverText) {
  RowRig r;
  r.editor_only = true;
  r.rig.hover_text("Always label");
  EXPECT_NE(r.logged.find("labels need a label field (Labels section)"), std::string::npos);
  // The hint depends on the view as a whole: without a label field the box has no labels to draw,
  // so its hover text points to the Labels section instead of explaining the order.
  r.view.label_field = "name";
  r.rig.hover_text("Always label");
  EXPECT_NE(r.logged.find("label the members in view first, as space allows"), std::string::npos);
  r.rig.click_text("Always label");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"mark \"Mark 1\" labels=on"}));
  r.commands.clear();
  // Set by hand, as the command was not applied. The box must send the opposite of the mark's
  // present value, not a fixed "on".
  r.marks[0].labels = true;
  r.rig.click_text("Always label");
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"mark \"Mark 1\" labels=off"}));
}

TEST(MarkOrderRow, ArrowsMoveTowardsNeighboursOnly) {
  struct Case {
    std::size_t index, count;
    std::optional<std::string> up, down;
  };
  // A move swaps the mark with its neighbour and writes the complete new order: raising B in A B C
  // gives B A C, lowering it gives A C B. At either end the arrow has no neighbour and gives
  // nothing.
  Case const cases[] = {
      {0, 1, std::nullopt, std::nullopt},
      {0, 3, std::nullopt, "mark-order B A C"},
      {1, 3, "mark-order B A C", "mark-order A C B"},
      {2, 3, "mark-order A C B", std::nullopt},
  };
  for (auto const& c : cases) {
    std::vector<std::string> const all{"A", "B", "C"};
    std::vector<std::string> const names(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(c.count));
    for (bool const up : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.index << " of " << c.count << (up ? " up" : " down"));
      UiRig rig(ImVec2(360, 200));
      std::vector<script::ScriptCommand> commands;
      MarkOrderResponses responses;
      rig.body = [&] { responses = mark_order_row(names, c.index, names[c.index], commands); };
      rig.frame();
      // The rectangles come from the frame before. An arrow that cannot move is clicked as well,
      // to prove that it emits no command.
      rig.click((up ? responses.raise : responses.lower).rect.GetCenter());
      auto const expected = up ? c.up : c.down;
      EXPECT_EQ(texts(commands), expected ? std::vector<std::string>{*expected} : std::vector<std::string>{});
    }
  }
  UiRig rig(ImVec2(360, 200));
  std::vector<script::ScriptCommand> commands;
  std::vector<std::string> const names{"A", "B b"};
  rig.body = [&] { mark_order_row(names, 1, names[1], commands); };
  rig.click_text("Delete");
  EXPECT_EQ(texts(commands), (std::vector<std::string>{"mark-remove \"B b\""}));
}

TEST(LegendMarks, VisibleMarksOnlyWithTheirDrawnCounts) {
  UiRig rig(ImVec2(300, 300));
  // Present and drawn differ on purpose: the legend must show the 1200 drawn, not the 5 present.
  std::vector<render::LegendMark> summaries{
      {.name = "Shown", .color = render::Rgba{0.2f, 0.4f, 0.6f, 1}, .visible = true, .present = 5, .drawn = 1200},
      {.name = "Hidden", .visible = false, .present = 3},
  };
  std::vector<script::ScriptCommand> commands;
  std::string logged;
  rig.body = [&] { logged = test::logged_while([&] { legend_marks(summaries, commands); }); };
  rig.frame();
  EXPECT_TRUE(painted("Marks"));
  EXPECT_TRUE(painted("Shown"));
  EXPECT_TRUE(painted("1\u2009200"));
  EXPECT_FALSE(painted("Hidden"));
  rig.hover_text("Shown");
  EXPECT_NE(logged.find("Shown: 1\u2009200 nodes"), std::string::npos);
  ASSERT_TRUE(test::colour_bounds(kit_hex(0x336699))) << "the swatch in the mark's colour";
  rig.click(test::colour_bounds(kit_hex(0x336699))->GetCenter());
  rig.frame();
  rig.click_text("Keep the mapped colour");
  EXPECT_EQ(texts(commands), (std::vector<std::string>{"mark Shown color=none"}));

  // The body refers to the list itself, so the change shows in the next frame. With no visible
  // mark left the heading must go too.
  summaries[0].visible = false;
  rig.frame();
  EXPECT_FALSE(painted("Marks")) << "no heading when every mark is hidden";
  EXPECT_FALSE(painted("Shown"));
}

// An open dataset of four nodes n0 … n3.
class MarksState : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(4, {{0, 1}, {1, 2}});
    state.workspace = std::move(ws);
  }
  // Valid only while state holds a workspace, which SetUp provides; the reference would dangle if
  // the workspace were replaced.
  Workspace& ws() { return *state.workspace; }
  // A mapping whose mark bytes say which mark draws each node.
  void decide(std::vector<std::uint8_t> bytes, std::vector<std::string> slot_names) {
    render::StyleMapping mapping;
    mapping.mark_of = std::make_shared<std::vector<std::uint8_t> const>(std::move(bytes));
    for (auto& n : slot_names) mapping.mark_slots.push_back({.name = std::move(n)});
    ws().style_columns = std::make_shared<render::StyleMapping const>(std::move(mapping));
  }
  AppState state{no_resources()};
  UiRig rig{ImVec2(360, 600)};
};

TEST_F(MarksState, InspectorRowsSayWhichMarkDecides) {
  ws().style.marks = {mark("Top", {"n1"}, render::Rgb{1, 0, 0}), mark("Veiled", {"n1", "n3"}, std::nullopt, false),
                      mark("Low", {"n2", "n1"}), mark("Far", {"n3"})};
  // A byte of 0 stands for no mark and k for slot k - 1, so n1 is drawn by Top (1) and n2 by Low
  // (2). Veiled has no slot because it is hidden, which shifts Low and Far up by one.
  decide({0, 1, 2, 2}, {"Top", "Low", "Far"});
  std::uint32_t node = 1;
  rig.body = [&] { node_marks_section(state, node); };
  rig.frame();
  EXPECT_TRUE(painted("Mark \u201cTop\u201d"));
  EXPECT_TRUE(painted("decides its colour")) << "a mark's colour without a mapping";
  EXPECT_TRUE(painted("Mark \u201cVeiled\u201d (hidden)"));
  EXPECT_TRUE(painted("Mark \u201cLow\u201d"));
  EXPECT_FALSE(painted("Mark \u201cFar\u201d"));
  // Counted and not just looked for: Veiled and Low both hold n1 below Top, and only one of them
  // may carry the remark.
  int under = 0;
  for (auto const& t : painted_kit_texts()) under += t.text == "under a higher mark";
  EXPECT_EQ(under, 1) << "Low only; the hidden mark shows nothing under its name";

  node = 2;
  rig.frame();
  EXPECT_TRUE(painted("decides its size and labels")) << "Low has no colour";
  node = 0;
  rig.frame();
  for (auto const& t : painted_kit_texts()) EXPECT_FALSE(t.text.starts_with("Mark \u201c")) << "no mark holds n0";

  // The member sets are built once and reused while the marks stay.
  std::size_t const built = member_sets_built();
  node = 3;
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_EQ(member_sets_built(), built);
  // Same name, new member list: the one set must be rebuilt and the other three reused. Adding n0
  // also shows that the new set is used, since no mark held n0 before.
  ws().style.marks[3] = mark("Far", {"n3", "n0"});
  node = 0;
  rig.frame();
  EXPECT_EQ(member_sets_built(), built + 1) << "only the replaced list";
  EXPECT_TRUE(painted("Mark \u201cFar\u201d"));
}

TEST(NodeMarkRow, DecidingTextFollowsColourAndMapping) {
  render::Style mapped;
  mapped.color.source = render::MappingSource::property("rank");
  struct Case {
    bool colour;
    bool mapping;
    std::string text;
  };
  // The mapping matters only if the mark has a colour to put over it; without one the text is the
  // same with and without a mapping.
  Case const cases[] = {
      {true, true, "decides its colour over " + render::mapping_source_spec(mapped.color.source)},
      {true, false, "decides its colour"},
      {false, true, "decides its size and labels"},
      {false, false, "decides its size and labels"},
  };
  for (auto const& c : cases) {
    UiRig rig;
    render::Style const style = c.mapping ? mapped : render::Style{};
    render::Mark const m = mark("M", {}, c.colour ? std::optional(render::Rgb{0, 1, 0}) : std::nullopt);
    // The second argument is the deciding mark's name. Giving the mark's own name selects the
    // "decides" texts.
    rig.body = [&] { node_mark_row(m, std::string_view("M"), style); };
    rig.frame();
    EXPECT_TRUE(painted(c.text)) << c.text;
  }
}

TEST_F(MarksState, SectionSummaryAndItsCommandsApply) {
  rig.body = [&] { marks_section(state); };
  ImGuiID const section = ui::section_id("Marks");
  for (auto const& [count, summary] : {std::pair{0, "none"}, std::pair{1, "1 mark"}, std::pair{3, "3 marks"}}) {
    ws().style.marks.clear();
    for (int i = 0; i < count; ++i) ws().style.marks.push_back(mark("Mark " + std::to_string(i + 1)));
    // Closed in every round, since the summary is looked for on the header of a closed section.
    kit_memory().SetBool(section, false);
    rig.frame();
    EXPECT_TRUE(painted(summary)) << summary;
  }
  ws().style.marks.clear();
  kit_memory().SetBool(section, true);
  // No node set exists, so the new mark takes the selected node, index 2, and stores it by its ID
  // "n2".
  ws().selection = Selection{Selection::Kind::Node, 2};
  rig.click_text("New mark");
  // Unlike the rows above, the whole section applies its commands to the state, so the mark exists
  // as soon as the click is done.
  ASSERT_EQ(ws().style.marks.size(), 1u) << "applied after drawing";
  EXPECT_EQ(ws().style.marks[0].name, "Mark 1");
  ASSERT_TRUE(ws().style.marks[0].nodes);
  EXPECT_EQ(*ws().style.marks[0].nodes, (std::vector<std::string>{"n2"}));

  // The eye is reached from the painted name, 53 pixels left of its start, so the test does not
  // depend on where the section places the row.
  rig.click(ImVec2(test::painted("Mark 1")->rect.Min.x - 53.0f, test::painted("Mark 1")->rect.GetCenter().y));
  EXPECT_FALSE(ws().style.marks[0].visible) << "the eye hid it";
}

}  // namespace
}  // namespace orbel::app::marks
