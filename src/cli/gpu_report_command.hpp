#pragma once
// `gpu-report`: the capability report of the GPU the program would use.

#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli {

// Opens the headless GPU context and prints its report (fields in declared
// order, pretty) and a newline on `out`; no timing line. Without a usable GPU
// the context's error ends the command and nothing reaches `out`.
CommandOutcome gpu_report_command(GpuReport const& args, CommandContext const& context);

}  // namespace orbel::cli
