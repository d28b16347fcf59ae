// Every worker counts into its own integer sums, added once at the end, so
// the census is the same for any thread count; only the final class sizes
// become floating point.

#include "analysis/triads.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "analysis/triangles.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Classifies triples of nodes by the directed links among them, using merged rows of neighbours in
// either direction to find the triples that are linked at all. The exact census walks linked pairs
// and charges each connected triple to one of them; the sampled census draws wedges and scales the
// hits, then takes the one-pair classes from triangle supports. Both derive class 0 last, as all
// triples of active nodes less the other classes. Rows must be sorted, since membership tests are
// binary searches and unions are merges.
constexpr std::size_t kNodeChunk = 256;
constexpr std::size_t kSampleChunk = 1 << 14;
constexpr std::size_t kEdgeGrain = 1 << 14;

// Batagelj and Mrvar's table from the six-bit dyad code to the class number
// (1-based, in class order).
constexpr std::array<std::uint8_t, 64> kTricodes = {
    1, 2, 2, 3,  2, 4,  6,  8,  2, 6,  5,  7,  3,  8,  7,  11, 2, 6,  4,  8,  5,  9,
    9, 13, 6, 10, 9, 14, 7, 14, 12, 15, 2, 5,  6,  7,  6, 9,  10, 14, 4,  9,  9,  12,
    8, 13, 14, 15, 3, 7,  8,  11, 7, 12, 14, 15, 8,  14, 13, 15, 11, 15, 15, 16};

// Wedges (two-paths centred on one of its nodes) per triad of each class.
constexpr std::array<double, kTriadClasses> kWedgesPerTriad = {0, 0, 0, 1, 1, 1, 1, 1, 3, 3, 1, 3, 3, 3, 3, 3};
constexpr std::size_t kFirstConnected = 3;  // "021D"

bool in_row(std::span<const std::uint32_t> row, std::uint32_t x) { return std::binary_search(row.begin(), row.end(), x); }

using Counts = std::array<std::uint64_t, kTriadClasses>;

Counts add_up(tbb::enumerable_thread_specific<Counts>& local) {
  Counts total{};
  for (auto const& c : local)
    for (std::size_t i = 0; i < kTriadClasses; ++i) total[i] += c[i];
  return total;
}

std::uint64_t count_active(std::span<const std::uint8_t> active) {
  return static_cast<std::uint64_t>(std::ranges::count_if(active, [](std::uint8_t b) { return b != 0; }));
}

// Multiplies in floating point because the cube of a large node count would overflow 64 bits; five
// active nodes give 3 * 4 * 5 / 6 = 10.
double all_triples(std::uint64_t a) {
  double const n = static_cast<double>(a);
  return a < 3 ? 0.0 : (n - 2) * (n - 1) * n / 6;
}

}  // namespace

// Works in two passes: the first stores each merged row's length, the running sum turns lengths
// into offsets (2, 0, 3 become 0, 2, 2, 5), and the second copies each row into its own slice, so
// workers need no lock. The inputs are moved out only after the last pass has read them.
TriadGraph triad_graph(DistinctAdjacencyPair rows) {
  auto const n = rows.out.node_count();
  DistinctAdjacency merged;
  merged.off.assign(n + 1, 0);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v)
      merged.off[v + 1] = merged_distinct_neighbours(rows, static_cast<std::uint32_t>(v)).size();
  });
  for (std::uint64_t v = 0; v < n; ++v) merged.off[v + 1] += merged.off[v];
  merged.nbr.resize(merged.off[n]);
  core::parallel_for(0, n, 4096, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      auto const row = merged_distinct_neighbours(rows, static_cast<std::uint32_t>(v));
      std::ranges::copy(row, merged.nbr.begin() + static_cast<std::ptrdiff_t>(merged.off[v]));
    }
  });
  return TriadGraph{std::move(rows.out), std::move(rows.in), std::move(merged)};
}

std::size_t triad_type(DistinctAdjacency const& out, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  // Each ordered pair has its own bit, in the order the table expects: a chain from a to b to c
  // sets 1 + 16 = 17, whose entry 6 is class index 5, "021C".
  unsigned code = 0;
  code |= in_row(out.row(a), b) ? 1u : 0u;
  code |= in_row(out.row(b), a) ? 2u : 0u;
  code |= in_row(out.row(a), c) ? 4u : 0u;
  code |= in_row(out.row(c), a) ? 8u : 0u;
  code |= in_row(out.row(b), c) ? 16u : 0u;
  code |= in_row(out.row(c), b) ? 32u : 0u;
  return kTricodes[code] - 1u;
}

core::Result<TriadCensus> exact_triad_census(TriadGraph const& graph, std::span<const std::uint8_t> active,
                                             core::CancelFlag const* cancel) {
  auto const n = graph.merged.node_count();
  auto const a = count_active(active);
  tbb::enumerable_thread_specific<Counts> local{Counts{}};
  tbb::enumerable_thread_specific<std::vector<std::uint32_t>> scratch;
  std::atomic<bool> cancelled{false};
  core::parallel_for(0, n, kNodeChunk, [&](std::size_t lo, std::size_t hi) {
    // The first worker to see the cancellation tells the others through the shared atomic, and the
    // error return below drops the partial sums.
    if (cancelled.load(std::memory_order_relaxed) || !core::check_cancelled(cancel)) {
      cancelled.store(true, std::memory_order_relaxed);
      return;
    }
    auto& counts = local.local();
    auto& s = scratch.local();
    for (std::size_t vi = lo; vi < hi; ++vi) {
      auto const v = static_cast<std::uint32_t>(vi);
      if (!active[v]) continue;
      auto const row_v = graph.merged.row(v);
      for (auto u : row_v) {
        if (u <= v || !active[u]) continue;
        auto const row_u = graph.merged.row(u);
        s.clear();
        std::ranges::set_union(row_v, row_u, std::back_inserter(s));
        std::erase_if(s, [&](std::uint32_t w) { return w == u || w == v || !active[w]; });
        bool const mutual = in_row(graph.out.row(v), u) && in_row(graph.out.row(u), v);
        // Each active node outside this pair and its neighbours forms a triple whose only link is
        // the pair: ten active nodes and three neighbours give 10 - 3 - 2 = 5.
        counts[mutual ? 2 : 1] += a - s.size() - 2;
        for (auto w : s) {
          // A connected triple turns up under each of its linked pairs, and this test keeps one.
          // In a triangle 0, 1, 2 only pair (0, 1) passes, since (0, 2) finds 1 in the row of 0;
          // in the path 0 - 2 - 1 pair (0, 2) passes, as 0 and 1 are not linked.
          if (u < w || (v < w && w < u && !in_row(row_v, w))) ++counts[triad_type(graph.out, v, u, w)];
        }
      }
    }
  });
  if (cancelled.load()) return std::unexpected(core::CoreError::cancelled());
  auto const total = add_up(local);
  TriadCensus census;
  double others = 0;
  for (std::size_t i = 1; i < kTriadClasses; ++i) {
    census.counts[i] = static_cast<double>(total[i]);
    others += census.counts[i];
  }
  census.counts[0] = all_triples(a) - others;
  return census;
}

core::Result<TriadCensus> sampled_triad_census(TriadGraph const& graph, SymmetricCsr const& csr,
                                               std::span<const std::uint8_t> active, std::uint64_t samples,
                                               std::uint64_t seed, core::CancelFlag const* cancel) {
  auto const n = graph.merged.node_count();
  auto const a = count_active(active);
  std::vector<std::uint64_t> prefix(n + 1, 0);
  for (std::uint64_t v = 0; v < n; ++v) {
    auto const d = graph.merged.off[v + 1] - graph.merged.off[v];
    // A node with d neighbours centres d * (d - 1) / 2 wedges. `active` is not tested here, so the
    // merged rows must hold active nodes only.
    prefix[v + 1] = prefix[v] + (d < 2 ? 0 : d * (d - 1) / 2);
  }
  std::uint64_t const wedges = prefix[n];
  TriadCensus census;
  if (wedges > 0) {
    tbb::enumerable_thread_specific<Counts> local{Counts{}};
    std::atomic<bool> cancelled{false};
    core::parallel_for(0, samples, kSampleChunk, [&](std::size_t lo, std::size_t hi) {
      if (cancelled.load(std::memory_order_relaxed) || !core::check_cancelled(cancel)) {
        cancelled.store(true, std::memory_order_relaxed);
        return;
      }
      auto& counts = local.local();
      for (std::size_t i = lo; i < hi; ++i) {
        core::Xoshiro256 rng(core::item_seed(seed, i));
        auto const wedge = rng.below(wedges);
        // Finds the centre whose range holds the drawn number: wedge counts 3, 0, 1 give the
        // prefix 0, 3, 3, 4, so 2 lands on node 0 and 3 on node 2. A node without wedges is never
        // chosen, so the row has at least two entries.
        auto const c = static_cast<std::uint32_t>(std::upper_bound(prefix.begin(), prefix.end(), wedge) - prefix.begin() - 1);
        auto const row = graph.merged.row(c);
        auto const pos_a = rng.below(row.size());
        auto pos_b = rng.below(row.size() - 1);
        // Stepping over pos_a keeps the two ends distinct and equally likely: in a row of three
        // with pos_a 1, draws 0 and 1 become 0 and 2.
        if (pos_b >= pos_a) ++pos_b;
        ++counts[triad_type(graph.out, c, row[pos_a], row[pos_b])];
      }
    });
    if (cancelled.load()) return std::unexpected(core::CoreError::cancelled());
    auto const total = add_up(local);
    double const s = static_cast<double>(samples), w = static_cast<double>(wedges);
    for (std::size_t k = kFirstConnected; k < kTriadClasses; ++k) {
      double const p = static_cast<double>(total[k]) / s;
      // p * w estimates the wedges in class k, and a triad with three wedges had three chances to
      // be hit: 1000 wedges with a tenth in such a class give 100 / 3, about 33 triads. Starting
      // at kFirstConnected avoids the table's zero divisors.
      census.counts[k] = p * w / kWedgesPerTriad[k];
      census.std_errors[k] = std::sqrt(p * (1 - p) / s) * w / kWedgesPerTriad[k];
    }
  }

  // One linked pair: per linked pair, the active nodes adjacent to neither end.
  auto const oriented = orient_by_degree(csr, node_flag_filter(active));
  auto const supports = count_triangle_supports(oriented);
  tbb::enumerable_thread_specific<std::array<std::uint64_t, 2>> pair_counts{std::array<std::uint64_t, 2>{}};
  core::parallel_for(0, oriented.edge_count(), kEdgeGrain, [&](std::size_t lo, std::size_t hi) {
    auto& counts = pair_counts.local();
    for (std::size_t p = lo; p < hi; ++p) {
      auto const u = oriented.sources[p], v = oriented.targets[p];
      auto const du = graph.merged.off[u + 1] - graph.merged.off[u];
      auto const dv = graph.merged.off[v + 1] - graph.merged.off[v];
      // The two rows share supports[p] nodes and already include u and v. With 10 active nodes,
      // degrees 4 and 3 and one triangle, 1 + 10 - 4 - 3 = 4 nodes touch neither end. Adding first
      // keeps the unsigned value from dipping below zero.
      auto const base = supports[p] + a - du - dv;
      bool const mutual = in_row(graph.out.row(u), v) && in_row(graph.out.row(v), u);
      counts[mutual ? 1 : 0] += base;
    }
  });
  for (auto const& c : pair_counts) {
    census.counts[1] += static_cast<double>(c[0]);
    census.counts[2] += static_cast<double>(c[1]);
  }
  double others = 0, squared_errors = 0;
  for (std::size_t k = 1; k < kTriadClasses; ++k) {
    others += census.counts[k];
    squared_errors += census.std_errors[k] * census.std_errors[k];
  }
  census.counts[0] = all_triples(a) - others;
  // Class 0 is a remainder, so it takes on the errors of the sampled classes; classes 1 and 2 are
  // exact and add nothing.
  census.std_errors[0] = std::sqrt(squared_errors);
  return census;
}

core::Result<TriadCensus> replica_triad_census(SimpleEdgeList const& list, std::span<const std::uint8_t> active,
                                               std::uint64_t seed, std::uint32_t r, core::CancelFlag const* cancel) {
  ORBEL_TRY_VOID(core::check_cancelled(cancel));
  // Replicas running at the same time share the list, so each one shuffles a copy. `active` must
  // follow the list's node numbering.
  SimpleEdgeList copy = list;
  randomise_edges(copy, core::saturating_mul<std::uint64_t>(10, copy.pairs.size()), core::item_seed(seed, r));
  ORBEL_TRY_VOID(core::check_cancelled(cancel));
  auto const out_rows = list.directed ? PairRows::Out : PairRows::Both;
  auto const in_rows = list.directed ? PairRows::In : PairRows::Both;
  DistinctAdjacencyPair rows{edge_rows_to_csr(copy.pairs, copy.node_count, out_rows),
                             edge_rows_to_csr(copy.pairs, copy.node_count, in_rows)};
  { auto drop = std::move(copy); }
  return exact_triad_census(triad_graph(std::move(rows)), active, cancel);
}

}  // namespace orbel::analysis
