#pragma once
// The share command: a dataset's layout, seen through a view file or the
// bundle's default view and an optional script, written as a static folder
// that any browser with WebGL2 opens from the file system.

#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

CommandOutcome share_command(Share const& args, CommandContext const& context);

}  // namespace orbel::cli
