#pragma once
// The run adapters of the embedding analyses: "fastrp" (stores a node
// embedding in the bundle) and "cands" (predicts a categorical property from
// it with Correct & Smooth).

#include "analysis/registry.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_fastrp(RunContext const& ctx);
core::Result<AnalysisResult> run_cands(RunContext const& ctx);

}  // namespace orbel::analysis
