#pragma once
// The `knn` command: a vector table (Arrow IPC or Parquet) becomes a bundle in
// which every row is linked to its k nearest rows. The table set is written
// into a tables folder beside the bundle, imported, and laid out with graph
// NE by a child run of the program's own `layout` command.

#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

CommandOutcome knn_command(Knn const& args, CommandContext const& context);

}  // namespace orbel::cli
