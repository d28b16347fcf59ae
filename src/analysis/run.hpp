#pragma once
// The run path: an analysis request (name, parameter texts, edge selection,
// optional node scope, optional result name) becomes a stored result. It
// checks the data requirements, resolves the scope from a stored result
// column, builds the view, runs the analysis, completes the metadata and saves
// the result whole. Nothing is written unless every step before the save
// succeeded; a cancelled run stores nothing. The bundle's writer lock is the
// caller's to take.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/bitset.hpp"
#include "analysis/edge_selector.hpp"
#include "analysis/graph_view.hpp"
#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "analysis/result.hpp"
#include "analysis/result_store.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"
#include "core/job.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

struct AnalysisRequest {
  EdgeSelector edges;
  std::string analysis;
  std::vector<ParamText> params;  // in the user's order
  // When present, the parameters are read from this object instead of the
  // text pairs (which then only describe the run): an ID list is an array of
  // whole IDs, so an ID holding a comma stays one ID.
  std::optional<json::Object> json_params;
  std::optional<std::string> scope;
  // The scope's nodes when the caller resolved them already: a command whose
  // runs may replace the result the scope names gives every run the nodes
  // the scope had before the command began.
  std::optional<BitSet> scope_nodes;
  std::optional<std::string> result_name;
  // May replace a result another analysis stored under the name.
  bool replace_other = false;
  RequestOrigin origin = RequestOrigin::Agent;
};

// All edges, no parameters, no scope, no result name.
AnalysisRequest new_analysis_request(std::string_view analysis);

// (need, reason) per unmet requirement, in the order of the codes:
// ("a directed graph", "this graph is undirected"), ("a weight role",
// "this dataset declares none"), ...
std::vector<std::pair<std::string, std::string>> unmet_requirements(std::span<const Requirement> requirements,
                                                                    store::Dataset const& dataset);
// "needs {needs joined by " and "}; {reasons joined by ", "}", or none.
std::optional<std::string> requirements_message(Analysis const& analysis, store::Dataset const& dataset);
// Unsupported: "`{name}` {message}".
core::Status check_requirements(Analysis const& analysis, store::Dataset const& dataset);
// The stored results a run of `analysis` with `params` names by its
// parameters' declared text forms, whether one names a result of another
// bundle, and whether it asks for the weights. What the run did read (roles, fields, the results it read of its
// own accord) is what the read log recorded, not this.
struct RunInputs {
  std::vector<std::string> results;
  // `weighted=true`: the run was asked to read the weight role.
  bool weights = false;
  // A parameter names a result of another bundle, whose record names that
  // bundle's fields, not this one's.
  bool elsewhere = false;
};
RunInputs analysis_run_inputs(store::Dataset const& dataset, std::string_view analysis, ParamValues const& params);
// As above from a stored run's recorded parameters.
RunInputs analysis_run_inputs(store::Dataset const& dataset, Meta const& meta);

// Whether a run of `analysis` with `params` reads the dataset's weights as
// tie strengths: weighted=true, or Infomap (its flow follows a tie-strength
// role whenever there is one).
bool analysis_reads_weights(Analysis const& analysis, ParamValues const& params);
// For such a run, the one weight rule over `view` (the refusal of
// load_tie_strengths or check_tie_strengths), so that a command can refuse
// before anything runs; passes for any other run.
core::Status check_analysis_weights(Analysis const& analysis, ParamValues const& params, GraphView const& view);
// Whether check_analysis_view has more to check than the dataset alone shows.
bool analysis_checks_view(Analysis const& analysis, ParamValues const& params);
// The refusals that depend on the view a run will have: the weight rule,
// Infomap's node cap, the temporal slice count.
core::Status check_analysis_view(Analysis const& analysis, ParamValues const& params, GraphView const& view);

// The view a request runs on: its edge selection, then its scope.
core::Result<GraphView> build_request_view(store::Dataset const& dataset, EdgeSelector const& edges,
                                           std::optional<std::string> const& scope);

// "result[/column][=value]" to a node mask over all nodes: with a value, the
// nodes whose column value equals it; without, the nodes of a mask column
// whose value is not 0.
core::Result<BitSet> resolve_scope(store::Dataset const& dataset, std::string_view scope);

// Looks the name up in `registry` (the catalogue by default): "unknown
// analysis `{}` (known: {})"; resolves the parameter texts; builds the view
// and the scope; then run_and_record.
core::Result<AnalysisResult> run_analysis_by_name(store::Dataset const& dataset, AnalysisRequest const& request,
                                                  core::JobHandle const& job, core::MemoryBudget const& budget);
core::Result<AnalysisResult> run_analysis_by_name(store::Dataset const& dataset, AnalysisRequest const& request,
                                                  core::JobHandle const& job, core::MemoryBudget const& budget,
                                                  AnalysisList registry);

// For a run that stopped at its `max_iterations` before its `tolerance`, the
// note of what a user can do; none otherwise.
std::optional<std::string> not_converged_note(ResultStatus const& status, ParamValues const& params);

// Checks the run as a command's check does (check_planned_runs; `given`
// names the parameters the request gave), applies the declared clamps, runs
// (a std::bad_alloc becomes an admission refusal naming the analysis), adds
// the clamps' notes, completes the metadata (name, analysis,
// dataset_id, scope, edges, parameters, seed, wall_seconds) and saves. A
// cancel flag set by the end of the analysis stores nothing. `save`
// NoReplace never overwrites a result (agent runs).
core::Result<AnalysisResult> run_and_record(store::Dataset const& dataset, Analysis const& analysis,
                                            ParamValues params, GraphView const& view, EdgeSelector const& edges,
                                            std::optional<std::string> const& result_name,
                                            core::JobHandle const& job, core::MemoryBudget const& budget,
                                            RequestOrigin origin = RequestOrigin::Agent,
                                            SaveMode save = SaveMode::Replace,
                                            std::span<const std::string> given = {},
                                            std::span<const std::string> made_from = {});

// The standard set split for a dataset: entries that can run, and the others
// with the reason ("needs a directed graph; this graph is undirected", or
// "analysis `{}` is not available yet"), both in registry order.
struct StandardPlan {
  std::vector<Analysis const*> runnable;
  std::vector<std::pair<Analysis const*, std::string>> skipped;
};
StandardPlan plan_standard_set(store::Dataset const& dataset, AnalysisList registry);

}  // namespace orbel::analysis
