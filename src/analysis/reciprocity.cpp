// Each link v->w is checked by a binary search for v in w's sorted distinct
// out-row (O(L log d)), rather than by building a hash set of links. Per-node
// counts are written by their own node's task; the sums are integer-exact, so
// the result does not depend on the thread count.

#include "analysis/reciprocity.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include "analysis/bitset.hpp"
#include "analysis/distinct_adjacency.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {

Reciprocity reciprocity(GraphView const& view) {
  std::uint64_t const n = view.arrays.node_count;
  auto const out = distinct_adjacency(view, true);
  Reciprocity res;
  res.mutual.assign(n, 0);
  res.share.assign(n, std::numeric_limits<double>::quiet_NaN());
  std::atomic<std::uint64_t> total{0};
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    std::uint64_t local = 0;
    for (std::size_t v = lo; v < hi; ++v) {
      auto row = out.row(static_cast<std::uint32_t>(v));
      std::uint32_t m = 0;
      for (std::uint32_t w : row) {
        auto back = out.row(w);
        m += std::binary_search(back.begin(), back.end(), static_cast<std::uint32_t>(v));
      }
      res.mutual[v] = m;
      if (!row.empty()) res.share[v] = static_cast<double>(m) / static_cast<double>(row.size());
      local += m;
    }
    total.fetch_add(local, std::memory_order_relaxed);
  });
  res.links = out.nbr.size();
  res.mutual_sum = static_cast<double>(total.load());
  res.nodes = view.node_mask ? bitset_count(*view.node_mask) : n;
  double const L = static_cast<double>(res.links);
  double const N = static_cast<double>(res.nodes);
  res.r = res.links > 0 ? res.mutual_sum / L : 0.0;
  res.density = res.nodes > 1 ? L / ((N - 1) * N) : 0.0;
  res.rho = res.density < 1 ? (res.r - res.density) / (1 - res.density) : 0.0;
  return res;
}

}  // namespace orbel::analysis
