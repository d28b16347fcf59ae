// Every kit widget on one real window under the private X server, read back
// and checked by measured properties.
#include <gtest/gtest.h>

#include <cmath>

#include "app/brand/brand.hpp"
#include "app/kit/legend_row.hpp"
#include "app/kit/widgets.hpp"
#include "app/shell/painted_text.hpp"
#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/support/test_home.hpp"

namespace orbel::app {
namespace {

void draw_gallery() {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(900, 500));
  ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  ImGui::SetCursorScreenPos(ImVec2(20, 20));
  kit_button({.text = "Primary button", .icon = IconKind::Play});
  kit_button({.text = "Secondary", .style = ButtonStyle::Secondary});
  kit_button({.text = "Quiet", .compact = true, .style = ButtonStyle::Quiet});
  icon_button(IconKind::Fit, true, "Fit");
  // Static, as is `on` below, because the widgets edit them by reference and this function runs
  // anew for every frame.
  static std::string text;
  search_field(text, "Search", 200);
  tag_chip("tag");
  Response const sw = allocate(ImVec2(12, 12), Sense::Click, "##gallery-swatch");
  swatch_picker(sw, kit_id("gallery-swatch"), Rgb{0.2f, 0.6f, 0.9f}, "Reset");
  Rgb const stops[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  colour_ramp(stops, 200, 10);
  static bool on = true;
  kit_toggle_switch(on);
  kit_progress_bar(0.5f, 200);
  kit_progress_bar(std::nullopt, 200);
  legend_row("community 1", kit_rgba(62, 232, 251), 1234567, 0.7f, 1, Editability::Override);
  brand_logo_widget(kKitBright, 40);
  // The shapes from here on sit at fixed positions, since the test probes them by pixel. A spinner
  // of size 40 placed at (300, 300) has its centre at (320, 320).
  ImGui::SetCursorScreenPos(ImVec2(300, 300));
  kit_spinner(40);
  paint_icon(Painter::current(), ImRect(400, 300, 448, 348), IconKind::Close, kit_rgba(255, 0, 0));
  paint_brand_logo(Painter::current(), ImRect(500, 300, 580, 380), kKitBright, 3.0);
  end_window();
}

TEST(KitGallery, RendersOnARealWindow) {
  test::TestHome::get().reset();
  test::DriverOptions options;
  options.services.draw_main_ui = [](AppState&) {
    draw_gallery();
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.steps(3);
  auto const frame = driver.read_frame();
  ASSERT_TRUE(frame);
  // The primary button's fill, left of its icon.
  auto const fill = frame->at(23, 32);
  // 0xed is 237, so each of red, green and blue may lie between 234 and 240.
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(fill[ch], 0xed, 3) << ch;

  // The spinner's bright arc on its circle of radius 18.8 about (320, 320).
  int bright_on_ring = 0, bright_elsewhere = 0;
  for (std::uint32_t y = 295; y < 345; ++y)
    for (std::uint32_t x = 295; x < 345; ++x) {
      auto const p = frame->at(x, y);
      // Skips the background and the dim parts of the spinner; only pixels bright in both red and
      // green count.
      if (p[0] < 200 || p[1] < 200) continue;
      // Measured from the pixel's centre, hence the 0.5. Pixel (338, 320) gives about 18.5, within
      // 2.5 of 18.8, and counts as on the ring.
      double const r = std::hypot(x + 0.5 - 320.0, y + 0.5 - 320.0);
      (std::abs(r - 18.8) < 2.5 ? bright_on_ring : bright_elsewhere)++;
    }
  EXPECT_GT(bright_on_ring, 40) << "the arc is there";
  EXPECT_EQ(bright_elsewhere, 0);

  // The red cross stays inside its 48-point square (plus half its stroke).
  int red = 0;
  // Searches about 20 pixels beyond the icon's square on every side, so that paint spilling out is
  // found. The square spans 400 to 448 across; the check allows 2 more on each side for the
  // stroke.
  for (std::uint32_t y = 280; y < 370; ++y)
    for (std::uint32_t x = 380; x < 470; ++x) {
      auto const p = frame->at(x, y);
      // Low enough in red to take in the blended edge pixels as well as the solid ones.
      if (p[0] < 120 || p[1] > 60) continue;
      ++red;
      EXPECT_TRUE(x >= 398 && x <= 450 && y >= 298 && y <= 350) << x << "," << y;
    }
  // Without this, a cross that wasn't drawn at all would pass, as the check in the loop would
  // never run.
  EXPECT_GT(red, 50);
}

}  // namespace
}  // namespace orbel::app
