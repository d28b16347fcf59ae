#pragma once
// `orbel-graph generate`: a synthetic graph from a topology and sizes, or from
// a benchmark profile, written as a bundle or as a CSV or JSON Lines table set
// or a node-link document.

#include "cli/records.hpp"
#include "cli/run.hpp"
#include "gen/params.hpp"

namespace orbel::cli {

CommandOutcome generate_command(Generate const& args, CommandContext const& context);

// The generator record the options describe: a profile replaces nodes,
// edges, community size, topology and explicit edge IDs; seed and properties
// always come from the options; mixing 0.05 and directed always.
gen::GeneratorParams generate_params(Generate const& args);

}  // namespace orbel::cli
