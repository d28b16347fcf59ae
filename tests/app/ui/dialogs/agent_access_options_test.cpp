/*
 * Drives the access options inside a UiRig, which draws a body frame by frame and feeds it mouse
 * input, then checks the values written through the three references and the colours or text
 * drawn. places() works out where the controls lie from the current ImGui style and font, so the
 * tests call it only after a first frame.
 */
#include "app/ui/dialogs/agent_access_options.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::UiRig;

// Where the controls sit, from the toolkit's own layout rules.
struct Places {
  ImVec2 inspect, assist, checkbox;
};
Places places() {
  ImGuiStyle const& s = ImGui::GetStyle();
  ImVec2 const start = s.WindowPadding;
  float const square = ImGui::GetFrameHeight();
  float const y = start.y + square * 0.5f;
  // The first row runs label, radio, radio. Each radio is a square of frame height followed by its
  // own text, so the second starts after the first one's square, inner spacing, text and item
  // spacing.
  float const inspect_x = start.x + ImGui::CalcTextSize("Access").x + s.ItemSpacing.x;
  float const assist_x = inspect_x + square + s.ItemInnerSpacing.x + ImGui::CalcTextSize("Inspect").x + s.ItemSpacing.x;
  return {ImVec2(inspect_x + square * 0.5f, y), ImVec2(assist_x + square * 0.5f, y),
          ImVec2(start.x + square * 0.5f, start.y + square + s.ItemSpacing.y + square * 0.5f)};
}

struct Options {
  bool allowed = true;
  std::uint8_t level = 0;
  bool previews = false;
};

TEST(AgentAccessOptions, ClicksWriteOnlyWhileAccessIsAllowed) {
  for (bool const allowed : {true, false}) {
    UiRig rig;
    Options o{.allowed = allowed};
    rig.body = [&] { agent_access_options(o.allowed, o.level, o.previews); };
    rig.frame();
    Places const p = places();
    rig.click(p.assist);
    EXPECT_EQ(o.level, allowed ? 1 : 0) << allowed;
    rig.click(p.checkbox);
    EXPECT_EQ(o.previews, allowed) << allowed;
    // With access refused the level was 0 all along, so this check and the last one hold for both
    // values of `allowed`.
    rig.click(p.inspect);
    EXPECT_EQ(o.level, 0);
    rig.click(p.checkbox);
    EXPECT_FALSE(o.previews) << "the checkbox flips back";
  }
}

TEST(AgentAccessOptions, DisabledRowIsDrawnDimmed) {
  for (bool const allowed : {true, false}) {
    UiRig rig;
    Options o{.allowed = allowed};
    rig.body = [&] { agent_access_options(o.allowed, o.level, o.previews); };
    rig.frame();
    ImU32 const text = ImGui::GetColorU32(ImGuiCol_Text);  // outside the wrapper: full opacity
    ImVec4 dimmed = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    dimmed.w *= ImGui::GetStyle().DisabledAlpha;
    // The search is for one exact colour, so the two checks mirror each other: full-opacity text
    // is found only when allowed, dimmed text only when not.
    EXPECT_EQ(test::colour_bounds(text).has_value(), allowed) << allowed;
    EXPECT_EQ(test::colour_bounds(ImGui::ColorConvertFloat4ToU32(dimmed)).has_value(), !allowed) << allowed;
  }
}

TEST(AgentAccessOptions, UnknownLevelSelectsNeitherUntilPicked) {
  UiRig rig;
  Options o{.level = 2};
  rig.body = [&] { agent_access_options(o.allowed, o.level, o.previews); };
  rig.frame();
  rig.frame();
  EXPECT_EQ(o.level, 2) << "drawing alone keeps it";
  // A selected radio draws its inner dot in the check-mark colour.
  EXPECT_FALSE(test::colour_bounds(ImGui::GetColorU32(ImGuiCol_CheckMark)));
  o.level = 1;
  rig.frame();
  auto const dot = test::colour_bounds(ImGui::GetColorU32(ImGuiCol_CheckMark));
  ASSERT_TRUE(dot);
  EXPECT_NEAR(dot->GetCenter().x, places().assist.x, 1.0f);
  o.level = 2;
  rig.click(places().inspect);
  EXPECT_EQ(o.level, 0);
}

TEST(AgentAccessOptions, ChoicesExplainThemselvesOnHover) {
  struct Case {
    // A function and not a position, because the table is built before the loop has made a rig and
    // drawn a frame.
    ImVec2 (*at)();
    char const* text;
  };
  Case const cases[] = {
      {[] { return places().inspect; }, "Read metadata, run bounded queries, render previews"},
      {[] { return places().assist; }, "Also run analyses, edit the view and save views"},
  };
  for (Case const& c : cases) {
    UiRig rig;
    Options o;
    std::string shown;
    // Each frame overwrites `shown`, so after the last one it holds the text logged with the mouse
    // already over the control.
    rig.body = [&] { shown = test::logged_while([&] { agent_access_options(o.allowed, o.level, o.previews); }); };
    rig.frame();
    rig.hover(c.at());
    rig.frame();
    EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace orbel::app::ui
