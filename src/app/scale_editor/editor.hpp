#pragma once
// The colour-scale editor: the "Color scale" button of a numeric colour
// mapping and its popup, which switches between a continuous ramp and classed
// scales and shows the values' histogram coloured by the mapping. Edits are
// written into the ColorMap at once; the caller restyles. UI thread only.
#include <imgui.h>

#include <optional>
#include <span>

#include "app/scale_editor/breaks.hpp"
#include "render/columns.hpp"
#include "render/style.hpp"

namespace orbel::app::scale_editor {

inline constexpr float kPopupWidth = 312.0f;
inline constexpr ImU32 kNoPositionColour = IM_COL32(0x5C, 0x5E, 0x69, 255);

// The colour a value gets: its class's colour in class mode (a value on a
// break belongs to the class above), else the palette entry at its scale
// position; #5C5E69 where the scale gives none. Opaque.
ImU32 scale_colour_of_value(bool class_mode, std::span<double const> breaks, render::StyleMapping const& resolution,
                            ScaleSummary const& summary, double value);

// The log axis when nothing is stored: heavy-tailed or strongly skewed
// values with some value above 0.
bool default_log_axis(ScaleSummary const& summary);

// The popup's contents; true when the mapping changed.
bool colour_scale_editor(render::ColorMap& map, render::StyleMapping const* resolution);

// The "Color scale" row and, while open, its popup below it; true when the
// editor changed the mapping this frame.
bool colour_scale_button(render::ColorMap& map, render::StyleMapping const* resolution);

}  // namespace orbel::app::scale_editor
