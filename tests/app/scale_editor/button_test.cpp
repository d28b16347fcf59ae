/*
 * Draws the colour-scale button in a small window and follows its popup through opening, closing
 * and relabelling. Each rig sets ORBEL_OPEN before it draws its first frame, then works out the
 * button's rectangle from the painted title so that tests can click it. The map and the resolution
 * are read again on each frame, so a test changes them, draws a frame and looks at the painted
 * text.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/scale_editor/editor.hpp"
#include "app/ui/ui_test_support.hpp"

namespace orbel::app::scale_editor {
namespace {

using test::painted;
using test::UiRig;

// Dear ImGui keeps a window findable after it closes, so finding it is not enough: Active tells
// whether it is in use now.
bool popup_shown() {
  ImGuiWindow const* w = ImGui::FindWindowByName("##color-scale-popup");
  return w != nullptr && w->Active;
}

struct ButtonRig {
  UiRig rig{ImVec2(340, 300)};
  render::ColorMap map;
  render::StyleMapping resolution;
  ImRect button;
  explicit ButtonRig(char const* open_env) {
    // The memory outlives a rig. Clearing it before the first frame keeps the popup flag of an
    // earlier test from deciding this one.
    kit_memory().Clear();
    if (open_env != nullptr) setenv("ORBEL_OPEN", open_env, 1);
    else unsetenv("ORBEL_OPEN");
    // The body holds this rig's address, so a rig has to stay where it was built.
    rig.body = [this] {
      ImGui::SetCursorScreenPos(ImVec2(10, 10));
      ImGui::PushItemWidth(-1);
      colour_scale_button(map, &resolution);
      ImGui::PopItemWidth();
    };
    rig.frame();
    auto const title = painted(map.classes ? "Quantile" : "Continuous");
    if (title) button = ImRect(title->rect.Min.x - 8, title->rect.GetCenter().y - 13, title->rect.Min.x + 200, title->rect.GetCenter().y + 13);
  }
  ~ButtonRig() { unsetenv("ORBEL_OPEN"); }
};

TEST(ColourScaleButton, OpenVariableOpensOnTheFirstFrameOnly) {
  ButtonRig b("color-scale");
  EXPECT_TRUE(popup_shown());
  ImGuiWindow const* w = ImGui::FindWindowByName("##color-scale-popup");
  ASSERT_NE(w, nullptr);
  EXPECT_FLOAT_EQ(w->Size.x, kPopupWidth);
  EXPECT_GE(w->Pos.y, b.button.Max.y);
  // A click outside both closes it, and the stored flag keeps it closed.
  b.rig.click(ImVec2(335, 295));
  b.rig.frame();
  EXPECT_FALSE(popup_shown());
  // ORBEL_OPEN is still set here, so a button that read it on each frame would open the popup
  // again.
  b.rig.frame();
  EXPECT_FALSE(popup_shown());
  // The button opens it again and closes it.
  b.rig.click(b.button.GetCenter());
  EXPECT_TRUE(popup_shown());
  b.rig.click(b.button.GetCenter());
  b.rig.frame();
  EXPECT_FALSE(popup_shown());
}

TEST(ColourScaleButton, ClosedWithoutTheVariable) {
  // The cast gives both list elements one type; a bare nullptr next to a string literal would not
  // deduce. The value "layers" shows that a variable naming something else leaves the popup
  // closed.
  for (char const* env : {static_cast<char const*>(nullptr), "layers"}) {
    ButtonRig b(env);
    EXPECT_FALSE(popup_shown()) << (env ? env : "unset");
  }
}

TEST(ColourScaleButton, NamesTheClassification) {
  ButtonRig b(nullptr);
  EXPECT_TRUE(painted("Continuous"));
  EXPECT_TRUE(painted("smooth ramp"));
  b.map.classes = render::Classes{render::ClassMethod::Quantile, 6, {}};
  b.rig.frame();
  EXPECT_TRUE(painted("Quantile"));
  EXPECT_TRUE(painted("6 classes")) << "the count of the classes while no resolution has classes";
  // The legend now holds 4 classes while the map still asks for 6, and the label follows the
  // legend.
  b.resolution.legend.classes.resize(4);
  b.rig.frame();
  EXPECT_TRUE(painted("4 classes"));
  b.map.classes->method = render::ClassMethod::Jenks;
  b.rig.frame();
  EXPECT_TRUE(painted("Jenks natural breaks"));
}

}  // namespace
}  // namespace orbel::app::scale_editor
