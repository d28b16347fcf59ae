// Leiden local moving: nodes move one at a time to the neighbouring community
// that raises the objective most, in a seeded random order, re-queuing the
// neighbours of moved nodes, until a sweep moves almost nothing.
//
// Parallel yet thread-count independent: the queue is walked in chunks; a
// chunk with enough row entries is evaluated in parallel against the state
// at its start, then the calling thread applies the candidates in queue
// order, re-evaluating a node whose neighbour moved earlier in the chunk and
// re-checking the others against the current community totals. Chunks are
// at most max(4,096, n/32) nodes, which bounds how stale a snapshot can be.
//
// A wave of moves can take many sweeps to cross a large level, each sweep
// visiting only the nodes next to the last one's moves; so the sweep bound
// is only a safety that grows with the level (leiden_sweep_bound), and the
// phase normally ends on the threshold.

#include <algorithm>
#include <atomic>
#include <cmath>

#include <tbb/enumerable_thread_specific.h>

#include "analysis/detail/label_weights.hpp"
#include "analysis/detail/leiden_chunks.hpp"
#include "analysis/leiden.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr double kMinGain = 1e-12;
constexpr std::size_t kBatch = detail::kLeidenBatch;
constexpr std::size_t kNodeGrain = 16'384;
// How many row entries ahead a scoring asks for a neighbour's label: labels
// are read all over the level, and rows are too short for the processor to
// look that far ahead on its own.
constexpr std::uint64_t kAhead = 16;

struct MovingState {
  CommunityGraph const& g;
  std::span<const double> strength;
  LeidenObjective const& obj;
  std::vector<std::uint32_t> labels;
  std::vector<double> K, W;  // per label: summed strength, summed node weight

  double node_weight(std::uint32_t v) const { return v < g.node_weights.size() ? g.node_weights[v] : 1.0; }
  // Score of v against community C with the given weight to it; `own` leaves
  // v out of C's totals.
  double score(std::uint32_t v, std::uint32_t C, double weight, bool own) const {
    if (obj.cpm) return weight - obj.resolution * node_weight(v) * (W[C] - (own ? node_weight(v) : 0.0));
    return weight - obj.resolution * strength[v] * (K[C] - (own ? strength[v] : 0.0)) / obj.total_strength;
  }

  std::optional<MoveCandidate> best_move(std::uint32_t v, detail::LabelWeights& scratch) const {
    auto const lo = g.offsets[v], hi = g.offsets[v + 1];
    scratch.reset(hi - lo);
    std::uint64_t const end = g.neighbours.size();
    double const* totals = obj.cpm ? W.data() : K.data();
    for (auto e = lo; e < hi; ++e) {
      if (e + kAhead < end) __builtin_prefetch(&labels[g.neighbours[e + kAhead]]);
      std::uint32_t const l = labels[g.neighbours[e]];
      // The scores below read the community's total; ask for it now.
      __builtin_prefetch(totals + l);
      scratch.add(l, static_cast<double>(g.weights[e]));
    }
    if (scratch.empty()) return std::nullopt;
    std::uint32_t const c = labels[v];
    double const w_own = scratch.get(c);
    std::uint32_t best = c;
    double best_score = score(v, c, w_own, true), best_weight = w_own;
    for (std::size_t i = 0; i < scratch.size(); ++i) {
      std::uint32_t const C = scratch.label(i);
      if (C == c) continue;
      double const s = score(v, C, scratch.weight(i), false);
      if (s > best_score + kMinGain || (s == best_score && best != c && C < best)) {
        best = C;
        best_score = s;
        best_weight = scratch.weight(i);
      }
    }
    if (best == c) return std::nullopt;
    return MoveCandidate{w_own, best_weight, v, best};
  }

  // Whether the candidate still gains more than the minimum under the
  // current totals.
  bool still_gains(MoveCandidate const& m) const {
    std::uint32_t const c = labels[m.node];
    return score(m.node, m.target, m.weight_to_target, false) > score(m.node, c, m.weight_to_own, true) + kMinGain;
  }

  void apply(MoveCandidate const& m, std::vector<std::uint32_t>& moved) {
    std::uint32_t const v = m.node, c = labels[v], d = m.target;
    K[c] -= strength[v];
    K[d] += strength[v];
    W[c] -= node_weight(v);
    W[d] += node_weight(v);
    labels[v] = d;
    moved.push_back(v);
  }
};

}  // namespace

std::vector<double> node_strengths(CommunityGraph const& graph) {
  std::size_t const n = graph.offsets.empty() ? 0 : graph.offsets.size() - 1;
  std::vector<double> s(n);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) {
      double sum = 0;
      for (auto e = graph.offsets[v]; e < graph.offsets[v + 1]; ++e) sum += static_cast<double>(graph.weights[e]);
      s[v] = sum + (v < graph.loops.size() ? graph.loops[v] : 0.0);
    }
  });
  return s;
}

std::uint32_t leiden_sweep_bound(std::size_t n, std::uint32_t max_sweeps) {
  if (max_sweeps == 0) return 0;
  auto const root = static_cast<std::uint32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  return std::max(max_sweeps, root);
}

double leiden_total_strength(std::span<const double> strengths) {
  double total = 0;
  for (double s : strengths) total += s;
  return std::max(total, 2.2250738585072014e-308);
}

core::Result<std::uint64_t> leiden_local_moving(CommunityGraph const& level, std::span<const double> strengths,
                                                std::span<std::uint32_t> partition, LeidenObjective const& objective,
                                                LeidenConfig const& config, std::uint64_t pass_seed,
                                                core::CancelFlag const* cancel) {
  std::size_t const n = partition.size();
  MovingState st{level, strengths, objective, {partition.begin(), partition.end()}, {}, {}};
  st.K.assign(n, 0.0);
  st.W.assign(n, 0.0);
  for (std::size_t v = 0; v < n; ++v) {
    st.K[st.labels[v]] += strengths[v];
    st.W[st.labels[v]] += st.node_weight(static_cast<std::uint32_t>(v));
  }
  std::size_t const chunk = detail::leiden_chunk_nodes(n);
  double const stop_level = static_cast<double>(n) * config.threshold;

  std::vector<std::uint8_t> queued(n, 1);
  std::vector<std::uint32_t> stamp(n, 0);
  std::uint32_t stamp_now = 0;
  std::vector<std::uint32_t> moved;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> queue;
  std::vector<std::optional<MoveCandidate>> candidates;
  tbb::enumerable_thread_specific<detail::LabelWeights> scratches;
  detail::LabelWeights& own_scratch = scratches.local();
  std::uint64_t first_moved = 0;

  std::uint32_t const sweeps = leiden_sweep_bound(n, config.max_sweeps);
  for (std::uint32_t sweep = 0; sweep < sweeps; ++sweep) {
    ORBEL_TRY_VOID(core::check_cancelled(cancel));
    std::uint64_t const sweep_seed = core::item_seed(pass_seed, sweep);

    // Queue: the flagged nodes in increasing order, flags cleared, then
    // ordered by visit key (ties by node, so the order is unique).
    std::size_t const pieces = std::max<std::size_t>(1, std::min<std::size_t>(64, n / kNodeGrain));
    std::vector<std::vector<std::pair<std::uint64_t, std::uint32_t>>> parts(pieces);
    core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) {
        if (std::atomic_ref<std::uint8_t>(queued[v]).exchange(0, std::memory_order_relaxed) == 0) continue;
        parts[p].emplace_back(core::item_seed(sweep_seed, v), static_cast<std::uint32_t>(v));
      }
    });
    queue.clear();
    for (auto& part : parts) queue.insert(queue.end(), part.begin(), part.end());
    parts.clear();
    core::parallel_sort(queue.begin(), queue.end());

    moved.clear();
    for (std::size_t c0 = 0; c0 < queue.size(); c0 += chunk) {
      std::size_t const c1 = std::min(queue.size(), c0 + chunk);
      auto const node_at = [&](std::size_t i) { return queue[i].second; };
      if (detail::chunk_row_entries(level, c0, c1, node_at) < detail::kParallelRowEntries) {
        for (std::size_t i = c0; i < c1; ++i) {
          if (auto m = st.best_move(queue[i].second, own_scratch)) st.apply(*m, moved);
        }
        continue;
      }
      candidates.assign(c1 - c0, std::nullopt);
      core::parallel_for(c0, c1, kBatch, [&](std::size_t lo, std::size_t hi) {
        auto& scratch = scratches.local();
        for (std::size_t i = lo; i < hi; ++i) candidates[i - c0] = st.best_move(queue[i].second, scratch);
      });
      ++stamp_now;
      for (auto const& cand : candidates) {
        if (!cand) continue;
        std::uint32_t const v = cand->node;
        std::optional<MoveCandidate> m;
        if (detail::neighbour_stamped(level, stamp, v, stamp_now)) m = st.best_move(v, own_scratch);
        else if (st.still_gains(*cand)) m = cand;
        if (!m) continue;
        st.apply(*m, moved);
        stamp[v] = stamp_now;
      }
    }

    core::parallel_for(0, moved.size(), kBatch, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t i = lo; i < hi; ++i) {
        auto const v = moved[i];
        for (auto e = level.offsets[v]; e < level.offsets[v + 1]; ++e)
          std::atomic_ref<std::uint8_t>(queued[level.neighbours[e]]).store(1, std::memory_order_relaxed);
      }
    });
    if (sweep == 0) first_moved = moved.size();
    if (static_cast<double>(moved.size()) <= stop_level) break;
  }
  std::copy(st.labels.begin(), st.labels.end(), partition.begin());
  return first_moved;
}

}  // namespace orbel::analysis
