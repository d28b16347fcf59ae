// Mapped colours adapted to a light canvas: lightness lowered, hue, chroma
// and alpha kept, in every place the mapping holds a colour.

#include "render/light_background.hpp"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "render/palette.hpp"

namespace orbel::render {
namespace {

TEST(LightBackground, LightnessTest) {
  struct Case {
    Rgb color;
    bool light;
  } const cases[] = {{{0, 0, 0}, false}, {{1, 1, 1}, true}, {{0.5f, 0.5f, 0.5f}, false}, {{0.55f, 0.55f, 0.55f}, true},
                     {{0.3f, 0.3f, 0.3f}, false}, {{0, 0, 1}, false}, {{1, 1, 0}, true}};
  for (auto const& c : cases) EXPECT_EQ(is_light_background(c.color), c.light) << c.color[0] << c.color[1] << c.color[2];
}

TEST(LightBackground, DarkensKeepingHueChromaAndAlpha) {
  // Inside the gamut after darkening, so no channel is clamped.
  Rgba const orange{0.7f, 0.55f, 0.45f, 0.4f};
  Rgba const dark = darken_for_light_background(orange);
  auto const before = srgb_to_oklab({orange[0], orange[1], orange[2]});
  auto const after = srgb_to_oklab({dark[0], dark[1], dark[2]});
  EXPECT_NEAR(after[0], before[0] * 0.7f, 1e-4);
  EXPECT_NEAR(after[1], before[1], 1e-4);
  EXPECT_NEAR(after[2], before[2], 1e-4);
  EXPECT_EQ(dark[3], 0.4f);
}

TEST(LightBackground, EveryColourOfTheMappingAndNoGlow) {
  Rgba const c{0.9f, 0.5f, 0.2f, 1.0f};
  Rgba const d = darken_for_light_background(c);
  std::uint32_t const packed = pack_color_rgba8({c[0], c[1], c[2], 0.6f});
  StyleMapping m;
  m.palette = {c, c};
  m.legend.categories = {{"a", c, 1}};
  m.legend.classes = {{0, 1, c, 1}};
  m.legend.marks = {{"m", c}};
  m.mark_slots = {{"m", true, c}, {"plain", false, c}};
  m.cell_colors = {packed};
  auto info = std::make_shared<CategoryInfo>();
  info->color_of_code[3] = packed;
  auto const original_info = info;
  m.category_info = info;
  adapt_style_to_light_background(m);

  EXPECT_EQ(m.palette, (std::vector<Rgba>{d, d}));
  EXPECT_EQ(m.legend.categories[0].color, d);
  EXPECT_EQ(m.legend.classes[0].color, d);
  EXPECT_EQ(m.legend.marks[0].color, d);
  EXPECT_EQ(m.mark_slots[0].color, d);
  EXPECT_EQ(m.mark_slots[1].color, c);  // a slot without a colour of its own
  std::uint32_t const dark_packed = (pack_color_rgba8(d) & 0x00FFFFFFu) | (packed & 0xFF000000u);
  EXPECT_EQ(m.cell_colors[0], dark_packed);
  EXPECT_EQ(m.category_info->color_of_code.at(3), dark_packed);
  EXPECT_EQ(original_info->color_of_code.at(3), packed);  // shared columns are not changed in place
  EXPECT_EQ(m.glow, 0.0f);
}

}  // namespace
}  // namespace orbel::render
