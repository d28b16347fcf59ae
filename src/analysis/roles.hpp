#pragma once
// Participation roles over a grouping of the nodes: how strongly a node is
// linked into its own group compared with the group's other members (the
// within-group degree z-score) and how evenly its links spread over groups
// (the participation coefficient), combined into the seven Guimerà–Amaral
// roles.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/direction.hpp"
#include "analysis/graph_view.hpp"

namespace orbel::analysis {

// Per dataset node.
struct GroupLinkProfile {
  std::vector<double> own_group_links;  // counted links into the node's own group (κ)
  std::vector<double> participation;    // 1 − Σ_s (links to s / counted links)²; NaN without counted links
  std::vector<double> counted_links;
};

// Counts the view's links of every node in `direction` (Both: the out-row,
// then the in-row), skipping loops and ends without a group (kNoGroup); each
// edge counts on its own. Group ids are only compared, never used as indices.
GroupLinkProfile participation_stats(GraphView const& view, std::span<const std::uint32_t> groups,
                                     Direction direction);

// The z-score of each node's κ among the members of its group (every node
// with a group takes part, also those outside the view with κ = 0): NaN
// without a group, 0 in a group without spread. Ids must be below
// `group_count` or kNoGroup.
std::vector<double> within_group_z(std::span<const double> own_group_links, std::span<const std::uint32_t> groups,
                                   std::size_t group_count);

inline constexpr std::uint8_t kNoRole = 255;
inline constexpr std::array<std::string_view, 7> kRoleLabels{
    "R1 ultra-peripheral", "R2 peripheral",     "R3 non-hub connector", "R4 non-hub kinless",
    "R5 provincial hub",   "R6 connector hub", "R7 kinless hub"};

// 0 … 6 by the z and participation thresholds (z = 2.5 is a hub; a
// participation equal to a threshold falls in the lower class), kNoRole when
// either is NaN.
std::uint8_t participation_role(double z, double participation);

}  // namespace orbel::analysis
