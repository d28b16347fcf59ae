/*
 * Builds the multilevel hierarchy one level at a time: coarsen_level has match_level assign every
 * node a coarse node, and contract_level build the next graph from that assignment. Once
 * contracted, a level is either packed or stripped of its topology, and open_level restores a
 * packed one. Levels, packed rows and release flags share one index, while the report of level l
 * sits at l - 1 because the input graph has none. Each level derives its own seed, which fixes the
 * visiting order and with it the result.
 */
#include "layout/coarsen.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "core/pool.hpp"
#include "core/random.hpp"

namespace orbel::layout {

namespace {

// Stands for no partner, no group or no compact number yet, so a real index must stay below it.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// IEEE-754 total order key of an f32 (−0 before +0, NaN after every number).
std::int32_t total_order_key(float f) {
  auto b = std::bit_cast<std::int32_t>(f);
  return b < 0 ? (b ^ 0x7FFFFFFF) : b;
}

// Nodes with few entries come first, so they choose a partner while their few neighbours are still
// free. The count is capped at 64, so nodes with 70 and 9000 entries tie and the seeded hash
// orders them.
std::vector<std::uint32_t> visiting_order(LayoutGraph const& g, std::uint64_t s) {
  std::size_t const n = g.node_count();
  struct Key {
    std::uint64_t deg;
    std::uint64_t hash;
    std::uint32_t v;
  };
  std::vector<Key> keys(n);
  for (std::size_t v = 0; v < n; ++v) {
    auto [b, e] = g.row(v);
    keys[v] = {std::min<std::uint64_t>(e - b, 64), core::item_seed(s, v), static_cast<std::uint32_t>(v)};
  }
  // The node index breaks the (unlikely) full ties so the order is fixed.
  std::sort(keys.begin(), keys.end(), [](Key const& a, Key const& b) {
    if (a.deg != b.deg) return a.deg < b.deg;
    if (a.hash != b.hash) return a.hash < b.hash;
    return a.v < b.v;
  });
  std::vector<std::uint32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = keys[i].v;
  return order;
}

}  // namespace

// Works in three passes: pair free neighbours, let unpaired nodes join a group, then number the
// surviving groups densely.
Matching match_level(LayoutGraph const& g, std::uint64_t level_seed, bool aggressive) {
  std::size_t const n = g.node_count();
  auto const& w = g.node_weights;
  auto entry_weight = [&](std::uint64_t k) { return g.weights.empty() ? 1.0f : g.weights[k]; };
  std::vector<std::uint32_t> order = visiting_order(g, level_seed);

  double wsum = 0;
  for (float x : w) wsum += x;
  double const mean = wsum / double(std::max<std::size_t>(n, 1));
  // Limits the weight of a merged group. With a mean weight of 1 it is 8, or 64 when aggressive; a
  // mean of 0.25 would give 2 and is raised to 4.
  float const cap = static_cast<float>(std::max(mean * (aggressive ? 64.0 : 8.0), 4.0));

  std::vector<std::uint32_t> match(n, kNone);
  for (std::uint32_t v : order) {
    auto [b, e] = g.row(v);
    if (match[v] != kNone || b == e) continue;
    std::uint32_t best = kNone;
    float best_score = 0.0f;
    for (auto k = b; k < e; ++k) {
      std::uint32_t const u = g.targets[k];
      // The negated comparison also turns away NaN weights.
      if (u == v || match[u] != kNone || !(w[u] + w[v] <= cap)) continue;
      // Dividing by both weights favours light partners: from a node of weight 1, an entry of
      // weight 6 to a node of weight 3 scores 2 and loses to an entry of weight 3 to a node of
      // weight 1.
      float const score = entry_weight(k) / (w[u] * w[v]);
      if (score > best_score || (score == best_score && best != kNone && u < best)) {
        best = u;
        best_score = score;
      }
    }
    if (best != kNone) {
      match[v] = best;
      match[best] = v;
    }
  }

  std::vector<std::uint32_t> group(n, kNone);
  std::uint32_t groups = 0;
  for (std::size_t v = 0; v < n; ++v) {
    if (group[v] != kNone) continue;
    group[v] = groups;
    if (match[v] != kNone) group[match[v]] = groups;
    ++groups;
  }
  std::vector<float> gw(groups, 0.0f);
  for (std::size_t v = 0; v < n; ++v) gw[group[v]] += w[v];

  // Maps a neighbour to the group now collecting leftovers that found no room with it. In a star
  // of 100 leaves with unit weights, the hub's group fills to 8, then further leaves gather in
  // groups of up to 8, giving 13 groups in all.
  std::unordered_map<std::uint32_t, std::uint32_t> hub;
  for (std::uint32_t v : order) {
    auto [b, e] = g.row(v);
    if (match[v] != kNone || b == e) continue;
    // Outside aggressive mode only nodes with one or two entries are absorbed; the rest stay
    // alone.
    if (!aggressive && e - b >= 3) continue;
    // Heaviest entry by the IEEE total order; equal weights: smallest target.
    std::uint64_t pick = b;
    for (auto k = b + 1; k < e; ++k) {
      auto kk = total_order_key(entry_weight(k));
      auto kp = total_order_key(entry_weight(pick));
      if (kk > kp || (kk == kp && g.targets[k] < g.targets[pick])) pick = k;
    }
    std::uint32_t const u = g.targets[pick];
    // Both groups are read here, not earlier, because previous moves may have changed them.
    std::uint32_t const cv = group[v];
    std::uint32_t const cu = group[u];
    auto move_to = [&](std::uint32_t k) {
      gw[k] += w[v];
      gw[cv] -= w[v];
      group[v] = k;
    };
    if (cu != cv && gw[cu] + w[v] <= cap) {
      move_to(cu);
    } else if (auto it = hub.find(u); it != hub.end()) {
      std::uint32_t const k = it->second;
      if (k != cv && gw[k] + w[v] <= cap) move_to(k);
      else it->second = cv;
    } else {
      hub.emplace(u, cv);
    }
  }

  // Moves can leave groups empty. Numbering by first appearance skips those and keeps the coarse
  // indices dense.
  std::vector<std::uint32_t> compact(groups, kNone);
  Matching m;
  m.parent.resize(n);
  for (std::size_t v = 0; v < n; ++v) {
    std::uint32_t& c = compact[group[v]];
    if (c == kNone) c = m.count++;
    m.parent[v] = c;
  }
  return m;
}

LayoutGraph contract_level(LayoutGraph const& g, std::vector<std::uint32_t> const& parent, std::uint32_t count) {
  std::size_t const n = g.node_count();
  // Members of each coarse node in ascending fine order (counting sort).
  std::vector<std::uint64_t> start(std::size_t(count) + 1, 0);
  // Counting one slot ahead turns the running sums into start offsets: parents 0, 1, 0 give starts
  // 0, 2, 3 and members 0, 2, 1.
  for (std::size_t v = 0; v < n; ++v) ++start[parent[v] + 1];
  for (std::size_t k = 0; k < count; ++k) start[k + 1] += start[k];
  std::vector<std::uint32_t> members(n);
  {
    std::vector<std::uint64_t> at(start.begin(), start.end() - 1);
    for (std::size_t v = 0; v < n; ++v) members[at[parent[v]]++] = static_cast<std::uint32_t>(v);
  }
  bool const has_degrees = g.degrees.size() == n;
  std::vector<float> node_weights(count, 0.0f);
  std::vector<float> degrees(count, 0.0f);
  core::parallel_for(0, count, 256, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t k = lo; k < hi; ++k) {
      float nw = 0.0f, deg = 0.0f;
      for (auto i = start[k]; i < start[k + 1]; ++i) {
        std::uint32_t const v = members[i];
        nw += g.node_weights[v];
        deg += has_degrees ? g.degrees[v] : weighted_degree(g, v);
      }
      node_weights[k] = nw;
      degrees[k] = deg;
    }
  });
  auto gather = [&](std::size_t k, NeighbourList& list) {
    for (auto i = start[k]; i < start[k + 1]; ++i) {
      auto [b, e] = g.row(members[i]);
      for (auto j = b; j < e; ++j) {
        std::uint32_t const t = parent[g.targets[j]];
        if (t != k) list.push_back({t, g.weights.empty() ? 1.0f : g.weights[j]});
      }
    }
  };
  LayoutGraph c = graph_from_rows(count, gather, std::move(node_weights), true);
  // The summed degrees still include entries between members of one group, which `gather` leaves
  // out of the coarse rows.
  c.degrees = std::move(degrees);
  return c;
}

LayoutGraph& open_level(CoarseHierarchy& h, std::size_t l) {
  LayoutGraph& g = h.levels[l];
  // The returned reference points into `h.levels` and is lost if that vector grows.
  if (l < h.packed.size() && h.packed[l].holds_rows()) unpack_rows(std::move(h.packed[l]), g);
  return g;
}

CoarseHierarchy coarsen_level(LayoutGraph graph, store::CoarsenParams const& params, std::uint64_t seed,
                              CoarsenHook const& on_level) {
  CoarseHierarchy h;
  double stored = double(graph.entry_count());
  double const budget = params.storage_factor * double(std::max<std::size_t>(graph.entry_count(), 1));
  h.levels.push_back(std::move(graph));
  h.packed.emplace_back();
  h.released.push_back(0);
  h.stop = "reached coarsest size";
  for (;;) {
    std::size_t const L = h.levels.size();
    // Refers into `h.levels`, so it must not be used after the new level is pushed at the end of
    // the round.
    LayoutGraph const& g = h.levels.back();
    std::size_t const n = g.node_count();
    if (n <= params.coarsest) break;
    if (L >= params.max_levels) {
      h.stop = "maximum level count";
      break;
    }
    if (on_level) on_level(L - 1, n);
    std::uint64_t const s = core::item_seed(seed, L);
    Matching m = match_level(g, s, false);
    bool aggressive = false;
    // With min_shrink 0.1 and 1000 nodes, more than 900 groups trigger a second, aggressive try,
    // and the smaller matching is kept.
    if (double(m.count) > (1.0 - params.min_shrink) * double(n)) {
      Matching again = match_level(g, s ^ 0xa66, true);
      if (again.count < m.count) m = std::move(again);
      aggressive = true;
    }
    double const ratio = double(m.count) / double(n);
    if (ratio > 1.0 - params.min_shrink) {
      h.stop = fmt::format("stalled: level would shrink only to {:.0f}% (structure resists aggregation)", ratio * 100);
      break;
    }
    LayoutGraph c = contract_level(g, m.parent, m.count);
    stored += double(c.entry_count());
    // Level 0 is never dropped. A dropped level keeps its node weights and its parent map, so
    // positions can still be handed down through it.
    if (L - 1 > 0 && stored > budget) {
      LayoutGraph& prev = h.levels[L - 1];
      double const former = double(prev.entry_count());
      prev.offsets = {};
      prev.targets = {};
      prev.weights = {};
      h.released[L - 1] = 1;
      h.reports[L - 2].retained = false;
      stored -= former;
    }
    // The level just contracted is not read again until it is refined.
    if (h.released[L - 1] == 0) h.packed[L - 1] = pack_rows(h.levels[L - 1]);
    h.reports.push_back({c.node_count(), c.entry_count(), ratio, aggressive, true});
    h.parents.push_back(std::move(m.parent));
    h.levels.push_back(std::move(c));
    h.packed.emplace_back();
    h.released.push_back(0);
  }
  return h;
}

json::Value level_report_value(LevelReport const& r) {
  json::Object o;
  o.set("aggressive", json::Value(r.aggressive));
  o.set("entries", json::Value(r.entries));
  o.set("nodes", json::Value(r.nodes));
  o.set("ratio", json::Value(r.ratio));  // non-finite becomes null
  o.set("retained", json::Value(r.retained));
  return json::Value(std::move(o));
}

}  // namespace orbel::layout
