// MIDAS-R is one sequential pass in time order (each score depends on all
// earlier edges); a decay pass over the six current-count arrays runs only
// when the tick changes. The two-path counts run per node in parallel and
// are summed as 128-bit integers, so they stay exact past 2^53 and come out
// the same for any split of the work.

#include "analysis/temporal_midas.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "analysis/temporal_helpers.hpp"
#include "analysis/temporal_slices.hpp"
#include "core/fnv1a.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {

namespace {

constexpr std::size_t kBuckets = 65'536;
constexpr std::size_t kNodeGrain = 4'096;
constexpr std::uint64_t kShuffleSalt = 0x54FF1E;

class CountMinSketch {
 public:
  CountMinSketch() : current_(2 * kBuckets, 0.0), total_(2 * kBuckets, 0.0) {}
  void decay(double factor) {
    for (double& a : current_) a *= factor;
  }
  // Adds one to the key's bucket in both rows and gives (smaller current,
  // smaller total) after the update.
  std::pair<double, double> add(std::array<std::uint64_t, 2> const& buckets) {
    for (std::size_t r = 0; r < 2; ++r) {
      std::size_t const i = r * kBuckets + buckets[r];
      current_[i] += 1.0;
      total_[i] += 1.0;
    }
    return {std::min(current_[buckets[0]], current_[kBuckets + buckets[1]]),
            std::min(total_[buckets[0]], total_[kBuckets + buckets[1]])};
  }

 private:
  std::vector<double> current_, total_;
};

std::array<std::uint64_t, 2> buckets_of(std::uint64_t key, std::uint64_t seed) {
  return {core::item_seed(seed, key) % kBuckets, core::item_seed(seed + 1, key) % kBuckets};
}

// FNV-1a over the ID's bytes; buckets_of mixes it further with the seed.
std::uint64_t id_key(std::string_view id) { return core::fnv1a64(id); }

double sketch_score(double a, double s, std::uint64_t w) {
  if (w < 2 || s == 0) return 0.0;
  double const wd = static_cast<double>(w);
  double const d = a - s / wd;
  return d * d * wd * wd / (s * (wd - 1));
}

// The larger of two scores, a NaN operand ignored.
double max_ignoring_nan(double x, double y) {
  if (std::isnan(x)) return y;
  if (std::isnan(y)) return x;
  return std::max(x, y);
}

}  // namespace

ScoredEdges midas_scored_edges(GraphView const& view) {
  auto const& g = view.arrays;
  ScoredEdges out;
  if (!g.t0) return out;
  auto const t0 = *g.t0;
  for (std::uint32_t e = 0; e < g.edge_count; ++e)
    if (t0[e] != kNoTime && view_edge_visible(view, e)) out.ids.push_back(e);
  // Keys from the node IDs: two imports of the same events that number the
  // nodes differently fill the same sketch buckets.
  std::vector<std::uint64_t> key;
  if (view.dataset && !out.ids.empty()) {
    key.resize(g.node_count);
    for (std::uint32_t v = 0; v < g.node_count; ++v) key[v] = id_key(store::node_id_text(*view.dataset, v));
  }
  auto key_of = [&](std::uint32_t v) { return key.empty() ? std::uint64_t{v} : key[v]; };
  // Undirected, the smaller key goes first, so the pair sketch keys one pair
  // however its edges were written.
  auto ends = [&](std::uint32_t e) {
    std::uint64_t s = key_of(g.src[e]), d = key_of(g.dst[e]);
    if (!g.directed && d < s) std::swap(s, d);
    return std::pair(s, d);
  };
  // Events of one time are taken in the order of their ends' keys, not the
  // file's: each score depends on the events before it. Only events with the
  // same time and ends (which score alike but for their count) keep file order.
  core::parallel_sort(out.ids.begin(), out.ids.end(), [&](std::uint32_t a, std::uint32_t b) {
    if (t0[a] != t0[b]) return t0[a] < t0[b];
    auto const ea = ends(a), eb = ends(b);
    return ea != eb ? ea < eb : a < b;
  });
  out.edges.resize(out.ids.size());
  for (std::size_t i = 0; i < out.ids.size(); ++i) {
    auto const e = out.ids[i];
    auto const [s, d] = ends(e);
    out.edges[i] = {s, d, t0[e]};
  }
  out.directed = g.directed;
  return out;
}

std::vector<double> midas_r_scores(std::span<const ScoredEdge> edges, std::uint64_t tick, std::uint64_t seed,
                                   double alpha, bool directed) {
  std::vector<double> scores(edges.size(), 0.0);
  if (edges.empty()) return scores;
  tick = std::max<std::uint64_t>(tick, 1);
  CountMinSketch pair_sketch, src_sketch, dst_sketch;
  std::int64_t const t_first = edges.front().start;
  std::uint64_t t = 0;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    auto const& e = edges[i];
    std::uint64_t const w = time_offset(e.start, t_first) / tick + 1;
    if (w != t) {
      double const factor = std::pow(alpha, static_cast<double>(std::min<std::uint64_t>(w - t, 64)));
      pair_sketch.decay(factor);
      src_sketch.decay(factor);
      dst_sketch.decay(factor);
      t = w;
    }
    auto const [pa, ps] = pair_sketch.add(buckets_of(core::item_seed(e.src, e.dst), seed));
    // Undirected, both ends are counted in one node sketch: a node's count
    // then does not depend on which column its edges were written in.
    auto const [sa, ss] = src_sketch.add(buckets_of(e.src, seed));
    auto const [da, ds] = (directed ? dst_sketch : src_sketch).add(buckets_of(e.dst, seed));
    double const pair = std::max(0.0, sketch_score(pa, ps, w));
    scores[i] = max_ignoring_nan(max_ignoring_nan(pair, sketch_score(sa, ss, w)), sketch_score(da, ds, w));
  }
  return scores;
}

TwoPathTotals two_path_counts(GraphArrays const& graph, std::span<const std::int64_t> times) {
  __extension__ using u128 = unsigned __int128;
  std::size_t const n = graph.node_count;
  std::size_t const pieces = std::max<std::size_t>(1, std::min<std::size_t>(n / kNodeGrain + 1, core::thread_count() * 4));
  std::vector<u128> ordered(pieces, 0), total(pieces, 0);
  core::parallel_pieces(n, pieces, [&](std::size_t p, std::size_t lo, std::size_t hi) {
    TwoPathScratch scratch;
    for (std::size_t v = lo; v < hi; ++v) {
      auto const c = ordered_two_path_counts(graph, times, static_cast<std::uint32_t>(v), scratch);
      ordered[p] += c.ordered;
      total[p] += c.possible;
    }
  });
  u128 o = 0, t = 0;
  for (std::size_t p = 0; p < pieces; ++p) {
    o += ordered[p];
    t += total[p];
  }
  return {static_cast<double>(o), static_cast<double>(t)};
}

std::vector<std::int64_t> edge_start_times(GraphArrays const& graph) {
  std::vector<std::int64_t> times(graph.edge_count, kNoTime);
  if (graph.t0) std::copy(graph.t0->begin(), graph.t0->end(), times.begin());
  return times;
}

void shuffle_edge_times(std::vector<std::int64_t>& times, std::uint64_t seed) {
  core::Xoshiro256 rng(seed ^ kShuffleSalt);
  for (std::size_t i = times.size(); i-- > 1;) std::swap(times[i], times[rng.below(i + 1)]);
}

}  // namespace orbel::analysis
