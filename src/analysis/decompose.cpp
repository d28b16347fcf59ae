// Flow roles, k-core membership and leaf hubs.

#include "analysis/decompose.hpp"

namespace orbel::analysis {
namespace {

// The iterator is taken by value and the walk stops at the first neighbour that is not the node
// itself, so a self-loop alone gives false.
bool has_other_end(NeighbourIter walk, std::uint32_t node) {
  while (auto step = walk.next()) {
    if (step->node != node) return true;
  }
  return false;
}

}  // namespace

std::uint8_t flow_role(GraphView const& view, std::uint32_t node) {
  if (!view_node_in_scope(view, node)) return kRoleIsolated;
  bool const sends = has_other_end(view_out_neighbours(view, node), node);
  bool const receives = has_other_end(view_in_neighbours(view, node), node);
  if (!view.arrays.directed) return sends || receives ? kRoleTransit : kRoleIsolated;
  // The role codes act as bits: source 1 and sink 2 combine to transit 3, and neither gives
  // isolated 0. Changing those constants would break this line.
  return static_cast<std::uint8_t>((sends ? kRoleSource : 0) | (receives ? kRoleSink : 0));
}

std::uint32_t leaf_hub_of(SymmetricCsr const& csr, std::uint32_t node) {
  auto const row = symmetric_row(csr, node);
  return row.size() == 1 ? row[0] : kNoHub;
}

std::vector<std::uint8_t> core_membership(SymmetricCsr const& csr, std::uint32_t k) {
  auto const n = csr.node_count();
  std::vector<std::uint32_t> deg(n);
  std::vector<std::uint8_t> flag(n, 1);
  std::vector<std::uint32_t> stack;
  for (std::uint32_t v = 0; v < n; ++v) {
    deg[v] = static_cast<std::uint32_t>(symmetric_degree(csr, v));
    if (deg[v] < k) {
      flag[v] = 0;
      stack.push_back(v);
    }
  }
  while (!stack.empty()) {
    auto const v = stack.back();
    stack.pop_back();
    for (auto w : symmetric_row(csr, v)) {
      // The flag is cleared as a node is pushed, so each node is pushed at most once. On a path
      // a-b-c with k = 2, both ends start out removed, and the first one popped lowers b from 2 to
      // 1 and removes it too.
      if (flag[w] && --deg[w] < k) {
        flag[w] = 0;
        stack.push_back(w);
      }
    }
  }
  return flag;
}

}  // namespace orbel::analysis
