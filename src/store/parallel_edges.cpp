/*
 * Finds the edges parallel to a given one by scanning the outgoing rows of its end nodes, then
 * sorts them by ID or, without IDs, by their contents. Both sorts are stable, so edges that
 * compare equal stay in the order in which they were collected.
 */
#include "store/parallel_edges.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "store/ids.hpp"

namespace orbel::store {

bool edge_ids_given(Dataset const& dataset) { return dataset.edge_id_column() != nullptr; }

std::vector<std::uint32_t> parallel_edges(Dataset const& dataset, std::uint32_t row) {
  if (row >= dataset.edge_count() || row >= dataset.src().size() || row >= dataset.dst().size()) return {};
  std::uint32_t const a = dataset.src()[row], b = dataset.dst()[row];
  CompressedRows const& out = dataset.out_rows();
  std::vector<std::uint32_t> edges;
  auto collect = [&](std::uint32_t from, std::uint32_t to) {
    if (from + 1 >= out.off.size()) return;
    for (std::uint64_t k = out.off[from]; k < out.off[from + 1] && k < out.nbr.size(); ++k)
      if (out.nbr[k] == to) edges.push_back(out.eid[k]);
  };
  collect(a, b);
  // An undirected edge sits in the row of whichever end was its source, so 2-5 may also be stored
  // as 5-2. A self-loop has one row only; a second pass would list it twice.
  if (!dataset.directed() && a != b) collect(b, a);
  // Keeps the promise that `row` is in the result even when the scan found nothing.
  if (edges.empty()) edges.push_back(row);
  if (edges.size() == 1) return edges;
  if (auto const* ids = dataset.edge_id_column()) {
    std::stable_sort(edges.begin(), edges.end(), [&](std::uint32_t x, std::uint32_t y) {
      return compare_ids(external_id_at(*ids, x), external_id_at(*ids, y)) < 0;
    });
    return edges;
  }
  // Without IDs an edge is told from its parallels by what it carries.
  struct Key {
    float weight = 0;
    std::int64_t t0 = 0, t1 = 0;
    std::vector<std::pair<std::string, std::optional<std::string>>> values;
  };
  // Contents are gathered once per edge, not at each comparison. A column that is absent, or a
  // property row that cannot be read, leaves the defaults, which then compare as ordinary values.
  std::map<std::uint32_t, Key> keys;
  for (std::uint32_t e : edges) {
    Key& key = keys[e];
    if (auto w = dataset.weight(); w && e < w->size()) key.weight = (*w)[e];
    if (auto t = dataset.t0(); t && e < t->size()) key.t0 = (*t)[e];
    if (auto t = dataset.t1(); t && e < t->size()) key.t1 = (*t)[e];
    if (auto values = dataset_property_row(dataset, PropertyEntity::Edges, e)) key.values = std::move(*values);
  }
  std::stable_sort(edges.begin(), edges.end(), [&](std::uint32_t x, std::uint32_t y) {
    Key const &p = keys[x], &q = keys[y];
    // NaN weights (missing) go last and compare equal among themselves.
    bool const pn = std::isnan(p.weight), qn = std::isnan(q.weight);
    if (pn != qn) return qn;
    if (!pn && p.weight != q.weight) return p.weight < q.weight;
    if (p.t0 != q.t0) return p.t0 < q.t0;
    if (p.t1 != q.t1) return p.t1 < q.t1;
    // Compares name and value pairs in turn, as text: "10" comes before "9", and a missing value
    // before any present one.
    return p.values < q.values;
  });
  return edges;
}

}  // namespace orbel::store
