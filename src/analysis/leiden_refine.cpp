// Leiden refinement: inside every local-moving community, nodes start alone
// and a single, well-connected node may join a neighbouring sub-community of
// the same community when that gains. A sub-community only grows by
// absorbing single nodes, and a node that absorbed another never leaves, so
// every sub-community stays connected and inside one community.
//
// One walk over a seeded shuffle of the nodes, in chunks as in local moving:
// large chunks are evaluated in parallel against the state at their start
// and applied in visit order by the calling thread, which re-evaluates a node
// whose neighbour moved earlier in the chunk and re-checks every gain.

#include <algorithm>
#include <numeric>

#include <tbb/enumerable_thread_specific.h>

#include "analysis/detail/label_weights.hpp"
#include "analysis/detail/leiden_chunks.hpp"
#include "analysis/leiden.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kBatch = detail::kLeidenBatch;

struct RefineState {
  CommunityGraph const& g;
  std::span<const double> strength;
  std::span<const std::uint32_t> local;  // L
  LeidenObjective const& obj;
  std::vector<double> KS, WS;             // per local community, fixed
  std::vector<std::uint32_t> refined;     // per node
  std::vector<std::uint32_t> size;        // per refined community
  std::vector<double> Kr, Wr;             // per refined community

  double node_weight(std::uint32_t v) const { return v < g.node_weights.size() ? g.node_weights[v] : 1.0; }
  double gain(std::uint32_t v, std::uint32_t R, double weight) const {
    if (obj.cpm) return weight - obj.resolution * node_weight(v) * Wr[R];
    return weight - obj.resolution * strength[v] * Kr[R] / obj.total_strength;
  }

  std::optional<MoveCandidate> refine_candidate(std::uint32_t v, detail::LabelWeights& scratch) const {
    if (refined[v] != v || size[v] != 1) return std::nullopt;
    std::uint32_t const S = local[v];
    auto const lo = g.offsets[v], hi = g.offsets[v + 1];
    scratch.reset(hi - lo);
    double w_S = 0;
    for (auto e = lo; e < hi; ++e) {
      std::uint32_t const u = g.neighbours[e];
      if (local[u] != S) continue;
      double const w = static_cast<double>(g.weights[e]);
      scratch.add(refined[u], w);
      w_S += w;
    }
    double const k = strength[v], w = node_weight(v);
    double const bound = obj.cpm ? obj.resolution * w * (WS[S] - w)
                                 : obj.resolution * k * (KS[S] - k) / obj.total_strength;
    if (!(w_S >= bound)) return std::nullopt;
    std::optional<MoveCandidate> best;
    double best_gain = 0;
    for (std::size_t i = 0; i < scratch.size(); ++i) {
      std::uint32_t const R = scratch.label(i);
      if (R == v) continue;
      double const g_R = gain(v, R, scratch.weight(i));
      if (!(g_R > 0)) continue;
      if (!best || g_R > best_gain || (g_R == best_gain && R < best->target)) {
        best = MoveCandidate{0.0, scratch.weight(i), v, R};
        best_gain = g_R;
      }
    }
    return best;
  }

  bool apply_refine_move(MoveCandidate const& m) {
    std::uint32_t const v = m.node, R = m.target;
    if (size[v] != 1 || size[R] == 0 || !(gain(v, R, m.weight_to_target) > 0)) return false;
    refined[v] = R;
    size[v] = 0;
    size[R] += 1;
    Kr[R] += strength[v];
    Wr[R] += node_weight(v);
    Kr[v] -= strength[v];
    Wr[v] -= node_weight(v);
    return true;
  }
};

}  // namespace

std::vector<std::uint32_t> leiden_refine(CommunityGraph const& level, std::span<const double> strengths,
                                         std::span<const std::uint32_t> local, LeidenObjective const& objective,
                                         std::uint64_t refinement_seed) {
  std::size_t const n = local.size();
  RefineState st{level, strengths, local, objective, {}, {}, {}, {}, {}, {}};
  st.KS.assign(n, 0.0);
  st.WS.assign(n, 0.0);
  for (std::size_t v = 0; v < n; ++v) {
    st.KS[local[v]] += strengths[v];
    st.WS[local[v]] += st.node_weight(static_cast<std::uint32_t>(v));
  }
  st.refined.resize(n);
  std::iota(st.refined.begin(), st.refined.end(), 0u);
  st.size.assign(n, 1);
  st.Kr.assign(strengths.begin(), strengths.end());
  st.Wr.resize(n);
  for (std::size_t v = 0; v < n; ++v) st.Wr[v] = st.node_weight(static_cast<std::uint32_t>(v));

  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  core::Xoshiro256 rng(refinement_seed);
  for (std::size_t i = n; i-- > 1;) std::swap(order[i], order[rng.below(i + 1)]);

  std::size_t const chunk = detail::leiden_chunk_nodes(n);
  std::vector<std::uint32_t> stamp(n, 0);
  std::uint32_t stamp_now = 0;
  std::vector<std::optional<MoveCandidate>> candidates;
  tbb::enumerable_thread_specific<detail::LabelWeights> scratches;
  detail::LabelWeights& own_scratch = scratches.local();

  for (std::size_t c0 = 0; c0 < n; c0 += chunk) {
    std::size_t const c1 = std::min(n, c0 + chunk);
    auto const node_at = [&](std::size_t i) { return order[i]; };
    if (detail::chunk_row_entries(level, c0, c1, node_at) < detail::kParallelRowEntries) {
      for (std::size_t i = c0; i < c1; ++i) {
        if (auto m = st.refine_candidate(order[i], own_scratch)) st.apply_refine_move(*m);
      }
      continue;
    }
    candidates.assign(c1 - c0, std::nullopt);
    core::parallel_for(c0, c1, kBatch, [&](std::size_t lo, std::size_t hi) {
      auto& scratch = scratches.local();
      for (std::size_t i = lo; i < hi; ++i) candidates[i - c0] = st.refine_candidate(order[i], scratch);
    });
    ++stamp_now;
    for (auto const& cand : candidates) {
      if (!cand) continue;
      std::uint32_t const v = cand->node;
      std::optional<MoveCandidate> m =
          detail::neighbour_stamped(level, stamp, v, stamp_now) ? st.refine_candidate(v, own_scratch) : cand;
      if (m && st.apply_refine_move(*m)) stamp[v] = stamp_now;
    }
  }
  return std::move(st.refined);
}

}  // namespace orbel::analysis
