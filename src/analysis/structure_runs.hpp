#pragma once
// Run adapters of the degree, distribution, component and directed-structure
// analyses: each reads the run's view, calls its kernel and builds the
// AnalysisResult the registry stores.

#include <string_view>

#include "analysis/components.hpp"
#include "analysis/registry.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_degree(RunContext const& ctx);
core::Result<AnalysisResult> run_dist(RunContext const& ctx);
core::Result<AnalysisResult> run_wcc(RunContext const& ctx);
core::Result<AnalysisResult> run_scc(RunContext const& ctx);
core::Result<AnalysisResult> run_bowtie(RunContext const& ctx);
core::Result<AnalysisResult> run_condensation(RunContext const& ctx);
core::Result<AnalysisResult> run_reciprocity(RunContext const& ctx);

// The result of "wcc" and "scc": stats "components" and "largest", the
// "sizes" table (first 1,000 components) and the partition column
// "component" (level 0, so readers that require a level accept it).
AnalysisResult components_result(std::string_view name, std::string_view algorithm, std::string_view direction,
                                 Components components);

// Unsupported "{subject} needs a directed graph" for an undirected dataset.
core::Status require_directed(GraphView const& view, std::string_view subject);

}  // namespace orbel::analysis
