#pragma once
// `orbel-graph export`: a bundle's graph (optionally some edge types or a
// time window) as GraphML or GEXF 1.2, with every property, the positions of
// a layout and the stored analysis results as node and edge columns.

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

}  // namespace orbel::cli
