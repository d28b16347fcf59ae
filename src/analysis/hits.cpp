// HITS hubs and authorities by power iteration in pull form: the new
// authority of v gathers the hub scores over v's in-row, the new hub of u the
// new authorities over u's out-row, each node writing only its own slot.
// Optionally only edges inside one group of a stored partition count, and
// every group is normalised on its own, so each group gets its own hubs and
// authorities.

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/exponent_text.hpp"
#include "analysis/node_groups.hpp"
#include "analysis/rank_helpers.hpp"
#include "analysis/rank_runs.hpp"
#include "analysis/result_columns.hpp"
#include "analysis/result_store.hpp"
#include "analysis/tie_strengths.hpp"
#include "analysis/top_nodes.hpp"
#include "core/pool.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {

core::Result<std::vector<std::uint32_t>> load_within_labels(store::Dataset const& dataset, std::string_view within) {
  auto const [name, column] = split_at_slash(within);
  ORBEL_TRY(auto loaded, load_result_column(dataset, name, column));
  if (loaded.column.entity != ColumnEntity::Node ||
      std::holds_alternative<column_kind::Numeric>(loaded.column.kind)) {
    return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a node partition", within)));
  }
  auto labels = column_values_to_u32(loaded.values);
  if (!labels) return std::unexpected(core::CoreError::validation(fmt::format("`{}` has no integer codes", within)));
  return std::move(*labels);
}

namespace {

struct Groups {
  std::vector<std::uint32_t> labels;  // kNoGroup for none; others below count
  std::uint64_t count = 0;
};

// The partition named by `within` ("result[/column]"). Labels at or above
// the node count cannot name a group of nodes and count as none, so the
// group count never exceeds the node count.
core::Result<Groups> load_within_groups(GraphView const& view, std::string_view within) {
  if (!view.dataset) return std::unexpected(core::CoreError::validation(fmt::format("`{}` is not a node partition", within)));
  ORBEL_TRY(auto labels, load_within_labels(*view.dataset, within));
  Groups out{std::move(labels), 0};
  std::uint64_t const n = view.arrays.node_count;
  for (auto& g : out.labels) {
    if (g >= n) g = kNoGroup;
    if (g != kNoGroup) out.count = std::max<std::uint64_t>(out.count, std::uint64_t{g} + 1);
  }
  return out;
}

}  // namespace

core::Result<AnalysisResult> run_hits(RunContext const& ctx) {
  auto const& view = ctx.view;
  std::size_t const n = view.arrays.node_count;
  auto const within = param_text(ctx.params, "within").value_or("");
  Groups groups;
  if (within.empty()) {
    groups = {std::vector<std::uint32_t>(n, 0), 1};
  } else {
    ORBEL_TRY(groups, load_within_groups(view, within));
  }
  ORBEL_TRY(auto weights, load_tie_strengths(view, param_bool(ctx.params, "weighted")));
  if (weights) ORBEL_TRY_VOID(check_tie_strengths(view, *weights));

  auto const& label = groups.labels;
  // An edge u -> v counts when it is visible and u and v share a group.
  // Over a view without masks the rows are read directly (the same terms in
  // the same order); pieces of about equal edge counts keep hubs from
  // holding up one thread.
  bool const unmasked = !view.edge_mask && !view.node_mask;
  bool const whole_graph = within.empty();
  auto const in_pieces = edge_balanced_pieces(view.arrays, true, false);
  auto const out_pieces = edge_balanced_pieces(view.arrays, false, true);
  auto gather = [&](std::span<const double> from, std::span<double> to, bool along_in_row) {
    auto const& pieces = along_in_row ? in_pieces : out_pieces;
    auto const& rows = along_in_row ? view.arrays.in_rows : view.arrays.out_rows;
    core::parallel_for(0, pieces.size() - 1, 1, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = pieces[first]; i < pieces[last]; ++i) {
        auto const v = static_cast<std::uint32_t>(i);
        double sum = 0;
        if (unmasked && whole_graph) {
          // One group holding every node: no label to compare per edge.
          if (weights) {
            for (auto k = rows.off[v]; k < rows.off[v + 1]; ++k) sum += from[rows.nbr[k]] * (*weights)[rows.eid[k]];
          } else {
            for (auto k = rows.off[v]; k < rows.off[v + 1]; ++k) sum += from[rows.nbr[k]];
          }
        } else if (label[v] != kNoGroup && unmasked) {
          for (auto k = rows.off[v]; k < rows.off[v + 1]; ++k) {
            auto const u = rows.nbr[k];
            if (label[u] == label[v]) sum += from[u] * edge_weight(weights, rows.eid[k]);
          }
        } else if (label[v] != kNoGroup) {
          auto walk = along_in_row ? view_in_neighbours(view, v) : view_out_neighbours(view, v);
          while (auto step = walk.next()) {
            if (label[step->node] == label[v]) sum += from[step->node] * edge_weight(weights, step->edge);
          }
        }
        to[i] = sum;
      }
    });
  };

  std::vector<double> hub(n, 1.0), authority(n, 0.0);
  normalize_per_group(groups.count, label, hub);
  auto const max_iterations = param_iteration_cap(ctx.params, "max_iterations");
  double const tolerance = param_f64(ctx.params, "tolerance");
  ResultStatus status = result_status::NotConverged{std::numeric_limits<double>::infinity(), 0};
  core::set_progress_stage(ctx.job.progress, "power iteration");
  for (std::uint32_t t = 1; t <= max_iterations; ++t) {
    ORBEL_TRY_VOID(core::check_cancelled(ctx.job));
    std::vector<double> next_authority(n), next_hub(n);
    gather(hub, next_authority, true);
    normalize_per_group(groups.count, label, next_authority);
    gather(next_authority, next_hub, false);
    normalize_per_group(groups.count, label, next_hub);
    double const change = l1_distance(next_hub, hub) + l1_distance(next_authority, authority);
    hub = std::move(next_hub);
    authority = std::move(next_authority);
    core::set_progress_message(ctx.job.progress, fmt::format("iteration {}, change {}", t, exponent_text(change, 3)));
    if (tolerance > change) {
      status = result_status::Completed{};
      break;
    }
    if (t == max_iterations) status = result_status::NotConverged{change, t};
  }

  auto result = new_analysis_result("hits", "power iteration with per-group L2 normalisation",
                                    within.empty() ? std::string("directed")
                                                   : fmt::format("directed, within groups of `{}`", within));
  add_result_table(result, top_nodes_table(view, "top_authorities", authority, 100));
  add_result_table(result, top_nodes_table(view, "top_hubs", hub, 100));
  add_result_column(result, "authority", ColumnEntity::Node, column_kind::Numeric{},
                    "pointed to by good hubs (unit L2 norm per group)", ColumnValues(std::move(authority)));
  add_result_column(result, "hub", ColumnEntity::Node, column_kind::Numeric{},
                    "points to good authorities (unit L2 norm per group)", ColumnValues(std::move(hub)));
  result.meta.status = status;
  return result;
}

}  // namespace orbel::analysis
