#pragma once
// The node labels a picture drawn without a window shows under `show
// labels`: the texts of the view's label field (the dataset's, unless a view
// or `label-field` names another) for nodes drawn one by one on the canvas, the best connected
// first and ties by node ID, so that the order nodes are stored in changes
// nothing. Each stands right of its node's disc and is left out where it
// would overlap a label placed before it, the legend's corner or the
// canvas's edge; at most one label per 14,000 square pixels, the window's
// budget for a sparse view. The PNG and the SVG draw the same labels at the
// same places; the PNG's glyphs come from the embedded face, and from the
// faces the system has for the characters it lacks, as the legend's do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_error.hpp"
#include "cli/headless/legend_font.hpp"
#include "cli/headless/legend_raster.hpp"
#include "cli/headless/prepare.hpp"

namespace orbel::cli::headless {

struct PlacedLabel {
  std::uint32_t node = 0;
  std::string text;
  float x = 0, baseline = 0;  // canvas pixels: where the text starts, on its baseline
  float width = 0;
};

struct NodeLabels {
  std::vector<PlacedLabel> placed;  // best first
  float size = 12;                  // text size, canvas pixels
  std::optional<LegendFonts> fonts;  // open when anything is placed
};

// The labels of a prepared view, none when it does not show labels. A view
// that shows them without a label field to read gets a note saying so.
std::expected<NodeLabels, CommandError> place_node_labels(PreparedView& prepared, CanvasSize canvas,
                                                          CoveredCorner legend);

// The labels painted into the image, in the legend's text colour.
void draw_node_labels_raster(RgbaImage& image, NodeLabels const& labels, bool light);

}  // namespace orbel::cli::headless
