// Weak and strong component runs, and the result they share.

#include <algorithm>

#include <fmt/format.h>

#include "analysis/structure_runs.hpp"
#include "core/try.hpp"

namespace orbel::analysis {
// Reads only the view's directed flag; a default Status is success, and `subject` opens the error
// text. The run functions below do not call it, since run_scc accepts undirected data.
core::Status require_directed(GraphView const& view, std::string_view subject) {
  if (view.arrays.directed) return {};
  return std::unexpected(core::CoreError::unsupported(fmt::format("{} needs a directed graph", subject)));
}

// Expects components already numbered by decreasing size, as number_components_by_size leaves
// them: sizes[0] is reported as the largest without a search.
AnalysisResult components_result(std::string_view name, std::string_view algorithm, std::string_view direction,
                                 Components components) {
  auto result = new_analysis_result(name, algorithm, direction);
  std::uint64_t const k = components.count();
  result = with_stat(std::move(result), "components", static_cast<double>(k));
  // With no components `sizes` is empty, so sizes[0] may not be read and the statistic is 0.
  result = with_stat(std::move(result), "largest", k > 0 ? static_cast<double>(components.sizes[0]) : 0.0);
  add_result_table(result, group_sizes_table(components.sizes, "group"));
  // The labels are moved out here, so this has to be the last use of them.
  add_result_column(result, "component", ColumnEntity::Node, column_kind::Partition{k, 0},
                    "component, numbered by decreasing size", ColumnValues(std::move(components.labels)));
  return result;
}

core::Result<AnalysisResult> run_wcc(RunContext const& ctx) {
  ORBEL_TRY(auto components, weak_components(ctx.view, ctx.job.cancel.get()));
  return components_result("wcc", "parallel-union-find", "weak (direction ignored)", std::move(components));
}

core::Result<AnalysisResult> run_scc(RunContext const& ctx) {
  ORBEL_TRY(auto components, strong_components(ctx.view, ctx.job.cancel.get()));
  // strong_components hands undirected data to weak_components, so the result keeps the name "scc"
  // but reports the algorithm that really ran.
  if (ctx.view.arrays.directed) return components_result("scc", "iterative-tarjan", "directed", std::move(components));
  return components_result("scc", "parallel-union-find", "undirected (equals WCC)", std::move(components));
}

}  // namespace orbel::analysis
