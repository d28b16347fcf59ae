// Breadth-first search by levels with a hash map as the visited set, so the
// cost follows the neighbourhood found, not the graph. A second phase scans
// the out-rows of the nodes found for edges whose other end was found too;
// reading out-rows only meets every such edge exactly once.

#include "analysis/neighbourhood.hpp"

#include <algorithm>
#include <deque>

#include "analysis/detail/node_map.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/neighbour_rows.hpp"

namespace orbel::analysis {

core::Status detail::check_nodes(std::span<const std::uint32_t> nodes, std::uint64_t node_count) {
  for (auto v : nodes) {
    if (auto ok = check_node_index(v, node_count); !ok) return ok;
  }
  return {};
}

core::Result<Neighbourhood> reach_within_hops(GraphArrays const& graph, std::span<const std::uint32_t> seeds,
                                              Direction direction, std::uint32_t max_hops, std::uint64_t node_cap,
                                              std::uint64_t edge_cap) {
  if (auto ok = detail::check_nodes(seeds, graph.node_count); !ok) return std::unexpected(ok.error());
  Neighbourhood out;
  detail::NodeMap<std::uint32_t> hop_of(seeds.size() + 16);
  std::deque<std::uint32_t> queue;

  for (auto s : seeds) {
    if (hop_of.try_emplace(s, 0).second) {
      out.nodes.emplace_back(s, 0);
      queue.push_back(s);
    }
  }

  // Phase 1.
  bool stop = false;
  while (!queue.empty() && !stop) {
    std::uint32_t const u = queue.front();
    queue.pop_front();
    std::uint32_t const h = *hop_of.find(u);
    if (h >= max_hops) continue;
    auto rows = detail::neighbour_rows(graph, u, direction);
    for (auto row : {rows.first, rows.second}) {
      for (std::uint32_t w : row) {
        if (++out.examined > edge_cap) {
          out.truncated = true;
          stop = true;
          break;
        }
        if (hop_of.contains(w)) continue;
        if (out.nodes.size() >= node_cap) {
          out.truncated = true;
          stop = true;
          break;
        }
        hop_of.try_emplace(w, h + 1);
        out.nodes.emplace_back(w, h + 1);
        queue.push_back(w);
      }
      if (stop) break;
    }
  }

  // Phase 2: the budget is twice the edge cap, saturating.
  std::uint64_t const budget = edge_cap > UINT64_MAX / 2 ? UINT64_MAX : edge_cap * 2;
  auto const& rows = graph.out_rows;
  for (auto const& [u, hop] : out.nodes) {
    for (std::uint64_t k = rows.off[u]; k < rows.off[u + 1]; ++k) {
      if (++out.examined > budget) {
        out.truncated = true;
        break;
      }
      if (hop_of.contains(rows.nbr[k])) out.edges.push_back(rows.eid[k]);
    }
  }
  std::sort(out.edges.begin(), out.edges.end());
  return out;
}

}  // namespace orbel::analysis
