#pragma once
// `orbel-graph analyze`: runs named analyses (or the standard set) over a
// bundle under its writer lock and stores their results, one summary line
// each; with --list prints the catalogue instead.

#include <ostream>
#include <string>

#include "analysis/registry.hpp"
#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

CommandOutcome analyze_command(Analyze const& args, CommandContext const& context);

// The --list text: one line per registry entry, then one per parameter.
std::string analysis_catalogue_text(analysis::AnalysisList registry);

// The statistics part of a summary line: "name=0.1234", "name=0.1234 (z 2.5)"
// or "name=undefined", in name order, joined by two spaces.
std::string summary_statistics_text(analysis::StatMap const& stats);

}  // namespace orbel::cli
