/*
 * Sampled pivots are searched in parallel, each filling its own slot with pairs of hop count and
 * drawn length. The slots are then joined in pivot order, and one sequential pass derives the rank
 * correlation and the scaled stress from them. Workers share only the pivot counter and the
 * read-only inputs, while each one owns a scratch whose hop array must be all -1 between searches.
 */
#include "layout/quality/global_agreement.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <compare>
#include <numeric>

#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"
#include "layout/quality/grid.hpp"
#include "layout/quality/sampling.hpp"

namespace orbel::layout {

std::vector<std::pair<double, double>> pivot_pairs(analysis::GraphArrays const& graph,
                                                   std::span<Point const> positions, std::uint32_t pivot,
                                                   std::uint64_t d, std::uint64_t seed, PivotScratch& scratch,
                                                   core::CancelFlag const* cancel) {
  std::vector<std::pair<double, double>> pairs;
  if (!core::check_cancelled(cancel)) return pairs;
  // Seeding by pivot makes the sample independent of which worker runs the search and in what
  // order.
  core::Xoshiro256 rng(core::item_seed(seed, pivot));
  struct Entry {
    std::uint32_t node;
    std::int32_t hop;
  };
  std::vector<Entry> reservoir;
  // The cap keeps a huge d from allocating memory before any node is found.
  reservoir.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(d, 4096)));
  auto& hop = scratch.hop;
  auto& touched = scratch.touched;
  touched.clear();
  hop[pivot] = 0;
  touched.push_back(pivot);
  std::uint64_t discovered = 0;  // the pivot itself never enters the reservoir
  // The touched list is the queue: discovery order is level order.
  for (std::size_t head = 0; head < touched.size(); ++head) {
    std::uint32_t const u = touched[head];
    std::int32_t const h = hop[u] + 1;
    for (std::uint64_t at = graph.sym.off[u]; at < graph.sym.off[u + 1]; ++at) {
      std::uint32_t const w = graph.sym.nbr[at];
      // The pivot has hop 0, so it counts as visited and every recorded hop is at least 1.
      if (hop[w] >= 0) continue;
      hop[w] = h;
      touched.push_back(w);
      ++discovered;
      if (reservoir.size() < d) {
        reservoir.push_back({w, h});
      } else {
        // The m-th discovered node gets in with chance d/m, which keeps the sample uniform: with d
        // = 2 the third node enters for j = 0 or 1 out of 0 to 2. The count is raised first, so
        // the bound is never 0.
        std::uint64_t const j = rng.below(discovered);
        if (j < d) reservoir[j] = {w, h};
      }
    }
  }
  // Restores -1 only where the search wrote, so a small component does not cost a pass over the
  // whole graph.
  for (std::uint32_t u : touched) hop[u] = -1;
  touched.clear();
  pairs.reserve(reservoir.size());
  float const xp = positions[pivot][0], yp = positions[pivot][1];
  for (Entry const& e : reservoir) {
    double const dy = yp - positions[e.node][1];
    double const dx = xp - positions[e.node][0];
    pairs.emplace_back(static_cast<double>(e.hop), std::sqrt(dy * dy + dx * dx));
  }
  return pairs;
}

std::vector<double> fractional_ranks(std::span<double const> values) {
  std::size_t const len = values.size();
  std::vector<std::size_t> order(len);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // The total order keeps the comparison consistent even with NaN, and it ranks -0.0 below +0.0
  // rather than tying them.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return std::strong_order(values[a], values[b]) < 0; });
  std::vector<double> ranks(len);
  for (std::size_t i = 0; i < len;) {
    std::size_t j = i;
    while (j + 1 < len && std::strong_order(values[order[j + 1]], values[order[i]]) == 0) ++j;
    // i and j are zero-based ends of a run of ties. For 3, 7, 7, 9 the run spans 1 to 2, giving
    // both sevens rank 2.5.
    double const rank = static_cast<double>(i + j) / 2.0 + 1.0;
    for (std::size_t p = i; p <= j; ++p) ranks[order[p]] = rank;
    i = j + 1;
  }
  return ranks;
}

// Expects lists of equal length, paired by position. For 1, 2, 3 against 3, 2, 1 the covariance
// sum is -2 and both variance sums are 2, so the result is -1.
double spearman_correlation(std::span<double const> a, std::span<double const> b) {
  if (a.empty() || b.empty()) return 0.0;
  auto const ra = fractional_ranks(a);
  auto const rb = fractional_ranks(b);
  double const len = static_cast<double>(a.size());
  double const ma = std::accumulate(ra.begin(), ra.end(), 0.0) / len;
  double const mb = std::accumulate(rb.begin(), rb.end(), 0.0) / len;
  double cov = 0.0, va = 0.0, vb = 0.0;
  for (std::size_t i = 0; i < std::min(ra.size(), rb.size()); ++i) cov += (ra[i] - ma) * (rb[i] - mb);
  for (double r : ra) va += (r - ma) * (r - ma);
  for (double r : rb) vb += (r - mb) * (r - mb);
  if (va == 0.0 || vb == 0.0) return 0.0;
  return cov / std::sqrt(va * vb);
}

core::Result<GlobalReport> global_distance_agreement(analysis::GraphArrays const& graph,
                                                     std::span<Point const> positions, std::uint64_t pivots,
                                                     std::uint64_t d, std::uint64_t seed,
                                                     core::CancelFlag const* cancel,
                                                     core::MemoryBudget const& budget) {
  ORBEL_TRY_VOID(check_position_count(positions, graph.node_count));
  std::uint64_t const n = graph.node_count;
  auto const& sym = graph.sym;
  // Nodes without neighbours are excluded because their search would yield no pairs.
  auto const chosen = sample_nodes(
      seed, n, pivots, [&](std::uint32_t v) { return sym.off[v + 1] > sym.off[v]; }, sample_attempt_limit(pivots, n));

  std::vector<std::vector<std::pair<double, double>>> per_pivot(chosen.size());
  if (!chosen.empty()) {
    // A hop and a queue entry per node for every worker that runs at once.
    std::uint64_t const per_worker = core::saturating_mul<std::uint64_t>(n, sizeof(std::int32_t) + sizeof(std::uint32_t));
    std::size_t workers = std::min<std::size_t>(core::thread_count(), chosen.size());
    core::Result<core::MemoryReservation> reservation = std::unexpected(core::CoreError::cancelled());
    // Each refusal halves the worker count, rounding up: 5, 3, 2, 1. Only a refusal for a single
    // worker becomes an error.
    for (workers = std::max<std::size_t>(workers, 1);; workers = (workers + 1) / 2) {
      reservation = budget.reserve(core::saturating_mul<std::uint64_t>(per_worker, workers), "pivot search arrays");
      if (reservation || workers == 1) break;
    }
    if (!reservation) return std::unexpected(std::move(reservation).error());
    std::atomic<std::size_t> next{0};
    core::parallel_pieces(workers, workers, [&](std::size_t, std::size_t, std::size_t) {
      PivotScratch scratch(n);
      // Each index is handed out once, so every slot of `per_pivot` has a single writer and needs
      // no lock.
      for (std::size_t i = next.fetch_add(1); i < chosen.size(); i = next.fetch_add(1))
        per_pivot[i] = pivot_pairs(graph, positions, chosen[i], d, seed, scratch, cancel);
    });
  }
  // A cancelled search returns an empty list that looks like a pivot without pairs, so the flag is
  // checked before the lists are used.
  ORBEL_TRY_VOID(core::check_cancelled(cancel));

  std::vector<double> g, l;
  for (auto const& pairs : per_pivot) {
    for (auto const& [hop, length] : pairs) {
      g.push_back(hop);
      l.push_back(length);
    }
  }
  double ratio_sum = 0.0, ratio_squares = 0.0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    double const q = l[i] / g[i];
    ratio_sum += q;
    ratio_squares += q * q;
  }
  // This s minimises the sum of (s·q − 1)². Ratios 1 and 3 give 4/10 = 0.4, errors -0.6 and 0.2,
  // and a mean stress of 0.2. If all lengths are zero, s is 0 and each pair contributes 1.
  double const s = ratio_squares > 0.0 ? ratio_sum / ratio_squares : 0.0;
  double stress = 0.0;
  for (std::size_t i = 0; i < g.size(); ++i) {
    double const e = (s * l[i] - g[i]) / g[i];
    stress += e * e;
  }
  GlobalReport report;
  report.pairs = g.size();
  report.spearman = spearman_correlation(g, l);
  // Without pairs the divisor is 1, so the stress is 0 instead of NaN.
  report.normalized_stress = stress / static_cast<double>(std::max<std::size_t>(g.size(), 1));
  return report;
}

}  // namespace orbel::layout
