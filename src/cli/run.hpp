#pragma once
// The program's main routine: parse the command line, then run exactly one
// subcommand body on the calling thread and turn its outcome into the exit
// status.

#include <chrono>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>

#include "cli/command_error.hpp"
#include "cli/records.hpp"

namespace orbel::cli {

// Where a body writes: results on `out`; notes, progress, "wrote ..." and
// timing lines on `err`.
struct CommandContext {
  std::ostream& out;
  std::ostream& err;
  std::chrono::steady_clock::time_point start;
  // The program a command runs as its child (knn's layout run); none: the
  // running program itself.
  std::optional<std::filesystem::path> program = std::nullopt;
};

// Runs the body of the parsed subcommand.
CommandOutcome dispatch(Cli cli, CommandContext const& context);

// The whole run: parse `args` (program name first), dispatch, report.
// Returns the exit status: 0, 1 after "Error: ...", 2 for usage errors.
int run_cli(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// Bodies built so far.
CommandOutcome info_command(Info const& args, CommandContext const& context);
CommandOutcome verify_command(Verify const& args, CommandContext const& context);
CommandOutcome preview_command(Preview const& args, CommandContext const& context);
CommandOutcome import_command(Import const& args, CommandContext const& context);

}  // namespace orbel::cli
