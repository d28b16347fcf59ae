#include "analysis/top_nodes.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/id_order.hpp"
#include "store/dataset.hpp"
#include "store/ids.hpp"

namespace orbel::analysis {

std::string view_node_id_text(GraphView const& view, std::uint32_t node) {
  if (!view.dataset) return std::to_string(node);
  return store::id_text(store::external_id_at(view.dataset->node_id_column(), node));
}

Table top_nodes_table(GraphView const& view, std::string_view name, std::span<const double> scores,
                      std::size_t limit) {
  std::vector<ScoredNode> candidates;
  for (std::size_t v = 0; v < scores.size(); ++v) {
    if (scores[v] > 0) candidates.push_back({static_cast<std::uint32_t>(v), scores[v]});
  }
  // Scores above 0 are never NaN, so this is a strict total order and the
  // selection below is the same whatever the sort does with its ties. Scores
  // that agree to their last 12 bits are ties (an iterative score sums its
  // neighbours in the file's order, which moves the last bits of two equal
  // nodes' scores apart), and ties go by node ID, not by the file's numbering.
  auto const id = node_id_order(view);
  auto const place = [&](std::uint32_t v) { return v < id.size() ? id.rank[v] : v; };
  auto const higher = [&](ScoredNode const& a, ScoredNode const& b) {
    auto const ka = tie_rounded(a.score), kb = tie_rounded(b.score);
    return ka != kb ? ka > kb : place(a.node) < place(b.node);
  };
  if (candidates.size() > limit) {
    std::nth_element(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(limit), candidates.end(),
                     higher);
    candidates.resize(limit);
  }
  std::sort(candidates.begin(), candidates.end(), higher);
  Table table{std::string(name), {"node", "id", "score"}, {}};
  table.rows.reserve(candidates.size());
  for (auto const& c : candidates) {
    table.rows.push_back({json::Value(std::uint64_t{c.node}), json::Value(view_node_id_text(view, c.node)),
                          std::isfinite(c.score) ? json::Value(c.score) : json::Value()});
  }
  return table;
}

}  // namespace orbel::analysis
