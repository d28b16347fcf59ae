/*
 * Draws a glass card around given contents and checks its size and its painting. The rig's body
 * runs for one frame and leaves the response in `r`; colours and positions are then read from the
 * vertices of that frame. The card's size follows from its contents, yet its backdrop has to lie
 * beneath them, so the drawing order is checked too.
 */
#include "app/kit/glass_card.hpp"

#include <gtest/gtest.h>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::colour_bounds;
using test::UiRig;

// The backdrop's plain fill without the glass texture.
ImU32 const kFill = theme::kOpaquePanel;

TEST(GlassCard, EmptyContentsGetAnEightByEightBackdrop) {
  UiRig rig;
  Response r;
  rig.body = [&] { r = glass_card_frame([] {}); };
  rig.frame();
  EXPECT_FLOAT_EQ(r.rect.GetWidth(), 8.0f);
  EXPECT_FLOAT_EQ(r.rect.GetHeight(), 8.0f);
  auto const fill = colour_bounds(kFill);
  ASSERT_TRUE(fill);
  EXPECT_NEAR(fill->GetWidth(), 8.0f, 1.01f);
  // The shadow: black at alpha 150 reduced by the rings, moved 16 down.
  bool shadow_below = false;
  // The low 24 bits hold the colour and the top 8 the alpha, so this finds black vertices that
  // aren't fully transparent.
  for (auto const& v : test::frame_vertices())
    if ((v.col & 0x00ffffffu) == 0 && (v.col >> 24) > 0 && v.pos.y > r.rect.Max.y + 10.0f) shadow_below = true;
  EXPECT_TRUE(shadow_below);
}

TEST(GlassCard, BackdropBehindTheContentsAndMargins) {
  UiRig rig;
  Response r;
  // Left, right, top, bottom: the card becomes 12 + 50 + 8 = 70 wide and 4 + 20 + 10 = 34 high.
  CardMargins margins{12, 8, 4, 10};
  rig.body = [&] {
    r = glass_card_frame(
        [] {
          ImGui::Dummy(ImVec2(50, 20));
          Painter::current().rect_filled(ImRect(30, 20, 60, 30), 0.0f, kit_rgba(255, 0, 0));
        },
        margins);
  };
  rig.frame();
  EXPECT_FLOAT_EQ(r.rect.GetWidth(), 12.0f + 50.0f + 8.0f);
  EXPECT_FLOAT_EQ(r.rect.GetHeight(), 4.0f + 20.0f + 10.0f);
  // Drawing order is the order of the indices (vertices stay where written).
  ImDrawList const* list = ImGui::FindWindowByName("kit")->DrawList;
  int const n = list->IdxBuffer.Size;
  // The start values mean "not found". The loop keeps the last backdrop index and the first red
  // one, so the final comparison covers every index of both.
  int last_backdrop = -1, first_red = n;
  for (int i = 0; i < n; ++i) {
    ImU32 const col = list->VtxBuffer[list->IdxBuffer[i]].col;
    if (col == kFill) last_backdrop = i;
    if (col == kit_rgba(255, 0, 0) && first_red == n) first_red = i;
  }
  ASSERT_LT(first_red, n);
  ASSERT_GE(last_backdrop, 0);
  EXPECT_LT(last_backdrop, first_red) << "the backdrop comes first in the merged list";
}

}  // namespace
}  // namespace orbel::app::ui
