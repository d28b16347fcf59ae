// The menu bar as drawn in GUI frames: the five menus with their rows in
// table order and the rows File and Help add, shortcut texts, greyed rows,
// check boxes that show the state and run their command once, and About.
#include "app/menus/menu_bar.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/view_bundle.hpp"
#include "app/ui/menus/menu_commands.hpp"
#include "app/kit/panel_flags.hpp"
#include "menu_rig.hpp"

namespace orbel::app::menus {
namespace {

using testing::MenuRig;
using Lines = std::vector<std::string>;

class MenuBarTest : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    state_ = std::make_unique<AppState>(no_resources());
    // With all samples present no row is greyed for lack of one; the test of the missing sample
    // clears its own flag.
    state_->sample_channel_network = state_->sample_night_sky = state_->sample_social_media = true;
    state_->acknowledgements_path = dir_ / "ACKNOWLEDGEMENTS.txt";
    // These preferences decide what the menus show: an empty list greys "Open recent", and update
    // checks switched off leave "Check automatically" unticked. Fixing them keeps the expected
    // rows the same on any machine.
    state_->prefs.recent.clear();
    state_->prefs.record_sessions = false;
    state_->prefs.update_checks = false;
  }
  void open_dataset() {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = plain(3, {{0, 1}, {1, 2}});
    state_->workspace = std::move(ws);
  }
  // The table's rows of one menu as the log writes them.
  static Lines table_rows(std::size_t menu, AppState const& state, MenuRig& rig) {
    Lines out;
    // The state and shortcut of each command are asked for within a GUI frame, as they are when
    // the bar itself is drawn.
    rig.gui().frame([&] {
      for (ui::MenuEntry const& e : ui::kMenuTable[menu].entries) {
        if (e.separator) {
          out.push_back("-");
          continue;
        }
        ui::CheckMark const check = ui::menu_command_state(state, e.command).check;
        // A command without a check mark gets no prefix at all, while an unticked one gets "[ ] ",
        // so the row text tells the two apart.
        std::string row = check == ui::CheckMark::none ? "" : check == ui::CheckMark::on ? "[x] " : "[ ] ";
        row += std::string(e.label);
        if (std::string const keys = shortcut_text(e); !keys.empty()) row += " " + keys;
        out.push_back(row);
      }
    });
    return out;
  }
  std::unique_ptr<AppState> state_;
};

TEST_F(MenuBarTest, FiveTitlesInOrderAndNothingElseWhileClosed) {
  MenuRig rig(*state_);
  rig.frame();
  // The titles share one line of the log. A row of a closed menu would add a line and fail the
  // comparison.
  EXPECT_EQ(rig.lines(), (Lines{"File Edit View Questions Help"}));
  EXPECT_EQ(rig.open_menus(), 0u);
}

TEST_F(MenuBarTest, EachMenuListsTheTableInOrderWithTheAddedRows) {
  MenuRig rig(*state_);
  std::vector<char const*> const titles{"File", "Edit", "View", "Questions", "Help"};
  for (std::size_t m = 0; m < titles.size(); ++m) {
    SCOPED_TRACE(titles[m]);
    Lines expected = table_rows(m, *state_, rig);
    if (m == 0) {
      // "Open recent" is not in the table: the File menu draws it just before "Import…". The
      // insertion invalidates the iterator, so the rows after it are added through a fresh end().
      auto const import = std::ranges::find(expected, "Import…");
      ASSERT_NE(import, expected.end());
      expected.insert(import, "Open recent");
      expected.insert(expected.end(), {"-", "Quit Ctrl+Q"});
    }
    if (m == 4)
      expected.insert(expected.end(), {"-", "Check for updates now", "[ ] Check automatically", "-", "About Orbel"});
    rig.open(titles[m]);
    ASSERT_EQ(rig.open_menus(), 1u);
    EXPECT_EQ(rig.row_texts(), expected);
    // The pointer leaves the bar so that the next menu is opened by its own click and not
    // influenced by a pointer resting on this one.
    rig.gui().move(ImVec2(-100, -100));
  }
}

TEST_F(MenuBarTest, ShortcutTextsBesideTheirRows) {
  struct Case {
    char const* menu;
    char const* row;
  };
  Case const cases[] = {
      {"File", "Open dataset bundle… Ctrl+O"}, {"File", "Close window Ctrl+W"}, {"File", "Quit Ctrl+Q"},
      {"Edit", "Undo Ctrl+Z"},                 {"Edit", "Redo Ctrl+Shift+Z"},  {"Edit", "Select all Ctrl+A"},
      {"Edit", "Cut Ctrl+X"},
  };
  MenuRig rig(*state_);
  for (Case const& c : cases) {
    SCOPED_TRACE(c.row);
    rig.open(c.menu);
    Lines const rows = rig.row_texts();
    // The whole row is compared, label and keys together, so a shortcut shown beside the wrong
    // label is caught.
    EXPECT_NE(std::ranges::find(rows, c.row), rows.end());
  }
}

TEST_F(MenuBarTest, RowsGreyedWithoutADatasetAndForAViewWithoutTimes) {
  Lines const needs_dataset{"Save view…",
                            "Load view…",
                            "Export positions (CSV)…",
                            "Compare with earlier version…",
                            "Export graph (GEXF / GraphML)…",
                            "Export image (PNG, 2× view)…",
                            "Run script…",
                            "Save session as script…",
                            "Fit graph",
                            "Clear selection & focus"};
  // Greyed in both situations: no recent bundle, nothing to export as a
  // subgraph, no edge times for the timeline.
  Lines const always_greyed{"Open recent", "Export subgraph (CSV table set)…", "[ ] Timeline"};
  // The order matters: the dataset opened in the second round stays in the state, so the round
  // without one has to come first.
  for (bool const with_dataset : {false, true}) {
    SCOPED_TRACE(with_dataset ? "a dataset without edge times" : "no dataset");
    if (with_dataset) open_dataset();
    MenuRig rig(*state_);
    Lines greyed;
    for (char const* menu : {"File", "View"}) {
      rig.open(menu);
      for (auto const& r : rig.rows())
        if (r.greyed) greyed.push_back(r.text);
      rig.gui().move(ImVec2(-100, -100));
    }
    Lines expected = always_greyed;
    if (!with_dataset) expected.insert(expected.end(), needs_dataset.begin(), needs_dataset.end());
    // Both lists are sorted because the expected one is grouped by reason and not by place in the
    // menus. Comparing complete lists also catches a row that is greyed but should not be.
    std::ranges::sort(expected);
    std::ranges::sort(greyed);
    EXPECT_EQ(greyed, expected);
  }
  // A click on a greyed row chooses nothing and leaves the menu open.
  state_->workspace.reset();
  // "Fit graph" needs a dataset, so it is greyed again now that the workspace is gone.
  MenuRig rig(*state_);
  rig.open("View");
  rig.click_row("Fit graph");
  EXPECT_FALSE(rig.chosen);
  EXPECT_EQ(rig.open_menus(), 1u);
}

TEST_F(MenuBarTest, AMissingSocialMediaSampleGreysItsTwoCommands) {
  for (bool const present : {true, false}) {
    SCOPED_TRACE(present ? "present" : "missing");
    // The sample's own command and the product tour depend on the same flag. The Channel Network
    // row is the control: it has to stay usable in both rounds.
    state_->sample_social_media = present;
    MenuRig rig(*state_);
    rig.open("File");
    EXPECT_EQ(rig.row("Open Social Media sample").greyed, !present);
    EXPECT_FALSE(rig.row("Open Channel Network sample").greyed);
    rig.gui().move(ImVec2(-100, -100));
    rig.open("Help");
    EXPECT_EQ(rig.row("Product tour").greyed, !present);
  }
}

TEST_F(MenuBarTest, CheckBoxesShowTheStateAndAClickTogglesOnce) {
  struct Case {
    char const* row;
    std::function<bool()> value;
  };
  Case const cases[] = {
      {"Charts (histogram, scatterplot)", [&] { return state_->show_charts; }},
      {"Communities over time (temporal)", [&] { return state_->show_alluvial; }},
      {"Controls", [] { return ui::panel_shown("controls"); }},
      {"Legend", [] { return ui::panel_shown("legend"); }},
  };
  MenuRig rig(*state_);
  rig.frame();
  // The boxes start from a mix of states, with the legend hidden and the charts shown, so the
  // first click has to switch some on and others off.
  ui::set_panel_flag("legend", false);
  state_->show_charts = true;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.row);
    // Two rounds take each box in both directions and leave it as it was. A command run twice by
    // one click would bring the value back at once and fail the check.
    for (int round = 0; round < 2; ++round) {
      bool const before = c.value();
      rig.open("View");
      // The tick is part of the row's text, so the row has to be looked up by the state it has in
      // this round.
      std::string const mark = before ? "[x] " : "[ ] ";
      EXPECT_EQ(rig.row(mark + c.row).text, mark + c.row);
      rig.click_row(mark + c.row);
      EXPECT_EQ(c.value(), !before) << "toggled exactly once";
      EXPECT_EQ(rig.open_menus(), 0u) << "the menu closes";
    }
  }
}

TEST_F(MenuBarTest, AboutClosesTheMenuAndOpensItsWindow) {
  MenuRig rig(*state_);
  rig.open("Help");
  EXPECT_FALSE(state_->show_about);
  rig.click_row("About Orbel");
  // About sets its flag while the menu is drawn and does not pass through the executor, which is
  // why no command is reported as chosen.
  EXPECT_TRUE(state_->show_about);
  EXPECT_FALSE(rig.chosen) << "About is no command of the table";
  EXPECT_EQ(rig.open_menus(), 0u);
}

TEST_F(MenuBarTest, QuitAndAgentAccessGoThroughTheExecutor) {
  struct Case {
    char const* row;
    ui::MenuCommand command;
    std::function<bool()> done;
  };
  Case const cases[] = {
      {"Quit", ui::kQuitCommand, [&] { return state_->quit_requested; }},
      {"[ ] Agent access…", 46, [&] { return state_->show_agent_access; }},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.row);
    MenuRig rig(*state_);
    // The rig now only records the choice instead of running it. That separates the two halves:
    // the click must name the right command and leave the state alone, and run_menu_command alone
    // makes the change.
    rig.run_chosen = false;
    rig.open("File");
    rig.click_row(c.row);
    ASSERT_TRUE(rig.chosen);
    EXPECT_EQ(*rig.chosen, c.command);
    EXPECT_FALSE(c.done()) << "drawing alone changes nothing";
    ui::run_menu_command(*state_, *rig.chosen);
    EXPECT_TRUE(c.done());
  }
}

}  // namespace
}  // namespace orbel::app::menus
