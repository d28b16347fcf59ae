// Onion decomposition by bucket peeling with lazy deletion.
//
// Buckets hold nodes by current degree. A degree decrement never searches a
// bucket: it pushes a fresh entry (onto the bucket of the new degree while
// that stays above the level, else onto the next round's frontier), and
// stale entries are dropped when a bucket is scanned. Every decrement pushes
// at most one entry, so the peel is linear. Rounds are kept whole: all
// members of a round are marked removed before any neighbour is updated, so
// nodes of one round never lower each other's degrees and the layer numbers
// match the textbook onion decomposition.

#include "analysis/cores.hpp"

#include <algorithm>

#include "analysis/scope_bytes.hpp"

namespace orbel::analysis {

OnionDecomposition onion_decomposition(GraphView const& view, SymmetricCsr const& csr) {
  auto const n = csr.node_count();
  OnionDecomposition out;
  out.core.assign(n, kNoCore);
  out.onion.assign(n, kNoCore);

  auto alive = view_scope_bytes(view);
  std::vector<std::uint32_t> deg(n);
  std::uint32_t maxdeg = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    deg[v] = static_cast<std::uint32_t>(symmetric_degree(csr, v));
    maxdeg = std::max(maxdeg, deg[v]);
  }
  std::vector<std::vector<std::uint32_t>> buckets(std::size_t{maxdeg} + 1);
  std::uint64_t remaining = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (!alive[v]) continue;
    buckets[deg[v]].push_back(v);
    ++remaining;
  }

  std::vector<std::uint8_t> in_next(n, 0);
  std::vector<std::uint32_t> frontier, next, round;
  std::uint32_t k = 0, layer = 0;
  std::size_t ptr = 0;
  while (remaining > 0) {
    if (!frontier.empty()) {
      round.swap(frontier);
      frontier.clear();
    } else {
      // Some bucket holds a valid entry for every alive node, so the scan
      // stops before the end while nodes remain.
      std::size_t i = ptr;
      for (; i < buckets.size(); ++i) {
        auto& b = buckets[i];
        std::erase_if(b, [&](std::uint32_t v) { return !alive[v] || deg[v] != i; });
        if (!b.empty()) break;
        ptr = i + 1;
      }
      if (i == buckets.size()) break;
      k = std::max(k, static_cast<std::uint32_t>(i));
      round.clear();
      round.swap(buckets[i]);
    }
    ++layer;
    for (auto v : round) {
      alive[v] = 0;
      out.core[v] = k;
      out.onion[v] = layer;
    }
    next.clear();
    for (auto r : round) {
      for (auto w : symmetric_row(csr, r)) {
        if (!alive[w]) continue;
        if (--deg[w] > k) {
          buckets[deg[w]].push_back(w);
        } else if (!in_next[w]) {
          in_next[w] = 1;
          next.push_back(w);
        }
      }
    }
    for (auto w : next) in_next[w] = 0;
    ptr = std::min<std::size_t>(ptr, k);
    remaining -= round.size();
    frontier.swap(next);
  }
  for (std::uint32_t v = 0; v < n; ++v) {
    if (out.core[v] == kNoCore) continue;
    out.degeneracy = std::max(out.degeneracy, out.core[v]);
    out.layers = std::max(out.layers, out.onion[v]);
  }
  return out;
}

}  // namespace orbel::analysis
