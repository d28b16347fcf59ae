// The `import` command: checks its arguments, then hands the file to the
// import pipeline.

#include "cli/import_settings.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

CommandOutcome import_command(Import const& args, CommandContext const&) {
  auto settings = import_settings(args);
  if (!settings) return std::unexpected(std::move(settings).error());
  return std::unexpected(error_from_static_msg("the `import` command is not available yet"));
}

}  // namespace orbel::cli
