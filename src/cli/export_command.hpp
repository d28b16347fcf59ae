#pragma once
// `orbel-graph export`: a bundle's graph (optionally some edge types or a
// time window) as GraphML or GEXF 1.3, with every property, the positions of
// a layout and the stored analysis results as node columns.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/result_store.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"
#include "import/export_xml.hpp"

namespace orbel::cli {

CommandOutcome export_command(Export const& args, CommandContext const& context);

// The format --out and --format ask for, or the command's message when they
// do not tell one or disagree.
std::expected<import::ExportFormat, CommandError> export_format_for(std::filesystem::path const& out,
                                                                    std::optional<ExportFormatArg> format);

// One column per node column of each result, in order, named
// "<result>/<column>"; the columns keep the loaded results alive.
std::vector<import::ExportColumn> result_columns_for_export(
    std::vector<std::shared_ptr<const analysis::LoadedColumns>> const& results);

// A stored result value as export text; none past the column's end, for a
// category code without a name, a partition's u32 "no group" value or a
// non-finite float.
std::optional<std::string> result_value_text(analysis::LoadedColumn const& column, std::uint32_t node);

}  // namespace orbel::cli
