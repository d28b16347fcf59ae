#pragma once
// Packing laid-out components side by side: the largest at the origin, the
// other large ones on concentric rings around it, and the small ones in rows
// of a block to the right of the rings (each row as tall as its widest
// member, so no two discs overlap). Rows keep the many tiny components of
// a large graph compact; rings keep the big ones close to the giant.

#include <array>
#include <cstdint>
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
// Rows are at most `row_length` long (0: the side of a square block of the
// row members' width squares).
std::vector<Point> pack_components(std::span<float const> radii, float gap, float threshold, float row_length = 0.0f);

// The view a packing is made for: the whole layout fitted into the default
// render canvas, 1600 × 1200 px at 92 % (as the render command and the app
// fit a layout), where a node is a disc 4 px across. The render keeps the
// layout out of the legend's panel in the top left corner; `legend_*_px` is
// a panel as large as a default render's legend of categories gets, which
// the packing keeps free so that the render can fit the layout over the
// whole canvas with the legend over the free corner.
struct ReferenceView {
  float width_px = 1600.0f;
  float height_px = 1200.0f;
  float fill = 0.92f;
  float node_px = 4.0f;
  float legend_width_px = kReferenceLegendWidth;
  float legend_height_px = kReferenceLegendHeight;
  static constexpr float kReferenceLegendWidth = 420.0f;
  static constexpr float kReferenceLegendHeight = 300.0f;
};

// Pixels per layout unit when `bounds` (min x, min y, max x, max y) are
// fitted into the reference view beside or below its legend (the least the
// render's fit shows); +inf for empty or point bounds.
double reference_zoom(std::array<float, 4> const& bounds, ReferenceView const& view);

// Moves apart the nodes of a small component that lie less than one layout
// unit apart, so that its nodes are as far apart as the packing keeps
// components.
// The component is first grown as far as its closest pair asks, but never
// past a reach of √n (n nodes): a layout that puts structurally equivalent
// nodes almost on one spot must not be blown up by one over their distance.
// Pairs still closer than a unit are then pushed apart along the line
// through them (coincident ones along a direction fixed by their indices)
// until none is left; should that not settle, every node takes the free
// point of a square lattice of unit spacing nearest to it, nodes nearest to
// the centre first. A component of more than 256 nodes has a shape worth
// keeping: it is never grown, and its pushes look only at pairs in
// neighbouring cells of a unit grid, so that a pass costs O(n). A component
// of more than 4,096 nodes is drawn at well under a node disc per unit
// beside a giant whatever is done, and parting all its close pairs would
// only reorder its neighbourhoods: only its nodes closer than a hundredth
// of a unit are parted, to a twentieth (or, should that not settle, it is
// left as it was). Otherwise the nodes end at least one unit apart. The result depends only on the input. Returns
// whether any node moved.
bool separate_close_nodes(std::span<Point> positions);

// Tight packing of laid-out components, all at one scale (no component is
// magnified or shrunk against another): each component's box, a `gap` wider
// and taller, goes in component order (largest first) to the highest free
// spot of a band, then the leftmost, with the legend's corner of the
// reference view (from the top-left, plus a node disc) kept free as an
// obstacle; isolated nodes (components whose box is a point) come last, on a
// hexagonal lattice below what is placed, a node disc apart at the zoom the
// packing gets (and a little), never more than a unit. The band's width is
// searched for the largest pixels per unit when the packing is fitted into
// the whole reference view, so that it takes the view's shape. Each
// component then keeps the area its own layout gives it, and the closest
// nodes of two components are `gap` apart (an isolated node and another: the
// pitch) in units. `boxes` holds each component's bounds around its centre
// (as `center_component` leaves it); a component whose box is not finite
// stays at the origin.
struct TightPacking {
  std::vector<Point> offsets;  // one per component, added to its positions
  double unit_px = 0;          // pixels per unit of the packing fitted into the whole reference view
  double isolated_pitch = 0;   // of the isolated nodes' lattice, in units
};
TightPacking pack_components_tight(std::span<std::array<float, 4> const> boxes, ReferenceView const& view = {},
                                   float gap = 4.0f);

}  // namespace orbel::layout
