/*
 * Scales the OKLab lightness of colours and rewrites a style mapping in place. Float colours go
 * straight through darken_for_light_background, while packed 32-bit ones are unpacked, darkened by
 * that same function and packed again. The factor compounds, so adapting one mapping twice leaves
 * 0.7 x 0.7 = 0.49 of the lightness.
 */
#include "render/light_background.hpp"

#include <memory>

#include "render/palette.hpp"

namespace orbel::render {

namespace {

Rgba unpack_rgba8(std::uint32_t packed) {
  auto channel = [&](int shift) { return static_cast<float>((packed >> shift) & 0xFFu) / 255.0f; };
  return {channel(0), channel(8), channel(16), channel(24)};
}

// Alpha keeps its byte exactly; the colour bytes go through the one rounding
// conversion of the packer.
std::uint32_t darken_packed(std::uint32_t packed) {
  Rgba dark = darken_for_light_background(unpack_rgba8(packed));
  // The packer's alpha byte is masked off and the source's put back, so 0x80FFFFFF still has 0x80
  // on top afterwards.
  return (pack_color_rgba8(dark) & 0x00FFFFFFu) | (packed & 0xFF000000u);
}

}  // namespace

bool is_light_background(Rgb background) { return srgb_to_oklab(background)[0] > 0.6f; }

Rgba darken_for_light_background(Rgba color) {
  auto lab = srgb_to_oklab({color[0], color[1], color[2]});
  lab[0] *= kLightBackgroundLightness;
  Rgb rgb = oklab_to_srgb(lab);
  return {rgb[0], rgb[1], rgb[2], color[3]};
}

void adapt_style_to_light_background(StyleMapping& mapping) {
  for (auto& c : mapping.palette) c = darken_for_light_background(c);
  for (auto& category : mapping.legend.categories) category.color = darken_for_light_background(category.color);
  for (auto& entry : mapping.legend.classes) entry.color = darken_for_light_background(entry.color);
  for (auto& mark : mapping.legend.marks)
    if (mark.color) mark.color = darken_for_light_background(*mark.color);
  for (auto& slot : mapping.mark_slots)
    if (slot.has_color) slot.color = darken_for_light_background(slot.color);
  for (auto& packed : mapping.cell_colors) packed = darken_packed(packed);
  if (mapping.category_info) {
    // The info sits behind a shared pointer, so the colours change in a copy and other holders of
    // the old object keep theirs.
    auto info = std::make_shared<CategoryInfo>(*mapping.category_info);
    for (auto& [code, packed] : info->color_of_code) packed = darken_packed(packed);
    mapping.category_info = std::move(info);
  }
  mapping.glow = 0.0f;
}

}  // namespace orbel::render
