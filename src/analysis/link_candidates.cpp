// Neighbours are scanned from the lowest degree up, so when the budget stops
// the scan, the rows left out are those of the highest-degree neighbours,
// whose Adamic-Adar weight 1 / ln d is the smallest. The already-adjacent test
// is a binary search in the node's own sorted row.

#include "analysis/link_candidates.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include "analysis/detail/node_map.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/id_order.hpp"

namespace orbel::analysis {

core::Result<LinkCandidates> two_hop_candidates(GraphArrays const& graph, std::uint32_t node, std::uint64_t k,
                                                std::uint64_t work_budget, std::span<const std::uint32_t> rank) {
  if (auto ok = check_node_index(node, graph.node_count); !ok) return std::unexpected(ok.error());
  auto const& sym = graph.sym;
  auto row_of = [&](std::uint32_t v) { return sym.nbr.subspan(sym.off[v], sym.off[v + 1] - sym.off[v]); };
  auto degree = [&](std::uint32_t v) { return sym.off[v + 1] - sym.off[v]; };
  bool const ranked = rank.size() == graph.node_count;
  auto place = [&](std::uint32_t v) { return ranked ? rank[v] : v; };

  auto const own = row_of(node);
  std::vector<std::uint32_t> order(own.begin(), own.end());
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    auto da = degree(a), db = degree(b);
    return da != db ? da < db : place(a) < place(b);
  });

  LinkCandidates out;
  detail::NodeMap<std::uint32_t> slot_of;  // candidate -> position in `found`
  std::vector<LinkCandidate> found;
  std::uint64_t scanned = 0;
  for (std::uint32_t u : order) {
    std::uint64_t const d = degree(u);
    scanned += d;
    if (scanned > work_budget || scanned < d) {
      out.truncated = true;
      break;
    }
    if (d == 0) continue;
    double const ln_d = std::log(static_cast<double>(d));
    double const aa = 1.0 / std::max(ln_d, std::numeric_limits<double>::min());
    double const ra = 1.0 / static_cast<double>(d);
    for (std::uint32_t w : row_of(u)) {
      if (w == node || std::binary_search(own.begin(), own.end(), w)) continue;
      auto [slot, inserted] = slot_of.try_emplace(w, static_cast<std::uint32_t>(found.size()));
      if (inserted) found.push_back(LinkCandidate{0, 0, w, 0});
      LinkCandidate& c = found[*slot];
      c.adamic_adar += aa;
      c.resource_allocation += ra;
      c.common += 1;
    }
  }

  auto better = [&](LinkCandidate const& a, LinkCandidate const& b) {
    // Descending under the IEEE total order, ties by node ascending. In
    // node-ID order, scores equal but for the last bits a sum in another
    // order moves are ties too.
    double const x = ranked ? tie_rounded(a.adamic_adar) : a.adamic_adar;
    double const y = ranked ? tie_rounded(b.adamic_adar) : b.adamic_adar;
    if (auto c = std::strong_order(y, x); c != 0) return c < 0;
    return place(a.node) < place(b.node);
  };
  if (k < found.size()) {
    std::partial_sort(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(k), found.end(), better);
    found.resize(k);
  } else {
    std::sort(found.begin(), found.end(), better);
  }
  out.candidates = std::move(found);
  return out;
}

}  // namespace orbel::analysis
