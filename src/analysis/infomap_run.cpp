// The "infomap" analysis: the view's links as a flow graph, the map equation
// search under the time budget, and the agreement of its modules with a
// stored leiden partition.

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/community_helpers.hpp"
#include "analysis/group_runs.hpp"
#include "analysis/id_order.hpp"
#include "analysis/infomap.hpp"
#include "analysis/partition_nmi.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/tie_strengths.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"
#include "store/dataset.hpp"

namespace orbel::analysis {
namespace {

constexpr std::uint64_t kBytesPerItem = 64;  // per view node and per dataset edge
constexpr std::size_t kTableRows = 50;

// The stored leiden partition's default column when it is a node column of
// the dataset's length with integer labels; none otherwise.
std::optional<std::vector<std::uint32_t>> stored_leiden_labels(GraphView const& view) {
  if (!view.dataset) return std::nullopt;
  auto loaded = load_result_column(*view.dataset, "leiden", std::nullopt);
  if (!loaded || loaded->column.entity != ColumnEntity::Node) return std::nullopt;
  auto labels = column_values_to_u32(loaded->values);
  if (!labels || labels->size() != view.arrays.node_count) return std::nullopt;
  return labels;
}

std::uint64_t nodes_in_view(GraphView const& view) {
  std::uint64_t in_view = 0;
  for (std::size_t v = 0; v < view.arrays.node_count; ++v) in_view += view_node_in_scope(view, static_cast<std::uint32_t>(v));
  return in_view;
}

}  // namespace

core::Status check_infomap_size(ParamValues const& params, GraphView const& view) {
  std::uint64_t const in_view = nodes_in_view(view);
  std::uint64_t const cap = param_u64(params, "max-nodes").value_or(0);
  if (in_view > cap) {
    return std::unexpected(core::CoreError::validation(fmt::format(
        "Infomap is capped at {} nodes and this view has {}; scope it, e.g. --scope decompose/core", cap, in_view)));
  }
  return {};
}

core::Status check_infomap_weights(GraphView const& view, bool weighted) {
  // The flow follows the tie strengths unless the run turns them off; the
  // refusal names both ways round a weight that cannot be a flow.
  if (!weighted || !view.arrays.weight || view.arrays.weight_merge == WeightMerge::Min) return {};
  auto checked = check_tie_strengths(view, *view.arrays.weight);
  if (checked) return {};
  auto const& e = checked.error();
  if (!e.is(core::CoreError::Kind::Validation)) return checked;
  return std::unexpected(core::CoreError::validation(
      fmt::format("{}; Infomap's flow follows the weight role: leave such edges out with a minimum weight "
                  "(--min-weight 0), or give every link the same flow (--param weighted=false)",
                  e.text())));
}

core::Result<AnalysisResult> run_infomap(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const& cell = ctx.job.progress;
  double const tau = param_f64(ctx.params, "teleport");
  if (!(tau >= 0 && tau <= 1)) return std::unexpected(core::CoreError::validation("`teleport` takes a number from 0 to 1"));

  std::size_t const dataset_nodes = view.arrays.node_count;
  std::uint64_t const in_view = nodes_in_view(view);
  ORBEL_TRY_VOID(check_infomap_size(ctx.params, view));
  bool const weighted = param_bool(ctx.params, "weighted");
  ORBEL_TRY_VOID(check_infomap_weights(view, weighted));
  ORBEL_TRY(auto reservation,
            core::reserve_memory(ctx.budget, (in_view + view.arrays.edge_count) * kBytesPerItem, "Infomap flow graph"));

  // The flow graph's nodes in node-ID order: the search visits and breaks
  // ties in that order, not in the file's numbering.
  std::vector<std::uint32_t> nodes;
  nodes.reserve(in_view);
  std::vector<std::uint32_t> position(dataset_nodes, kNoCommunity);
  for (auto const v : node_id_order(view).node) {
    if (!view_node_in_scope(view, v)) continue;
    position[v] = static_cast<std::uint32_t>(nodes.size());
    nodes.push_back(static_cast<std::uint32_t>(v));
  }

  core::set_progress_stage(cell, "flow graph (PageRank)");
  FlowGraph flow;
  {
    auto edges = view_flow_edges(view, nodes, position, weighted);
    // Undirected, a node's links come as out- or in-links by how the file
    // wrote them: each node's links go by their other end instead.
    if (!view.arrays.directed)
      std::stable_sort(edges.begin(), edges.end(), [](FlowEdge const& a, FlowEdge const& b) {
        return a.source != b.source ? a.source < b.source : a.target < b.target;
      });
    flow = infomap_flow_graph(nodes.size(), edges, tau);
  }

  core::set_progress_stage(cell, "map equation search");
  std::uint64_t const budget = param_u64(ctx.params, "budget").value_or(0);
  ORBEL_TRY(auto outcome, infomap_search(flow, budget, 0, ctx.job.cancel.get()));

  std::vector<std::uint32_t> column(dataset_nodes, kNoCommunity);
  std::uint32_t modules = 0;
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    column[nodes[k]] = outcome.labels[k];
    modules = std::max(modules, outcome.labels[k] + 1);
  }
  std::vector<double> module_flow(modules, 0.0);
  for (std::size_t k = 0; k < nodes.size(); ++k) module_flow[outcome.labels[k]] += flow.node_flow[k];

  auto result = new_analysis_result("infomap", "two-level map equation, recorded teleportation, Louvain-style search",
                                    "directed flow");
  if (auto leiden = stored_leiden_labels(view))
    result = with_stat(std::move(result), "nmi_leiden", partition_nmi(column, *leiden));
  Table table{"modules", {"module", "nodes", "flow"}, infomap_module_rows(module_flow, 0, kTableRows, column)};
  add_result_column(result, "module", ColumnEntity::Node, column_kind::Partition{modules, 0},
                    "Infomap module (by decreasing flow); -1 outside the view", ColumnValues(std::move(column)));
  result = with_stat(std::move(result), "codelength_bits", outcome.codelength);
  result = with_stat(std::move(result), "one_module_bits", outcome.one_module_codelength);
  result = with_stat(std::move(result), "savings",
                     1 - outcome.codelength / std::max(outcome.one_module_codelength, 1e-300));
  result = with_stat(std::move(result), "modules", static_cast<double>(modules));
  result = with_stat(std::move(result), "levels", static_cast<double>(outcome.levels));
  result = with_stat(std::move(result), "budget_hit", outcome.budget_hit ? 1.0 : 0.0);
  if (outcome.budget_hit)
    add_summary_note(result.meta.summary,
                     fmt::format("stopped at its time budget (budget={} s) before the search settled: the modules "
                                 "are the best found by then; raise budget for a settled search",
                                 budget));
  add_result_table(result, std::move(table));
  return result;
}

}  // namespace orbel::analysis
