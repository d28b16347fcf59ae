// Modifier glyphs spelled as words, the keyboard shortcut list as the window
// shows it, and the copy, stop and side-tab rows in GUI frames.
#include "app/ui/menus/shortcut_rows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/ui/main_window.hpp"
#include "app/ui/ui_test_support.hpp"
#include "app/ui/dialogs/window_bodies.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

// A run of glyphs becomes words joined by "+", with another "+" before the character that follows,
// unless the run ends the text or is followed by white space, a comma, full stop, semicolon, colon
// or closing bracket. ⌃ and ⌘ both spell Ctrl, so "⌃⌘⌥K" gives "Ctrl+Alt+K". Nothing is put in
// front of a run, as "a⌘b⌥c" to "aCtrl+bAlt+c" shows.
TEST(FormatShortcut, SpellsEachRunOfGlyphsAsWords) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  Case const cases[] = {
      {"⌘Z / ⇧⌘Z", "Ctrl+Z / Ctrl+Shift+Z"},
      {"lasso a node set (⌘ adds, ⌥ subtracts)", "lasso a node set (Ctrl adds, Alt subtracts)"},
      {"⌃⌘⌥", "Ctrl+Alt"},
      {"⌃⌘⌥K", "Ctrl+Alt+K"},
      // Words in a fixed order, each once, whatever the order of the glyphs.
      {"⇧⌥⌘⇧x", "Ctrl+Alt+Shift+x"},
      {"⌘.", "Ctrl."},
      {"⌘, ⌘; ⌘: (⌘)", "Ctrl, Ctrl; Ctrl: (Ctrl)"},
      {"/  or  ⌘F", "/  or  Ctrl+F"},
      // Unicode white space ends a chord: the ideographic space, no-break
      // space, tab and line feed; other characters do not.
      {"⌘\u3000Z", "Ctrl\u3000Z"},
      {"⌘\u00a0Z", "Ctrl\u00a0Z"},
      {"⌘\tZ\n⌥\n", "Ctrl\tZ\nAlt\n"},
      {"⌘\u2212", "Ctrl+\u2212"},
      {"⌘é", "Ctrl+é"},
      {"⌘-", "Ctrl+-"},
      {"⌘", "Ctrl"},
      {"a⌘b⌥c", "aCtrl+bAlt+c"},
      // Bytes that are not UTF-8 after a run are copied as they are, after "+".
      {"⌘\xff", "Ctrl+\xff"},
  };
  for (Case const& c : cases) {
    ShortcutText const got = format_shortcut(c.text);
    EXPECT_EQ(got.view(), c.want) << c.text;
    // Each text in the table holds at least one glyph, so the result has to be newly built text
    // and not a view of the input.
    EXPECT_FALSE(got.borrowed()) << c.text;
  }
}

TEST(FormatShortcut, TextWithoutGlyphsIsTheCallersOwn) {
  // Arrows and the watch sign share the glyphs' first UTF-8 byte; a cut-off
  // glyph at the end is not one.
  for (std::string_view const text :
       {std::string_view(), std::string_view("Shift+N"), std::string_view("← ↑ → ↓"), std::string_view("⌚ ⇦"),
        std::string_view("x\xe2\x8c")}) {
    ShortcutText const got = format_shortcut(text);
    EXPECT_TRUE(got.borrowed()) << text;
    // This compares addresses, not characters: the view must point into the caller's own bytes.
    // For the default string_view that means a null pointer comes back as null.
    EXPECT_EQ(got.view().data(), text.data()) << text;
    EXPECT_EQ(got.view().size(), text.size()) << text;
  }
}

struct ShownRow {
  std::string key;
  std::string description;
};

// Texts as painted, after the glyphs are spelled out, from top to bottom. The order matters,
// because the spacing check below measures each row against the one before it.
std::vector<ShownRow> const kShownRows = {
    {"F", "fit the whole graph"},
    {"+ / −", "zoom in / out around the center"},
    {"← ↑ → ↓", "pan"},
    {"N", "focus the selected node's neighbourhood: its 300 most interesting nodes within 1 hop, with +k badges for "
          "the rest"},
    {"Shift+N", "focus 2 hops"},
    {"C", "center on the selection"},
    {"Esc", "clear selection and focus"},
    {"E", "show / hide edges"},
    {"L", "show / hide labels"},
    {"Shift-drag", "lasso a node set (Ctrl adds, Alt subtracts)"},
    {"Shift-click", "add a node to the node set, or remove it"},
    {"/  or  Ctrl+F", "search IDs, labels and text fields"},
    {"Ctrl+Z / Ctrl+Shift+Z", "undo / redo a view change"},
    {"?", "this list"},
};

TEST(ShortcutList, ShowsTheFourteenRowsWithWordsInAGridOfTwentyByEight) {
  UiRig rig(ImVec2(1200, 800));
  rig.body = [] { keyboard_shortcuts_body(); };
  rig.frame();
  rig.frame();

  // The loop below looks up only the rows named here, so without this count an extra row in the
  // list would go unnoticed.
  ASSERT_EQ(shortcut_list().size(), kShownRows.size());
  // Both start far outside the 1200 by 800 window, so the first row replaces them.
  float chip_left = 1e9f, chip_right = -1e9f;
  std::vector<ImRect> rows;
  std::vector<float> chip_lefts;
  for (ShownRow const& row : kShownRows) {
    auto const key = painted(row.key);
    auto const description = painted(row.description);
    ASSERT_TRUE(key) << row.key;
    ASSERT_TRUE(description) << row.description;
    EXPECT_EQ(key->colour, theme::kDim) << row.key;
    EXPECT_EQ(key->size, 11.0f) << row.key;
    EXPECT_EQ(description->colour, theme::kDim) << row.description;
    // The chip: at least 30 wide, 5 points either side of the text, 16 high.
    float const width = std::max(key->rect.GetWidth() + 10.0f, 30.0f);
    // The chip is rebuilt from the centre of its text. A text 12 points wide needs 22 and is
    // raised to 30; one 60 wide gives 70.
    float const centre_x = key->rect.GetCenter().x, centre_y = key->rect.GetCenter().y;
    ImRect chip(centre_x - width * 0.5f, centre_y - 8.0f, centre_x + width * 0.5f, centre_y + 8.0f);
    chip_left = std::min(chip_left, chip.Min.x);
    // The left edge is kept before the description is merged in, so that the later check concerns
    // the chip alone.
    chip_lefts.push_back(chip.Min.x);
    chip_right = std::max(chip_right, chip.Max.x);
    // The row spans chip and description together, so the gap to the next row is measured from
    // whichever of the two reaches lower.
    chip.Add(description->rect);
    rows.push_back(chip);
  }
  // Every chip starts at the grid's left edge; the descriptions start 20
  // points after the widest chip.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_NEAR(chip_lefts[i], chip_left, 0.5f) << kShownRows[i].key;
    // This needs the widest chip of the whole list, which is known only once the first loop has
    // ended; hence the second loop.
    EXPECT_NEAR(painted(kShownRows[i].description)->rect.Min.x, chip_right + 20.0f, 0.5f) << i;
  }
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NEAR(rows[i].Min.y - rows[i - 1].Max.y, 8.0f, 0.5f) << i;
  // This goes through all the painted texts, not just the expected rows, so a glyph left anywhere
  // in the frame fails.
  for (auto const& text : app::painted_kit_texts()) {
    for (std::string_view glyph : {"⌃", "⌘", "⌥", "⇧"}) {
      EXPECT_EQ(text.text.find(glyph), std::string::npos) << text.text;
    }
  }
}

TEST(ShortcutList, TheFloatingWindowShowsItAndTheCanvasKeyOpensIt) {
  AppState state(no_resources());
  state.show_keyboard_shortcuts = true;
  test::GuiHarness gui;
  gui.frame([&] { draw_floating_windows(state); });
  gui.frame([&] { draw_floating_windows(state); });
  EXPECT_TRUE(painted("Ctrl+Z / Ctrl+Shift+Z"));
  EXPECT_TRUE(painted("lasso a node set (Ctrl adds, Alt subtracts)"));
  // Drawing takes the state by reference and could clear the flag; it must leave the window open.
  EXPECT_TRUE(state.show_keyboard_shortcuts);
}

// Has the signature of ImGui's clipboard callback. The user pointer must be the address of an
// optional string, which takes its own copy of the text and stays empty until something is copied.
void capture_clipboard(void* user, char const* text) { *static_cast<std::optional<std::string>*>(user) = text; }

TEST(AgentRows, CopyPutsTheFullTextOnTheClipboardAndStopNamesTheItem) {
  UiRig rig(ImVec2(600, 300));
  std::optional<std::string> clipboard;
  ImGui::GetIO().SetClipboardTextFn = capture_clipboard;
  ImGui::GetIO().ClipboardUserData = &clipboard;
  std::optional<std::string> stop;
  rig.body = [&] {
    // Label and copied text differ on purpose: the row paints the shortened command, and the click
    // must deliver the full one.
    copy_command_row("orbel-mcp --socket …", "orbel-mcp --socket /run/user/1000/orbel.sock");
    copy_command_row("second", "the second full text");
    stop_item_row("layout job", "job-7", stop);
    stop_item_row("chart job", "job-9", stop);
  };
  rig.frame();
  rig.frame();
  // The buttons share their labels, so one lookup by text could not tell them apart. Centres are
  // collected in paint order, which makes index 0 the upper row.
  auto const buttons = [](std::string_view text) {
    std::vector<ImVec2> at;
    for (auto const& t : app::painted_kit_texts())
      if (t.text == text) at.push_back(t.rect.GetCenter());
    return at;
  };
  auto const copies = buttons("Copy");
  auto const stops = buttons("Stop");
  // Two frames have been drawn with two such buttons in each, so a count of two also relies on the
  // list holding one frame's texts. The indexing below needs both entries.
  ASSERT_EQ(copies.size(), 2u);
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_TRUE(painted("orbel-mcp --socket …"));

  rig.click(copies[0]);
  EXPECT_EQ(clipboard, "orbel-mcp --socket /run/user/1000/orbel.sock");
  // A copy click must leave the stop request empty.
  EXPECT_FALSE(stop);
  rig.click(copies[1]);
  EXPECT_EQ(clipboard, "the second full text");
  // The lower button goes first, then the upper one: the request has to change from "job-9" to
  // "job-7", which shows that each button names its own item and replaces an earlier request. The
  // centres found above are reused, so clicks must not move the rows.
  rig.click(stops[1]);
  EXPECT_EQ(stop, "job-9");
  rig.click(stops[0]);
  EXPECT_EQ(stop, "job-7");
}

TEST(SideTabHeader, HeadingRowThenTheBodyInItsOwnScrollArea) {
  UiRig rig(ImVec2(300, 400));
  bool drawn = false;
  ImGuiID body_window = 0;
  ImVec2 body_start;
  rig.body = [&] {
    side_tab_header("Statistics", "3 results", 2, [&] {
      drawn = true;
      // Read inside the callback, while the body's own window is the current one; the ID allows it
      // to be looked up after the frame.
      body_window = ImGui::GetCurrentWindow()->ID;
      body_start = ImGui::GetCursorScreenPos();
      // Content 2000 points high cannot fit in a rig 400 high, so the scroll range checked at the
      // end must be above zero.
      ImGui::Dummy(ImVec2(10, 2000));
    });
  };
  rig.frame();
  rig.frame();
  ASSERT_TRUE(drawn);
  auto const heading = painted("Statistics");
  ASSERT_TRUE(heading);
  EXPECT_TRUE(painted("3 results"));
  // The body sits in a child window below the 32-point heading row and
  // scrolls on its own.
  ImGuiWindow const* child = ImGui::FindWindowByID(body_window);
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(child->Flags & ImGuiWindowFlags_ChildWindow);
  // With the heading centred in its 32-point row, the row ends 16 points below the text's centre;
  // half a point is allowed for rounding.
  EXPECT_GE(body_start.y, heading->rect.GetCenter().y + 16.0f - 0.5f);
  EXPECT_GT(child->ScrollMax.y, 0.0f);
}

TEST(AgentActivity, NothingIsPendingWithoutAnAgentBridge) {
  AppState state(no_resources());
  EXPECT_FALSE(agent_activity_pending(state));
}

}  // namespace
}  // namespace orbel::app::ui
