#pragma once
// Run adapters of the peeling analyses: k-cores and onion layers, directed
// (k,l)-cores, the densest subgraph and the core/fringe decomposition. Each
// reads the run's view and parameters, calls its kernel and builds the
// AnalysisResult the registry stores.

#include "analysis/registry.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_cores(RunContext const& ctx);
core::Result<AnalysisResult> run_klcore(RunContext const& ctx);
core::Result<AnalysisResult> run_densest(RunContext const& ctx);
core::Result<AnalysisResult> run_decompose(RunContext const& ctx);

}  // namespace orbel::analysis
