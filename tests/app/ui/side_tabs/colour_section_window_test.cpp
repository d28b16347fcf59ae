// The Color section of a numeric colouring on the real program's window,
// read back from the frame: every palette strip runs from its palette's
// first colour to its last, and a classed strip leaves 1-point gaps between
// its classes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/shell/panels.hpp"
#include "app/support/app_driver.hpp"
#include "app/ui/side_tabs/colour_section.hpp"
#include "app/kit/palette_ramp.hpp"
#include "app/kit/pickers.hpp"
#include "render/palette.hpp"

namespace orbel::app::ui {
namespace {

// One drawn copy of the section: where its palette names and rows went.
struct DrawnSection {
  // Only the texts this copy painted, cut out of the list that both copies share.
  std::vector<PaintedText> texts;
  // Right edge of the window's content area, which the strip's expected end is measured from.
  float work_right = 0.0f;
  float spacing = 0.0f;
};

// Draws the section in a bare window of its own and records where it landed. It must run inside a
// frame, and the caller's map and resolution must outlive the call.
DrawnSection draw_section(char const* name, float x, render::ColorMap& map, render::StyleMapping const& resolution) {
  ImGui::SetNextWindowPos(ImVec2(x, 0));
  ImGui::SetNextWindowSize(ImVec2(340, 918));
  ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
  // Both copies append to one painted list in the same frame, so the size beforehand marks where
  // this copy's texts begin.
  std::size_t const first = painted_kit_texts().size();
  bool restyle = false;
  std::vector<script::ScriptCommand> actions;
  colour_section({{}, &resolution, {}}, map, restyle, actions);
  DrawnSection out;
  auto const& all = painted_kit_texts();
  out.texts.assign(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  // GetCurrentWindow means this window only between Begin and End, so the edge is read before End.
  out.work_right = ImGui::GetCurrentWindow()->WorkRect.Max.x;
  out.spacing = ImGui::GetStyle().ItemSpacing.x;
  ImGui::End();
  return out;
}

// Compares red, green and blue with a tolerance of 2 steps out of 255 each; alpha is ignored.
bool near(std::array<std::uint8_t, 4> pixel, render::Rgba const& entry) {
  for (int c = 0; c < 3; ++c)
    if (std::abs(int(pixel[c]) - int(channel_byte(entry[c]))) > 2) return false;
  return true;
}

TEST(ColourSectionWindow, PaletteStripsEndOnTheirRampsAndClassedStripsShowGaps) {
  render::ColorMap gradient;
  gradient.source = render::MappingSource::in_degree();
  render::ColorMap classed = gradient;
  classed.classes = render::Classes{render::ClassMethod::EqualInterval, 4, {}};
  render::StyleMapping resolution;
  resolution.legend.classes.resize(4);
  // Filled by the drawing callback through a reference, so it holds the positions from the last
  // frame drawn.
  DrawnSection shown[2];

  test::DriverOptions options;
  options.services.draw_main_ui = [&](AppState&) {
    shown[0] = draw_section("gradient", 0, gradient, resolution);
    shown[1] = draw_section("classed", 345, classed, resolution);
    return empty_rect();
  };
  test::AppDriver driver(std::move(options));
  driver.settle();
  driver.app().request_redraw();
  driver.step();
  auto const frame = driver.read_frame();
  ASSERT_TRUE(frame);

  for (int which = 0; which < 2; ++which) {
    DrawnSection const& s = shown[which];
    for (render::Palette const palette : kPickerPalettes) {
      std::string const name(render::palette_name(palette));
      SCOPED_TRACE(name + (which == 1 ? " classed" : " gradient"));
      PaintedText const* label = nullptr;
      for (auto const& t : s.texts)
        if (t.text == name) label = &t;
      ASSERT_NE(label, nullptr);
      // The strip begins 56 points plus one item spacing after the name's left edge. If the
      // section's row layout changes, these offsets must change with it.
      float const start = label->rect.Min.x + 56.0f + s.spacing;
      float const end = s.work_right - 6.0f;
      // Pixel i has its centre at i + 0.5, so these are the first and last pixels whose centres
      // lie within the strip. A start of 64.6 gives ceil(64.1) = 65, and an end of 300 gives
      // floor(299.5) = 299. Points are used directly as pixels.
      auto const first_px = static_cast<std::uint32_t>(std::ceil(start - 0.5f));
      auto const last_px = static_cast<std::uint32_t>(std::floor(end - 0.5f));
      auto const y = static_cast<std::uint32_t>(label->rect.GetCenter().y);
      auto const ramp = render::build_palette_ramp(palette);
      EXPECT_TRUE(near(frame->at(first_px, y), ramp.front())) << int(frame->at(first_px, y)[0]);
      EXPECT_TRUE(near(frame->at(last_px, y), ramp.back())) << int(frame->at(last_px, y)[0]);
      if (which == 0) continue;
      // Gap pixels show what is above the strip; count their runs and widths.
      int runs = 0;
      int widest = 0;
      int width = 0;
      for (std::uint32_t x = first_px; x <= last_px; ++x) {
        // The match is exact, so a class colour equal to the one 7 pixels higher would count as a
        // gap.
        bool const gap = frame->at(x, y) == frame->at(x, y - 7);
        if (gap) {
          if (width == 0) ++runs;
          // The width grows before the comparison, so a gap of one pixel already records 1.
          widest = std::max(widest, ++width);
        } else {
          width = 0;
        }
      }
      EXPECT_EQ(runs, 3) << "four classes, three gaps";
      EXPECT_EQ(widest, 1) << "1-point gaps";
    }
  }
}

}  // namespace
}  // namespace orbel::app::ui
