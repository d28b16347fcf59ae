#pragma once
// Small data-parallel kernels shared by the layout algorithms: bounding boxes,
// gathers for the quadtree, the similarity transform onto an anchor, flag
// packing, and the three per-iteration kernels of the force solver.
//
// Every kernel writes only its own output slots, so results do not depend on
// how the pool splits the range. The reductions (bounds, energy) combine fixed
// pieces in piece order and are identical for any thread count.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orbel::layout {

using Point = std::array<float, 2>;

// min x, min y, max x, max y; NaN coordinates are skipped one by one.
// No points (or only NaN): (+inf, +inf, -inf, -inf).
std::array<float, 4> point_bounds(std::span<Point const> points);

// output[i] = index of pair i (pairs are (key, index)).
std::vector<std::uint32_t> order_from_key_pairs(std::span<std::array<std::uint32_t, 2> const> pairs);

// output[k] = positions[order[k]].x / .y, or weight[order[k]]. Every entry of
// the order must be below the node count (checked by the callers that build it).
std::vector<float> gather_x(std::span<std::uint32_t const> order, std::span<Point const> positions);
std::vector<float> gather_y(std::span<std::uint32_t const> order, std::span<Point const> positions);
std::vector<float> gather_weight(std::span<std::uint32_t const> order, std::span<float const> weight);

struct SimilarityTransform {
  double cx = 0, cy = 0;  // centre
  double r = 1;           // reflection factor along x: 1 or -1
  double s = 1;           // scale
  double c = 1, n = 0;    // rotation cosine and sine
  double tx = 0, ty = 0;  // translation
};
// dx = (x − cx)·r, dy = y − cy; x′ = (c·dx − n·dy)·s + tx; y′ = (n·dx + c·dy)·s + ty,
// in f64 from the f32 inputs, stored back rounded to f32.
void transform_points(std::span<Point> points, SimilarityTransform const& t);

// Bit k of word w is flag[64w + k] != 0; words [first, last); bits at or past
// the flag count stay 0.
std::vector<std::uint64_t> pack_flags(std::span<std::uint8_t const> flags, std::size_t first, std::size_t last);

inline constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
void fill_none(std::span<std::uint32_t> index);

// Moves every node whose force has a usable direction by `step` along it
// (|F|² computed in f32; zero, NaN or infinite leaves the node in place);
// nodes with a non-zero `pinned` byte never move. Returns step × moved count.
double move_along_forces(std::span<Point> positions, std::span<Point const> forces, float step,
                         std::span<std::uint8_t const> pinned = {});

// Σ (Fx² + Fy²) in f64; zero nodes give −0.0.
double force_energy(std::span<Point const> forces);

// True when some coordinate is NaN or infinite; stops at the first one found.
bool has_non_finite_position(std::span<Point const> positions);

}  // namespace orbel::layout
