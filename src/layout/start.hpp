#pragma once
// Seeded start positions in a disc, the frontier expansion of the
// breadth-first searches of PivotMDS, and the ring/row split of packing.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "layout/graph.hpp"
#include "layout/kernels.hpp"

namespace orbel::layout {

// Point i of the disc draw: uniform over the area of a unit disc, from the
// item seed of i under `seed` only (not from the range it is computed in).
// Returns (r, θ) in f32.
std::array<float, 2> disc_draw(std::uint64_t index, std::uint64_t seed);

// (cos θ × r × R, sin θ × r × R) for i in [first, end).
std::vector<Point> coarsest_start_positions(std::uint64_t first, std::uint64_t end, std::uint64_t seed, float radius);

// The same disc draw for nodes 0 … n−1 (radius R).
std::vector<Point> random_disc_positions(std::uint64_t seed, float radius, std::size_t n);

// (cos θ × r × k × n × 0.5, sin θ × r × k × n × 0.5) for i in [first, end).
std::vector<Point> single_level_start_positions(std::uint64_t first, std::uint64_t end, std::uint64_t seed, float k,
                                                std::uint64_t n);

inline constexpr std::uint32_t kUnvisited = 0xFFFFFFFFu;

// One level of a breadth-first search: every neighbour of the frontier whose
// cell is still unvisited is claimed with compare-and-swap (so exactly one
// claimant lists it) and set to `level`. Returns the claimed nodes. Frontier
// nodes must be below the node count; the graph's targets are trusted.
std::vector<std::uint32_t> expand_frontier(LayoutGraph const& g, std::span<std::uint32_t const> frontier,
                                           std::span<std::atomic<std::uint32_t>> cells, std::uint32_t level);
// The same over consecutive pieces of at least `min_piece` frontier nodes in
// parallel, joined in piece order.
std::vector<std::uint32_t> expand_frontier_parallel(LayoutGraph const& g, std::span<std::uint32_t const> frontier,
                                                    std::span<std::atomic<std::uint32_t>> cells, std::uint32_t level,
                                                    std::size_t min_piece = 64);

// A full search from `source` (cells must all be unvisited): sequential for
// frontiers below 256 nodes, parallel pieces of at least 64 otherwise.
// Returns the eccentricity of the source (last level − 1).
std::uint32_t breadth_first_levels(LayoutGraph const& g, std::uint32_t source,
                                   std::span<std::atomic<std::uint32_t>> cells);

struct PackingSplit {
  std::vector<std::uint64_t> ring;  // item 0 first, then the items above the threshold
  std::vector<std::uint64_t> row;   // items 1… at or below the threshold
};
PackingSplit split_components_by_radius(std::span<float const> radii, float threshold);

}  // namespace orbel::layout
