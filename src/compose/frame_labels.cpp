/*
 * Projects the nodes in drawing order to output pixels, hands those inside the picture to the
 * label placer, and wraps a tile sink so that the placed labels are painted over each tile before
 * it is passed on. Placement happens once per frame, in coordinates of the whole picture, so a
 * label crossing a tile border continues in the next tile.
 */
#include "compose/frame_labels.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "store/manifest.hpp"

namespace orbel::compose {

Result<std::optional<render::NodeLabels>> frame_node_labels(PreparedScene const& scene, render::Style const& style,
                                                            SampledFrame const& frame, RenderSettings const& settings) {
  if (!style.show_labels || !scene.dataset || !scene.positions) return std::optional<render::NodeLabels>{};
  store::Dataset const& dataset = *scene.dataset;
  std::optional<std::string> const field = style.label_field ? style.label_field : dataset.manifest().nodes.label_field;

  // Output pixels, as the renderer maps a node before supersampling: the
  // picture is 1080 units high, and the disc's radius is the instance's
  // over the supersampling factor.
  auto const& positions = *scene.positions;
  // Pixels per layout unit: zoom 1.5 at height 2160 gives 3.
  double const k = frame.zoom * settings.height / 1080.0;
  double const half_w = settings.width / 2.0, half_h = settings.height / 2.0;
  double const radius_scale =
      frame_tile_input(scene, frame, settings, 0).node_radius_scale / std::max(settings.supersample, 1u);
  std::vector<render::LabelCandidate> candidates;
  for (std::uint32_t v : scene.draw_order) {
    if (v >= positions.size() || v >= scene.node_sizes.size()) continue;
    double const x = (positions[v][0] - frame.center[0]) * k + half_w;
    // Layout y grows upward and picture y downward, hence the subtraction from half_h.
    double const y = half_h - (positions[v][1] - frame.center[1]) * k;
    // Written as a negation so that a NaN coordinate is dropped too. The test is on the node's
    // centre: a disc reaching in from outside gets no label.
    if (!(x >= 0 && x <= settings.width && y >= 0 && y <= settings.height)) continue;
    candidates.push_back({v, static_cast<float>(x), static_cast<float>(y),
                          static_cast<float>(scene.node_sizes[v] * radius_scale)});
  }
  auto placed = render::place_node_labels(dataset, field, std::move(candidates), {settings.width, settings.height});
  if (!placed) return std::unexpected(ComposeError::orbel(std::move(placed).error()));
  return std::optional<render::NodeLabels>(std::move(*placed));
}

TileSink labelled_tile_sink(std::shared_ptr<render::NodeLabels const> labels, bool light, TileSink next) {
  if (!labels || labels->placed.empty()) return next;
  // One buffer serves every call and is shared by copies of the sink, so tiles must come one after
  // another, not concurrently.
  auto buffer = std::make_shared<std::vector<std::uint8_t>>();
  return [labels = std::move(labels), light, next = std::move(next), buffer](RenderedTile const& tile) -> Status {
    buffer->assign(tile.pixels.begin(), tile.pixels.end());
    render::RgbaImage image{tile.width, tile.height, *buffer};
    render::draw_node_labels(image, *labels, light, tile.x, tile.y);
    RenderedTile painted = tile;
    painted.pixels = *buffer;
    return next(painted);
  };
}

}  // namespace orbel::compose
