#pragma once
// Run adapters of the walk rankings and spectra: PageRank, personalised
// PageRank, HITS, Katz, eigenvector centrality and the magnetic Laplacian.
// Each reads the run's view and parameters, calls its kernel and builds the
// AnalysisResult the registry stores.

#include <cstdint>
#include <vector>

#include "analysis/registry.hpp"
#include "analysis/result.hpp"

namespace orbel::analysis {

core::Result<AnalysisResult> run_pagerank(RunContext const& ctx);
core::Result<AnalysisResult> run_ppr(RunContext const& ctx);
// The seeds of a ppr run as node indices: "unknown node ID `{}`" for the
// first that names no node, "ppr needs at least one seed" for none.
core::Result<std::vector<std::uint32_t>> ppr_seeds(ParamValues const& params, store::Dataset const& dataset);
core::Status check_ppr_inputs(ParamValues const& params, store::Dataset const& dataset);
core::Result<AnalysisResult> run_hits(RunContext const& ctx);
// The labels of HITS's `within` ("result[/column]"), with its refusals.
core::Result<std::vector<std::uint32_t>> load_within_labels(store::Dataset const& dataset, std::string_view within);
core::Result<AnalysisResult> run_katz(RunContext const& ctx);
// The elementary steps of a Katz run: the λmax products and `max_iterations`
// sweeps, each over every node and (both ways when undirected) every edge.
double katz_step_bound(std::uint64_t max_iterations, std::uint64_t nodes, std::uint64_t edges);
core::Result<AnalysisResult> run_eigenvector(RunContext const& ctx);
core::Result<AnalysisResult> run_maglap(RunContext const& ctx);

}  // namespace orbel::analysis
