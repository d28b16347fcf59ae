/*
 * Checks that a row with a switch flips its value once per click, whether the click lands on the
 * label or the switch, and that label colour and wrapping follow hover, disabling and width.
 * Changes are summed inside the body, because the response is overwritten on each frame and the
 * flag could be gone by the time a click helper returns.
 */
#include "app/kit/toggle_row.hpp"

#include <gtest/gtest.h>

#include <string>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

TEST(ToggleRow, RowAndSwitchClicksEachFlipOnce) {
  UiRig rig;
  bool value = false;
  int changes = 0;
  Response r;
  rig.body = [&] {
    r = toggle_row(value, "Show labels");
    changes += r.changed ? 1 : 0;
  };
  rig.frame();
  EXPECT_FLOAT_EQ(r.rect.GetHeight(), 24.0f);
  rig.click(ImVec2(100, 20));
  EXPECT_TRUE(value);
  EXPECT_EQ(changes, 1);
  rig.click(ImVec2(280, 20));
  EXPECT_FALSE(value) << "the switch's click is not also the row's";
  EXPECT_EQ(changes, 2);
  rig.hover(ImVec2(100, 20));
  EXPECT_EQ(painted("Show labels")->colour, theme::kText);
  rig.hover(ImVec2(600, 600));
  EXPECT_EQ(painted("Show labels")->colour, theme::kDim);
}

TEST(ToggleRow, DisabledTextStaysDimAndLongLabelsWrapCentred) {
  UiRig rig;
  bool value = true;
  // Eighty letters without a space offer no word boundary, so the wrap has to break inside the
  // word.
  std::string const long_label(80, 'x');
  Response r;
  rig.body = [&] {
    ImGui::BeginDisabled();
    toggle_row(value, "Disabled");
    ImGui::EndDisabled();
    r = toggle_row(value, long_label);
  };
  rig.hover(ImVec2(100, 20));
  EXPECT_EQ(painted("Disabled")->colour, theme::kDim);
  auto const l = painted(long_label);
  ASSERT_TRUE(l);
  EXPECT_LE(l->rect.GetWidth(), 284.0f - 36.0f);
  EXPECT_GT(l->rect.GetHeight(), 24.0f);
  EXPECT_NEAR(l->rect.GetCenter().y, r.rect.GetCenter().y, 0.01);
}

}  // namespace
}  // namespace orbel::app::ui
