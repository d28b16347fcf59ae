// The "leiden_stability" analysis: Leiden over consecutive seeds on one
// community graph, the NMI of every pair of runs, the run agreeing most with
// all others (the medoid) as the consensus, and per node the share of runs
// that put it into the counterpart of its consensus community.

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/id_order.hpp"
#include "analysis/leiden_runs.hpp"
#include "analysis/partition_nmi.hpp"
#include "analysis/partition_quality.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Runs Leiden with consecutive seeds on one shared graph and measures how far the resulting
// partitions agree. Memory is reserved first, then the runs go one after another, and only the
// comparison of pairs is spread over threads. The pairwise scores choose one run as the consensus.
// Because runs number their communities independently, counterparts translates each run's labels
// into consensus labels before agreement is counted per node.
constexpr double kStableShare = 0.8;

}  // namespace

std::uint64_t leiden_stability_bytes(std::uint64_t runs, std::uint64_t n) {
  runs = std::max<std::uint64_t>(runs, 2);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Dividing the limit instead of multiplying tests runs * n * 4 without overflowing; n = 0 is
  // left out because it would divide by zero.
  if (n != 0 && runs > kMax / 4 / n) return kMax;
  if (runs > kMax / 8 / runs) return kMax;
  // Both products fit after the tests above. For 10 runs on 1,000 nodes this is 40,000 + 800 =
  // 40,800 bytes.
  std::uint64_t const labels = runs * n * 4, matrix = runs * runs * 8;
  // Compares against the room left beside the matrix, so the sum itself cannot wrap.
  return labels > kMax - matrix ? kMax : labels + matrix;
}

namespace {

// For every label of `run`, the consensus label it overlaps most (ties: the
// smaller consensus label); nodes unassigned in either are not counted.
std::vector<std::uint32_t> counterparts(std::span<const std::uint32_t> run, std::span<const std::uint32_t> consensus) {
  std::vector<std::uint64_t> keys;
  keys.reserve(run.size());
  std::uint32_t top = 0;
  bool any = false;
  for (std::size_t v = 0; v < run.size(); ++v) {
    if (run[v] == kNoCommunity || consensus[v] == kNoCommunity) continue;
    // The run label fills the high half and the consensus label the low half, so sorting puts
    // equal pairs side by side and groups them by run label.
    keys.push_back((std::uint64_t{run[v]} << 32) | consensus[v]);
    top = std::max(top, run[v]);
    any = true;
  }
  // Run labels index this table directly. Without the flag, a largest label of 0 could not be told
  // from no labelled node at all. Labels skipped in between keep kNoCommunity.
  std::vector<std::uint32_t> best(any ? std::size_t{top} + 1 : 0, kNoCommunity);
  std::vector<std::uint64_t> best_count(best.size(), 0);
  core::parallel_sort(keys.begin(), keys.end());
  // Each step consumes one block of equal keys, whose length is the overlap. Pairs (0,1), (0,1),
  // (0,4), (2,4) give best[0] = 1 with count 2, best[1] unassigned and best[2] = 4.
  for (std::size_t i = 0; i < keys.size();) {
    std::size_t j = i;
    while (j < keys.size() && keys[j] == keys[i]) ++j;
    auto const label = static_cast<std::uint32_t>(keys[i] >> 32);
    auto const target = static_cast<std::uint32_t>(keys[i] & 0xFFFF'FFFFu);
    // Keys ascend by consensus label within a run label, so only a larger
    // count replaces the best.
    if (j - i > best_count[label]) {
      best_count[label] = j - i;
      best[label] = target;
    }
    i = j;
  }
  return best;
}

}  // namespace

core::Result<AnalysisResult> run_leiden_stability(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& cell = ctx.job.progress;
  ORBEL_TRY(auto config, leiden_config_from_params(view, ctx.params));
  // The declared clamp (at least 2) was applied, with its note, before the run.
  std::uint64_t const R = std::max<std::uint64_t>(param_u64(ctx.params, "runs").value_or(0), 2);
  bool const weighted = param_bool(ctx.params, "weighted");
  std::uint64_t const first_seed = param_u64(ctx.params, "seed").value_or(0);
  std::uint64_t const n = view.arrays.node_count;
  // Reserved before the graph and the label vectors are allocated, and bound to a name so that it
  // lasts until the function returns.
  ORBEL_TRY(auto const reservation, ctx.budget.reserve(leiden_stability_bytes(R, n), "Leiden stability runs"));

  // The lambda's scope frees the projection as soon as the community graph exists, so only the
  // graph is held during the runs.
  auto graph = [&] {
    auto csr = build_symmetric_csr(view);
    return community_graph_from_csr(csr, weighted);
  }();
  auto const in_view = view_node_filter(view);
  auto const order = node_id_order(view);

  std::vector<std::vector<std::uint32_t>> runs;
  runs.reserve(R);
  for (std::uint64_t i = 0; i < R; ++i) {
    ORBEL_TRY_VOID(core::check_cancelled(ctx.job));
    set_progress_stage(cell, fmt::format("run {}", i + 1), R, "runs");
    set_progress_done(cell, i);
    // Seed 5 with three runs uses 5, 6 and 7. The rest of the configuration stays the same.
    config.seed = first_seed + i;
    // No start partition is passed, so the runs differ only by seed. The empty progress callback
    // leaves the cell counting runs rather than passes.
    ORBEL_TRY(auto outcome, run_leiden_in_id_order(graph, order, config, std::nullopt, in_view, ctx.job.cancel.get(), {}));
    runs.push_back(std::move(outcome.labels));
  }

  set_progress_stage(cell, "agreement");
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
  // Each unordered pair appears once: 4 runs give 6 pairs.
  for (std::uint64_t i = 0; i < R; ++i)
    for (std::uint64_t j = i + 1; j < R; ++j) pairs.emplace_back(i, j);
  std::vector<double> nmi(pairs.size());
  // Each task writes its own slots. The sum is formed afterwards on one thread in pair order, so
  // its rounding does not depend on scheduling.
  core::parallel_for(0, pairs.size(), 1, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t p = lo; p < hi; ++p) nmi[p] = partition_nmi(runs[pairs[p].first], runs[pairs[p].second]);
  });
  // The diagonal stays 1.0, which adds the same amount to every row and so favours no run.
  std::vector<std::vector<double>> M(R, std::vector<double>(R, 1.0));
  double sum = 0, min_nmi = 1.0;
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    M[pairs[p].first][pairs[p].second] = M[pairs[p].second][pairs[p].first] = nmi[p];
    sum += nmi[p];
    if (!std::isnan(nmi[p])) min_nmi = std::min(min_nmi, nmi[p]);
  }
  double const mean_nmi = sum / static_cast<double>(std::max<std::size_t>(pairs.size(), 1));

  // Medoid: the largest row sum; a tie goes to the later run. Sums that
  // agree but for their last bits are ties, as everywhere scores are ordered.
  auto const row_sum = [&](std::uint64_t i) {
    double s = 0;
    for (double x : M[i]) s += x;
    return tie_rounded(s);
  };
  std::uint64_t best = 0;
  double best_sum = row_sum(0);
  for (std::uint64_t i = 1; i < R; ++i) {
    double const s = row_sum(i);
    // Less-or-equal is what hands a tie to the later run: sums 2.5, 2.5, 2.4 choose run 1.
    // strong_order also ranks NaN, so the comparison is always defined.
    if (std::is_lteq(std::strong_order(best_sum, s))) {
      best = i;
      best_sum = s;
    }
  }
  // A reference into runs, so that vector must stay unchanged while the consensus is in use.
  auto const& consensus = runs[best];

  std::vector<std::uint32_t> agreement(n, 0);
  // The consensus run is compared with itself too, so every node it labels gets at least one
  // agreement and a stability of at least 1/R.
  for (auto const& run : runs) {
    auto const match = counterparts(run, consensus);
    for (std::size_t v = 0; v < n; ++v) {
      if (run[v] == kNoCommunity || consensus[v] == kNoCommunity) continue;
      // The index is in range because both labels are assigned here, and counterparts sized its
      // table from exactly such nodes.
      if (match[run[v]] == consensus[v]) ++agreement[v];
    }
  }
  std::vector<double> stability(n);
  std::uint64_t unstable = 0;
  std::uint64_t groups = 0;
  for (std::size_t v = 0; v < n; ++v) {
    if (consensus[v] == kNoCommunity) {
      stability[v] = std::numeric_limits<double>::quiet_NaN();
      continue;
    }
    stability[v] = static_cast<double>(agreement[v]) / static_cast<double>(R);
    // The bound itself counts as stable: with 10 runs, 8 agreements pass and 7 do not.
    if (stability[v] < kStableShare) ++unstable;
    groups = std::max<std::uint64_t>(groups, std::uint64_t{consensus[v]} + 1);
  }
  auto const quality = partition_quality(graph, consensus, config.resolution);

  auto result =
      new_analysis_result("leiden_stability", "parallel Leiden over seeds; medoid consensus", "symmetric projection");
  result = add_modularity_at_one(std::move(result), graph, consensus, config.cpm, config.resolution, "consensus_");
  result = with_stat(std::move(result), "mean_nmi", mean_nmi);
  result = with_stat(std::move(result), "min_nmi", min_nmi);
  result = with_stat(std::move(result), "medoid_run", static_cast<double>(best));
  // The denominator is the full node count, so 3 unstable nodes among 10 give 0.3 even if some of
  // the 10 are unassigned.
  result = with_stat(std::move(result), "unstable_share",
                     static_cast<double>(unstable) / static_cast<double>(std::max<std::uint64_t>(n, 1)));
  add_result_column(result, "consensus", ColumnEntity::Node, column_kind::Partition{groups, 0},
                    "the run that agrees most with all others (medoid)", ColumnValues(runs[best]));
  add_result_column(result, "stability", ColumnEntity::Node, column_kind::Numeric{},
                    "share of runs placing the node in (the counterpart of) its consensus community",
                    ColumnValues(std::move(stability)));
  Table table{"nmi", {}, {}};
  for (std::uint64_t i = 0; i < R; ++i) table.columns.push_back(fmt::format("run{}", i));
  // Writes the full symmetric matrix, diagonal included, with row i and column "run{i}" standing
  // for the same run.
  for (std::uint64_t i = 0; i < R; ++i) {
    std::vector<json::Value> row;
    for (double x : M[i]) row.emplace_back(x);
    table.rows.push_back(std::move(row));
  }
  add_result_table(result, std::move(table));
  return add_quality_stats(std::move(result), quality, "consensus_");
}

}  // namespace orbel::analysis
