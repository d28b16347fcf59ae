#pragma once
// `orbel-graph analyze`: runs named analyses (or the standard set) over a
// bundle under its writer lock and stores their results, one summary line
// each; with --list prints the catalogue instead.

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/edge_selector.hpp"
#include "analysis/registry.hpp"
#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

CommandOutcome analyze_command(Analyze const& args, CommandContext const& context);

// The comma-separated --types and the `from,to` --window (timestamps in
// microseconds) of the commands that select edges.
std::expected<analysis::EdgeSelector, CommandError> edge_selection_from_options(
    std::optional<std::string> const& types, std::optional<std::string> const& window);
// Every piece between commas, untrimmed (an empty text gives one empty piece).
std::vector<std::string_view> split_option_commas(std::string_view text);

// The --list text: one line per registry entry, then one per parameter.
std::string analysis_catalogue_text(analysis::AnalysisList registry);

// The statistics part of a summary line: "name=0.1234", "name=0.1234 (z 2.5)"
// or "name=undefined", a whole number without decimals ("components=2"), in
// name order, joined by two spaces.
std::string summary_statistics_text(analysis::StatMap const& stats);
// The notes of a result's summary (its "note", then each of "notes"), one
// indented "    note: …" line each.
std::string summary_notes_text(json::Value const& summary);

}  // namespace orbel::cli
