#pragma once
// The bench-view command: the camera-path benchmark on an existing bundle
// with a layout, written as a JSON report.

#include <cstdint>

#include "cli/command_error.hpp"
#include "cli/records.hpp"
#include "cli/run.hpp"

namespace orbel::cli::bench {

inline constexpr std::uint32_t kBenchCanvasWidth = 2560;
inline constexpr std::uint32_t kBenchCanvasHeight = 1440;

// Opens the headless GPU context (its failure ends the command before the
// dataset is opened), the dataset and the layout slot (`--layout`, else the
// active one; "no layout" without either), builds the scene, flies the camera
// path on a width × height canvas and writes {camera_path, dataset, gpu,
// spatial_index_s} to `--out`, pretty and without a final line feed, through
// the durable write (the parent folder is not created). Then prints
// "[bench] packet {…} frame {…}" on `err`. Nothing is written when any step
// fails.
CommandOutcome run_bench_view(BenchView const& args, CommandContext const& context, std::uint32_t width,
                              std::uint32_t height);

// The command body: run_bench_view on the 2560 × 1440 canvas.
CommandOutcome bench_view_command(BenchView const& args, CommandContext const& context);

}  // namespace orbel::cli::bench
