/*
 * Reads one node's adjacency straight from the compressed rows, either as whole slices or one page
 * at a time. Both forms check the node index first, because the offset lookups read entries `node`
 * and `node + 1` unchecked.
 */
#include "analysis/neighbour_rows.hpp"

#include "analysis/graph_view.hpp"

namespace orbel::analysis {

// The slices point into the arrays of `graph` and are valid only as long as those are.
core::Result<NeighbourRows> dataset_neighbour_rows(GraphArrays const& graph, std::uint32_t node,
                                                   Direction direction) {
  if (auto ok = check_node_index(node, graph.node_count); !ok) return std::unexpected(ok.error());
  return detail::neighbour_rows(graph, node, direction);
}

core::Result<NeighbourPage> neighbour_page(GraphArrays const& graph, std::uint32_t node, Direction direction,
                                           std::uint64_t offset, std::uint64_t limit) {
  if (auto ok = check_node_index(node, graph.node_count); !ok) return std::unexpected(ok.error());
  auto const& out = graph.out_rows;
  auto const& in = graph.in_rows;
  // A row the direction leaves out gets length 0, so the paging below needs no further test of the
  // direction.
  std::uint64_t const d = direction != Direction::In ? out.off[node + 1] - out.off[node] : 0;
  std::uint64_t const e = direction != Direction::Out ? in.off[node + 1] - in.off[node] : 0;
  NeighbourPage page;
  page.total = d + e;
  page.offset = offset;
  // Also keeps `page.total - offset` below from wrapping around; the caller still gets the total.
  if (offset >= page.total) return page;
  std::uint64_t const count = std::min(limit, page.total - offset);
  page.entries.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) {
    // p is a position in the two rows laid end to end. With d = 3, e = 4, offset 2 and limit 3, p
    // runs over 2, 3, 4: the last out-entry, then the first two in-entries.
    std::uint64_t const p = offset + i;
    if (p < d) {
      std::uint64_t const k = out.off[node] + p;
      page.entries.push_back({out.nbr[k], out.eid[k], true});
    } else {
      std::uint64_t const k = in.off[node] + (p - d);
      page.entries.push_back({in.nbr[k], in.eid[k], false});
    }
  }
  return page;
}

}  // namespace orbel::analysis
