#pragma once
// The layout commands of orbel-graph: `layout` computes a layout and stores
// it as the active slot, `layouts` lists and activates slots, and
// `export-positions` / `import-positions` carry positions out to a CSV file
// with a metadata sidecar and back in.

#include <string>
#include <string_view>

#include "cli/records.hpp"
#include "cli/run.hpp"
#include "core/error.hpp"
#include "store/layout/params.hpp"

namespace orbel::cli {

// The failure of the commands that read a layout when none is named or active.
inline constexpr char kNoLayoutMessage[] = "dataset has no layout; run `orbel-graph layout` first";

CommandOutcome layout_command(Layout const& args, CommandContext const& context);
CommandOutcome layouts_command(Layouts const& args, CommandContext const& context);
CommandOutcome export_positions_command(ExportPositions const& args, CommandContext const& context);
CommandOutcome import_positions_command(ImportPositions const& args, CommandContext const& context);

// The request the `layout` options describe: the default request of the
// algorithm (graph-ne when none is named) with the options that apply to it.
// The anchor is resolved by the command, not here.
store::LayoutParams layout_request(Layout const& args);

// The layout algorithm a command line's `--algorithm` value names.
store::AlgorithmId layout_algorithm_id(LayoutAlgorithmArg arg);

// One line of `layouts` (without the line break).
std::string layouts_line(bool active, std::string_view slot, store::AlgorithmId id, double wall_seconds,
                         std::string_view status, std::string_view backend);

}  // namespace orbel::cli
