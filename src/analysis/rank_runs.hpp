#pragma once
// Run adapters of the walk rankings and spectra: PageRank, personalised
// PageRank, HITS, Katz, eigenvector centrality and the magnetic Laplacian.
// Each reads the run's view and parameters, calls its kernel and builds the
// AnalysisResult the registry stores.

#include "analysis/registry.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_pagerank(RunContext const& ctx);
core::Result<AnalysisResult> run_ppr(RunContext const& ctx);
core::Result<AnalysisResult> run_hits(RunContext const& ctx);
core::Result<AnalysisResult> run_katz(RunContext const& ctx);
core::Result<AnalysisResult> run_eigenvector(RunContext const& ctx);
core::Result<AnalysisResult> run_maglap(RunContext const& ctx);

}  // namespace orbel::analysis
