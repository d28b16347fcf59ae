#pragma once
// Barnes-Hut quadtree over 2-D points with one non-negative charge each.
//
// Points are sorted once by a 32-bit Morton code, so every cell is a
// contiguous range of the sorted points found by binary search, and the tree
// is a flat node array with contiguous children (no pointers). A tree is built
// afresh for each repulsion pass and walked with an explicit, reused stack.

#include <cstdint>
#include <span>
#include <vector>

#include "layout/kernels.hpp"

namespace orbel::layout {

struct QuadNode {
  float cx = 0, cy = 0;  // centre of mass; the cell centre when the mass is 0
  float mass = 0;
  float x0 = 0, y0 = 0;  // lower-left corner of the square cell
  float side = 0;
  std::uint32_t first = 0;  // leaf: first sorted point; inner: first child node
  std::uint32_t count = 0;  // leaf: point count; inner: child count (1 to 4)
  std::uint8_t leaf = 1;
};

struct Quadtree {
  float min_x = 0, min_y = 0, side = 1, scale = 65535.0f;
  // The points in Morton order.
  std::vector<std::uint32_t> codes;
  std::vector<float> xs, ys, charges;
  std::vector<std::uint32_t> index;  // input index of each sorted point
  std::vector<QuadNode> nodes;       // root at 0
};

// 16 bits of each quantised coordinate interleaved: x bit k → code bit 2k,
// y bit k → code bit 2k + 1. Out-of-range and NaN coordinates clamp to the box.
std::uint32_t morton_code(Point p, float min_x, float min_y, float scale);

Quadtree build_quadtree(std::span<Point const> positions, std::span<float const> charges);

struct PointForce {
  std::uint32_t index;  // input index of the point
  Point force;          // points away from the other points
};

// Force on sorted point i: Σ Δ × charge × multiplier / (|Δ|² + eps2) over the
// other points, far cells (outside the cell and θ²·D > side²) taken whole.
PointForce quadtree_force_at(Quadtree const& tree, std::size_t sorted_i, float theta, float eps2, float multiplier,
                             std::vector<std::uint32_t>& stack);

}  // namespace orbel::layout
