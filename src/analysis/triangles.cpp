// Supports change only through atomic 32-bit increments and decrements, so
// the parallel counts and the peel's frontier steps need no locks; the peel's
// flags and truss numbers are written by the driving thread between the
// parallel phases, which only read them.

#include "analysis/triangles.hpp"

#include <algorithm>
#include <atomic>

#include <tbb/enumerable_thread_specific.h>

#include "core/pool.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Finds each triangle once by pointing every edge from its lower-ranked to its higher-ranked end.
// An edge's position in the oriented targets is its ID, and supports, flags and truss numbers are
// all indexed by it. Orientation comes first, support counting walks the oriented rows, and the
// counts are then summed per node or handed to the peel, which uses them up. The same symmetric
// rows must serve all steps, because the ranking that decides where an edge is stored is read from
// their degrees.
constexpr std::size_t kNodeGrain = 256;
constexpr std::size_t kEdgeGrain = 1 << 14;
constexpr std::size_t kFrontierGrain = 64;

// A strict total order: equal degrees fall back to the index, so of nodes 3 and 7 with five
// neighbours each, 3 is below. Without the tie-break such an edge would be stored from neither
// end.
bool ranks_below(SymmetricCsr const& csr, std::uint32_t a, std::uint32_t b) {
  auto const da = symmetric_degree(csr, a), db = symmetric_degree(csr, b);
  return da < db || (da == db && a < b);
}

bool row_contains(std::span<const std::uint32_t> row, std::uint32_t x) {
  return std::binary_search(row.begin(), row.end(), x);
}

// Pieces of a range of `n` items for outputs concatenated in piece order.
std::size_t piece_count(std::size_t n, std::size_t grain) {
  // An empty range still gets one piece, and the upper bound limits the number of tasks: with 8
  // threads there are at most 33.
  return std::clamp<std::size_t>(n / grain, 1, 4 * core::thread_count() + 1);
}

template <class T>
std::vector<T> concatenate(std::vector<std::vector<T>>& parts) {
  std::size_t total = 0;
  for (auto const& p : parts) total += p.size();
  std::vector<T> out;
  out.reserve(total);
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

// The filter holds a view of the flags, not a copy, so the bytes must outlive it.
NodeFilter node_flag_filter(std::span<const std::uint8_t> flags) {
  return [flags](std::uint32_t v) { return flags[v] != 0; };
}

// Counts each node's passing higher-ranked neighbours, sums the lengths into offsets, then fills
// the rows under the same test; if the two tests differed, a row would spill into the next.
// Neighbours keep their order from the symmetric rows, on which later binary searches depend. The
// filter is called from several threads at once.
OrientedGraph orient_by_degree(SymmetricCsr const& csr, NodeFilter const& filter) {
  auto const n = csr.node_count();
  auto passes = [&](std::uint32_t v) { return !filter || filter(v); };
  OrientedGraph g;
  g.offsets.assign(n + 1, 0);
  core::parallel_for(0, n, kNodeGrain * 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t u = lo; u < hi; ++u) {
      auto const self = static_cast<std::uint32_t>(u);
      if (!passes(self)) continue;
      std::uint64_t len = 0;
      for (auto v : symmetric_row(csr, self)) len += ranks_below(csr, self, v) && passes(v);
      g.offsets[u + 1] = len;
    }
  });
  for (std::uint64_t u = 0; u < n; ++u) g.offsets[u + 1] += g.offsets[u];
  g.targets.resize(g.offsets[n]);
  g.sources.resize(g.offsets[n]);
  core::parallel_for(0, n, kNodeGrain * 16, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t u = lo; u < hi; ++u) {
      auto p = g.offsets[u];
      if (p == g.offsets[u + 1]) continue;
      auto const self = static_cast<std::uint32_t>(u);
      for (auto v : symmetric_row(csr, self)) {
        if (!ranks_below(csr, self, v) || !passes(v)) continue;
        g.targets[p] = v;
        g.sources[p] = self;
        ++p;
      }
    }
  });
  return g;
}

std::optional<std::uint64_t> find_oriented_edge(OrientedGraph const& graph, SymmetricCsr const& csr, std::uint32_t a,
                                                std::uint32_t b) {
  if (a == b) return std::nullopt;
  // An edge is stored only under its lower-ranked end, so the ends are put in that order first. An
  // edge dropped by the filter is not found and gives nullopt.
  if (!ranks_below(csr, a, b)) std::swap(a, b);
  auto const row = graph.row(a);
  auto const it = std::lower_bound(row.begin(), row.end(), b);
  if (it == row.end() || *it != b) return std::nullopt;
  return graph.offsets[a] + static_cast<std::uint64_t>(it - row.begin());
}

// `marks` must be all zero on entry and is zeroed again on exit. A triangle is found from its
// lowest-ranked node u, through the middle one v, to w. For rows {1, 2}, {2}, {} with offsets 0,
// 2, 3, 3, node 0 finds w = 2 in the row of 1 and adds one at positions 1, 2 and 0.
void triangle_supports_of_node(OrientedGraph const& graph, std::uint32_t u, std::span<std::uint32_t> supports,
                               std::span<std::uint64_t> marks) {
  auto const bump = [&](std::uint64_t p) {
    std::atomic_ref<std::uint32_t>(supports[p]).fetch_add(1, std::memory_order_relaxed);
  };
  auto const row_u = graph.row(u);
  if (row_u.size() < 2) return;
  // One bit per node marks u's targets: a common target of u and v is then
  // one test in a table of n/8 bytes, small enough to stay in a core's cache
  // where a table of positions (4 bytes a node) would miss on most tests.
  // Hits are rare (a triangle each), so their position in u's sorted row is
  // looked up then.
  for (auto w : row_u) marks[w >> 6] |= std::uint64_t{1} << (w & 63);
  // The rows of u's targets lie anywhere in memory, and fetching them is
  // most of the work: the offsets two targets ahead and the row one target
  // ahead are requested early so that their misses overlap this row's scan.
  constexpr std::size_t kAhead = 2;
  for (std::size_t b = 0; b < std::min(kAhead, row_u.size()); ++b) __builtin_prefetch(&graph.offsets[row_u[b]]);
  for (std::size_t b = 0; b < row_u.size(); ++b) {
    if (b + kAhead < row_u.size()) __builtin_prefetch(&graph.offsets[row_u[b + kAhead]]);
    if (b + 1 < row_u.size()) __builtin_prefetch(graph.targets.data() + graph.offsets[row_u[b + 1]]);
    auto const v = row_u[b];
    auto const row_v = graph.row(v);
    // The edge u–v closes every triangle found here: one addition for all.
    std::uint32_t closed = 0;
    for (std::size_t j = 0; j < row_v.size(); ++j) {
      auto const w = row_v[j];
      if ((marks[w >> 6] >> (w & 63) & 1) == 0) continue;
      ++closed;
      auto const i = static_cast<std::uint64_t>(std::lower_bound(row_u.begin(), row_u.end(), w) - row_u.begin());
      bump(graph.offsets[u] + i);
      bump(graph.offsets[v] + j);
    }
    if (closed != 0) {
      std::atomic_ref<std::uint32_t>(supports[graph.offsets[u] + b]).fetch_add(closed, std::memory_order_relaxed);
    }
  }
  for (auto w : row_u) marks[w >> 6] = 0;
}

std::vector<std::uint32_t> count_triangle_supports(OrientedGraph const& graph) {
  std::vector<std::uint32_t> supports(graph.edge_count(), 0);
  auto const n = graph.node_count();
  // One table per thread, reused from node to node, which works only because each call leaves it
  // zeroed.
  tbb::enumerable_thread_specific<std::vector<std::uint64_t>> marks(
      [n] { return std::vector<std::uint64_t>((n + 63) / 64, 0); });
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    auto& own = marks.local();
    for (std::size_t u = lo; u < hi; ++u) triangle_supports_of_node(graph, static_cast<std::uint32_t>(u), supports, own);
  });
  return supports;
}

// Adds each edge's support to both its ends. In a complete graph of four nodes every edge has
// support 2, so a node sums 3 * 2 = 6, which node_triangle_counts halves to its 3 triangles.
std::vector<std::uint64_t> node_support_sums(OrientedGraph const& graph, std::span<const std::uint32_t> supports) {
  std::vector<std::uint64_t> sums(graph.node_count(), 0);
  core::parallel_for(0, graph.edge_count(), kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p) {
      if (supports[p] == 0) continue;
      std::atomic_ref<std::uint64_t>(sums[graph.sources[p]]).fetch_add(supports[p], std::memory_order_relaxed);
      std::atomic_ref<std::uint64_t>(sums[graph.targets[p]]).fetch_add(supports[p], std::memory_order_relaxed);
    }
  });
  return sums;
}

std::vector<std::uint64_t> node_triangle_counts(GraphView const& view) {
  auto const csr = build_symmetric_csr(view);
  NodeFilter filter;
  if (view.node_mask) filter = [&view](std::uint32_t v) { return view_node_in_scope(view, v); };
  return node_triangle_counts(csr, filter);
}

std::vector<std::uint64_t> node_triangle_counts(SymmetricCsr const& csr, NodeFilter const& filter) {
  auto const graph = orient_by_degree(csr, filter);
  auto const supports = count_triangle_supports(graph);
  auto counts = node_support_sums(graph, supports);
  for (auto& c : counts) c /= 2;  // each triangle reaches its node through two edges
  return counts;
}

// ---- k-truss peel ---------------------------------------------------------------

core::Result<std::vector<std::uint32_t>> truss_peel(SymmetricCsr const& csr, OrientedGraph const& graph,
                                                    std::span<std::uint32_t> supports,
                                                    core::CancelFlag const* cancel) {
  auto const m = graph.edge_count();
  std::vector<std::uint8_t> processed(m, 0), in_frontier(m, 0);
  std::vector<std::uint32_t> truss(m, 0);
  std::uint32_t k = 2;
  std::uint64_t remaining = m;

  // Takes edge e out of its surviving triangles by lowering the support of their other two edges,
  // and collects in `next` those that thereby fall to the current level.
  auto peel_edge = [&](std::uint64_t e, std::vector<std::uint64_t>& next) {
    std::uint32_t const u = graph.sources[e], v = graph.targets[e];
    auto const [s, t] = symmetric_degree(csr, v) < symmetric_degree(csr, u) ? std::pair{v, u} : std::pair{u, v};
    auto const row_t = symmetric_row(csr, t);
    auto gone = [&](std::uint64_t p) { return processed[p] && !in_frontier[p]; };
    auto earlier_frontier = [&](std::uint64_t p) { return in_frontier[p] && p < e; };
    for (auto w : symmetric_row(csr, s)) {
      if (w == t || !row_contains(row_t, w)) continue;
      auto const f = find_oriented_edge(graph, csr, u, w);
      auto const g = find_oriented_edge(graph, csr, v, w);
      // The symmetric rows are unfiltered, so a common neighbour may have no edge in the oriented
      // graph.
      if (!f || !g) continue;
      if (gone(*f) || gone(*g)) continue;
      // When two frontier edges share a triangle, the lower ID handles it, so the third edge loses
      // one support and not two: of frontier edges 4 and 7, only 4 lowers edge 9.
      if (earlier_frontier(*f) || earlier_frontier(*g)) continue;
      for (auto p : {*f, *g}) {
        if (in_frontier[p]) continue;
        std::atomic_ref<std::uint32_t> support(supports[p]);
        auto const old = support.fetch_sub(1, std::memory_order_relaxed);
        // Staying past level k takes a support above k - 2. At k = 4 a drop from 3 to 2 queues the
        // edge, while a drop from 2 is undone, so the support does not settle below the level.
        if (old == k - 1) next.push_back(p);
        else if (old <= k - 2) support.fetch_add(1, std::memory_order_relaxed);
      }
    }
  };

  while (remaining > 0) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::vector<std::vector<std::uint64_t>> parts(piece_count(m, kEdgeGrain));
    core::parallel_pieces(m, parts.size(), [&](std::size_t piece, std::size_t lo, std::size_t hi) {
      for (std::size_t e = lo; e < hi; ++e)
        if (!processed[e] && std::uint64_t{supports[e]} + 2 <= k) parts[piece].push_back(e);
    });
    auto frontier = concatenate(parts);
    while (!frontier.empty()) {
      for (auto e : frontier) in_frontier[e] = 1;
      std::vector<std::vector<std::uint64_t>> found(piece_count(frontier.size(), kFrontierGrain));
      core::parallel_pieces(frontier.size(), found.size(), [&](std::size_t piece, std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) peel_edge(frontier[i], found[piece]);
      });
      // Marking an edge processed any earlier would make its triangles look gone to the other
      // edges of the same frontier.
      for (auto e : frontier) {
        truss[e] = k;
        processed[e] = 1;
        in_frontier[e] = 0;
      }
      remaining -= frontier.size();
      auto next = concatenate(found);
      std::sort(next.begin(), next.end());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      std::erase_if(next, [&](std::uint64_t p) { return processed[p] != 0; });
      frontier = std::move(next);
    }
    // No unpeeled edge is left with support k - 2 or less. A triangle with one tail edge loses the
    // tail at 2 and its three sides at 3, and then `remaining` is 0.
    ++k;
  }
  return truss;
}

}  // namespace orbel::analysis
