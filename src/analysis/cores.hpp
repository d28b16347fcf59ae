#pragma once
// Core numbers and onion layers of a view's symmetric projection.
//
// The core number of a node is the largest k such that it belongs to the
// k-core (the maximal subgraph in which every node keeps at least k distinct
// neighbours). The onion layer refines it: the number of the peeling round
// that removed the node, counted over the whole run, so one k-shell is
// ordered from the outside in.

#include <cstdint>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/symmetric.hpp"

namespace orbel::analysis {

inline constexpr std::uint32_t kNoCore = 0xFFFF'FFFFu;

struct OnionDecomposition {
  std::vector<std::uint32_t> core;   // per dataset node; kNoCore outside the view
  std::vector<std::uint32_t> onion;  // per dataset node; kNoCore outside the view
  std::uint32_t degeneracy = 0;      // the largest core number, 0 without nodes
  std::uint32_t layers = 0;          // the largest onion layer, 0 without nodes
};

// `csr` is the projection of `view` (distinct neighbours; parallel edges are
// one neighbour). Round-based peeling: every round removes together all nodes
// whose current degree is at most the level k, and k rises only when no such
// node is left. Sequential; linear in nodes, entries and the largest degree.
OnionDecomposition onion_decomposition(GraphView const& view, SymmetricCsr const& csr);

}  // namespace orbel::analysis
