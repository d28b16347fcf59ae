#pragma once
// A parsed table set to the plan of its record import: table paths joined
// onto the manifest's folder, delimiters settled (declared or sniffed), the
// fields each reader is asked for, ID types, policies, roles, name, sources
// and notes. The import options' name, direction and roles take precedence.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "import/import_options.hpp"
#include "import/record_import.hpp"
#include "import/table_set.hpp"

namespace orbel::import {

// The source label of a table set built in memory by the import wizard.
inline constexpr std::string_view kWizardSource = "wizard";

// A declared delimiter: one byte, or "\t" written as backslash and "t".
core::Result<char> parse_delimiter(std::string_view declared);

// `source` is the manifest path, or kWizardSource.
core::Result<RecordImportPlan> plan_table_set(TableSet set, std::filesystem::path const& dir,
                                              std::filesystem::path const& source, ImportOptions const& options);

}  // namespace orbel::import
