#pragma once
// The thin layer over the command-line parser: builds the parser's command
// tree from the command table, runs it over the process arguments, checks
// every value by its value type and reads the result into `Cli`. Usage
// errors, help and version requests end here with their exit statuses and
// the texts the parser prints; nothing is printed directly, so callers (the
// program and the tests) decide where the texts go.

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "cli/records.hpp"

namespace CLI {
class App;
}

namespace orbel::cli {

struct ParseOutcome {
  std::optional<Cli> cli;  // set when the command line was read
  int exit_status = 0;     // when `cli` is empty: 0 for help or version, 2 for a usage error
  std::string out;         // help and version texts (standard output)
  std::string err;         // usage errors, and the help shown when no argument is given (standard error)
};

// The root command with its 24 subcommands, as the parser sees it.
std::unique_ptr<CLI::App> build_cli_command();

// `args` holds the process arguments, the program's own name first.
ParseOutcome parse_command_line(std::span<const std::string> args);

}  // namespace orbel::cli
