// The "Mark…" menu and a mark's members row: item labels follow the node's
// membership, a node added and removed again leaves the members as they
// were, "New mark" takes the next free name, and the target buttons work
// only with a target while "Select members" passes every ID.
#include "app/marks/mark_commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/ui_test_support.hpp"
#include "script/formatter.hpp"

namespace orbel::app::marks {
namespace {

using test::painted;
using test::UiRig;

render::Mark mark(std::string name, std::vector<std::string> ids = {}) {
  render::Mark m;
  m.name = std::move(name);
  m.nodes = render::make_members(std::move(ids));
  return m;
}

// Commands are compared as script text, so the order of IDs and the quoting of names with spaces
// are checked along with the values.
std::vector<std::string> texts(std::vector<script::ScriptCommand> const& commands) {
  std::vector<std::string> out;
  for (auto const& c : commands) out.push_back(script::format_script_command(c));
  return out;
}

// Item labels contain the mark's name, so a prefix is needed to show that no item of a kind is
// there at all.
bool any_painted_starting(std::string_view prefix) {
  for (auto const& t : painted_kit_texts())
    if (t.text.starts_with(prefix)) return true;
  return false;
}

// The menu reads these fields anew in each frame, so a test can change the marks or the node
// between clicks. Commands pile up until the test clears them. The body holds a pointer to this
// object, which therefore must not be moved.
struct MenuRig {
  UiRig rig{ImVec2(400, 400)};
  std::vector<render::Mark> marks;
  std::optional<std::string> node;
  std::vector<script::ScriptCommand> commands;

  MenuRig() {
    rig.body = [this] { mark_menu(marks, node, commands); };
  }
  // Opens the menu and clicks one of its items.
  void pick(std::string_view item) {
    // The items are painted only while the menu is open, so the button has to be clicked first.
    rig.click_text("Mark\u2026");
    rig.click_text(item);
  }
};

TEST(MarkMenu, ItemsFollowTheNodesMembershipAndUndoEachOther) {
  MenuRig m;
  m.marks = {mark("A", {"n0", "n2"}), mark("Best ones", {"n1"})};
  m.node = "n1";
  m.rig.click_text("Mark\u2026");
  EXPECT_TRUE(painted("Add to \u201cA\u201d"));
  EXPECT_TRUE(painted("Remove from \u201cBest ones\u201d"));
  ASSERT_TRUE(painted("New mark"));
  float menu_width = 0.0f;
  // The popup's width is read from ImGui's internal window list. If no popup is active the width
  // stays 0 and the check below fails.
  for (ImGuiWindow const* w : ImGui::GetCurrentContext()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) != 0 && w->Active) menu_width = w->Size.x;
  EXPECT_GE(menu_width, 180.0f);
  m.rig.click_text("Add to \u201cA\u201d");
  // The command carries the full new member list, not just the change. The added node goes last:
  // n0 n2 becomes n0 n2 n1.
  ASSERT_EQ(texts(m.commands), (std::vector<std::string>{"mark-nodes A n0 n2 n1"}));
  m.rig.frame();
  EXPECT_FALSE(painted("Add to \u201cA\u201d")) << "a click closes the menu";

  // The command applied: the label turns and removing restores the list.
  m.marks[0].nodes = render::make_members(std::get<script::MarkNodesCommand>(m.commands[0]).nodes);
  // Without clearing, the next comparison would also see the command from the earlier click.
  m.commands.clear();
  m.pick("Remove from \u201cA\u201d");
  EXPECT_EQ(texts(m.commands), (std::vector<std::string>{"mark-nodes A n0 n2"}));

  m.commands.clear();
  m.pick("Remove from \u201cBest ones\u201d");
  // Removing the only member gives a command with no IDs: the mark is emptied, not deleted.
  EXPECT_EQ(texts(m.commands), (std::vector<std::string>{"mark-nodes \"Best ones\""}));
}

TEST(MarkMenu, NewMarkTakesTheNextFreeName) {
  struct Case {
    char const* what;
    std::vector<std::string> existing;
    std::optional<std::string> node;
    std::string command;
  };
  // With a node the new mark starts with that node as its member; without one the command names
  // only the mark. The ID "n 1" has a space and must come out quoted.
  Case const cases[] = {
      {"no marks, a node", {}, "n 1", "mark-nodes \"Mark 1\" \"n 1\""},
      {"a second mark, a node", {"Mark 1"}, "n1", "mark-nodes \"Mark 2\" n1"},
      {"no marks, the target", {}, std::nullopt, "mark \"Mark 1\""},
      {"a second mark, the target", {"Mark 1"}, std::nullopt, "mark \"Mark 2\""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    MenuRig m;
    for (auto const& n : c.existing) m.marks.push_back(mark(n));
    m.node = c.node;
    m.rig.click_text("Mark\u2026");
    if (c.existing.empty()) {
      EXPECT_FALSE(any_painted_starting("Add to")) << "only New mark";
      EXPECT_FALSE(any_painted_starting("Remove from"));
    }
    m.rig.click_text("New mark");
    EXPECT_EQ(texts(m.commands), (std::vector<std::string>{c.command}));
  }
}

TEST(MarkMenu, WithoutANodeItemsAddTheTarget) {
  MenuRig m;
  m.marks = {mark("A", {"n0"})};
  m.pick("Add to \u201cA\u201d");
  // Without a node the menu writes no member list, only the mark's name and "add", so the existing
  // member n0 does not appear.
  EXPECT_EQ(texts(m.commands), (std::vector<std::string>{"mark A add"}));
}

TEST(MarkMembersRow, TargetButtonsNeedATargetAndSelectMembersPassesEveryId) {
  for (bool const target : {false, true}) {
    SCOPED_TRACE(target ? "with a target" : "without a target");
    UiRig rig(ImVec2(400, 200));
    std::vector<std::string> const members{"n0", "not here", "n2"};
    std::vector<script::ScriptCommand> commands;
    std::string logged;
    rig.body = [&] {
      // The text is replaced in each frame, so after a hover it holds only the latest frame, with
      // the tooltip of the button under the pointer.
      logged = test::logged_while([&] { mark_members_row(target, "My mark", members, commands); });
    };
    // The tooltips must appear without a target as well, since that is where they explain what is
    // missing.
    rig.hover_text("Add selection");
    EXPECT_NE(
        logged.find(target ? "add the node set (or the selected node)" : "select a node or build a node set first"),
        std::string::npos)
        << logged;
    rig.hover_text("Remove selection");
    EXPECT_NE(logged.find(target ? "remove the node set (or the selected node)"
                                 : "select a node or build a node set first"),
              std::string::npos)
        << logged;
    rig.hover_text("Select members");
    EXPECT_NE(logged.find("make the members the node set (to inspect, export or edit)"), std::string::npos);

    rig.click_text("Add selection");
    rig.click_text("Remove selection");
    rig.click_text("Select members");
    // Without a target the first two clicks must add nothing, so only the last command remains.
    // Selecting members works either way and passes "not here" on, quoted.
    std::vector<std::string> expected;
    if (target) expected = {"mark \"My mark\" add", "mark \"My mark\" sub"};
    expected.push_back("set replace nodes n0 \"not here\" n2");
    EXPECT_EQ(texts(commands), expected);
  }
}

// The menu is tested here on a whole application state, where the node is a row number and its ID
// has to be looked up.
class MarkMenuState : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(4, {{0, 1}});
    // "gone" is a member that the four-node dataset does not contain, to show that editing the
    // mark keeps such IDs.
    ws.style.marks = {mark("A", {"n2", "gone"})};
    state.workspace = std::move(ws);
  }
  AppState state{no_resources()};
  UiRig rig{ImVec2(400, 400)};
};

TEST_F(MarkMenuState, TheNodesIdComesFromTheDataset) {
  std::vector<script::ScriptCommand> commands;
  // Row 2 has the ID n2, which is in the mark, so the menu offers to remove it and leaves only
  // "gone".
  std::optional<std::uint32_t> node = 2;
  rig.body = [&] { mark_menu(state, node, commands); };
  rig.click_text("Mark\u2026");
  rig.click_text("Remove from \u201cA\u201d");
  EXPECT_EQ(texts(commands), (std::vector<std::string>{"mark-nodes A gone"}));

  // The dataset has rows 0 to 3. For any other number there is no ID to write, so the button
  // itself must disappear.
  node = 9;  // not a row of the dataset
  rig.frame();
  EXPECT_FALSE(painted("Mark\u2026"));
}

}  // namespace
}  // namespace orbel::app::marks
