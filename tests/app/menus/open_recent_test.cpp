// File ▸ Open recent over temporary folders: which bundles it lists and how,
// greyed when none is left, a click opening the bundle, and Clear menu
// emptying the list in the preferences file.
#include "app/menus/open_recent.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.hpp"
#include "app/state/prefs.hpp"
#include "app/support/job_runs.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "menu_rig.hpp"

namespace orbel::app::menus {
namespace {

namespace fs = std::filesystem;
using testing::MenuRig;
using Lines = std::vector<std::string>;

// Each test gets a fresh AppState, made in SetUp once the test home has been reset, and draws the
// submenu either alone in a popup (items_in_popup) or through the real File menu (MenuRig::open).
class RecentBundlesMenu : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    state_ = std::make_unique<AppState>(no_resources());
  }
  // The submenu's body in a popup of its own, opened in the first frame.
  void items_in_popup(MenuRig& rig) {
    // The callback is stored in the rig and holds the rig by reference, so the rig must stay where
    // it is. In a popup of its own the log has no menu bar line before the rows, hence the skip of
    // 0 in the tests that use it.
    rig.content = [&] {
      // OpenPopup is called once only: called in every frame it would reopen the popup after a
      // click had closed it, and the tests that expect no open menu would fail.
      if (!opened_) ImGui::OpenPopup("recent");
      opened_ = true;
      ImGui::SetNextWindowPos(ImVec2(100, 100));
      if (ImGui::BeginPopup("recent")) {
        open_recent_items(*state_, ui::open_recent_source(*state_), rig.chosen);
        ImGui::EndPopup();
      }
    };
    // A popup sizes itself in its first frame and shows from the second.
    rig.frame();
    rig.frame();
  }
  std::unique_ptr<AppState> state_;
  bool opened_ = false;
};

TEST_F(RecentBundlesMenu, ListsExistingFoldersByName) {
  fs::create_directories(dir_ / "first.orbel");
  fs::create_directories(dir_ / "deep" / "second.orbel");
  state_->prefs.recent = {dir_ / "first.orbel", dir_ / "deleted.orbel", dir_ / "deep" / "second.orbel"};
  MenuRig rig(*state_);
  items_in_popup(rig);
  EXPECT_EQ(rig.row_texts(0),
            (Lines{"first.orbel", "second.orbel", "1 bundle no longer there is left out", "-", "Clear menu"}));
  state_->prefs.recent.push_back(dir_ / "gone too.orbel");
  MenuRig again(*state_);
  // The new rig has a GUI context of its own with no popup open, so the flag goes back to false to
  // have the first frame open one.
  opened_ = false;
  items_in_popup(again);
  EXPECT_EQ(again.row_texts(0),
            (Lines{"first.orbel", "second.orbel", "2 bundles no longer there are left out", "-", "Clear menu"}));
}

TEST_F(RecentBundlesMenu, TheSubmenuOpensOnlyWhileABundleIsLeft) {
  fs::create_directories(dir_ / "kept.orbel");
  state_->prefs.recent = {dir_ / "kept.orbel"};
  // The order matters: the second pass deletes the folder for good. The recent list still names it
  // then, so the greying follows what is on disk, not the length of the list.
  for (bool const left : {true, false}) {
    SCOPED_TRACE(left ? "one left" : "none left");
    if (!left) fs::remove_all(dir_ / "kept.orbel");
    MenuRig rig(*state_);
    rig.open("File");
    testing::MenuRow const row = rig.row("Open recent");
    EXPECT_EQ(row.greyed, !left);
    rig.hover(row.at);
    // Two open popups are File and its submenu; one is File alone, since hovering a greyed row
    // opens nothing.
    EXPECT_EQ(rig.open_menus(), left ? 2u : 1u);
  }
}

TEST_F(RecentBundlesMenu, HoverShowsTheWholePath) {
  fs::path const bundle = dir_ / "with space" / "bundle.orbel";
  fs::create_directories(bundle);
  state_->prefs.recent = {bundle};
  MenuRig rig(*state_);
  items_in_popup(rig);
  rig.hover(rig.row("bundle.orbel", 0).at);
  // The hover text's window ends first, so it closes the log.
  EXPECT_EQ(rig.lines(), (Lines{"bundle.orbel", bundle.string()}));
}

TEST_F(RecentBundlesMenu, AClickOpensTheBundle) {
  auto dataset = plain(3, {{0, 1}});
  fs::path const root = dataset->root();
  dataset.reset();
  state_->prefs.recent = {root};
  MenuRig rig(*state_);
  items_in_popup(rig);
  rig.click_row(root.filename().string(), 0);
  EXPECT_EQ(rig.open_menus(), 0u);
  // MenuRig leaves a command in chosen even after running it, so an empty value shows that the row
  // opened the bundle without going through a command.
  EXPECT_FALSE(rig.chosen);
  test::drain_until_idle(*state_);
  ASSERT_TRUE(state_->workspace && state_->workspace->dataset);
  EXPECT_EQ(state_->workspace->dataset->root(), root);
}

TEST_F(RecentBundlesMenu, ClearMenuEmptiesTheListAndRewritesThePreferences) {
  fs::create_directories(dir_ / "kept.orbel");
  remember_recent(state_->prefs, dir_ / "kept.orbel");
  ASSERT_EQ(load_prefs().recent.size(), 1u) << "the list was saved";
  MenuRig rig(*state_);
  items_in_popup(rig);
  // With the automatic run off, the list can be checked between the click and the command.
  rig.run_chosen = false;
  rig.click_row("Clear menu", 0);
  ASSERT_EQ(rig.chosen, ui::kClearRecentCommand);
  EXPECT_EQ(rig.open_menus(), 0u);
  EXPECT_EQ(state_->prefs.recent.size(), 1u) << "drawing alone changes nothing";
  ui::run_menu_command(*state_, *rig.chosen);
  EXPECT_TRUE(state_->prefs.recent.empty());
  EXPECT_TRUE(load_prefs().recent.empty()) << "prefs.json rewritten";
}

}  // namespace
}  // namespace orbel::app::menus
