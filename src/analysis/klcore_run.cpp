// The "klcore" run: (k,l)-core membership and its frontier table.

#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "analysis/klcore.hpp"
#include "analysis/peeling_runs.hpp"
#include "analysis/scope_bytes.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

// A non-negative integer keeps its low 32 bits; anything else counts as 0.
std::uint32_t low_u32(ParamValues const& params, std::string_view name) {
  return static_cast<std::uint32_t>(param_u64(params, name).value_or(0));
}

}  // namespace

core::Result<AnalysisResult> run_klcore(RunContext const& ctx) {
  auto const& view = ctx.view;
  if (!view.arrays.directed) {
    return std::unexpected(core::CoreError::unsupported("(k,l)-cores need a directed graph; use `cores`"));
  }
  auto const n = view.arrays.node_count;
  InducedRows induced;
  {
    auto const pair = distinct_adjacency_pair(view);
    // Only a node with a distinct in- and out-neighbour can be in a core with
    // k, l >= 1 (rows of nodes outside the scope are empty).
    std::vector<std::uint8_t> candidate(n);
    core::parallel_for(0, n, 1 << 14, [&](std::size_t lo, std::size_t hi) {
      for (std::size_t v = lo; v < hi; ++v) {
        auto const u = static_cast<std::uint32_t>(v);
        candidate[v] = !pair.out.row(u).empty() && !pair.in.row(u).empty();
      }
    });
    induced = induced_distinct_rows(pair, candidate);
  }

  auto const k = low_u32(ctx.params, "k");
  auto const l = low_u32(ctx.params, "l");
  core::set_progress_stage(ctx.job.progress, fmt::format("({},{})-core", k, l));
  std::vector<std::uint8_t> member(n, 0);
  if (k > 0 && l > 0) {
    std::vector<std::uint8_t> const all(induced.nodes.size(), 1);
    auto const sub = kl_core_peel(induced.rows, all, k, l);
    for (std::size_t i = 0; i < sub.size(); ++i) member[induced.nodes[i]] = sub[i];
  } else {
    // A zero bound admits nodes without in- or out-neighbours, so the peel
    // runs on the whole view.
    member = kl_core_peel(distinct_adjacency_pair(view), view_scope_bytes(view), k, l);
  }
  std::uint64_t size = 0;
  for (auto b : member) size += b;

  std::vector<KlFrontierRow> frontier;
  if (auto const max_k = low_u32(ctx.params, "frontier_k"); max_k > 0) {
    ORBEL_TRY(frontier, kl_core_frontier(induced.rows, max_k, ctx.job));
  }

  auto result =
      new_analysis_result("klcore", "iterative in/out-degree peeling", "directed (distinct neighbours, loops ignored)");
  add_result_column(result, "member", ColumnEntity::Node, column_kind::Mask{}, "in the directed (k,l)-core",
                    ColumnValues(std::move(member)));
  result = with_stat(std::move(result), "size", static_cast<double>(size));
  Table table{"frontier", {"k", "max_l", "size"}, {}};
  for (auto const& row : frontier) {
    table.rows.push_back({json::Value(std::uint64_t{row.k}), json::Value(std::uint64_t{row.max_l}),
                          json::Value(row.size)});
  }
  add_result_table(result, std::move(table));
  return result;
}

}  // namespace orbel::analysis
