#pragma once
// Packing laid-out components side by side: the largest at the origin, the
// other large ones on concentric rings around it, and the small ones in rows
// of a block to the right of the rings (each row as tall as its widest
// member, so no two discs overlap). Rows keep the many tiny components of
// a large graph compact; rings keep the big ones close to the giant.

#include <array>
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

// The view a packing is made readable for: the whole layout fitted into the
// default render canvas, 1600 × 1200 px at 92 % (as the render command and
// the app fit a layout), where a node is a disc 4 px across.
struct ReferenceView {
  float width_px = 1600.0f;
  float height_px = 1200.0f;
  float fill = 0.92f;
  float node_px = 4.0f;
};

// Pixels per layout unit when `bounds` (min x, min y, max x, max y) fill the
// reference view; +inf for empty or point bounds.
double reference_zoom(std::array<float, 4> const& bounds, ReferenceView const& view);

struct ReadablePacking {
  std::vector<Point> offsets;    // one centre per component, as pack_components gives them
  float magnification = 1.0f;    // factor on the layout of every component but the largest
};

// `pack_components` for a layout whose largest component can be far wider
// than the rest: fitted to the reference view, a large component shrinks the
// others (two-node components of unit length one beside a giant a thousand
// units wide) until their discs merge into a solid block. Every component but
// the largest, with its gaps, is therefore packed at a magnification g ≥ 1,
// the smallest that draws one of its layout units at least one node disc
// wide in the reference view of the packed result: nodes of different
// components (at least gap + 1 units apart before magnification) then never
// overlap there, nor do nodes one unit apart inside a small component. The
// packing itself is `pack_components` with the largest radius given as ρ₀ / g,
// scaled by g: rings, rows, gaps and threshold as there, and g = 1 gives its
// result exactly. `boxes` holds each component's bounds around its centre
// (as `center_component` leaves it; non-finite boxes are ignored). When the
// small components themselves fill most of the view, magnifying cannot help
// and g stops where it no longer gains a percent.
ReadablePacking pack_components_readable(std::span<float const> radii, std::span<std::array<float, 4> const> boxes,
                                         float gap, float threshold, ReferenceView const& view = {});

}  // namespace orbel::layout
