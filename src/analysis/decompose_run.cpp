// The "decompose" run: flow roles, the transit core, the 2-core, leaf hubs
// and connector groups.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/decompose.hpp"
#include "analysis/id_order.hpp"
#include "analysis/peeling_runs.hpp"
#include "analysis/top_nodes.hpp"
#include "analysis/twins.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
namespace {

constexpr std::size_t kHubRows = 50;
constexpr std::size_t kSummaryGroups = 10;

}  // namespace

// Roles are read from the view with its edge directions, while the 2-core, the leaves and the
// connector groups share one symmetric projection. The vectors have one entry per dataset node, in
// view or not.
core::Result<AnalysisResult> run_decompose(RunContext const& ctx) {
  auto const& view = ctx.view;
  auto const n = view.arrays.node_count;
  auto const max_degree = param_u64(ctx.params, "connector_max_degree").value_or(0);

  core::set_progress_stage(ctx.job.progress, "roles");
  std::vector<std::uint8_t> role(n);
  // Each chunk writes only its own entries, and with a whole byte per node, threads at a chunk
  // border do not touch the same element.
  core::parallel_for(0, n, 1 << 12, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) role[v] = flow_role(view, static_cast<std::uint32_t>(v));
  });
  // The loops and the projection are not handed a cancel flag, so a request takes effect between
  // stages.
  ORBEL_TRY_VOID(core::check_cancelled(ctx.job));

  core::set_progress_stage(ctx.job.progress, "symmetric projection");
  auto const csr = build_symmetric_csr(view);
  core::set_progress_stage(ctx.job.progress, "2-core");
  auto two_core = core_membership(csr, 2);
  ORBEL_TRY_VOID(core::check_cancelled(ctx.job));

  core::set_progress_stage(ctx.job.progress, "leaves and connectors");
  std::vector<std::uint32_t> hub(n);
  core::parallel_for(0, n, 1 << 14, [&](std::size_t lo, std::size_t hi) {
    for (std::size_t v = lo; v < hi; ++v) hub[v] = leaf_hub_of(csr, static_cast<std::uint32_t>(v));
  });
  std::vector<std::uint32_t> leaves(n, 0);
  std::uint64_t leaf_count = 0;
  // This count stays on one thread because many leaves can add to the same hub. Two nodes joined
  // only to each other are each the other's leaf, so such a pair adds 2 to leaf_count and gives
  // each node one leaf.
  for (auto h : hub) {
    if (h == kNoHub) continue;
    ++leaves[h];
    ++leaf_count;
  }
  // Numbered by node ID on undirected data, not by the file's numbering.
  auto groups = group_structural_twins(csr, max_degree, undirected_id_ranks(view));
  ORBEL_TRY_VOID(core::check_cancelled(ctx.job));

  std::uint64_t per_role[4] = {};
  for (auto r : role) ++per_role[r & 3];
  // Without a mask every dataset node is in the view.
  std::uint64_t const in_view = view.node_mask ? bitset_count(*view.node_mask) : n;
  // The shares divide by this, and the minimum of 1 makes them 0 for an empty view.
  double const v1 = static_cast<double>(std::max<std::uint64_t>(in_view, 1));
  std::uint64_t two_core_count = 0;
  for (auto f : two_core) two_core_count += f;
  std::uint64_t connector_nodes = 0;
  // The sizes add up to the number of nodes that belong to some group.
  for (auto s : groups.sizes) connector_nodes += s;
  std::uint64_t const group_count = groups.sizes.size();

  // Most leaves first; equal counts by node index, so the table is the same on every run.
  std::vector<std::uint32_t> hubs;
  for (std::uint32_t v = 0; v < n; ++v) {
    if (leaves[v] > 0) hubs.push_back(v);
  }
  // Equal leaf counts by node ID, not by the file's numbering.
  auto const id = node_id_order(view);
  std::stable_sort(hubs.begin(), hubs.end(), [&](std::uint32_t a, std::uint32_t b) {
    return leaves[a] != leaves[b] ? leaves[a] > leaves[b] : id.rank[a] < id.rank[b];
  });
  // The cut has to follow the sort, or the table would keep the lowest-numbered hubs and not those
  // with the most leaves. The leaves column still covers every node.
  if (hubs.size() > kHubRows) hubs.resize(kHubRows);

  auto result = new_analysis_result("decompose", "roles + 2-core peeling + leaf/connector grouping",
                                    view.arrays.directed ? "directed roles; symmetric projection for cores and groups"
                                                         : "symmetric projection");
  std::vector<std::uint8_t> transit(n);
  // The mask is derived before role is moved into its column below.
  for (std::size_t v = 0; v < n; ++v) transit[v] = role[v] == kRoleTransit;
  std::vector<std::int64_t> hub_column(n);
  // A hub is stored as its node index; 64 bits hold any such index as well as the -1.
  for (std::size_t v = 0; v < n; ++v) hub_column[v] = hub[v] == kNoHub ? -1 : std::int64_t{hub[v]};
  Table hub_table{"leaf_hubs", {"node", "id", "leaves"}, {}};
  // The rows read leaves, so they must be filled before that vector is moved into its column.
  for (auto v : hubs) {
    hub_table.rows.push_back(
        {json::Value(std::uint64_t{v}), json::Value(view_node_id_text(view, v)), json::Value(std::uint64_t{leaves[v]})});
  }

  // Readers get the names by role code, so kRoleNames has to list them in the order 0 to 3.
  add_result_column(result, "role", ColumnEntity::Node,
                    column_kind::Categorical{{kRoleNames.begin(), kRoleNames.end()}},
                    "source sends only, sink receives only, transit does both (self-loops ignored)",
                    ColumnValues(std::move(role)));
  // The column called "core" marks transit nodes; membership of the k-core is in "two_core".
  add_result_column(result, "core", ColumnEntity::Node, column_kind::Mask{}, "transit node: both receives and sends",
                    ColumnValues(std::move(transit)));
  add_result_column(result, "two_core", ColumnEntity::Node, column_kind::Mask{},
                    "in the 2-core of the symmetric projection", ColumnValues(std::move(two_core)));
  add_result_column(result, "leaf_hub", ColumnEntity::Node, column_kind::Numeric{},
                    "row of the only neighbour of a degree-1 node (-1 otherwise)", ColumnValues(std::move(hub_column)));
  add_result_column(result, "leaves", ColumnEntity::Node, column_kind::Numeric{},
                    "degree-1 nodes attached to this node", ColumnValues(std::move(leaves)));
  // Level 0, though a flat partition has none: the result readers require one.
  add_result_column(result, "connector_group", ColumnEntity::Node, column_kind::Partition{group_count, 0},
                    "group of nodes with an identical neighbour set (2+ neighbours)",
                    ColumnValues(std::move(groups.group_of)));

  // The stats use totals taken before the columns were moved, so they do not depend on the emptied
  // vectors.
  result = with_stat(std::move(result), "sources", static_cast<double>(per_role[kRoleSource]));
  result = with_stat(std::move(result), "sinks", static_cast<double>(per_role[kRoleSink]));
  result = with_stat(std::move(result), "transit", static_cast<double>(per_role[kRoleTransit]));
  result = with_stat(std::move(result), "isolated", static_cast<double>(per_role[kRoleIsolated]));
  // Shares are relative to the nodes in view: 50 transit nodes out of 200 give 0.25.
  result = with_stat(std::move(result), "core_share", static_cast<double>(per_role[kRoleTransit]) / v1);
  result = with_stat(std::move(result), "two_core", static_cast<double>(two_core_count));
  result = with_stat(std::move(result), "leaves", static_cast<double>(leaf_count));
  result = with_stat(std::move(result), "leaf_share", static_cast<double>(leaf_count) / v1);
  result = with_stat(std::move(result), "connector_nodes", static_cast<double>(connector_nodes));
  result = with_stat(std::move(result), "connector_groups", static_cast<double>(group_count));
  add_result_table(result, std::move(hub_table));

  // Only group_of was moved out of groups, so sizes can still be read. The first ten are taken in
  // the order they stand, with no sorting here, and the minimum keeps the range valid when there
  // are fewer groups.
  std::vector<std::uint64_t> largest(groups.sizes.begin(),
                                     groups.sizes.begin() + std::min(groups.sizes.size(), kSummaryGroups));
  json_object_insert(result.meta.summary, "largest_connector_groups", json_value_list_of_counts(largest));
  return result;
}

}  // namespace orbel::analysis
