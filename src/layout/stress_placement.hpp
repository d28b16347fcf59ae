#pragma once
// Placing the community discs of one connected piece of the community graph.
// Link lengths are the sums of the two disc radii, so linked communities want
// to touch; graph distances from up to 48 farthest-first pivots give the
// long-range terms of a sparse stress model (links + 48 n terms instead of
// n²), solved by stochastic gradient descent with an exponentially decaying
// step. A grid sized by the 90th-percentile disc then pushes overlapping discs
// apart.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/symmetric.hpp"
#include "layout/kernels.hpp"

namespace orbel::layout {

struct PiecePlacement {
  std::vector<Point> positions;  // piece order
  std::vector<float> radii;      // piece order
};

// `piece` holds ascending community labels (at least one). The result is a
// function of the inputs except for the visiting order of the overlap grid.
PiecePlacement place_community_piece(std::uint64_t piece_index, std::span<std::uint32_t const> piece,
                                     analysis::CommunityGraph const& graph, std::span<float const> radii,
                                     std::uint64_t seed, std::uint32_t sgd_epochs);

// Dijkstra distances from `source` inside the piece (link length r_a + r_b),
// one per local index; +inf where unreachable.
std::vector<float> piece_distances(analysis::CommunityGraph const& graph, std::span<float const> radii,
                                   std::uint32_t source, std::size_t piece_size, std::span<std::int32_t const> local);

}  // namespace orbel::layout
