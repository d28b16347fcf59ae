#pragma once
// Bringing laid-out components to one scale before they are packed: each
// is turned and scaled as a whole, never a node moved against another, so
// that every component keeps the drawing its layout gave it and gets room
// by one rule, in proportion to its nodes, whatever its size, density or
// kind.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "layout/kernels.hpp"

namespace orbel::layout {

// The median of a component's edge lengths (0 for none; lengths that are
// not finite are left out): the length its edges are drawn at. The median,
// not the mean, so that a few nodes flung far out, or a few twins on one
// spot, do not set the scale of the rest.
double median_edge_length(std::vector<float> lengths);

// The room a component's nodes stand at by its box: the side s of the square
// each of its n nodes gets when its box, grown by s (half a square on every
// side), is shared among them, (w + s)(h + s) = n s². 0 for fewer than two
// nodes or nodes all on one spot.
double node_spacing(std::array<float, 4> const& box, std::uint64_t nodes);

// The room a component's nodes stand at by its drawn area: the side s of
// the square each of its n nodes gets when its convex hull, grown by s / 2
// on every side, is shared among them, A + P s / 2 + π s² / 4 = n s² (A the
// hull's area, P its perimeter). The hull, not the box, so that a component
// drawn as a disc, a diagonal or a ring gets the room its drawing covers;
// grown, so that a path laid straight (a hull of no area) has room as a
// disc has. Scaling a component by k scales this by k. 0 for fewer than two
// nodes, nodes all on one spot, or a coordinate that is not finite.
double hull_spacing(std::span<Point const> positions);

// Turns a component about its centre (the mean of its nodes) so that its
// long axis (of the spread of its nodes) lies along x, or along y with
// `upright` (for a canvas taller than wide), so that its box is no larger
// than its shape asks. Returns whether any node moved.
bool lay_flat(std::span<Point> positions, bool upright = false);

// Brings one laid-out component to the common spacing `spacing`: with
// `flat`, first laid flat (`upright` as in `lay_flat`); then scaled about its centre by
// `spacing / hull_spacing`, so that its grown hull holds `spacing`² per
// node. Only the whole is turned and scaled: the component's drawing, up to
// a similarity, is the one its layout gave it. A component whose own
// spacing is 0, or a `spacing` that is not a positive finite number, keeps
// its scale. Returns whether any node moved.
bool fit_to_spacing(std::span<Point> positions, double spacing, bool flat, bool upright = false);

}  // namespace orbel::layout
