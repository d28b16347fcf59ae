// The "null" run: statistics of the view's simple edge list against
// degree-preserving replicas that run concurrently on a private pool, as
// many at once as the memory budget admits. Replica r always draws from the
// seed of (seed, r) and values are kept in replica order, so nothing depends
// on how many replicas ran at once. The list is renumbered in node-ID order
// first, so that the swaps draw the same replicas however the file numbered
// the nodes or oriented the edges.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/id_order.hpp"
#include "analysis/null_model.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/triangle_runs.hpp"
#include "core/numeric.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// A replica's copy of the pairs (8 bytes each) and its edge set (at most 4
// slots of 8 bytes per pair).
constexpr std::uint64_t kReplicaBytesPerPair = 40;
// With transitivity, each measure also holds normalised and oriented pairs
// with their rows (about 24 bytes per pair) and pair degrees and row
// offsets (16 bytes per node).
constexpr std::uint64_t kTransitivityBytesPerPair = 64;
constexpr std::uint64_t kTransitivityBytesPerNode = 16;
// A replica's value of one statistic while collected and as a table cell.
constexpr std::uint64_t kValueBytesPerStatistic = 64;

// Rich-club thresholds at the 99th and 99.9th percentile degree of the view's
// nodes; a threshold with fewer than two nodes above it becomes a note.
void add_rich_club(StatisticList& statistics, std::map<std::string, std::string>& notes, GraphView const& view,
                   NodeIdOrder const& order, SimpleEdgeList const& list, DegreeArrays const& degrees) {
  std::vector<std::uint64_t> sorted;
  for (std::uint64_t v = 0; v < list.node_count; ++v) {
    if (!view_node_in_scope(view, order.node[v])) continue;
    sorted.push_back(list.directed ? std::uint64_t{degrees.out[v]} + degrees.in[v] : std::uint64_t{degrees.out[v]});
  }
  std::ranges::sort(sorted);
  auto const count = sorted.size();
  for (double const q : {0.99, 0.999}) {
    auto const index = core::saturating_cast<std::uint64_t>(std::floor(q * static_cast<double>(count)));
    if (index >= count) continue;
    auto const k = static_cast<std::uint32_t>(sorted[index]);
    auto const name = fmt::format("rich_club_k{}", k);
    if (k == 0 || notes.contains(name) ||
        std::ranges::any_of(statistics, [&](auto const& s) { return s->name() == name; }))
      continue;
    auto const above = static_cast<std::uint64_t>(sorted.end() - std::ranges::upper_bound(sorted, std::uint64_t{k}));
    if (above < 2) {
      notes[name] = fmt::format("undefined: {} node(s) above degree {}; a density needs two", above, k);
    } else {
      statistics.push_back(rich_club_statistic(k));
    }
  }
}

}  // namespace

core::Result<AnalysisResult> run_null_model(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& params = ctx.params;
  auto const& cell = ctx.job.progress;
  core::set_progress_stage(cell, "simple graph");
  auto const order = node_id_order(view);
  auto const list = simple_edge_list_in_id_order(build_simple_edge_list(view), order);
  auto const degrees = degree_arrays(list);
  auto const m = list.pairs.size();

  StatisticList statistics;
  std::map<std::string, std::string> notes;
  if (list.directed) statistics.push_back(reciprocity_statistic());
  statistics.push_back(degree_assortativity_statistic());
  add_rich_club(statistics, notes, view, order, list, degrees);
  auto const partition = param_text(params, "partition").value_or("");
  if (!partition.empty()) {
    if (!view.dataset) return std::unexpected(core::CoreError::unsupported("a partition needs a dataset bundle"));
    ORBEL_TRY(auto const labels, load_partition_labels(*view.dataset, partition, partition));
    std::vector<std::uint32_t> placed(list.node_count, kNoCommunity);
    for (std::size_t p = 0; p < placed.size(); ++p)
      if (order.node[p] < labels.size()) placed[p] = labels[order.node[p]];
    statistics.push_back(modularity_statistic(placed, partition));
  }
  bool const transitivity = param_bool(params, "transitivity");
  if (transitivity) statistics.push_back(transitivity_statistic());

  auto const replicas = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(param_u64(params, "replicas").value_or(0), std::numeric_limits<std::uint32_t>::max()));
  std::uint64_t const bytes_each =
      transitivity ? kTransitivityBytesPerPair * m + kTransitivityBytesPerNode * list.node_count
                   : kReplicaBytesPerPair * m;
  // Every replica's values are kept until the table is built; a huge
  // replica count is refused here instead of exhausting memory.
  ORBEL_TRY(auto const values_reservation,
            core::reserve_memory(ctx.budget,
                                 core::saturating_mul<std::uint64_t>(replicas, kValueBytesPerStatistic *
                                                                                   (statistics.size() + 2)),
                                 "null-model replica values"));
  auto const concurrent = concurrent_replicas(ctx.budget, core::thread_count(), replicas, bytes_each);
  ORBEL_TRY(auto const reservation,
            core::reserve_memory(ctx.budget, core::saturating_mul(concurrent, bytes_each), "null-model replicas"));

  core::set_progress_stage(cell, "randomise and measure", replicas, "replicas");
  double const sweeps = param_f64(params, "sweeps");
  auto const seed = param_u64(params, "seed").value_or(0);
  auto const observed = measure_statistics(statistics, list, degrees);
  auto const attempts = core::saturating_cast<std::uint64_t>(sweeps * static_cast<double>(m));

  std::atomic<std::uint32_t> finished{0};
  ReplicaRun const run{list, degrees, statistics, attempts, seed, ctx.job, finished};
  ORBEL_TRY(auto const values, run_replicas_on_private_pool<std::vector<double>>(
                                   concurrent, replicas, [&](std::uint32_t r) { return run_replica(r, run); }));

  bool const directed = list.directed;
  auto result = new_analysis_result("null", "Maslov–Sneppen swaps, open-addressing edge set",
                                    directed ? "directed (in/out-degrees preserved)" : "undirected (degrees preserved)");
  Table table{"replicas", {"replica"}, {}};
  for (auto const& s : statistics) table.columns.push_back(s->name());
  for (std::uint32_t r = 0; r < replicas; ++r) {
    std::vector<json::Value> row{json::Value(std::uint64_t{r})};
    for (double x : values[r]) row.emplace_back(x);
    table.rows.push_back(std::move(row));
  }
  add_result_table(result, std::move(table));
  std::string const model =
      directed ? "directed degree-preserving double edge swaps" : "degree-preserving double edge swaps";
  std::string undefined;
  for (std::size_t i = 0; i < statistics.size(); ++i) {
    std::vector<double> column(replicas);
    for (std::uint32_t r = 0; r < replicas; ++r) column[r] = values[r][i];
    auto summary = null_summary(model, observed[i], column);
    if (std::isnan(summary.z)) undefined += fmt::format("{}`{}`", undefined.empty() ? "" : ", ", statistics[i]->name());
    result = with_stat_record(std::move(result), statistics[i]->name(), Stat{observed[i], std::move(summary)});
  }
  json::Value summary = json::Object{};
  json_object_insert(summary, "simple_edges", json::Value(std::uint64_t{m}));
  json_object_insert(summary, "concurrent_replicas", json::Value(std::uint64_t{concurrent}));
  json_object_insert(summary, "dropped", json::Value("parallel edges and self-loops"));
  for (auto const& [name, text] : notes) {
    result = with_stat(std::move(result), name, std::numeric_limits<double>::quiet_NaN());
    json_object_insert(summary, name, json::Value(text));
  }
  result.meta.summary = std::move(summary);
  if (!undefined.empty())
    add_summary_note(result.meta.summary,
                     fmt::format("z is undefined for {}: {}", undefined,
                                 replicas < 2 ? "a standard deviation needs two replicas"
                                 : attempts == 0 ? "no swap was attempted (sweeps × edges is below 1), so every "
                                                   "replica is the observed graph"
                                                 : "the replicas do not vary (standard deviation 0)"));
  return result;
}

}  // namespace orbel::analysis
