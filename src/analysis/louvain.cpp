/*
 * Partitions a view's nodes by modularity. run_louvain builds a level graph, lets move_nodes shift
 * single nodes between communities, contracts the result with aggregate_graph and repeats on the
 * smaller graph. Throughout, out.labels maps each original node to its node in the current level,
 * so labels and level must change together. The work runs on positions in node-ID order, and the
 * labels return to node indices only at the end. One generator serves all levels, so a level's
 * visiting order depends on the draws before it.
 */
#include "analysis/louvain.hpp"

#include <algorithm>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "analysis/community_graph.hpp"
#include "analysis/community_helpers.hpp"
#include "analysis/id_order.hpp"
#include "analysis/leiden.hpp"
#include "core/pool.hpp"
#include "core/random.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kNodeGrain = 16'384;
// Visits between two reads of the cancellation flag.
constexpr std::uint64_t kCancelStride = std::uint64_t{1} << 20;
// A candidate community has to beat the best so far by more than this.
constexpr double kGainEpsilon = 1e-12;

// The offsets hold one entry more than there are nodes; the empty case is kept apart because 0 - 1
// would wrap.
std::size_t node_count(CommunityGraph const& g) { return g.offsets.empty() ? 0 : g.offsets.size() - 1; }

// Adds in index order on one thread, so the rounding of the total does not depend on the pool.
double strength_total(std::span<const double> strengths) {
  double total = 0;
  for (double k : strengths) total += k;
  return total;
}

// An empty std::function throws when called, hence the test.
void report(LouvainProgress const& progress, std::string const& text) {
  if (progress) progress(text);
}

// Local moving of one level. `community` starts as the identity and ends as
// the level's partition; gives whether any node moved, or cancelled.
core::Result<bool> move_nodes(CommunityGraph const& level, std::span<const double> strengths, double total,
                              LouvainConfig const& config, core::Xoshiro256& rng, std::uint32_t level_index,
                              std::vector<std::uint32_t>& community, core::CancelFlag const* cancel,
                              LouvainProgress const& progress) {
  std::size_t const m = node_count(level);
  // Summed strength of each community's members. It can start as a copy of the strengths because
  // every node starts alone in the community of its own index.
  std::vector<double> tot(strengths.begin(), strengths.end());
  std::vector<double> acc(m, 0.0);
  std::vector<std::uint8_t> listed(m, 0);
  std::vector<std::uint32_t> touched;
  std::vector<std::uint32_t> order(m);
  std::iota(order.begin(), order.end(), 0u);
  if (m >= 2) {
    // Fisher-Yates shuffle. The guard above matters for m = 0, where m - 1 would wrap.
    for (std::size_t i = m - 1; i >= 1; --i) std::swap(order[i], order[rng.below(i + 1)]);
  }

  bool level_moved = false;
  for (std::uint32_t pass = 0; pass < config.max_passes; ++pass) {
    std::uint64_t moves = 0;
    for (std::size_t visit = 0; visit < m; ++visit) {
      if (visit % kCancelStride == 0) ORBEL_TRY_VOID(core::check_cancelled(cancel));
      std::uint32_t const i = order[visit];
      auto const row_begin = level.offsets[i], row_end = level.offsets[i + 1];
      // A node without neighbours has no community to move to.
      if (row_begin == row_end) continue;
      // A listed flag rather than acc == 0 marks the touched communities, so
      // a zero-weight entry cannot list its community twice.
      for (auto e = row_begin; e < row_end; ++e) {
        std::uint32_t const c = community[level.neighbours[e]];
        if (!listed[c]) {
          listed[c] = 1;
          touched.push_back(c);
        }
        acc[c] += static_cast<double>(level.weights[e]);
      }
      std::uint32_t const c0 = community[i];
      double const k = strengths[i];
      // The node leaves its community before gains are compared, so staying and moving are judged
      // by the same formula.
      tot[c0] -= k;
      double const f = config.resolution * k / total;
      std::uint32_t best = c0;
      // With resolution 1, k = 2 and total = 10, f is 0.2. A community with tot 3 that the node
      // reaches with weight 1 scores 1 - 0.6 = 0.4, which beats staying alone at 0.
      double best_gain = acc[c0] - tot[c0] * f;
      for (std::uint32_t c : touched) {
        double const gain = acc[c] - tot[c] * f;
        if (gain > best_gain + kGainEpsilon) {
          best = c;
          best_gain = gain;
        }
      }
      tot[best] += k;
      // Resetting only the touched entries costs the length of the row, not m; the next visit
      // relies on finding acc and listed all zero.
      for (std::uint32_t c : touched) {
        acc[c] = 0.0;
        listed[c] = 0;
      }
      touched.clear();
      if (best != c0) {
        community[i] = best;
        ++moves;
      }
    }
    report(progress, fmt::format("level {}: pass {}, {} of {} nodes moved", level_index, pass, moves, m));
    if (moves > 0) level_moved = true;
    // At the default share of 0.001 and m = 5000, a pass with 4 moves is the last one; its moves
    // are kept.
    if (static_cast<double>(moves) < config.min_moved_share * static_cast<double>(m)) break;
  }
  return level_moved;
}

}  // namespace

CommunityGraph louvain_first_level(GraphView const& view, bool weighted) {
  WeightedGraph w = view_owned_weighted_graph(view, weighted);
  CommunityGraph g;
  // Must be read before the offsets are moved out of w.
  std::size_t const n = w.offsets.empty() ? 0 : w.offsets.size() - 1;
  g.offsets = std::move(w.offsets);
  g.neighbours = std::move(w.neighbours);
  g.weights = std::move(w.weights);
  g.loops = std::move(w.loops);
  g.node_weights.assign(n, 1.0);
  return g;
}

double louvain_level_modularity(CommunityGraph const& level, double resolution) {
  auto const strengths = node_strengths(level);
  double const total = strength_total(strengths);
  // Written as a negation so that a NaN total also gives 0.
  if (!(total > 0)) return 0.0;
  double q = 0;
  for (std::size_t c = 0; c < strengths.size(); ++c) {
    double const share = strengths[c] / total;
    // Two communities of strength 5 each, with self weight 4 and total 10, give 2 · (0.4 - 0.25) =
    // 0.3 at resolution 1.
    q += level.loops[c] / total - resolution * share * share;
  }
  return q;
}

core::Result<LouvainOutcome> run_louvain(GraphView const& view, LouvainConfig const& config,
                                         core::CancelFlag const* cancel, LouvainProgress const& progress) {
  report(progress, "building the symmetric projection");
  // The nodes in node-ID order, so that the seeded visiting order and the
  // ties follow the IDs and not the file's numbering; labels are read back
  // per node index at the end.
  auto const id_order = node_id_order(view);
  CommunityGraph level = community_graph_in_id_order(louvain_first_level(view, config.weighted), id_order);
  // Takes a position in node-ID order, not a node index.
  auto const in_scope = [&](std::size_t p) { return view_node_in_scope(view, id_order.node[p]); };
  ORBEL_TRY_VOID(core::check_cancelled(cancel));

  std::size_t const n = view.arrays.node_count;
  LouvainOutcome out;
  out.labels.resize(n);
  std::iota(out.labels.begin(), out.labels.end(), 0u);
  out.levels.push_back(n);

  core::Xoshiro256 rng(config.seed);
  for (std::uint32_t index = 0; index < config.max_levels; ++index) {
    std::size_t const m = node_count(level);
    auto const strengths = node_strengths(level);
    double const total = strength_total(strengths);
    // move_nodes divides by the total; without positive strength the labels stay as they are.
    if (!(total > 0)) break;

    std::vector<std::uint32_t> community(m);
    std::iota(community.begin(), community.end(), 0u);
    ORBEL_TRY(bool const moved, move_nodes(level, strengths, total, config, rng, index, community, cancel, progress));
    // Nothing moved, so the level's nodes already are the communities and no contraction is
    // needed.
    if (!moved) break;

    auto renumbered = renumber_labels(community);
    std::uint32_t const C = renumbered.count;
    core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
      // Composes the maps: a node standing in level node 7 gets label 2 if 7 was put in community
      // 2.
      for (std::size_t v = lo; v < hi; ++v) out.labels[v] = renumbered.labels[out.labels[v]];
    });
    out.levels.push_back(C);
    report(progress, fmt::format("level {}: {} communities; aggregating", index, C));
    ORBEL_TRY(level, aggregate_graph(level, renumbered.labels, C));
    // Stops once a contraction hardly shrinks the graph: 1000 nodes to 990 ends here, to 900 goes
    // on. Testing after the contraction keeps level and labels in step.
    if (static_cast<double>(C) > 0.98 * static_cast<double>(m)) break;
  }

  out.modularity = louvain_level_modularity(level, config.resolution);

  // Final numbering by decreasing size among the view's nodes; communities
  // made only of nodes outside the view sort last with size 0 and drop out.
  std::size_t const C = node_count(level);
  std::vector<std::uint64_t> sizes(C, 0);
  for (std::size_t v = 0; v < n; ++v)
    if (in_scope(v)) ++sizes[out.labels[v]];
  std::vector<std::uint32_t> order(C);
  std::iota(order.begin(), order.end(), 0u);
  sort_communities_by_size_desc(order, sizes);
  std::vector<std::uint32_t> renamed(C);
  // Inverts the order: [2, 0, 1] renames community 2 to 0, 0 to 1 and 1 to 2.
  for (std::size_t pos = 0; pos < C; ++pos) renamed[order[pos]] = static_cast<std::uint32_t>(pos);
  core::parallel_for(0, n, kNodeGrain, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v)
      out.labels[v] = in_scope(v) ? renamed[out.labels[v]] : kNoCommunity;
  });
  out.labels = from_id_order(std::span<const std::uint32_t>(out.labels), id_order);
  for (auto c : order) {
    // Sizes are sorted downwards, so everything after the first zero is empty too.
    if (sizes[c] == 0) break;
    out.sizes.push_back(sizes[c]);
  }
  return out;
}

}  // namespace orbel::analysis
