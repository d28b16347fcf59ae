#pragma once
// What the `import` command makes of its arguments before anything is read:
// the edge roles from --edge-type, --weight and --time, the edge-list hints
// from --delimiter, --header and --no-header, the direction, and the input
// kind from --format or --nodelink. Checked in the order weight, time,
// delimiter, decimal mark, digit groups; the first failure is the command's
// error.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "import/dialect.hpp"
#include "import/source_kind.hpp"
#include "store/edge_semantics.hpp"

namespace orbel::cli {

struct ImportSettings {
  std::optional<store::WeightDecl> weight;
  std::optional<store::TimeDecl> time;
  std::optional<std::string> edge_type;
  std::optional<import::Delimiter> delimiter;
  import::HeaderOption header = import::HeaderOption::Detect;
  std::optional<bool> directed;             // none: the file and the format decide
  std::optional<import::SourceKind> kind;   // none: detected
  import::FormSet number_forms = import::kAllForms;  // --decimal and --thousands
  std::optional<std::vector<std::string>> null_words;  // --null
  bool operator==(ImportSettings const&) const = default;
};

// "field:kind", split at the first colon.
std::expected<store::WeightDecl, CommandError> parse_weight_option(std::string const& text);
// "start:semantics" or "start:end:semantics".
std::expected<store::TimeDecl, CommandError> parse_time_option(std::string const& text);

std::expected<ImportSettings, CommandError> import_settings(Import const& args);

}  // namespace orbel::cli
