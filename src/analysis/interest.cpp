// Search, scale, score, choose, expand, count. Every set is a hash map sized
// by what is found, so the cost follows the neighbourhood, not the graph.
// Choosing a node also chooses its search parents up to a seed, so every
// chosen node stays joined to a seed.

#include "analysis/interest.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <deque>

#include "analysis/detail/node_map.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/neighbour_rows.hpp"
#include "analysis/neighbourhood.hpp"

namespace orbel::analysis {

namespace {

// What the search records per node: its distance from the nearest seed and the node one hop nearer
// that leads to it. A seed is its own parent at hop 0.
struct Found {
  std::uint32_t hop = 0;
  std::uint32_t parent = 0;
};

struct Scored {
  double score;
  std::uint32_t node;
};

// Higher score first; equal scores by the tie rank (the node index where
// there is none).
auto higher_score(std::span<const std::uint32_t> rank) {
  // The strong order is total even over NaN, so the sort always gets a valid comparison; passing b
  // first puts higher scores in front.
  return [rank](Scored const& a, Scored const& b) {
    if (auto c = std::strong_order(b.score, a.score); c != 0) return c < 0;
    return rank.empty() ? a.node < b.node : rank[a.node] < rank[b.node];
  };
}

double clamp_interest(double x) { return std::isnan(x) ? 0.0 : std::max(x, 0.0); }

}  // namespace

core::Result<InterestNeighbourhood> most_interesting_nearby(
    GraphArrays const& graph, std::span<const std::uint32_t> seeds, Direction direction, std::uint32_t max_hops,
    std::uint64_t pick, std::span<const std::uint32_t> expanded, std::uint64_t per_expanded,
    std::function<double(std::uint32_t)> const& interest, std::function<bool(std::uint32_t)> const& bonus,
    DoiWeights weights, std::uint64_t node_cap, std::uint64_t edge_cap, std::span<const std::uint32_t> tie_rank) {
  if (auto ok = detail::check_nodes(seeds, graph.node_count); !ok) return std::unexpected(ok.error());
  // A tie order of the wrong length is dropped rather than refused, and ties then go by node
  // index.
  if (tie_rank.size() != graph.node_count) tie_rank = {};
  auto const rank_of = [&](std::uint32_t v) { return tie_rank.empty() ? v : tie_rank[v]; };
  if (auto ok = detail::check_nodes(expanded, graph.node_count); !ok) return std::unexpected(ok.error());
  InterestNeighbourhood out;

  // 1. Search.
  detail::NodeMap<Found> search(seeds.size() + 16);
  std::vector<std::uint32_t> found;
  std::deque<std::uint32_t> queue;
  for (auto s : seeds) {
    // A repeated seed is entered once, so the front of `found` holds the distinct seeds and
    // nothing else; steps 3 and 4 rely on that.
    if (search.try_emplace(s, Found{0, s}).second) {
      found.push_back(s);
      queue.push_back(s);
    }
  }
  std::size_t const distinct_seeds = found.size();
  bool stop = false;
  while (!queue.empty() && !stop) {
    std::uint32_t const u = queue.front();
    queue.pop_front();
    std::uint32_t const h = search.find(u)->hop;
    if (h >= max_hops) continue;
    auto rows = detail::neighbour_rows(graph, u, direction);
    for (auto row : {rows.first, rows.second}) {
      for (std::uint32_t w : row) {
        // The entry that crosses the edge cap is itself counted: with a cap of 10 the search ends
        // with 11 examined. Seeds are entered without a cap check, so they can exceed `node_cap`
        // on their own.
        if (++out.examined > edge_cap || found.size() >= node_cap) {
          out.truncated = true;
          stop = true;
          break;
        }
        if (auto [at, fresh] = search.try_emplace(w, Found{h + 1, u}); !fresh) {
          // Of the nodes one hop nearer, the first in the tie order leads
          // there, whichever the search met first.
          if (at->hop == h + 1 && rank_of(u) < rank_of(at->parent)) at->parent = u;
          continue;
        }
        found.push_back(w);
        queue.push_back(w);
      }
      if (stop) break;
    }
  }
  out.reachable = found.size();

  // 2. Scale.
  double max_interest = 0;
  for (auto v : found) max_interest = std::max(max_interest, clamp_interest(interest(v)));
  // The floor avoids 0/0 when every found node has interest 0.
  double const scale = std::max(std::log1p(max_interest), 1e-300);
  double const hop_scale = static_cast<double>(std::max<std::uint32_t>(max_hops, 1));
  auto score_of = [&](std::uint32_t v, std::uint32_t hop) {
    // With the default weights, a largest interest of 99 and `max_hops` 2, a node of interest 9 at
    // hop 1 scores log 10 / log 100 - 0.6 * 1/2 = 0.5 - 0.3 = 0.2, or 0.7 with the bonus. Nodes
    // scored in step 5 may lie past the hop limit or above the largest interest found, so neither
    // term is bounded there.
    double s = weights.interest_weight * std::log1p(clamp_interest(interest(v))) / scale -
               weights.distance_weight * static_cast<double>(hop) / hop_scale;
    if (bonus(v)) s += weights.bonus_weight;
    return s;
  };

  // 3. Score the found nodes that are not seeds.
  std::vector<Scored> scored;
  scored.reserve(found.size() - distinct_seeds);
  for (std::size_t i = distinct_seeds; i < found.size(); ++i) {
    scored.push_back({score_of(found[i], search.find(found[i])->hop), found[i]});
  }
  std::sort(scored.begin(), scored.end(), higher_score(tie_rank));

  // 4. Choose.
  detail::NodeMap<std::uint32_t> chosen(distinct_seeds + std::min<std::uint64_t>(pick, found.size()) + 16);
  auto choose = [&](std::uint32_t v, std::uint32_t hop) {
    if (!chosen.try_emplace(v, hop).second) return false;
    out.nodes.emplace_back(v, hop);
    return true;
  };
  for (std::size_t i = 0; i < distinct_seeds; ++i) choose(found[i], 0);
  // `pick` counts scored entries, not nodes added. With `pick` 1 and the best node at hop 3, its
  // parents at hops 2 and 1 come along; an entry already chosen as a parent still uses up its
  // turn.
  for (std::size_t i = 0; i < scored.size() && i < pick; ++i) {
    std::uint32_t v = scored[i].node;
    while (true) {
      Found const f = *search.find(v);
      // Reaching a chosen node ends the climb, since that node's own path to a seed is already in.
      // Seeds were chosen first, so the climb always ends.
      if (!choose(v, f.hop)) break;
      v = f.parent;
    }
  }

  // 5. Expand.
  for (std::uint32_t x : expanded) {
    // Only chosen nodes expand, but that includes ones added by an earlier entry of `expanded`, so
    // the order of that list matters.
    std::uint32_t const* hop = chosen.find(x);
    if (!hop) continue;
    std::uint32_t const next_hop = *hop + 1;
    std::vector<Scored> cand;
    auto rows = detail::neighbour_rows(graph, x, direction);
    for (auto row : {rows.first, rows.second}) {
      for (std::uint32_t w : row) {
        if (!chosen.contains(w)) cand.push_back({score_of(w, next_hop), w});
      }
    }
    std::sort(cand.begin(), cand.end(), higher_score(tie_rank));
    // A neighbour can appear in both rows or through parallel edges. Its copies score the same and
    // sort side by side when tie ranks are distinct; left in, they would use up `per_expanded`
    // slots.
    cand.erase(std::unique(cand.begin(), cand.end(),
                           [](Scored const& a, Scored const& b) { return a.node == b.node; }),
               cand.end());
    for (std::size_t i = 0; i < cand.size() && i < per_expanded; ++i) choose(cand[i].node, next_hop);
  }

  // 6. Hidden counts.
  out.hidden.reserve(out.nodes.size());
  for (auto const& [v, hop] : out.nodes) {
    std::uint64_t hidden = 0;
    auto rows = detail::neighbour_rows(graph, v, direction);
    for (auto row : {rows.first, rows.second}) {
      // This needs the final chosen set, so it follows step 5. Entries are counted, not distinct
      // nodes: a neighbour listed twice adds 2.
      for (std::uint32_t w : row) hidden += chosen.contains(w) ? 0 : 1;
    }
    out.hidden.push_back(hidden);
  }

  // 7. Edges among the chosen nodes, each met once through its source's out-row.
  auto const& out_rows = graph.out_rows;
  // Out-rows are read whatever `direction` was, so edges the search did not follow are included
  // too.
  for (auto const& [v, hop] : out.nodes) {
    for (std::uint64_t k = out_rows.off[v]; k < out_rows.off[v + 1]; ++k) {
      if (chosen.contains(out_rows.nbr[k])) out.edges.push_back(out_rows.eid[k]);
    }
  }
  std::sort(out.edges.begin(), out.edges.end());
  return out;
}

}  // namespace orbel::analysis
