#pragma once
// Drawing a mapped view on a light canvas: the background's lightness test,
// and the darkening of every colour a style mapping holds (same OKLab hue
// and chroma, lower lightness), so that the colours keep their contrast.

#include "render/columns.hpp"
#include "render/style.hpp"

namespace orbel::render {

// True when the OKLab lightness of the colour (alpha 1) is above 0.6.
bool is_light_background(Rgb background);

// The factor on OKLab lightness applied by adapt_style_to_light_background.
inline constexpr float kLightBackgroundLightness = 0.7f;

// The colour with its OKLab lightness times 0.7; alpha unchanged.
Rgba darken_for_light_background(Rgba color);

// Darkens the palette, the legend's category, class and mark colours, the
// mark slot colours, the cell colours and the category colours, and turns
// the density glow off.
void adapt_style_to_light_background(StyleMapping& mapping);

}  // namespace orbel::render
