/*
 * Draws the search box alone in an ImGui rig and checks when it appears, when it takes the focus
 * and what starts a search. Typed text lands in the workspace's search_edit; Enter carries it over
 * to search_text, selects the node and brings up the table. The rig's body draws from the
 * fixture's state on each frame, so open() has to come before focus_and_type().
 */
#include "app/ui/bars/search_box.hpp"

#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/support/state_options.hpp"
#include "app/support/test_home.hpp"
#include "app/support/view_bundle.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

class SearchBox : public app::testing::ViewBundles {
 protected:
  void SetUp() override {
    ViewBundles::SetUp();
    test::TestHome::get().reset();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 256 + ImGuiKey_Enter;
    rig.body = [this] { search_box(state); };
  }
  void open() {
    Workspace ws;
    ws.epoch = next_workspace_epoch();
    ws.dataset = bundle({{}, {}, {}}, {{0, 1}});
    state.workspace = std::move(ws);
  }
  bool field_active() const { return ImGui::GetActiveID() != 0; }
  // Asks for the focus (as Ctrl+F on the canvas does) and types `text`.
  void focus_and_type(char const* text) {
    state.focus_search_requested = true;
    // ImGui grants a keyboard focus request on the frame after it is made, hence two frames before
    // typing.
    rig.frame();
    rig.frame();
    ASSERT_TRUE(field_active());
    rig.gui.type_text(text);
    rig.frame();
  }

  AppState state{no_resources()};
  test::UiRig rig{ImVec2(400, 200)};
};

TEST_F(SearchBox, WithoutADatasetNothingIsDrawnAndTheFocusRequestIsDropped) {
  state.focus_search_requested = true;
  rig.frame();
  EXPECT_FALSE(state.focus_search_requested);
  EXPECT_FALSE(test::colour_bounds(kit_hex(0xffffff0b, true)));  // no field painted
  // The request made without a dataset must not take effect late, once there is a field to focus.
  open();
  rig.frame();
  rig.frame();
  EXPECT_FALSE(field_active());
  EXPECT_TRUE(test::colour_bounds(kit_hex(0xffffff0b, true)));
}

TEST_F(SearchBox, ClickingElsewhereDoesNotSearchAndEnterDoes) {
  open();
  // Start from another tab and a closed table, so that the changes Enter makes to both can be
  // seen.
  state.bottom_tab = 1;
  set_panel_flag("table", false);
  focus_and_type("n1");
  EXPECT_EQ(state.workspace->search_edit, "n1");

  rig.click(ImVec2(300, 150));  // inside the window, away from the field
  EXPECT_FALSE(field_active());
  EXPECT_EQ(state.workspace->search_text, "");
  EXPECT_FALSE(state.workspace->selection);
  EXPECT_EQ(panel_flag("table"), false);

  // Types nothing: "n1" is still in the field from before the click elsewhere, and Enter now
  // searches for it.
  focus_and_type("");
  rig.gui.key(ImGuiKey_Enter);
  rig.frame();
  EXPECT_FALSE(field_active());
  EXPECT_EQ(state.workspace->search_text, "n1");
  EXPECT_EQ(state.workspace->selection, (Selection{Selection::Kind::Node, 1}));
  EXPECT_EQ(panel_flag("table"), true);
  EXPECT_EQ(state.bottom_tab, 0);
}

}  // namespace
}  // namespace orbel::app::ui
