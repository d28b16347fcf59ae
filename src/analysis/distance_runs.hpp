#pragma once
// Run adapters of the distance and path analyses (closeness, HyperBall,
// sampled betweenness) and of local clustering: each reads the run's view
// and parameters, calls its kernel and builds the AnalysisResult the
// registry stores.

#include "analysis/registry.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_closeness(RunContext const& ctx);
core::Result<AnalysisResult> run_hyperball(RunContext const& ctx);
core::Result<AnalysisResult> run_betweenness(RunContext const& ctx);
core::Result<AnalysisResult> run_clustering(RunContext const& ctx);

}  // namespace orbel::analysis
