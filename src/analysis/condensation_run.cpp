// Bow-tie and condensation-depth runs.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "analysis/condensation.hpp"
#include "analysis/top_nodes.hpp"
#include "analysis/structure_runs.hpp"
#include "core/progress.hpp"
#include "core/try.hpp"

namespace orbel::analysis {

// An undirected view or an error from the classification ends the run here, before a result is
// built.
core::Result<AnalysisResult> run_bowtie(RunContext const& ctx) {
  ORBEL_TRY_VOID(require_directed(ctx.view, "the bow-tie"));
  ORBEL_TRY(auto bowtie, bowtie_classes(ctx.view, ctx.job.cancel.get()));
  // There are eight slots and c & 7 is at most 7, so no class byte can index past the array.
  std::uint64_t counts[8] = {};
  for (std::uint8_t c : bowtie.classes) ++counts[c & 7];
  // classes has an entry for nodes outside the view too, under a class of their own. Taking those
  // away leaves the base of the shares: with 10 entries and 4 outside, a class of 3 nodes has the
  // share 3 / 6 = 0.5.
  std::uint64_t in_view = bowtie.classes.size() - counts[kBowtieOutsideView];
  // An empty view divides by 1, so its shares come out as 0 and not NaN.
  double const denominator = in_view == 0 ? 1.0 : static_cast<double>(in_view);

  auto result = new_analysis_result("bowtie", "scc + forward/backward BFS", "directed");
  std::vector<std::string> names(kBowtieClassNames.begin(), kBowtieClassNames.end());
  // The class names are copied into the column kind because the loop below still reads them. The
  // two node vectors are moved out of bowtie, so from here on only its scalar fields and the
  // counts taken above may be used.
  add_result_column(result, "class", ColumnEntity::Node, column_kind::Categorical{names},
                    "bow-tie class relative to the giant strongly connected component",
                    ColumnValues(std::move(bowtie.classes)));
  add_result_column(result, "core_distance", ColumnEntity::Node, column_kind::Numeric{},
                    "hops to the giant SCC (negative: upstream in IN; positive: downstream in OUT)",
                    ColumnValues(std::move(bowtie.core_distance)));
  json::Object count_object;
  // The position in names doubles as the class code, so kBowtieClassNames must stay in the order
  // of the codes that index counts.
  for (std::size_t c = 0; c < names.size(); ++c) {
    std::string stat = names[c];
    // Only the stat key gets underscores. A name "a-b" gives the stat "a_b_share" but keeps "a-b"
    // as its key in the counts object.
    std::replace(stat.begin(), stat.end(), '-', '_');
    result = with_stat(std::move(result), stat + "_share", static_cast<double>(counts[c]) / denominator);
    count_object.set(names[c], json::Value(counts[c]));
  }
  json_object_insert(result.meta.summary, "counts", json::Value(std::move(count_object)));
  // A giant chosen among equals is said, and so is one of a single node: a
  // bow-tie around it describes little.
  if (bowtie.giant_size == 1) {
    add_summary_note(result.meta.summary,
                     fmt::format("no strongly connected component has more than one node: the giant is the node `{}`, "
                                 "the least by ID, and every class is relative to it",
                                 view_node_id_text(ctx.view, bowtie.giant_first)));
  } else if (bowtie.largest_components > 1) {
    // Reached only when the giant has at least two nodes: a tie among single-node components gets
    // the note above and not this one.
    add_summary_note(result.meta.summary,
                     fmt::format("{} strongly connected components share the largest size, {} nodes: the giant is the "
                                 "one holding `{}`, the least node ID among them",
                                 bowtie.largest_components, bowtie.giant_size,
                                 view_node_id_text(ctx.view, bowtie.giant_first)));
  }
  return result;
}

core::Result<AnalysisResult> run_condensation(RunContext const& ctx) {
  ORBEL_TRY_VOID(require_directed(ctx.view, "condensation depth"));
  auto const* cancel = ctx.job.cancel.get();
  ORBEL_TRY(auto components, strong_components(ctx.view, cancel));
  std::uint64_t const k = components.count();
  core::set_progress_stage(ctx.job.progress, "levels from sources");
  // The last argument picks the end that levels are counted from, true for sources and false for
  // sinks. In a chain of components A, B, C the depths are 0, 1, 2 and the heights 2, 1, 0.
  ORBEL_TRY(auto depth, condensation_layers(ctx.view, components.labels, k, true));
  // condensation_layers is not handed the cancel flag, so a request is noticed here, between the
  // two passes.
  ORBEL_TRY_VOID(core::check_cancelled(cancel));
  core::set_progress_stage(ctx.job.progress, "levels to sinks");
  ORBEL_TRY(auto height, condensation_layers(ctx.view, components.labels, k, false));

  // Levels are stored per component, and this spreads them to nodes, so all nodes of one component
  // get the same value. The kNoComponent test has to come before level[c], which that label must
  // not index. The signed 64-bit output leaves room for -1 beside every 32-bit level.
  auto per_node = [&](std::vector<std::uint32_t> const& level) {
    std::vector<std::int64_t> out(components.labels.size());
    for (std::size_t v = 0; v < out.size(); ++v) {
      std::uint32_t const c = components.labels[v];
      out[v] = c == kNoComponent ? -1 : static_cast<std::int64_t>(level[c]);
    }
    return out;
  };
  std::uint32_t max_depth = 0;
  for (std::uint32_t d : depth) max_depth = std::max(max_depth, d);
  auto result = new_analysis_result("condensation", "scc condensation + Kahn longest-path layering", "directed");
  add_result_column(result, "depth", ColumnEntity::Node, column_kind::Numeric{},
                    "longest chain of components upstream of this node's component (sources are 0)",
                    ColumnValues(per_node(depth)));
  add_result_column(result, "height", ColumnEntity::Node, column_kind::Numeric{},
                    "longest chain of components downstream of this node's component (sinks are 0)",
                    ColumnValues(per_node(height)));
  result = with_stat(std::move(result), "components", static_cast<double>(k));
  // Depths start at 0, so a largest depth of 2 means 3 levels. Without components max_depth is
  // also 0, and the test on k keeps that case at 0 levels instead of 1.
  result = with_stat(std::move(result), "levels", k > 0 ? static_cast<double>(max_depth) + 1 : 0.0);
  return result;
}

}  // namespace orbel::analysis
