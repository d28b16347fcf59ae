/*
 * Scores how well a drawing keeps the graph's neighbourhoods. For each sampled node,
 * trust_penalties_of_node compares a breadth-first list of graph neighbours with a list of the
 * nearest drawn nodes and sums how far each side's first entries rank beyond the cut in the other.
 * trust_and_continuity checks the positions, builds one grid that the parallel workers share, and
 * turns the penalty sums into scores through trust_normaliser.
 */
#include "layout/quality/trust.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "analysis/detail/node_map.hpp"
#include "core/pool.hpp"
#include "core/try.hpp"
#include "layout/quality/sampling.hpp"

namespace orbel::layout {

namespace {

std::span<std::uint32_t const> sym_row(analysis::GraphArrays const& graph, std::uint32_t v) {
  auto const& sym = graph.sym;
  return sym.nbr.subspan(sym.off[v], sym.off[v + 1] - sym.off[v]);
}

// Rows of the projection are ascending, so both tests are searches.
bool adjacent(analysis::GraphArrays const& graph, std::uint32_t u, std::uint32_t v) {
  auto const row = sym_row(graph, v);
  return std::binary_search(row.begin(), row.end(), u);
}

// Steps through both rows at once, which needs them ascending: for {2, 7} and {3, 7} it passes 2,
// then 3, and meets at 7.
bool share_neighbour(analysis::GraphArrays const& graph, std::uint32_t u, std::uint32_t v) {
  auto const a = sym_row(graph, u), b = sym_row(graph, v);
  for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
    if (a[i] == b[j]) return true;
    if (a[i] < b[j]) ++i;
    else ++j;
  }
  return false;
}

}  // namespace

TrustPenalties trust_penalties_of_node(analysis::GraphArrays const& graph, LayoutGrid const& grid, std::uint32_t v,
                                       std::uint64_t k, std::uint64_t horizon) {
  struct Recorded {
    std::uint32_t node;
    std::uint32_t hop;
  };
  // The graph list: discovery order of a level-by-level search, v left out,
  // cut at the horizon. Hops never decrease along it.
  std::vector<Recorded> graph_list;
  analysis::detail::NodeMap<std::uint32_t> hop_of(static_cast<std::size_t>(std::min<std::uint64_t>(horizon, 4096)) + 1);
  hop_of.try_emplace(v, 0);
  std::uint32_t frontier_node = v;
  for (std::size_t head = 0; graph_list.size() < horizon; ++head) {
    if (head > 0) {
      // The list doubles as the search queue, so running past its end means that all nodes
      // reachable from v are listed.
      if (head > graph_list.size()) break;
      frontier_node = graph_list[head - 1].node;
    }
    std::uint32_t const next_hop = *hop_of.find(frontier_node) + 1;
    for (std::uint32_t w : sym_row(graph, frontier_node)) {
      // Keeps the first, smallest hop; repeated entries and self-loops are dropped here too.
      if (!hop_of.try_emplace(w, next_hop).second) continue;
      graph_list.push_back({w, next_hop});
      if (graph_list.size() == horizon) break;
    }
  }

  // Without the empty case the unsigned subtraction would wrap.
  std::uint64_t const others = grid.positions.empty() ? 0 : grid.positions.size() - 1;
  auto const layout_list = nearest_in_layout_sorted(grid, v, std::min(others, horizon));
  // A small component shortens the comparison: with k = 10 and three reachable nodes, kk is 3.
  std::uint64_t const kk = std::min<std::uint64_t>({k, graph_list.size(), layout_list.size()});
  if (kk == 0) return {};

  std::uint32_t const r = graph_list[kk - 1].hop;
  // 1-based position in the graph list of the first entry with this hop.
  auto first_with_hop = [&](std::uint32_t h) -> std::optional<std::uint64_t> {
    auto it = std::lower_bound(graph_list.begin(), graph_list.end(), h,
                               [](Recorded const& e, std::uint32_t x) { return e.hop < x; });
    // The search stops at the first hop of at least h, so equality must still be checked.
    if (it == graph_list.end() || it->hop != h) return std::nullopt;
    return static_cast<std::uint64_t>(it - graph_list.begin()) + 1;
  };
  auto excess = [&](std::uint64_t position) { return position > kk ? position - kk : 0; };
  // Cannot wrap, as kk is at most the length of the graph list, which the horizon bounds.
  std::uint64_t const beyond = horizon + 1 - kk;

  TrustPenalties p;
  for (std::uint64_t i = 0; i < kk; ++i) {
    std::uint32_t const u = layout_list[i];
    std::optional<std::uint32_t> hop;
    // The horizon can cut a level short, so a node missing from the map may still be one or two
    // hops away. Adjacency is tested first, since in a triangle both tests hold.
    if (auto const* h = hop_of.find(u)) hop = *h;
    else if (adjacent(graph, u, v)) hop = 1;
    else if (share_neighbour(graph, u, v)) hop = 2;
    if (!hop) {
      p.trustworthiness += beyond;
    } else if (*hop > r) {
      auto const first = first_with_hop(*hop);
      p.trustworthiness += first ? excess(*first) : beyond;
    }
  }

  analysis::detail::NodeMap<std::uint32_t> layout_position(layout_list.size() + 1);
  for (std::size_t i = 0; i < layout_list.size(); ++i) layout_position.try_emplace(layout_list[i], static_cast<std::uint32_t>(i + 1));
  for (std::uint64_t i = 0; i < kk; ++i) {
    auto const* q = layout_position.find(graph_list[i].node);
    // With horizon 100 and kk = 10, a graph neighbour drawn 14th adds 4 and one missing from the
    // layout list adds 91.
    p.continuity += excess(q ? *q : horizon + 1);
  }
  return p;
}

double trust_normaliser(std::uint64_t sample, std::uint64_t k, std::uint64_t horizon) {
  // Worked in doubles so that a large k gives a negative factor for the clamp to catch, where
  // unsigned arithmetic would wrap.
  double const divisor = static_cast<double>(sample) * static_cast<double>(k) *
                         (2.0 * static_cast<double>(horizon) - 3.0 * static_cast<double>(k) - 1.0);
  return 2.0 / std::max(divisor, 1.0);
}

core::Result<TrustReport> trust_and_continuity(analysis::GraphArrays const& graph, std::span<Point const> positions,
                                               std::uint64_t k, std::uint64_t c, std::uint64_t horizon,
                                               std::uint64_t seed, core::MemoryBudget const& budget) {
  ORBEL_TRY_VOID(check_position_count(positions, graph.node_count));
  ORBEL_TRY(LayoutGrid grid, build_layout_grid(positions, budget));
  auto const& sym = graph.sym;
  // Nodes without neighbours have an empty graph list and no penalty, so they would only dilute
  // the mean.
  auto const nodes = sample_nodes(
      seed, graph.node_count, c, [&](std::uint32_t v) { return sym.off[v + 1] > sym.off[v]; },
      sample_attempt_limit(c, graph.node_count));
  std::vector<TrustPenalties> penalties(nodes.size());
  // Each index writes only its own slot, so the workers need no lock.
  core::parallel_for(0, nodes.size(), 8, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) penalties[i] = trust_penalties_of_node(graph, grid, nodes[i], k, horizon);
  });
  double t = 0.0, cont = 0.0;
  for (TrustPenalties const& p : penalties) {
    t += static_cast<double>(p.trustworthiness);
    cont += static_cast<double>(p.continuity);
  }
  // An empty sample leaves both sums at zero, and both scores come out as 1.
  double const norm = trust_normaliser(nodes.size(), k, horizon);
  TrustReport report;
  report.k = k;
  report.sample = nodes.size();
  report.trustworthiness = 1.0 - t * norm;
  report.continuity = 1.0 - cont * norm;
  return report;
}

}  // namespace orbel::layout
