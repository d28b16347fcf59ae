#pragma once
// Packing laid-out components side by side, each brought to one spacing
// first (`common_scale.hpp`): the packing only places whole components,
// never moves a node against another of its component, so that every
// component keeps the drawing its layout gave it, and nodes of different
// components are as far apart as nodes within one.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "layout/kernels.hpp"

namespace orbel::layout {

// The view a packing is made for: the whole layout fitted into the default
// render canvas, 1600 × 1200 px, in the 92 % frame the render and the app fit
// a layout into, where a node is a disc 4 px across. The render draws its
// legend over the top left corner; the packing keeps a corner of
// `legend_*_px` (from the canvas's top left, and half a disc) free of nodes,
// so that the render can fit the layout over the whole canvas with the
// legend over that corner.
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

// Packing of laid-out components at one scale into the reference view's
// frame by their boxes (for pieces known only by their boxes, and for the
// shape packing below where its grid would be too large). The gap is `gap` times `spacing`, by default (0) the spacing of
// the largest component's nodes (`node_spacing` of its box; `gap` units
// where it has none). Each component's box (`boxes`: its bounds around the positions
// it will be offset from) is padded by the gap, or by 1.5 times its `reach`
// (its longest edge) where that is longer, up to four gaps, so that nodes of
// another component mostly lie farther from its nodes than its own
// neighbours do.
// The padded boxes go tallest first to the spot of a skyline over the frame
// where their bottom ends highest (leftmost on a tie), the legend's corner
// taken as already filled. Isolated nodes (one-node components whose box is
// a point) come last, on a hexagonal lattice over every part of the frame at
// least half a pitch below and beside what is placed: the holes the boxes
// leave, then the room below them. The lattice's cell is a node's share of
// the largest component's box (its pitch √(2/√3) times that component's
// spacing), so that isolated nodes get area as the nodes inside it do,
// never more. The frame's size in units is the largest zoom at which
// everything fits (to 0.1 %), so that the packing takes the view's shape.
//
// `unit_px` is that zoom, pixels per unit when the packing fills the frame.
// Where `unit_px` times the lesser of gap and pitch is under the node disc,
// no zoom of the canvas draws the nodes of two components a disc apart: all
// are then drawn smaller alike (`shrunk`), none more than another; where the
// caller measured the packed positions (`measured`), that figure decides
// instead (it also looks within the components the caller names, which the
// packing leaves as their layouts drew them).
// A single component (or none) keeps its positions (offset 0); so does a
// component whose box is not finite.
struct OneScalePacking {
  std::vector<Point> offsets;  // one per component, added to its positions
  double unit_px = 0;          // 0 when nothing was packed
  double isolated_pitch = 1;   // units
  double gap = 1;              // units
  // The closest pair the caller measured in the packed positions among the
  // nodes the status names (`closest_named_pair`), in units; 0 where it
  // measured none, +inf where none is closer than it looked.
  double measured = 0;
  // The least distance between nodes of two components (and within the
  // components the caller named): as measured where it was, else as the
  // packing keeps them.
  double closest_units() const {
    if (measured > 0) return measured;
    return std::min(gap, isolated_pitch);
  }
  bool shrunk(ReferenceView const& view = {}) const {
    return unit_px > 0 && unit_px * closest_units() < double(view.node_px) * (1 - 1e-3);
  }
};
OneScalePacking pack_components_at_one_scale(std::span<std::array<float, 4> const> boxes,
                                             std::span<std::uint64_t const> nodes, ReferenceView const& view = {},
                                             float gap = 1.0f, double spacing = 0.0,
                                             std::span<float const> reach = {});

// One laid-out component as the shape packing sees it: its nodes, its
// edges (pairs of indices into `positions`), each node's longest edge
// (`reach`, one per node; where it is left empty, `edge` for every node).
struct ComponentShape {
  std::span<Point const> positions;
  std::span<std::array<std::uint32_t, 2> const> edges;
  std::span<float const> reach;
  double edge = 0;
};

// Packing of laid-out components at one scale by their shapes rather than
// their boxes. Each component is drawn on a grid of square cells
// (`kShapeCellsPerGap` to a gap, the gap as in `pack_components_at_one_scale`):
// it holds the cells of its nodes and of its edges, and keeps clear the
// cells within a clearance of them: of a node, the gap, or its longest edge
// where that is longer, up to `kMaxClearanceGaps` gaps; of an edge, the
// gap. So no node of another component comes nearer to a node than the
// larger of their clearances, nor nearer to an edge than the gap, and a
// node's nearest neighbours are its own. Components go largest first (most
// cells, then most nodes), each to the free spot nearest the centre in
// rings of the frame's aspect (so that the whole takes the view's shape),
// where its cells meet no other's clearance and its clearance no other's
// cells: small components nestle into the concave border and corners of
// the large ones, never into the holes inside one (those are kept clear,
// where a small component would read as part of it). The search walks
// blocks of cells in rings, passing over a block that is all kept clear in
// a few reads, and tests a spot's runs of cells in an order that meets a
// conflict early; shapes of one size class resume their search where the
// last of their class went, and no search looks at the blocks before the
// first free one, so that a million nodes pack in a few passes over the
// grid. Isolated nodes come last, on the hexagonal lattice of
// `pack_components_at_one_scale`, at its points clear of every component,
// nearest the centre first. The legend's corner (`view.legend_*_px` at the
// zoom the packing is drawn at, as `render` fits it: the bounds in the 92 %
// frame) is kept free: the packing is made again with the corner the last
// one gives, a few times, until no node lies under it (with `zoom_only`,
// where only `unit_px` is wanted, the corner is guessed once). `unit_px`
// and `shrunk` are as in `pack_components_at_one_scale`. A single component
// (or none) keeps its positions; so does one with a coordinate that is not
// finite. Where the grid would be too large, the components are packed by
// their boxes. `placed`, where given, is told how many shapes the current
// pass has placed, now and then and at its end (a pass that finds the grid
// too small starts again from 0).
inline constexpr int kShapeCellsPerGap = 4;
inline constexpr double kMaxClearanceGaps = 2.0;
OneScalePacking pack_component_shapes(std::span<ComponentShape const> shapes, ReferenceView const& view = {},
                                      double spacing = 0.0, bool zoom_only = false,
                                      std::function<void(std::size_t)> const& placed = {});

// The closest distance between two nodes that are in different components,
// or in one component `within(c)` accepts (component labels per node in
// `component`, positions in units), when it is under `reach`; +inf when no
// such pair is closer than `reach` (or `reach` is not a positive finite
// number). Nodes are bucketed into cells `reach` wide, and the nodes of a
// cell are grouped by component, so that a crowd of one component that is
// not looked within (a giant drawn under the disc) costs no pair tests of
// its own. `within` may be asked from several threads at once.
double closest_named_pair(std::span<Point const> positions, std::span<std::uint32_t const> component,
                          std::function<bool(std::uint32_t)> const& within, double reach);

// What the layout's status says of a packing that shrank every component
// alike ("; ..." to append), or nothing.
std::string packing_status_text(OneScalePacking const& packing, ReferenceView const& view = {});

}  // namespace orbel::layout
