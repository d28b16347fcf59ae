#pragma once
// A colour palette as a small strip: a smooth gradient, or n classed steps
// one point apart.
#include <span>

#include "render/style.hpp"

namespace orbel::app {

// Paints into a new width x height rectangle of the current window. Classed
// with n >= 2 classes: step i is (width - (n - 1)) / n wide, takes the entry
// round(i / (n - 1) x 255) (at most the last entry), opaque, square corners.
// Otherwise the entries as a gradient.
void paint_palette_ramp(std::span<render::Rgba const> entries, bool classed, int classes, float width, float height);

// The entry index of class i of n (n >= 2).
std::size_t palette_class_entry(int i, int n, std::size_t entry_count);

}  // namespace orbel::app
