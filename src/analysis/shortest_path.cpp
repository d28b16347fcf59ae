// Bidirectional breadth-first search. Whole levels are expanded, always on
// the side with the smaller frontier, and every newly entered node is tested
// against the other side at once, so the first meeting closes a shortest
// path. Parents live in hash maps, so memory follows the visited count, which
// the budget bounds (plus one level).

#include "analysis/shortest_path.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "analysis/detail/node_map.hpp"
#include "analysis/graph_view.hpp"

namespace orbel::analysis {

namespace {

// Marks a start node's missing parent; build_path stops its walks on it.
constexpr std::uint32_t kNone = 0xFFFF'FFFFu;

// The node one step nearer to this side's start, and the edge that led from there.
struct Parent {
  std::uint32_t node = kNone;
  std::uint32_t edge = kNone;
};

// `parents` doubles as the side's visited set, while `frontier` holds just the last level entered.
struct Side {
  detail::NodeMap<Parent> parents;
  std::vector<std::uint32_t> frontier;
};

}  // namespace

core::Result<PathOutcome> shortest_path_bidirectional(GraphArrays const& graph, std::uint32_t source,
                                                      std::uint32_t target, std::uint64_t budget,
                                                      NodeLess const& id_less) {
  if (auto ok = check_node_index(source, graph.node_count); !ok) return std::unexpected(ok.error());
  if (auto ok = check_node_index(target, graph.node_count); !ok) return std::unexpected(ok.error());
  // The loop tests newly entered nodes alone, so it would miss that the two starts already
  // coincide and could return a detour through a neighbour.
  if (source == target) return PathOutcome{PathOutcome::Found{{source}, {}}};

  Side fwd, bwd;
  fwd.parents.try_emplace(source, Parent{});
  bwd.parents.try_emplace(target, Parent{});
  fwd.frontier = {source};
  bwd.frontier = {target};
  // Both starts count, so a budget of 0 or 1 gives up before the first level, even for adjacent
  // nodes.
  std::uint64_t visited = 2;

  auto rows_for = [&](bool forward) {
    std::array<store::CompressedRows const*, 2> rows{nullptr, nullptr};
    if (graph.directed) {
      rows[0] = forward ? &graph.out_rows : &graph.in_rows;
    } else {
      rows = {&graph.out_rows, &graph.in_rows};
    }
    return rows;
  };

  // Walks from the meeting node to each start. With s-a-m found forwards and m-t backwards, the
  // first walk gives m, a, s, which is reversed to s, a, m before t is appended.
  auto build_path = [&](std::uint32_t meet) {
    PathOutcome::Found found;
    found.nodes.push_back(meet);
    for (Parent p = *fwd.parents.find(meet); p.node != kNone; p = *fwd.parents.find(p.node)) {
      found.nodes.push_back(p.node);
      found.edges.push_back(p.edge);
    }
    std::reverse(found.nodes.begin(), found.nodes.end());
    std::reverse(found.edges.begin(), found.edges.end());
    for (Parent p = *bwd.parents.find(meet); p.node != kNone; p = *bwd.parents.find(p.node)) {
      found.nodes.push_back(p.node);
      found.edges.push_back(p.edge);
    }
    return PathOutcome{std::move(found)};
  };

  while (true) {
    // Tested before the budget, so a search that ran out of nodes reports NoPath even when it also
    // went past the budget.
    if (fwd.frontier.empty() || bwd.frontier.empty()) return PathOutcome{PathOutcome::NoPath{}};
    if (visited > budget) return PathOutcome{PathOutcome::BudgetExceeded{visited}};
    bool const forward = fwd.frontier.size() <= bwd.frontier.size();
    Side& side = forward ? fwd : bwd;
    Side& other = forward ? bwd : fwd;
    std::vector<std::uint32_t> next;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> row;  // (neighbour, edge)
    // Sorting the level and each row fixes which parent a node gets when several could claim it.
    if (id_less) std::ranges::sort(side.frontier, id_less);
    for (std::uint32_t u : side.frontier) {
      row.clear();
      for (auto const* rows : rows_for(forward)) {
        if (!rows) continue;
        for (std::uint64_t k = rows->off[u]; k < rows->off[u + 1]; ++k) row.emplace_back(rows->nbr[k], rows->eid[k]);
      }
      if (id_less) {
        std::ranges::sort(row, [&](auto const& a, auto const& b) {
          return a.first != b.first ? id_less(a.first, b.first) : a.second < b.second;
        });
      }
      for (auto const& [w, edge] : row) {
        // The first parent stays. This also drops self-loops, parallel edges and nodes of earlier
        // levels, none of which may count as visited again.
        if (!side.parents.try_emplace(w, Parent{u, edge}).second) continue;
        ++visited;
        // A shorter path would have met in an earlier level, because each level is finished before
        // a side is chosen again.
        if (other.parents.contains(w)) return build_path(w);
        next.push_back(w);
      }
    }
    side.frontier = std::move(next);
  }
}

}  // namespace orbel::analysis
