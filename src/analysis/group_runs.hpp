#pragma once
// The run adapters of the grouping analyses: "louvain" (modularity
// communities), "infomap" (modules of flow), "roles" (participation roles
// over a grouping) and "mixing" (group × group links and assortativity).

#include "analysis/registry.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_louvain_analysis(RunContext const& ctx);
core::Result<AnalysisResult> run_infomap(RunContext const& ctx);
// Infomap's refusal of a view larger than `max-nodes`.
core::Status check_infomap_size(ParamValues const& params, GraphView const& view);
// Infomap's refusal of a weight role with a missing, infinite or negative
// weight on the view, with the edge selection that gets past it.
core::Status check_infomap_weights(GraphView const& view, bool weighted);
core::Result<AnalysisResult> run_roles(RunContext const& ctx);
core::Result<AnalysisResult> run_mixing(RunContext const& ctx);

}  // namespace orbel::analysis
