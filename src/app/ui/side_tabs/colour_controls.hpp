#pragma once
// The node and edge colour controls of the style sections. They never touch
// the style: each change is appended as a view command to the panel's
// pending list, which the panel runs through the application state so that
// colour changes are undoable and recorded. At most one command per frame.
#include <cstdint>
#include <string>
#include <vector>

#include "app/kit/widgets.hpp"
#include "script/command.hpp"

namespace orbel::app::ui {

// Edge colour modes as the view's style keeps them.
inline constexpr std::uint8_t kEdgeColourFromNodes = 0;
inline constexpr std::uint8_t kEdgeColourSingle = 1;
// The single colour a switch to one colour starts from (140, 145, 158).
inline constexpr char const* kStartingEdgeColour = "#8c919e";

// "#rrggbb": each channel clamped to 0..1, x 255, rounded.
std::string colour_text(Rgb colour);

// "From nodes" / "Single colour"; while the mode is one colour, the swatch of
// that colour follows.
void edge_colour_control(std::uint8_t mode, Rgb single, std::vector<script::ScriptCommand>& commands);
// A swatch of the base node colour and the label "Node colour".
void node_colour_control(Rgb colour, std::vector<script::ScriptCommand>& commands);

}  // namespace orbel::app::ui
