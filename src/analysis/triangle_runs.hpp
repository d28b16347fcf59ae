#pragma once
// Run adapters of the triangle analyses (k-truss, OddBall egonets, the triad
// census) and of the null-model z-scores: each reads the run's view and
// parameters, calls its kernel and builds the AnalysisResult the registry
// stores.

#include "analysis/registry.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_truss(RunContext const& ctx);
core::Result<AnalysisResult> run_oddball(RunContext const& ctx);
core::Result<AnalysisResult> run_triads(RunContext const& ctx);
// The refusal of `null` replicas where the census would be sampled (more
// distinct links than `exact-limit`), before the census runs.
core::Status check_triads_mode(ParamValues const& params, GraphView const& view);
core::Result<AnalysisResult> run_null_model(RunContext const& ctx);

}  // namespace orbel::analysis
