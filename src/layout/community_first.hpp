#pragma once
// The community-first layout: every community of a stored partition becomes
// a disc whose area grows with its member count; the discs of each connected
// piece of the community graph are arranged by sparse stress (linked
// communities touch), and then the members of each community are laid out
// inside its disc — large communities by the SNAP-tFDP core, small ones by
// the force solvers — optionally pulled towards a target radius given by a
// node role. The pieces are handed back unpacked: the layout entry brings
// them to one edge length and packs them as it packs weak components.

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/json/value.hpp"
#include "layout/hooks.hpp"
#include "layout/kernels.hpp"
#include "store/dataset.hpp"
#include "store/layout/params.hpp"

namespace orbel::layout {

// Communities of at least this many members may go to the GPU (their
// SNAP-tFDP layout is the exclusive call that the GPU runner takes); the
// smaller ones always run on the CPU.
inline constexpr std::size_t kCommunityGpuNodes = 20000;

struct CommunityFirstResult {
  std::vector<Point> positions;      // per node, in its piece about the piece's centre
  std::vector<std::uint32_t> piece;  // per node: its piece, 0 the one of most nodes, then by falling node count
  std::uint32_t pieces = 0;
  std::vector<std::uint32_t> community;  // per node: its community (nodes outside the partition have their own)
  std::vector<std::uint8_t> status;  // 0, or 254 for a one-member community
  json::Object report;
};

core::Result<CommunityFirstResult> run_community_first(store::Dataset const& dataset, std::uint64_t seed,
                                                       store::CommunityParams const& params, LayoutHooks const& hooks);

// Centres the positions and scales them so that 95 % lie within `radius`.
void fit_positions_to_disc(std::span<Point> positions, float radius);

// o / (o + i) over the node's out- and in-row lengths; 0.5 without edges.
float node_out_share(store::Dataset const& dataset, std::uint32_t node);

}  // namespace orbel::layout
