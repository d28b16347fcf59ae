#pragma once
// The body of the Style tab's "Color" section: what the nodes are coloured
// by and, for a numeric colouring, its scale, transform, overview rule,
// palette and picked class colours; for a categorical one, how many
// categories get colours. Mapping edits are written into the style's
// ColorMap and raise the restyle flag (the panel starts the style job after
// the tab); picked-colour resets and the single node colour are view
// commands appended to the panel's list. UI thread only.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render/columns.hpp"
#include "render/style.hpp"
#include "script/command.hpp"

namespace orbel::app::ui {

// A source offered by the pickers: its label and the source it names.
using MappingSourceChoice = std::pair<std::string, render::MappingSource>;

// A drop-down over the offered sources bound to `source` ("?" when none of
// them matches). Reports whether the pick changed the source.
bool mapping_source_picker(std::string_view id, std::span<MappingSourceChoice const> choices,
                           render::MappingSource& source);

// The hint on picking colours in the legend and, while `picked` holds any,
// "Reset {noun} picked colour(s)", whose click appends one reset per entry in
// the map's order. The map is left as it is: the commands empty it.
void picked_colours_note(std::string_view noun, std::map<std::string, render::Rgb> const& picked,
                         std::vector<script::ScriptCommand>& actions);
void picked_colours_note(std::string_view noun, std::map<std::uint32_t, render::Rgb> const& picked,
                         std::vector<script::ScriptCommand>& actions);

// What the Color section reads besides the mapping it edits.
struct ColourSectionInputs {
  std::span<MappingSourceChoice const> sources;
  // The style job's result for the current mapping; null until one landed.
  render::StyleMapping const* resolution = nullptr;
  render::Rgb node_color{};  // the single colour of a mapping without source
};

// Draws the body; `restyle` is raised when the mapping changed in a way the
// style job has to follow.
void colour_section(ColourSectionInputs const& in, render::ColorMap& map, bool& restyle,
                   std::vector<script::ScriptCommand>& actions);

}  // namespace orbel::app::ui
