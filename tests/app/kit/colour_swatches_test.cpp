/*
 * Clicks colour swatches in a test rig and checks the popup that opens and the pick that comes
 * back. Every frame runs the rig's body again, which draws the swatches and overwrites their
 * results, so the tests read them after a further frame. Whether a popup is open is kept in the
 * kit memory under the swatch's id.
 */
#include "app/kit/colour_swatches.hpp"

#include <gtest/gtest.h>

#include "app/ui/ui_test_support.hpp"

namespace orbel::app::ui {
namespace {

using test::painted;
using test::UiRig;

TEST(ColourSwatches, IndependentPopupsPerKey) {
  UiRig rig(ImVec2(600, 600));
  Rgb node{1, 0, 0}, edge{0, 0, 1};
  SwatchResult a, b;
  rig.body = [&] {
    a = color_swatch("node-color", node);
    b = color_swatch("edge-color", edge);
  };
  rig.frame();
  EXPECT_FLOAT_EQ(a.response.rect.GetWidth(), 16.0f);
  EXPECT_FLOAT_EQ(a.response.rect.GetHeight(), 16.0f);
  EXPECT_NE(a.response.id, b.response.id);
  rig.click(a.response.rect.GetCenter());
  rig.frame();
  EXPECT_TRUE(kit_memory().GetBool(a.response.id, false));
  EXPECT_FALSE(kit_memory().GetBool(b.response.id, false)) << "the other swatch stays closed";
  EXPECT_TRUE(painted("Any colour"));
}

TEST(ColourSwatches, KeepTheMappedColourGivesReset) {
  UiRig rig(ImVec2(600, 600));
  SwatchColour colour = Rgb{0.2f, 0.4f, 0.6f};
  SwatchResult r;
  rig.body = [&] {
    ImGui::SetCursorScreenPos(ImVec2(40, 40));
    r = keyed_color_swatch("mark", "7", colour, "Keep the mapped colour", 14, 14);
  };
  rig.frame();
  EXPECT_FLOAT_EQ(r.response.rect.GetWidth(), 14.0f);
  rig.click(r.response.rect.GetCenter());
  rig.frame();
  auto const reset = painted("Keep the mapped colour");
  ASSERT_TRUE(reset);
  // Press and release get a frame each, and none follows the release: another run of the body
  // would overwrite `r` and lose the Reset pick.
  rig.gui.move(reset->rect.GetCenter());
  rig.frame();
  rig.gui.press();
  rig.frame();
  rig.gui.release();
  rig.frame();
  EXPECT_EQ(r.pick.kind, SwatchPick::Kind::Reset);
  EXPECT_EQ(colour, std::nullopt);
}

}  // namespace
}  // namespace orbel::app::ui
