#pragma once
// The node labels of one frame of a composition, placed by the rule every
// picture drawn without a window follows (render/node_labels.hpp) from where
// the frame's camera puts the nodes in scope, and painted into each tile as
// it leaves the renderer, so that a still streamed in bands and a film's
// frames carry the same labels as one picture drawn whole.

#include <memory>
#include <optional>

#include "compose/error.hpp"
#include "compose/offline_frame.hpp"
#include "compose/prepare.hpp"
#include "compose/sampling.hpp"
#include "render/node_labels.hpp"
#include "render/style.hpp"

namespace orbel::compose {

// None when the style does not show labels. The style's label field, or the
// dataset's when it names none; a field the nodes lack places nothing and
// the labels' note says so.
Result<std::optional<render::NodeLabels>> frame_node_labels(PreparedScene const& scene, render::Style const& style,
                                                            SampledFrame const& frame, RenderSettings const& settings);

// `next` with each tile given its share of `labels` first (light: drawn on
// a light background); `next` itself when there are none to paint.
TileSink labelled_tile_sink(std::shared_ptr<render::NodeLabels const> labels, bool light, TileSink next);

}  // namespace orbel::compose
