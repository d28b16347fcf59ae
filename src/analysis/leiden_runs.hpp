#pragma once
// The Leiden analyses of the registry: "leiden" (one partition with its pass
// hierarchy and quality panel, optionally warm-started), "leiden_ladder"
// (one run per resolution, neighbouring rungs compared) and
// "leiden_stability" (runs over consecutive seeds, their agreement and a
// medoid consensus), with the reading of their shared parameters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/leiden.hpp"
#include "analysis/registry.hpp"
#include "core/progress.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

// weighted = true loads the tie strengths only to check them: the refusal of
// load_tie_strengths or of check_tie_strengths. Shared by the Leiden,
// Louvain and clustering runs, whose weights come from the projection.
core::Status check_community_weights(GraphView const& view, bool weighted);
// "resolution" as a finite number: "`resolution` takes a finite number" otherwise.
core::Result<double> community_resolution(ParamValues const& params);

// The objective, seed, weighted and deterministic parameters; the resolution
// stays 1 (the ladder declares none). "weighted" = true loads the tie
// strengths only to check them: the refusal of load_tie_strengths, or of
// check_tie_strengths with NaN as a missing weight.
core::Result<LeidenConfig> leiden_config_without_resolution(GraphView const& view, ParamValues const& params);
// The same plus "resolution": "`resolution` takes a finite number" otherwise.
core::Result<LeidenConfig> leiden_config_from_params(GraphView const& view, ParamValues const& params);

// A start partition: "result[/column]" of this dataset, or
// "<bundle>:result[/column]" of another bundle matched by node ID (missing
// IDs unassigned), the latter only from the command line ("a warm start from
// another bundle is accepted only on the command line"). A column that is no
// node column of u8, u32 or u64 labels, or of numeric kind, gives "`{}` is
// not a partition" with the whole text.
core::Result<std::vector<std::uint32_t>> load_warm_start(store::Dataset const& dataset, std::string_view text,
                                                         RequestOrigin origin);

// How many levels the "leiden" analysis keeps on `view` with `params` (the
// run is reproducible, so this is what the analysis will store): the check
// of a later run of the same command that names one of them.
core::Result<std::uint32_t> leiden_level_count(GraphView const& view, ParamValues const& params);

// What a stability run of `runs` seeds (at least 2) holds on `n` nodes:
// R·n·4 + R²·8 bytes, saturated so that an overflow is refused by the budget.
std::uint64_t leiden_stability_bytes(std::uint64_t runs, std::uint64_t n);

// The ladder's rungs: every comma-separated piece trimmed and read as a
// finite γ of at least 0 ("`{}` is not a resolution" otherwise); sorted and
// without duplicates.
core::Result<std::vector<double>> parse_resolution_list(std::string_view text);

// Where the resolution is not 1 or the objective is CPM, `{prefix}modularity`
// is Q at γ: this adds Q at 1 as `{prefix}modularity_gamma1` and the note
// that says which is which. Nothing at γ = 1 with modularity.
AnalysisResult add_modularity_at_one(AnalysisResult result, CommunityGraph const& graph,
                                     std::span<const std::uint32_t> labels, bool cpm, double resolution,
                                     std::string_view prefix);

// True exactly for the view's nodes (every node without a node mask).
NodeFilter view_node_filter(GraphView const& view);

// γ with the fewest digits that read back to the same double, no exponent:
// "0.25", "1", "0.00001".
std::string gamma_text(double gamma);

// The driver's progress for a job's cell: each finished pass becomes the
// cell's message and raises its done count by one.
LeidenProgress leiden_pass_progress(core::ProgressCell const& cell);

core::Result<AnalysisResult> run_leiden_analysis(RunContext const& ctx);
core::Result<AnalysisResult> run_leiden_ladder(RunContext const& ctx);
core::Result<AnalysisResult> run_leiden_stability(RunContext const& ctx);

}  // namespace orbel::analysis
