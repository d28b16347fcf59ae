// Greedy++ peeling and the directed [x,y]-core search.
//
// Greedy++ keeps a binary min-heap of (degree + load, node) entries without
// decrease-key: every degree decrement pushes a fresh entry and an entry is
// checked against the node's current degree + load when it is popped. The
// heap, degrees and alive flags are rebuilt per pass from the starting
// degrees; only the loads carry over. A pass is O((n + m) log(n + m)).
//
// The [x,y] search tries x = 1, 2, 4, ... and bisects y, so it needs about
// (log2 maxin + 2)(log2 maxout + 1) linear peels.

#include "analysis/densest.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

#include "analysis/id_order.hpp"
#include "analysis/scope_bytes.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {

// Finds dense subgraphs by repeatedly removing the weakest nodes, once for undirected density and
// once for directed source and target sets. The undirected search peels the whole view in each
// pass and recovers the best subgraph from the removal order. The directed search calls
// xy_core_peel as a yes-or-no test inside a bisection, then once more to obtain the masks of the
// chosen pair. Both work on byte masks indexed by dataset node, and both return early when
// cancelled between rounds.
core::Result<GreedyPlusPlus> greedy_pp_densest(SymmetricCsr const& csr, GraphView const& view, std::uint64_t passes,
                                               core::CancelFlag const* cancel) {
  auto const n = csr.node_count();
  auto const visible = view_scope_bytes(view);
  std::vector<std::uint64_t> deg0(n, 0);
  core::parallel_for(0, n, 1 << 14, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      if (!visible[v]) continue;
      for (auto w : symmetric_row(csr, static_cast<std::uint32_t>(v))) deg0[v] += visible[w];
    }
  });
  std::uint64_t sum = 0, nv = 0;
  for (std::size_t v = 0; v < n; ++v) {
    sum += deg0[v];
    nv += visible[v];
  }
  // An edge appears in the rows of both its ends, so the degree sum is halved: a triangle sums to
  // 6 and has 3 edges.
  std::uint64_t const m = sum / 2;

  GreedyPlusPlus out;
  out.members.assign(n, 0);
  // Declared outside the pass loop because the loads must survive from pass to pass; resetting
  // them would make every pass peel alike.
  std::vector<std::uint64_t> load(n, 0), deg;
  std::vector<std::uint8_t> alive;
  std::vector<std::uint32_t> order;
  // The heap holds (key, place in node-ID order): equal keys peel by node
  // ID, not by the file's numbering.
  auto const id = node_id_order(view);
  using Entry = std::pair<std::uint64_t, std::uint32_t>;
  for (std::uint64_t pass = 0, total = std::max<std::uint64_t>(passes, 1); pass < total; ++pass) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    deg = deg0;
    alive = visible;
    std::vector<Entry> entries;
    entries.reserve(nv);
    for (std::uint32_t v = 0; v < n; ++v) {
      if (visible[v]) entries.emplace_back(deg[v] + load[v], id.rank[v]);
    }
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap(std::greater<>{}, std::move(entries));
    order.clear();
    std::uint64_t edges = m, nodes = nv, best_edges = nv > 0 ? m : 0, q = 0;
    double best = nv > 0 ? static_cast<double>(m) / static_cast<double>(nv) : 0.0;
    while (!heap.empty()) {
      auto const [key, place] = heap.top();
      auto const v = id.node[place];
      heap.pop();
      // A living node's load is fixed during the pass and its degree just falls, so its newest
      // entry has the smallest key and surfaces first. Older entries then fail one of these two
      // tests.
      if (!alive[v] || key != deg[v] + load[v]) continue;  // stale
      alive[v] = 0;
      load[v] += deg[v];
      order.push_back(v);
      // deg[v] counts the neighbours still alive, so an edge is subtracted when its first end goes
      // and not again at the second.
      edges -= deg[v];
      for (auto w : symmetric_row(csr, v)) {
        if (!alive[w]) continue;
        --deg[w];
        heap.emplace(deg[w] + load[w], id.rank[w]);
      }
      auto const before = nodes--;
      // The last node has just gone; going on would divide by zero nodes.
      if (before == 1) continue;
      double const d = static_cast<double>(edges) / static_cast<double>(before - 1);
      if (d > best) {
        best = d;
        // Remembers how many nodes were gone at the best moment, which avoids copying the mask.
        // Four mutually linked nodes plus one pendant start at 7/5 = 1.4; peeling the pendant
        // gives 6/4 = 1.5 and q = 1.
        q = order.size();
        best_edges = edges;
      }
    }
    out.pass_densities.push_back(best);
    if (best > out.density) {
      std::fill(out.members.begin(), out.members.end(), 0);
      // Nodes removed from place q onwards were the ones still present at the best density.
      for (std::size_t i = q; i < order.size(); ++i) out.members[order[i]] = 1;
      out.edges = best_edges;
      out.density = best;
    }
  }
  return out;
}

// Counts every node's neighbours on the opposite side, clears the nodes that fall short, and lets
// a stack carry the consequences until nothing more drops out.
XyCoreMasks xy_core_peel(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> start, std::uint32_t x,
                         std::uint32_t y) {
  auto const n = pair.out.node_count();
  XyCoreMasks c;
  c.sources.assign(start.begin(), start.end());
  // The masks are added up as numbers below, so any non-zero byte must become exactly 1.
  for (auto& b : c.sources) b = b ? 1 : 0;
  c.targets = c.sources;
  auto& s = c.sources;
  auto& t = c.targets;
  std::vector<std::uint32_t> out_s(n, 0), in_t(n, 0);
  for (std::uint32_t v = 0; v < n; ++v) {
    for (auto w : pair.out.row(v)) out_s[v] += t[w];
    for (auto u : pair.in.row(v)) in_t[v] += s[u];
  }
  // (node, left T) entries; a node is cleared from a side when it is pushed.
  std::vector<std::pair<std::uint32_t, bool>> stack;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (s[v] && out_s[v] < x) {
      // Clearing the flag at push time keeps a node from being stacked twice for the same side, so
      // its loss is charged to its neighbours once.
      s[v] = 0;
      stack.emplace_back(v, false);
    }
    if (t[v] && in_t[v] < y) {
      t[v] = 0;
      stack.emplace_back(v, true);
    }
  }
  while (!stack.empty()) {
    auto const [j, left_targets] = stack.back();
    stack.pop_back();
    if (left_targets) {
      for (auto u : pair.in.row(j)) {
        // The flag is tested first, so nodes already out of S are not counted down. With x = 2, a
        // source holding 2 targets drops to 1 here and leaves S.
        if (s[u] && --out_s[u] < x) {
          s[u] = 0;
          stack.emplace_back(u, false);
        }
      }
    } else {
      for (auto w : pair.out.row(j)) {
        if (t[w] && --in_t[w] < y) {
          t[w] = 0;
          stack.emplace_back(w, true);
        }
      }
    }
  }
  return c;
}

core::Result<XyCoreSearch> search_xy_cores(DistinctAdjacencyPair const& pair, std::span<const std::uint8_t> start,
                                           core::CancelFlag const* cancel) {
  auto const n = pair.out.node_count();
  std::uint64_t maxout = 0, maxin = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    maxout = std::max<std::uint64_t>(maxout, pair.out.row(v).size());
    maxin = std::max<std::uint64_t>(maxin, pair.in.row(v).size());
  }
  // Raising y can only shrink the core, so the answers run from true to false as y grows, which is
  // what makes the bisection valid.
  auto non_empty = [&](std::uint32_t x, std::uint32_t y) {
    auto const c = xy_core_peel(pair, start, x, y);
    return std::find(c.sources.begin(), c.sources.end(), std::uint8_t{1}) != c.sources.end();
  };

  XyCoreSearch out;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> best;
  if (maxout > 0) {
    for (std::uint64_t x = 1; x <= maxout; x *= 2) {
      ORBEL_TRY_VOID(core::check_cancelled(cancel));
      if (maxin == 0) break;
      std::uint64_t lo = 0, hi = maxin;
      while (lo < hi) {
        // Rounds up so that `lo = mid` always advances; with lo 3 and hi 4, rounding down would
        // test 3 forever.
        auto const mid = lo + (hi - lo + 1) / 2;
        if (non_empty(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(mid))) lo = mid;
        else hi = mid - 1;
      }
      // Not even y = 1 leaves a core, and a larger x is stricter still, so the remaining x cannot
      // succeed.
      if (lo == 0) break;
      auto const entry = std::pair{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(lo)};
      out.frontier.push_back(entry);
      // The product is taken in 64 bits, since two 32-bit factors can overflow 32.
      if (!best || x * lo > std::uint64_t{best->first} * best->second) best = entry;
    }
  }
  std::tie(out.x, out.y) = best.value_or(std::pair{1u, 1u});
  // The bisection kept no masks, so the winner is peeled again. When no pair was found, [1,1]
  // yields empty masks and the density comes out as 0.
  out.core = xy_core_peel(pair, start, out.x, out.y);
  std::uint64_t in_s = 0, in_t = 0;
  for (std::uint32_t v = 0; v < n; ++v) {
    in_s += out.core.sources[v];
    in_t += out.core.targets[v];
    if (!out.core.sources[v]) continue;
    for (auto w : pair.out.row(v)) out.edges += out.core.targets[w];
  }
  double const root = std::sqrt(static_cast<double>(in_s) * static_cast<double>(in_t));
  // One source pointing at 4 targets has 4 edges and density 4 / sqrt(1·4) = 2.
  out.density = static_cast<double>(out.edges) / std::max(root, 1.0);
  return out;
}

std::vector<std::vector<json::Value>> densest_pass_rows(std::span<const double> densities, std::uint64_t start) {
  std::vector<std::vector<json::Value>> rows;
  rows.reserve(densities.size());
  for (std::size_t i = 0; i < densities.size(); ++i) {
    double const d = densities[i];
    // `start` shifts the numbering, so a continued series can follow on: with start 3 the first
    // row is pass 4.
    rows.push_back({json::Value(start + i + 1), std::isfinite(d) ? json::Value(d) : json::Value()});
  }
  return rows;
}

}  // namespace orbel::analysis
