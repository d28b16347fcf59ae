#pragma once
// The node labels a picture drawn without a window shows under `show
// labels`, one rule for every picture that draws them (a render's PNG and
// SVG, a composition's still and its film frames): the texts of a label
// field for the nodes drawn one by one on the canvas, the best connected
// first and ties by node ID, so that the order nodes are stored in changes
// nothing. Each stands right of its node's disc and is left out where it
// would overlap a label placed before it, the legend's corner or the
// canvas's edge; at most one label per 14,000 square pixels, the window's
// budget for a sparse view. The glyphs come from the embedded face, and from
// the faces the system has for the characters it lacks, as the legend's do.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "render/legend_font.hpp"
#include "render/rgba_image.hpp"
#include "store/dataset.hpp"

namespace orbel::render {

// A node drawn one by one, where its centre lands in canvas pixels (y down)
// and its disc's radius there.
struct LabelCandidate {
  std::uint32_t node = 0;
  float x = 0, y = 0;
  float radius = 0;
};

// The picture labels are placed on: its size in pixels and the corner the
// legend covers from its top left (none when either side is 0).
struct LabelCanvas {
  std::uint32_t width = 0, height = 0;
  float legend_right = 0, legend_bottom = 0;
};

struct PlacedLabel {
  std::uint32_t node = 0;
  std::string text;
  float x = 0, baseline = 0;  // canvas pixels: where the text starts, on its baseline
  float width = 0;
};

struct NodeLabels {
  std::vector<PlacedLabel> placed;   // best first
  float size = 12;                   // text size, canvas pixels
  std::optional<LegendFonts> fonts;  // open when anything is placed
  std::optional<std::string> note;   // why nothing could be placed, when the field is missing
};

// The labels of `field` for these candidates (in any order; those whose
// centre is off the canvas are left out). Without a field, or with one the
// nodes lack, nothing is placed and the note says so.
core::Result<NodeLabels> place_node_labels(store::Dataset const& dataset,
                                          std::optional<std::string> const& field,
                                          std::vector<LabelCandidate> candidates, LabelCanvas const& canvas);

// The labels painted into `image`, in the legend's strong text colour,
// `image` being the part of the canvas whose top-left pixel is
// (origin_x, origin_y), so that a picture drawn in tiles gets each tile's
// share of every label.
void draw_node_labels(RgbaImage& image, NodeLabels const& labels, bool light, std::int64_t origin_x = 0,
                      std::int64_t origin_y = 0);

}  // namespace orbel::render
