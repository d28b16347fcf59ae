#pragma once
// `orbel-graph diff OLDER NEWER [--json FILE]`: the comparison of two
// revisions of one graph, printed, and optionally written as one JSON
// document.

#include <string>

#include "analysis/version_diff.hpp"
#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::store {
class Dataset;
}

namespace orbel::cli {

// The printed report, every line ending in a line feed.
std::string diff_report_text(analysis::VersionDiff const& diff, store::Dataset const& newer);
// The JSON document (keys in byte order, two-space indent, no final line
// feed); "path contains invalid UTF-8 characters" for a path that is not UTF-8.
std::expected<std::string, CommandError> diff_report_json(analysis::VersionDiff const& diff,
                                                          store::Dataset const& newer, Diff const& args);

CommandOutcome diff_command(Diff const& args, CommandContext const& context);

}  // namespace orbel::cli
