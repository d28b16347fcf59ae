#pragma once
// Packing laid-out components side by side: the largest at the origin, the
// other large ones on concentric rings around it, and the small ones in rows
// of a block to the right of the rings (each row as tall as its widest
// member, so no two discs overlap). Rows keep the many tiny components of
// a large graph compact; rings keep the big ones close to the giant.

#include <span>
#include <vector>

#include "layout/kernels.hpp"

namespace orbel::layout {

struct RingLayout {
  std::vector<Point> centres;  // one per member, in member order
  float outer = 0;             // radius of the outermost ring boundary
};

// Member 0 at the origin; each following ring holds as many members (each
// as wide as its diameter plus the gap) as fit its circumference, the ring's
// first member always.
RingLayout ring_layout(std::span<float const> radii, float gap);

// One centre per component (component order). Component 0 and every other
// component with radius above `threshold` go on rings; the rest go in rows.
// A NaN radius puts its component in neither group: it stays at (0, 0).
std::vector<Point> pack_components(std::span<float const> radii, float gap, float threshold);

}  // namespace orbel::layout
