#include "compose/capture.hpp"

#include <algorithm>
#include <cmath>

#include "analysis/result.hpp"
#include "compose/fingerprints.hpp"
#include "compose/look.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::compose {

viewmodel::Composition new_composition_from_view(std::string name, ViewCapture const& capture) {
  viewmodel::Composition c;
  c.schema = 1;
  c.name = std::move(name);
  c.dataset_id = capture.dataset.manifest().dataset_id;
  c.style = capture.style;
  c.camera = render::Camera{capture.center, capture.zoom};
  c.look = default_look();
  c.output = viewmodel::Output{};
  // This build carries no video encoder (check_video_settings refuses every
  // other format), so a new composition starts on the one it can write
  // rather than on a format the user must first change.
  c.output.format = viewmodel::VideoFormat::Frames;
  c.mode = viewmodel::Mode::Image;
  c.animation = viewmodel::Animation{};
  c.time = 0.0;
  c.seed = 1;
  c.orbel_version = std::string(analysis::kOrbelVersion);
  capture_view_into_composition(c, capture);
  return c;
}

void capture_view_into_composition(viewmodel::Composition& c, ViewCapture const& capture) {
  c.dataset_id = capture.dataset.manifest().dataset_id;
  c.layout = capture.layout;
  c.scope.edges = capture.edges;
  c.scope.filters.assign(capture.filters.begin(), capture.filters.end());
  c.style = capture.style;

  // The canvas shows a region pw/z by ph/z; the composition's zoom is the
  // zoom at which a 1080-line picture of the output's aspect holds it all.
  const double w = std::max<double>(c.output.width, 1.0);
  const double h = std::max<double>(c.output.height, 1.0);
  // fmax also raises a canvas side that is not a number to one pixel.
  const double pw = std::fmax(static_cast<double>(capture.canvas_px[0]), 1.0);
  const double ph = std::fmax(static_cast<double>(capture.canvas_px[1]), 1.0);
  const double z = capture.zoom;
  // fmin takes the other operand when one is not a number.
  const double zoom = std::fmin(1080.0 * (w / h) / (pw / z), 1080.0 / (ph / z));
  c.camera = render::Camera{capture.center, zoom};

  // The ratio of the picture to the canvas; it does not depend on z.
  const float s = static_cast<float>(static_cast<double>(capture.pixels_per_point) * zoom / z);
  // A zoom of 0 or NaN describes no region: the sizes are left as they were.
  if (!std::isnan(s)) {
    c.look.node_scale = std::clamp(s, 0.05f, 20.0f);
    const float width = s * capture.style.edge_px;
    if (!std::isnan(width)) c.look.edge_width = std::clamp(width, 0.2f, 8.0f);
  }
  c.look.edges = capture.style.show_edges;

  refresh_fingerprints(c, capture.dataset);
}

}  // namespace orbel::compose
