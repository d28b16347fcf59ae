/*
 * Checks two placement helpers by comparing rectangles: a cursor that hands out boxes from a row's
 * right edge, and a draw at a fixed screen point that must not move the surrounding layout.
 */
#include "app/kit/row_layout.hpp"

#include <gtest/gtest.h>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

TEST(RowLayout, RightToLeftPlacesFromTheRightEdgeCentred) {
  RightToLeft rtl(ImRect(10, 100, 210, 132), 2.0f);
  EXPECT_EQ(rtl.used(), 0.0f);
  ImRect const a = rtl.place(22, 22);
  // The row is 32 high, so a 20-high item starts at 100 + (32 - 20) / 2 = 106.
  ImRect const b = rtl.place(50, 20);
  EXPECT_EQ(a.Max.x, 210.0f);
  EXPECT_EQ(a.Min.y, 105.0f);
  EXPECT_EQ(b.Max.x, 210.0f - 22.0f - 2.0f);
  EXPECT_EQ(b.Min.y, 106.0f);
  EXPECT_EQ(rtl.used(), 74.0f) << "spacing between items, none after the last";
}

TEST(RowLayout, DrawAtLeavesTheCallersFlowAlone) {
  test::UiRig rig;
  ImRect placed, next;
  rig.body = [&] {
    ImGui::Dummy(ImVec2(10, 10));
    draw_at(ImVec2(200, 300), [&] {
      ImGui::Dummy(ImVec2(5, 5));
      placed = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    });
    ImGui::Dummy(ImVec2(10, 10));
    next = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  };
  rig.frame();
  EXPECT_EQ(placed.Min.x, 200.0f);
  EXPECT_EQ(placed.Min.y, 300.0f);
  // Window padding 8, the first dummy's 10 and one spacing: the item drawn at y 300 adds nothing.
  EXPECT_EQ(next.Min.y, 8.0f + 10.0f + ImGui::GetStyle().ItemSpacing.y);
}

}  // namespace
}  // namespace orbel::app::ui
