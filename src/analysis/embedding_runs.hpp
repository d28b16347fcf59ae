#pragma once
// The run adapters of the embedding analyses: "fastrp" (stores a node
// embedding in the bundle) and "cands" (predicts a categorical property from
// it with Correct & Smooth).

#include <cstddef>

#include "analysis/registry.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_fastrp(RunContext const& ctx);
core::Result<AnalysisResult> run_cands(RunContext const& ctx);
// The categorical node property a cands run predicts, as a field index:
// "cands needs a categorical node property (param property=)" when none is
// named, "no node property `{}` (param property=)", "`{}` is not categorical".
core::Result<std::size_t> cands_property_field(ParamValues const& params, store::Dataset const& dataset);
core::Status check_cands_inputs(ParamValues const& params, store::Dataset const& dataset);

}  // namespace orbel::analysis
