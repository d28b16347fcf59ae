/*
 * Draws the application's menus through menu_bar_menus in simulated ImGui frames and checks that
 * the same five titles work as drop-downs of a menu bar and as submenus of an open popup. MenuRig
 * draws one host window a frame, in either form, and its callback records in Calls the title and
 * entry count of the menus whose entries are drawn. The tests move the mouse along the bar or down
 * the popup and read the open menu from that record, which starts empty each frame.
 */
#include "app/ui/menus/menu_bar_menus.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

std::vector<std::string> const kTitles{"File", "Edit", "View", "Questions", "Help"};

// The menus drawn in one frame, with each call's entry count.
struct Calls {
  std::vector<std::string> titles;
  std::vector<std::size_t> sizes;
  void clear() {
    titles.clear();
    sizes.clear();
  }
};

struct MenuRig {
  test::GuiHarness gui;
  Calls calls;
  bool in_popup = false;
  // Written only while the popup is drawn, so a frame with in_popup set must run before it is
  // read.
  ImRect popup;  // the host menu's window in the last frame
  void frame() {
    calls.clear();
    gui.frame([&] {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 400));
      ImGui::Begin("host", nullptr,
                   ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
      auto const items = [&](Menu const& menu) {
        calls.titles.emplace_back(menu.title);
        calls.sizes.push_back(menu.entries.size());
      };
      if (!in_popup) {
        if (ImGui::BeginMenuBar()) {
          menu_bar_menus(items);
          ImGui::EndMenuBar();
        }
      } else {
        if (!ImGui::IsPopupOpen("test-menu")) ImGui::OpenPopup("test-menu");
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        if (ImGui::BeginPopup("test-menu")) {
          menu_bar_menus(items);
          popup = ImGui::GetCurrentWindow()->Rect();
          ImGui::EndPopup();
        }
      }
      ImGui::End();
    });
  }
  // Moving, pressing and releasing each get a frame of their own, so ImGui knows what is hovered
  // before the button goes down.
  void click(ImVec2 at) {
    gui.move(at);
    frame();
    gui.press();
    frame();
    gui.release();
    frame();
  }
  std::string open_menu() const { return calls.titles.empty() ? std::string() : calls.titles.back(); }
};

TEST(MenuBarMenus, TableSlicesMatchTheFiveMenus) {
  // Separators count as entries here.
  std::vector<std::size_t> const sizes{21, 10, 14, 2, 11};
  ASSERT_EQ(kMenuTable.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(kMenuTable[i].title, kTitles[i]);
    EXPECT_EQ(kMenuTable[i].entries.size(), sizes[i]) << kTitles[i];
  }
}

TEST(MenuBarMenus, InAMenuBarFiveButtonsLeftToRight) {
  MenuRig rig;
  rig.frame();
  EXPECT_TRUE(rig.calls.titles.empty()) << "nothing open, no entries drawn";
  float const bar_y = ImGui::GetFrameHeight() * 0.5f;
  rig.click(ImVec2(14, bar_y));
  ASSERT_EQ(rig.open_menu(), "File");
  // With one menu open, hovering the bar switches menus.
  std::vector<std::string> seen;
  std::vector<float> first_x;
  for (float x = 10; x < 400; x += 4) {
    rig.gui.move(ImVec2(x, bar_y));
    rig.frame();
    // When the mouse reaches another title, ImGui closes the open menu and yields for a frame, so
    // the second frame records the new one.
    rig.frame();
    ASSERT_LE(rig.calls.titles.size(), 1u) << "one menu's entries, once";
    std::string const open = rig.open_menu();
    if (!open.empty() && (seen.empty() || seen.back() != open)) {
      seen.push_back(open);
      first_x.push_back(x);
      std::size_t const i = seen.size() - 1;
      // A sixth title would index past the table; the comparison with kTitles below reports it
      // instead.
      if (i < 5) {
        EXPECT_EQ(rig.calls.sizes.back(), kMenuTable[i].entries.size()) << open;
      }
    }
  }
  EXPECT_EQ(seen, kTitles);
  for (std::size_t i = 1; i < first_x.size(); ++i) EXPECT_GT(first_x[i], first_x[i - 1]);
  // The drop-down opens below the bar.
  ImGuiWindow const* menu = ImGui::FindWindowByName("##Menu_00");
  ASSERT_NE(menu, nullptr);
  EXPECT_GE(menu->Pos.y, ImGui::GetFrameHeight() - 1.0f);
}

TEST(MenuBarMenus, InsideAnOpenMenuFiveSubmenusStacked) {
  MenuRig rig;
  rig.in_popup = true;
  rig.frame();
  // The popup takes its size from the content measured in the frame before, so the second frame
  // gives the rectangle to sweep.
  rig.frame();
  EXPECT_TRUE(rig.calls.titles.empty());
  float const x = rig.popup.Min.x + 20.0f;
  std::vector<std::string> seen;
  std::vector<float> first_y;
  for (float y = rig.popup.Min.y + 2.0f; y < rig.popup.Max.y; y += 3.0f) {
    rig.gui.move(ImVec2(x, y));
    for (int i = 0; i < 4; ++i) rig.frame();
    std::string const open = rig.open_menu();
    if (!open.empty() && (seen.empty() || seen.back() != open)) {
      seen.push_back(open);
      first_y.push_back(y);
      auto const& stack = ImGui::GetCurrentContext()->OpenPopupStack;
      // Two levels are the popup and one submenu, so the submenu hovered before has closed.
      ASSERT_EQ(stack.Size, 2);
      ImGuiWindow const* side = stack.back().Window;
      ASSERT_NE(side, nullptr);
      EXPECT_GE(side->Pos.x, rig.popup.Max.x - ImGui::GetStyle().WindowPadding.x - 1.0f) << open << " opens beside";
    }
  }
  EXPECT_EQ(seen, kTitles);
  for (std::size_t i = 1; i < first_y.size(); ++i) EXPECT_GT(first_y[i], first_y[i - 1]);
}

}  // namespace
}  // namespace orbel::app::ui
