#pragma once
// How the analyses open to agents are described to them: name, title and
// description, typed parameters with their bounds, dependencies from the
// registry; outputs, cost, determinism and what a scope means for the run as
// the control server's own fixed texts. Built afresh from static data on each
// call; nothing can fail.

#include <span>
#include <string>
#include <vector>

#include "analysis/params.hpp"
#include "control_api/session_answers.hpp"

namespace orbel::control {

// One descriptor per name the registry knows (exact bytes), in the order of
// the names; unknown names give nothing.
std::vector<control_api::AnalysisDescriptor> describe_agent_analyses(std::span<const std::string> names);

// The ParamSpec's name, description, choices and default move into the descriptor;
// bounds come from the parameter's name (damping and epsilon 0 to 1, hub_cap
// at least 1).
control_api::ParameterDescriptor describe_parameter(analysis::ParamSpec spec);

}  // namespace orbel::control
