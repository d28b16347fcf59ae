#pragma once
// The change between two styles as the style commands that replay it: applied
// in order with apply_style_edit to the old style they give the new one in
// node and edge colour, the colour overrides, the marks and the fading of
// unmarked nodes (colours to 8 bits).

#include <vector>

#include "render/style.hpp"
#include "render/style_edit.hpp"

namespace orbel::render {

// Empty for equal styles. A renamed mark whose members stay is written as a
// rename; a mark order command appears only when marks were really reordered.
std::vector<StyleCommand> style_diff_commands(Style const& old_style, Style const& new_style);

}  // namespace orbel::render
