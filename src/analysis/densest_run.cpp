// The "densest" run: the Greedy++ subgraph of the symmetric projection and,
// on a directed dataset, the [x,y]-core with the largest x·y.

#include <cstdint>
#include <vector>

#include "analysis/densest.hpp"
#include "analysis/peeling_runs.hpp"
#include "analysis/scope_bytes.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// Runs the undirected peeling, publishes its mask, figures and per-pass densities, and then adds
// the directed core search when the dataset and the parameters ask for it. The two halves share
// one result: the directed figures are appended to what the first half stored. Mask sizes are
// counted before the masks are moved into columns, an order that has to be kept.
std::uint64_t count_ones(std::vector<std::uint8_t> const& mask) {
  std::uint64_t c = 0;
  for (auto b : mask) c += b;
  return c;
}

}  // namespace

core::Result<AnalysisResult> run_densest(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const* cancel = ctx.job.cancel.get();
  auto const csr = build_symmetric_csr(view);
  // An absent parameter becomes 0, which greedy_pp_densest runs as a single pass.
  auto const passes = param_u64(ctx.params, "passes").value_or(0);
  core::set_progress_stage(ctx.job.progress, "Greedy++ peeling", passes, "passes");
  ORBEL_TRY(auto greedy, greedy_pp_densest(csr, view, passes, cancel));

  auto result = new_analysis_result("densest", "Greedy++ (iterated peeling with loads); directed [x,y]-core",
                                    "symmetric projection; directed edges for the [x,y]-core");
  // Taken now because the mask is moved into the column next, and counting afterwards would read a
  // moved-from vector.
  auto const members = count_ones(greedy.members);
  add_result_column(result, "densest", ColumnEntity::Node, column_kind::Mask{},
                    "member of the densest subgraph found (undirected)", ColumnValues(std::move(greedy.members)));
  result = with_stat(std::move(result), "density", greedy.density);
  result = with_stat(std::move(result), "nodes", static_cast<double>(members));
  result = with_stat(std::move(result), "edges", static_cast<double>(greedy.edges));
  add_result_table(result, Table{"passes", {"pass", "density"}, densest_pass_rows(greedy.pass_densities, 0)});

  // Leaves with the undirected half complete, so the directed columns, stats and table are absent
  // rather than empty.
  if (!view.arrays.directed || !param_bool(ctx.params, "directed")) return result;
  core::set_progress_stage(ctx.job.progress, "[x,y]-core search");
  // The peel copies the start set into its own masks, so the search result does not depend on the
  // temporary scope bytes.
  ORBEL_TRY(auto search, search_xy_cores(distinct_adjacency_pair(view), view_scope_bytes(view), cancel));
  auto const sources = count_ones(search.core.sources);
  auto const targets = count_ones(search.core.targets);
  add_result_column(result, "sources", ColumnEntity::Node, column_kind::Mask{},
                    "in S of the [x,y]-core with the largest x·y", ColumnValues(std::move(search.core.sources)));
  add_result_column(result, "targets", ColumnEntity::Node, column_kind::Mask{},
                    "in T of the [x,y]-core with the largest x·y", ColumnValues(std::move(search.core.targets)));
  result = with_stat(std::move(result), "directed_density", search.density);
  // When no core exists these read x = 1 and y = 1 with 0 sources and 0 targets, so the set sizes
  // tell that case apart.
  result = with_stat(std::move(result), "x", static_cast<double>(search.x));
  result = with_stat(std::move(result), "y", static_cast<double>(search.y));
  result = with_stat(std::move(result), "sources", static_cast<double>(sources));
  result = with_stat(std::move(result), "targets", static_cast<double>(targets));
  // Named apart from "edges", which already holds the undirected subgraph's count in this same
  // result.
  result = with_stat(std::move(result), "directed_edges", static_cast<double>(search.edges));
  Table frontier{"xy_frontier", {"x", "max_y"}, {}};
  // Rows come in the order tried, x doubling, and end before the first x without a core, so the
  // table may be shorter than the largest out-row suggests, or empty.
  for (auto [x, y] : search.frontier) {
    frontier.rows.push_back({json::Value(std::uint64_t{x}), json::Value(std::uint64_t{y})});
  }
  add_result_table(result, std::move(frontier));
  return result;
}

}  // namespace orbel::analysis
