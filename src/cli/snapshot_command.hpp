#pragma once
// The snapshot command: a bundle's stored layout drawn on the CPU into a
// square RGB PNG, without a GPU. Every node is one additive dot and, on
// request, every edge a one-pixel additive line; the summed light is
// tone-mapped into 8-bit channels.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "cli/records.hpp"
#include "cli/run.hpp"
#include "core/error.hpp"

namespace orbel::cli {

CommandOutcome snapshot_command(Snapshot const& args, CommandContext const& context);

// The image of `size` × `size` RGB pixels (size at least 21): positions mapped
// into the square with a 10-pixel margin by the layout bounds (min x, min y,
// max x, max y), larger y higher; the edges named by `src`/`dst` first (when
// `edges`), then the nodes. The buffers are reserved from a memory budget of
// the process's default limit first ("snapshot raster").
core::Result<std::vector<std::uint8_t>> rasterize_snapshot_pixels(std::span<std::array<float, 2> const> positions,
                                                                  std::array<float, 4> const& bounds,
                                                                  std::span<std::uint32_t const> src,
                                                                  std::span<std::uint32_t const> dst,
                                                                  std::uint32_t size, bool edges);

}  // namespace orbel::cli
