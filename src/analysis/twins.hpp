#pragma once
// Structural twins: groups of two or more nodes whose rows in the symmetric
// projection are identical (connectors between the same few hubs). Used to
// report connector groups and to place twins together in a layout.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/symmetric.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t kNoTwinGroup = 0xFFFF'FFFFu;

struct TwinGroups {
  std::vector<std::uint32_t> group_of;  // per node; kNoTwinGroup when ungrouped
  std::vector<std::uint64_t> sizes;     // per group: larger first, ties by smaller first member
};

// Only nodes whose row length lies in [2, max_degree] are grouped. The result
// is the same for any number of threads. With `id_rank` (per node its place
// in node-ID order), groups of one size are numbered by their first member in
// that order instead of by node index, so the numbering does not follow the
// file's order of the nodes.
TwinGroups group_structural_twins(SymmetricCsr const& csr, std::uint64_t max_degree,
                                  std::span<const std::uint32_t> id_rank = {});

// (XXH3-64 of the row's neighbours as 4-byte little-endian values, node).
std::pair<std::uint64_t, std::uint32_t> hash_neighbour_row(SymmetricCsr const& csr, std::uint32_t node);
// Row entries compared as unsigned values, then the shorter row, then the node.
bool compare_neighbour_rows(SymmetricCsr const& csr, std::uint32_t a, std::uint32_t b);

}  // namespace orbel::analysis
