#pragma once
// The one check of a command's analyses before the first of them runs. Each
// parameter's bounds are declared once in the catalogue (ParamSpec: range or
// clamp, text form, the memory its value sizes); this check reads those
// declarations for every analysis of the command, in order, and refuses with
// the analysis and the parameter named, so that a refusal never follows a
// stored result. A reference to a result an earlier analysis of the same
// command will store is checked against what that analysis declares it
// stores (OutputColumn). The runs themselves keep only assertions.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "analysis/graph_view.hpp"
#include "analysis/params.hpp"
#include "analysis/registry.hpp"
#include "core/budget.hpp"
#include "core/error.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::analysis {

struct PlannedRun {
  Analysis const* analysis = nullptr;
  ParamValues params;              // resolved, before the clamps
  std::vector<std::string> given;  // the names the request gave a value
  std::string result_name;         // where its result will be stored
  // The user allowed the result to replace one that another analysis
  // stored under result_name.
  bool replace_other = false;
};

// Refusals (validation, unsupported or admission-refused) begin with
// "`{analysis}` --param {name}={value}: " where one parameter is to blame.
// Checks, for each run in order: the data requirements; that what is stored
// under its result name, if anything, is a result of the same analysis (or
// that replace_other allows another's); every declared text
// form (a duration, a list of resolutions, a property, a reference to a
// stored result, to one an earlier run will store, or to another bundle's,
// the last only from the command line); the results and embeddings the
// analysis depends on; the analysis's own input check; the refusals that
// need the view (weights, node caps, slice counts, census mode); and the
// memory every sizing parameter's value asks for, admitted by `budget` on the
// dataset's node and edge counts (and released again); then the work every
// parameter's value bounds (ParamWork), refused above `step_limit` steps.
core::Status check_planned_runs(store::Dataset const& dataset, std::span<const PlannedRun> runs,
                                PlannedView const& view, core::MemoryBudget const& budget, RequestOrigin origin,
                                double step_limit = kRunStepLimit);

// The declared clamps applied to `params` (apply_param_clamps), with the
// notes the run's result will carry.
std::vector<std::string> clamp_planned_params(Analysis const& analysis, ParamValues& params);

}  // namespace orbel::analysis
