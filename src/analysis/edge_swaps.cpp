// The swap kernel touches only its own copy of the list and its own edge set,
// so replicas run side by side without locks; every random draw comes from
// the one stream seeded by the caller, which makes a replica a function of
// (list, attempts, seed) alone.

#include "analysis/edge_swaps.hpp"

#include <algorithm>
#include <atomic>
#include <bit>

#include "analysis/symmetric.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 4096;
constexpr std::size_t kPairGrain = 1 << 16;

// The table takes its slot from the low bits, which in a raw key come from the target. Without
// mixing, edges into one popular target would share a home slot and form long probe chains.
constexpr std::uint64_t fmix64(std::uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdull;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ull;
  k ^= k >> 33;
  return k;
}

// The stored form of an undirected pair, smaller index first, so that both ways of naming an edge
// give the same key.
NodePair ordered(std::uint32_t a, std::uint32_t b) { return a < b ? NodePair{a, b} : NodePair{b, a}; }

}  // namespace

SimpleEdgeList build_simple_edge_list(GraphView const& view) {
  SimpleEdgeList list;
  list.node_count = view.arrays.node_count;
  list.directed = view.arrays.directed;
  if (list.directed) {
    auto const rows = distinct_adjacency(view, true);
    // A pair's index equals its entry's position in the rows, so each node writes its own range
    // and no further counting is needed.
    list.pairs.resize(rows.nbr.size());
    core::parallel_for(0, list.node_count, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t u = lo; u < hi; ++u)
        for (auto p = rows.off[u]; p < rows.off[u + 1]; ++p) list.pairs[p] = {static_cast<std::uint32_t>(u), rows.nbr[p]};
    });
    return list;
  }
  auto const csr = build_symmetric_csr(view);
  // Entries above the diagonal, counted per row, then written at the row's
  // prefix position: row order without a sequential pass over the entries.
  std::vector<std::uint64_t> start(list.node_count + 1, 0);
  core::parallel_for(0, list.node_count, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t u = lo; u < hi; ++u) {
      auto const row = symmetric_row(csr, static_cast<std::uint32_t>(u));
      // The search relies on an ascending row and counts the neighbours above u: for u = 3 and row
      // 1, 4, 7 that is 2. An edge seen from both ends is thus listed once, by its smaller end.
      start[u + 1] = static_cast<std::uint64_t>(row.end() - std::upper_bound(row.begin(), row.end(), u));
    }
  });
  for (std::uint64_t u = 0; u < list.node_count; ++u) start[u + 1] += start[u];
  list.pairs.resize(start[list.node_count]);
  core::parallel_for(0, list.node_count, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t u = lo; u < hi; ++u) {
      auto const row = symmetric_row(csr, static_cast<std::uint32_t>(u));
      // Writing begins at the row's prefix position, so rows fill disjoint ranges in parallel.
      auto p = start[u];
      for (auto it = std::upper_bound(row.begin(), row.end(), u); it != row.end(); ++it)
        list.pairs[p++] = {static_cast<std::uint32_t>(u), *it};
    }
  });
  return list;
}

DegreeArrays degree_arrays(SimpleEdgeList const& list) {
  DegreeArrays d{std::vector<std::uint32_t>(list.node_count, 0), std::vector<std::uint32_t>(list.node_count, 0)};
  for (auto [u, v] : list.pairs) {
    ++d.out[u];
    ++d.in[v];
  }
  if (!list.directed) {
    // The sum is computed before either array is assigned: a node with 2 as first end and 1 as
    // second gets 3 in both.
    for (std::uint64_t v = 0; v < list.node_count; ++v) d.out[v] = d.in[v] = d.out[v] + d.in[v];
  }
  return d;
}

// ---- Edge set ------------------------------------------------------------------

EdgeSet::EdgeSet(std::span<const NodePair> pairs) {
  // At most half the slots are filled at the start, and 100 pairs give 256 slots. The table never
  // grows, so callers must keep empty slots in it: every probe loop relies on meeting one to stop.
  std::uint64_t const want = std::max<std::uint64_t>(16, 2 * std::uint64_t{pairs.size()});
  slots_.assign(std::bit_ceil(want), kEmpty);
  mask_ = slots_.size() - 1;
  for (auto [a, b] : pairs) insert(key(a, b));
}

std::uint64_t EdgeSet::home_slot(std::uint64_t key) const { return fmix64(key) & mask_; }

// An empty slot proves absence, because insertion takes the first empty slot from the home onwards
// and removal closes the gaps it makes.
bool EdgeSet::contains(std::uint64_t key) const {
  for (auto i = home_slot(key);; i = (i + 1) & mask_) {
    if (slots_[i] == key) return true;
    if (slots_[i] == kEmpty) return false;
  }
}

bool EdgeSet::insert(std::uint64_t key) {
  for (auto i = home_slot(key);; i = (i + 1) & mask_) {
    if (slots_[i] == key) return false;
    if (slots_[i] == kEmpty) {
      slots_[i] = key;
      return true;
    }
  }
}

bool EdgeSet::remove(std::uint64_t key) {
  auto hole = home_slot(key);
  for (;; hole = (hole + 1) & mask_) {
    if (slots_[hole] == kEmpty) return false;
    if (slots_[hole] == key) break;
  }
  // An entry at d may fill the hole unless its home lies cyclically in
  // (hole, d]: then moving it before its home would hide it from lookups.
  for (auto d = (hole + 1) & mask_; slots_[d] != kEmpty; d = (d + 1) & mask_) {
    auto const home = home_slot(slots_[d]);
    // The second case handles a range that wraps. With 16 slots, hole 14 and d = 1, an entry whose
    // home is 15 or 0 stays, while one whose home is 14 moves back into the hole.
    bool const home_in_range = hole <= d ? (hole < home && home <= d) : (hole < home || home <= d);
    if (home_in_range) continue;
    slots_[hole] = slots_[d];
    // The moved entry leaves a new hole at d, and the scan goes on from there until the chain
    // ends.
    hole = d;
  }
  slots_[hole] = kEmpty;
  return true;
}

std::uint64_t count_reciprocated_edges(std::span<const NodePair> pairs, EdgeSet const& set) {
  std::atomic<std::uint64_t> total{0};
  core::parallel_for(0, pairs.size(), kPairGrain, [&](std::size_t lo, std::size_t hi) {
    std::uint64_t count = 0;
    for (std::size_t i = lo; i < hi; ++i) count += set.contains(EdgeSet::key(pairs[i].second, pairs[i].first));
    // Each piece counts locally and adds once. Integer addition gives the same total in whatever
    // order the pieces finish.
    total.fetch_add(count, std::memory_order_relaxed);
  });
  return total.load();
}

std::vector<NodePair> orient_pairs_by_degree(std::span<const NodePair> pairs,
                                             std::span<const std::uint64_t> degrees) {
  std::vector<NodePair> out(pairs.size());
  core::parallel_for(0, pairs.size(), kPairGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t i = lo; i < hi; ++i) {
      auto const [u, v] = pairs[i];
      // Breaking degree ties by index orders all nodes strictly, so the oriented pairs cannot form
      // a cycle among distinct nodes. With degrees 5 and 2, pair (0, 1) becomes (1, 0).
      bool const keep = degrees[u] < degrees[v] || (degrees[u] == degrees[v] && u < v);
      out[i] = keep ? NodePair{u, v} : NodePair{v, u};
    }
  });
  return out;
}

// ---- Swaps ---------------------------------------------------------------------

std::uint64_t randomise_edges(SimpleEdgeList& list, std::uint64_t attempts, std::uint64_t seed) {
  auto& pairs = list.pairs;
  std::uint64_t const m = pairs.size();
  // A swap needs two different pairs.
  if (m < 2) return 0;
  EdgeSet set(pairs);
  core::Xoshiro256 rng(seed);
  bool const undirected = !list.directed;
  std::uint64_t accepted = 0;
  for (std::uint64_t attempt = 0; attempt < attempts; ++attempt) {
    // The order of draws is part of the result: i, then j, then the flip for undirected lists.
    // Changing it changes the outcome for a given seed. Refused attempts still count towards the
    // limit.
    auto const i = rng.below(m);
    auto const j = rng.below(m);
    if (i == j) continue;
    auto [a, b] = pairs[j];
    // Kept as stored, because a and b may be flipped below and the set knows the pair only by its
    // stored key.
    auto const stored_j = pairs[j];
    // Undirected pairs are stored smaller end first, so the flip opens the other rewiring: (1, 2)
    // with (3, 4) gives {2, 3} and {1, 4} unflipped, {1, 3} and {2, 4} flipped.
    if (undirected && (rng.next() >> 63) != 0) std::swap(a, b);
    auto const [c, d] = pairs[i];
    // A shared source or shared target would only give back the same two pairs; the other two
    // cases would make a loop.
    if (b == d || a == c || c == b || a == d) continue;
    NodePair e1{c, b}, e2{a, d};
    if (undirected) {
      e1 = ordered(c, b);
      e2 = ordered(a, d);
    }
    auto const k1 = EdgeSet::key(e1.first, e1.second), k2 = EdgeSet::key(e2.first, e2.second);
    if (set.contains(k1) || set.contains(k2)) continue;
    // Two keys leave and two enter, so the set keeps its size and never fills up. Set and list
    // must change together, or later membership tests would be made against edges the list no
    // longer holds.
    set.remove(EdgeSet::key(c, d));
    set.remove(EdgeSet::key(stored_j.first, stored_j.second));
    set.insert(k1);
    set.insert(k2);
    pairs[i] = e1;
    pairs[j] = e2;
    ++accepted;
  }
  return accepted;
}

DistinctAdjacency edge_rows_to_csr(std::span<const NodePair> pairs, std::uint64_t node_count, PairRows rows) {
  DistinctAdjacency out;
  std::vector<std::uint64_t> off(node_count + 1, 0);
  // Out fills rows by source, In by target, and Both enters each pair in two rows.
  bool const by_source = rows != PairRows::In, by_target = rows != PairRows::Out;
  for (auto [u, v] : pairs) {
    if (by_source) ++off[u + 1];
    if (by_target) ++off[v + 1];
  }
  for (std::uint64_t v = 0; v < node_count; ++v) off[v + 1] += off[v];
  std::vector<std::uint32_t> nbr(off[node_count]);
  {
    // The cursors advance as entries are placed, so they are a copy: the offsets are needed
    // unchanged as row bounds below.
    std::vector<std::uint64_t> cursor(off.begin(), off.end() - 1);
    for (auto [u, v] : pairs) {
      if (by_source) nbr[cursor[u]++] = v;
      if (by_target) nbr[cursor[v]++] = u;
    }
  }
  // Sort and de-duplicate each row in place, then compact.
  std::vector<std::uint64_t> kept(node_count + 1, 0);
  core::parallel_for(0, node_count, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto const first = nbr.begin() + static_cast<std::ptrdiff_t>(off[v]);
      auto const last = nbr.begin() + static_cast<std::ptrdiff_t>(off[v + 1]);
      std::sort(first, last);
      kept[v + 1] = static_cast<std::uint64_t>(std::unique(first, last) - first);
    }
  });
  // The running sum turns distinct counts into final offsets; the difference of two neighbours is
  // still the row's length, which the copy below uses.
  for (std::uint64_t v = 0; v < node_count; ++v) kept[v + 1] += kept[v];
  out.nbr.resize(kept[node_count]);
  core::parallel_for(0, node_count, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v)
      std::copy_n(nbr.begin() + static_cast<std::ptrdiff_t>(off[v]), kept[v + 1] - kept[v],
                  out.nbr.begin() + static_cast<std::ptrdiff_t>(kept[v]));
  });
  out.off = std::move(kept);
  return out;
}

}  // namespace orbel::analysis
