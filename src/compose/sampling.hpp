#pragma once
// The state of one frame of a composition at a time: its look with the
// animated values written in, and the camera moved along the timeline.

#include <array>
#include <cstdint>
#include <vector>

#include "compose/timeline.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::compose {

// The drawn layout's bounding box in layout coordinates.
struct LayoutBounds {
  std::array<float, 2> min{};
  std::array<float, 2> max{};
};

struct SampledFrame {
  viewmodel::Look look;
  std::array<double, 2> center{};
  double zoom = 1.0;            // in the composition camera's units
  double reference_zoom = 1.0;  // the composition camera's own zoom
  double time = 0.0;            // seconds
  std::uint64_t seed = 0;
};

// The zoom at which the bounds fill 92% of a picture 1080 units high with
// the output's aspect; extents below 0.001 count as 0.001.
double fit_zoom(viewmodel::Output const& output, LayoutBounds const& bounds);

// Never fails; the composition is not changed.
SampledFrame sample_timeline(Timeline const& timeline, viewmodel::Composition const& composition,
                             LayoutBounds const& bounds, double time);

// Every keyframe time, ascending, times within 1e-6 of the previous kept one
// dropped.
std::vector<double> keyframe_times(Timeline const& timeline);
bool has_track(Timeline const& timeline, TrackKind kind);

}  // namespace orbel::compose
