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

// The view a packing is made readable for: the whole layout fitted into the
// default render canvas, 1600 × 1200 px at 92 % (as the render command and
// the app fit a layout), where a node is a disc 4 px across. The render
// keeps the layout out of the legend's panel in the top left corner, fitting
// it into the strip beside the panel or the one below it, whichever shows
// it larger; `legend_*_px` is a panel as large as a default render's legend
// of categories gets, so that the packing holds at the render's own fit.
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
// fitted into the reference view beside its legend; +inf for empty or point
// bounds.
double reference_zoom(std::array<float, 4> const& bounds, ReferenceView const& view);

struct ReadablePacking {
  std::vector<Point> offsets;        // one centre per component
  std::vector<float> magnification;  // factor on each component's layout: 1 for component 0
};

// The share of the layout's bounding box that the largest component's box
// keeps: its share of the nodes, capped at 3/4 (what a square giant leaves
// of a 4:3 view: the small components then fill the view's spare width at
// no cost to its size).
double giant_area_share(double giant_node_share);

// Moves apart the nodes of a small component that lie less than one layout
// unit apart, so that the component can be drawn magnified as a whole.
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

// Packing for a layout whose largest component can be far wider than the
// rest, or share the view with thousands of small components and isolated
// nodes. Fitted to the reference view, a wide giant shrinks the others until
// their discs merge, and magnifying them all to a readable size shrinks the
// giant to a dot; this packing keeps both bounded:
// - Every component but the largest is magnified by g ≥ 1, the smallest
//   that draws one of its layout units at least one node disc wide in the
//   reference view of the result ("readable"). The large components (radius
//   above `threshold`; `split_radii`, when given, decides instead, so that a
//   small component that `separate_close_nodes` widened stays small) go on
//   rings around the largest; the small ones in rows right of the rings, a
//   block about as tall as the rings so that it fills the view's spare width
//   beside them. Isolated nodes (components whose box is a point) have no
//   shape to show: they fill a hexagonal block right of the rows, one gap
//   apart. Where that leaves them closer than a node disc, they are spread
//   instead over the whole box the share and the view allow, around the
//   other components, at the widest pitch that box holds them at.
// - The largest component's box keeps at least `giant_area_share` of its share
//   of the nodes (`nodes`: node count per component) of the packed layout's
//   box area. Where the readable g breaks that, g is the largest that keeps
//   it (to 1 % in g). Where even g = 1 breaks it, rings around the giant
//   cost more area than they show: every component then goes into the rows
//   beside the giant, and the rows shrink as far as the share asks (to at
//   least 1/1000; should that still not do, the share asked is 90 % of what
//   it leaves). Rows held back with the large components then grow on
//   towards the readable g as far as the share allows.
// - Where rows, isolated nodes or rings still end closer than a node disc,
//   the block beside the giant is what holds them: the row members (and,
//   where the rings are held short too, the ring members) are then packed
//   as their boxes on shelves over all the room the share leaves around the
//   giant (beside, above and below it), three gaps apart (two where three
//   do not reach the disc; isolated nodes one), in the smallest box of the
//   view's shape that holds them a node disc apart, or as far apart as the
//   largest box the share allows holds them. This is kept only where it
//   brings them to the disc.
// What this guarantees, with u = (row magnification) × (reference pixels
// per unit): nodes of different row members are at least u px apart (an
// isolated node and another: u; two nodes of components with a shape: 2 u),
// nodes of one row member whose own nodes are a unit apart (as
// `separate_close_nodes` leaves them) too, and u ≥ node_px whenever the
// share leaves the rows the readable g and the view has room for them (rows
// that fill the view gain nothing from more magnification). Nodes of the
// large components keep at least that from the rows. `boxes` holds each
// component's bounds around its centre (as `center_component` leaves it;
// non-finite boxes are ignored); a largest radius or box that is not a
// finite positive size gives `pack_components` unmagnified.
ReadablePacking pack_components_readable(std::span<float const> radii, std::span<std::array<float, 4> const> boxes,
                                         std::span<std::uint64_t const> nodes, float gap, float threshold,
                                         ReferenceView const& view = {}, std::span<float const> split_radii = {});

}  // namespace orbel::layout
