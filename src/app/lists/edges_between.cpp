/*
 * Collects the edges joining the two ends of one edge row. The row's own parallel edges are taken
 * first; on directed data one edge running back is looked up in the out rows, and its parallels
 * are joined on, with the node IDs deciding which direction leads.
 */
#include "app/lists/edges_between.hpp"

#include <optional>

#include "store/ids.hpp"
#include "store/parallel_edges.hpp"

namespace orbel::app::lists {

namespace {

// Any edge from `from` to `to`.
std::optional<std::uint32_t> edge_from_to(store::Dataset const& dataset, std::uint32_t from, std::uint32_t to) {
  store::CompressedRows const& out = dataset.out_rows();
  // Both off[from] and off[from + 1] are read below; widening first keeps the sum from wrapping.
  if (std::size_t{from} + 1 >= out.off.size()) return std::nullopt;
  for (std::uint64_t k = out.off[from]; k < out.off[from + 1] && k < out.nbr.size() && k < out.eid.size(); ++k)
    if (out.nbr[k] == to) return out.eid[k];
  return std::nullopt;
}

}  // namespace

EdgesBetween edges_between(store::Dataset const& dataset, std::uint32_t row) {
  EdgesBetween out;
  out.edges = store::parallel_edges(dataset, row);
  out.first_direction = out.edges.size();
  if (!dataset.directed() || row >= dataset.src().size() || row >= dataset.dst().size()) return out;
  std::uint32_t const a = dataset.src()[row], b = dataset.dst()[row];
  if (a == b || a >= dataset.node_count() || b >= dataset.node_count()) return out;
  auto const back = edge_from_to(dataset, b, a);
  if (!back) return out;
  std::vector<std::uint32_t> reverse = store::parallel_edges(dataset, *back);
  store::IdColumn const& ids = dataset.node_id_column();
  // With IDs 7 for a and 3 for b, the b→a edges move to the front and are counted.
  if (store::compare_ids(store::external_id_at(ids, b), store::external_id_at(ids, a)) < 0) {
    std::swap(out.edges, reverse);
    out.first_direction = out.edges.size();
  }
  out.edges.insert(out.edges.end(), reverse.begin(), reverse.end());
  return out;
}

}  // namespace orbel::app::lists
