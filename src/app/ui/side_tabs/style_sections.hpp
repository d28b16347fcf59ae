#pragma once
// The bodies of the Style tab's sections after "Color": "Size", "Edges",
// "Labels", "Communities" and "Lens". They edit the view's style in place
// while their section is open. Only the size source and scale need the style
// job, so only they raise the restyle flag; sliders, switches and the ink
// rule take effect as written. The fading of a switched-off section is the
// section widget's. UI thread only.
#include <span>
#include <vector>

#include "app/ui/side_tabs/colour_section.hpp"
#include "render/style.hpp"
#include "script/command.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

// "Size based on", "Scale", "Node size" and "Largest".
void size_section(std::span<MappingSourceChoice const> sources, render::Style& style, bool& restyle);

// The edge colour rule (as view commands in `actions`), width, opacity,
// arrowheads, taper, ink per edge and the crossing fade.
void edges_section(render::Style& style, std::vector<script::ScriptCommand>& actions, bool directed = true);

// The order in which labels are placed; whether they are drawn is the
// section's switch.
void labels_section();

// "Regions", "Meta-graph", "Composite colour" and "Bundled connections";
// without a categorical colouring a note says why they are disabled, and
// their stored values stay as they are. On undirected data the hover texts
// say the connections have no direction.
void communities_section(render::Style& style, bool categorical, bool directed = true);

// The lens controls: mode, radius, magnification and the category shown.
void lens_section(AppState& state);

}  // namespace orbel::app::ui
