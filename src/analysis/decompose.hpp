#pragma once
// Core / fringe decomposition: the cheap structural tests behind the
// "decompose" analysis. Flow roles say which nodes only send, only receive or
// pass flow on; the k-core (k = 2) strips trees hanging off the graph; leaf
// hubs name what each degree-1 node hangs on.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/symmetric.hpp"

namespace orbel::analysis {

// Role codes; an undirected dataset has only isolated and transit nodes.
inline constexpr std::uint8_t kRoleIsolated = 0;
inline constexpr std::uint8_t kRoleSource = 1;
inline constexpr std::uint8_t kRoleSink = 2;
inline constexpr std::uint8_t kRoleTransit = 3;
inline constexpr std::array<std::string_view, 4> kRoleNames = {"isolated", "source", "sink", "transit"};

inline constexpr std::uint32_t kNoHub = 0xFFFF'FFFFu;

// Whether the node sends (a visible out-edge to another node) and receives
// (a visible in-edge from another node): source 1, sink 2, transit 3. On an
// undirected dataset any visible edge to another node makes it transit.
// Self-loops and nodes outside the view give isolated (0).
std::uint8_t flow_role(GraphView const& view, std::uint32_t node);

// The only neighbour of a node whose projection row has exactly one entry,
// else kNoHub. node must be below the projection's node count.
std::uint32_t leaf_hub_of(SymmetricCsr const& csr, std::uint32_t node);

// One byte per node, 1 in the k-core of the projection (every member keeps
// at least k distinct neighbours inside it). Sequential stack peel; the
// removal order does not change the result.
std::vector<std::uint8_t> core_membership(SymmetricCsr const& csr, std::uint32_t k);

}  // namespace orbel::analysis
