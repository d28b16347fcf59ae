// The theme in the running program under Xvfb: the program's own wiring of
// the theme, the font refresh and the glass rewrite.
#include <gtest/gtest.h>

#include <vector>

#include "app/kit/facade.hpp"
#include "app/shell/painted_text.hpp"
#include "app/support/app_driver.hpp"
#include "app/theme/glass.hpp"
#include "app/theme/theme.hpp"

namespace orbel::app {
namespace {

TEST(ThemeApp, PanelsShowTheOpaqueFillWithoutTheGlassTexture) {
  std::vector<float> refreshed;
  bool drawn_in_geist = false;
  test::DriverOptions options;
  options.copy_from = false;  // no glass pass
  options.services.install_theme = [] { theme::install_theme(false); };
  options.services.refresh_fonts = [&](float ppp) {
    refreshed.push_back(ppp);
    return theme::rebuild_fonts_if_scale_changed(ppp);
  };
  options.services.replace_panel_fills = [](ImDrawData& d, std::optional<ImTextureID> t, ImRect screen) {
    theme::glassify_panel_shapes(d, t ? t : theme::glass_texture(), screen);
  };
  options.services.draw_main_ui = [&](AppState&) {
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    drawn_in_geist = ImGui::GetFont() == family_font(theme::Family::Proportional) &&
                     ImGui::GetFont()->FindGlyphNoFallback(0x2009) != nullptr;
    ImGui::TextUnformatted("1\u2009234\u2009567");
    end_window();
    return ImRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  // The window is drawn in the panel colour (15, 15, 16) at 189 over the
  // black canvas; the rewrite makes it the opaque (20, 20, 22).
  auto const inside = frame->at(300, 250);
  EXPECT_EQ(inside[0], 20);
  EXPECT_EQ(inside[1], 20);
  EXPECT_EQ(inside[2], 22);
  EXPECT_EQ(frame->at(50, 50)[0], 0);  // the canvas outside
  EXPECT_TRUE(drawn_in_geist);
  ASSERT_FALSE(refreshed.empty());
  EXPECT_FLOAT_EQ(refreshed.back(), 1.0f);
}

TEST(ThemeApp, PanelsShowTheGlassWhenThePassExists) {
  test::DriverOptions options;
  options.services.install_theme = [] { theme::install_theme(false); };
  options.services.replace_panel_fills = [](ImDrawData& d, std::optional<ImTextureID> t, ImRect screen) {
    theme::glassify_panel_shapes(d, t, screen);
  };
  options.services.draw_main_ui = [&](AppState&) {
    ImGui::SetNextWindowPos(ImVec2(100, 100));
    ImGui::SetNextWindowSize(ImVec2(300, 200));
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    end_window();
    return ImRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize);
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  auto frame = driver.read_frame();
  ASSERT_TRUE(frame);
  // The shell hands the texture over: the blur of the black canvas under the
  // panel's own translucent (15, 15, 16) fill, not the opaque (20, 20, 22).
  auto const inside = frame->at(300, 250);
  EXPECT_EQ(inside[0], 15);
  EXPECT_EQ(inside[1], 15);
  EXPECT_EQ(inside[2], 16);
}

}  // namespace
}  // namespace orbel::app
