#pragma once
// The edges a share keeps when the scope holds more than its ceiling: a
// uniform sample, seeded, chosen by the edges' ends' node IDs so that the
// same share comes out whatever order the file stored its nodes and edges in.

#include <cstdint>
#include <span>
#include <vector>

#include "store/dataset.hpp"

namespace orbel::cli::headless {

// `max` of `edges` (edge indices), each edge equally likely: the ones whose
// seeded hash of (source ID rank, target ID rank) is smallest, the ends in
// shown order on undirected data. Parallel edges share their hash and are
// drawn the same, so which of them is kept does not change the share.
// Returned in ascending edge index; `edges` itself when it fits.
std::vector<std::uint32_t> sample_share_edges(store::Dataset const& dataset, std::vector<std::uint32_t> edges,
                                              std::uint64_t max);

}  // namespace orbel::cli::headless
