// Relaxation over the time-stamped edges in time order (start ascending going
// forward, end descending going backward), repeated until a pass changes no
// time. The order lets most reachability settle in the first pass; passes are
// repeated to a fixpoint rather than stopped at a fixed count, because a chain
// whose edges are listed against time order needs one pass per edge and a
// fixed cap would silently drop nodes that are reachable. An optimal
// time-respecting path never repeats a node, so n passes always suffice.

#include "analysis/temporal_reach.hpp"

#include <algorithm>
#include <limits>

#include "analysis/graph_view.hpp"
#include "analysis/neighbourhood.hpp"
#include "analysis/temporal_slices.hpp"
#include "core/pool.hpp"

namespace orbel::analysis {

namespace {

constexpr std::size_t kEdgeGrain = 65'536;
constexpr std::uint32_t kNoEdge = 0xFFFF'FFFFu;

}  // namespace

core::Result<TemporalReach> temporal_reach(GraphArrays const& graph, std::span<const std::uint32_t> seeds,
                                           std::int64_t bound, bool forward, EdgeLess const& tie) {
  if (!graph.t0) return std::unexpected(core::CoreError::validation("this dataset declares no time role"));
  if (auto ok = detail::check_nodes(seeds, graph.node_count); !ok) return std::unexpected(ok.error());
  std::size_t const m = graph.edge_count;
  auto const t0 = *graph.t0;

  // Spans are recomputed from the mapped time arrays where needed rather
  // than held per edge; only the list of timed edges is kept.
  auto interval = [&](std::uint32_t e) { return edge_time_span(graph, e); };
  std::size_t const pieces = std::max<std::size_t>(1, std::min<std::size_t>(m / kEdgeGrain + 1, core::thread_count() * 4));
  std::vector<std::vector<std::uint32_t>> parts(pieces);
  core::parallel_pieces(m, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    for (std::size_t e = lo; e < hi; ++e) {
      if (t0[e] != kNoTime) parts[p].push_back(static_cast<std::uint32_t>(e));
    }
  });
  std::vector<std::uint32_t> edges;
  for (auto& part : parts) {
    edges.insert(edges.end(), part.begin(), part.end());
    std::vector<std::uint32_t>().swap(part);
  }
  auto tied = [&](std::uint32_t a, std::uint32_t b) { return tie && tie(a, b); };
  if (forward) {
    std::stable_sort(edges.begin(), edges.end(), [&](std::uint32_t a, std::uint32_t b) {
      auto const x = interval(a).start, y = interval(b).start;
      return x != y ? x < y : tied(a, b);
    });
  } else {
    std::stable_sort(edges.begin(), edges.end(), [&](std::uint32_t a, std::uint32_t b) {
      auto const x = interval(a).end, y = interval(b).end;
      return x != y ? x > y : tied(a, b);
    });
  }

  std::int64_t const unreached = forward ? std::numeric_limits<std::int64_t>::max()
                                         : std::numeric_limits<std::int64_t>::min();
  std::vector<std::int64_t> time(graph.node_count, unreached);
  std::vector<std::uint32_t> via(graph.node_count, kNoEdge);
  for (auto s : seeds) time[s] = bound;

  auto relax = [&](std::uint32_t a, std::uint32_t b, std::uint32_t e) {
    EdgeTimeSpan const iv = interval(e);
    if (forward) {
      if (time[a] == unreached || time[a] > iv.end) return false;
      std::int64_t const x = std::max(time[a], iv.start);
      if (x >= time[b]) return false;
      time[b] = x;
      via[b] = e;
    } else {
      if (time[b] == unreached || time[b] < iv.start) return false;
      std::int64_t const x = std::min(iv.end, time[b]);
      if (x <= time[a]) return false;
      time[a] = x;
      via[a] = e;
    }
    return true;
  };

  std::uint64_t const max_passes = std::max<std::uint64_t>(graph.node_count, 1);
  for (std::uint64_t pass = 0; pass < max_passes; ++pass) {
    bool changed = false;
    for (std::uint32_t e : edges) {
      std::uint32_t const s = graph.src[e], d = graph.dst[e];
      changed |= relax(s, d, e);
      if (!graph.directed) changed |= relax(d, s, e);
    }
    if (!changed) break;
  }

  TemporalReach out;
  out.upper_bound = graph.approximate_times;
  for (std::size_t v = 0; v < graph.node_count; ++v) {
    if (time[v] != unreached) out.reached.push_back({time[v], static_cast<std::uint32_t>(v), via[v]});
  }
  std::sort(out.reached.begin(), out.reached.end(), [&](ReachedNode const& a, ReachedNode const& b) {
    if (a.time != b.time) return forward ? a.time < b.time : a.time > b.time;
    return a.node < b.node;
  });
  return out;
}

}  // namespace orbel::analysis
