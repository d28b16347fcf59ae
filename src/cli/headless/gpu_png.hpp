#pragma once
// A prepared view drawn offscreen with the map canvas renderer (tiled when
// larger than a GPU texture), its legend painted into the read-back pixels
// with the embedded font, and written as an 8-bit RGBA PNG.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "cli/command_error.hpp"
#include "cli/headless/prepare.hpp"
#include "core/error.hpp"
#include "gpu/context.hpp"
#include "render/canvas.hpp"

namespace orbel::cli::headless {

// The frame parameters of a prepared view: the style's sizes and edge look,
// edge opacity × 1.6 (at most 1) on a light background, arrows only for a
// directed dataset, and the mapping's dim strength for unmarked nodes.
render::CanvasLook prepared_canvas_look(PreparedView const& prepared, bool light_background);

// A canvas renderer on the calling thread's GPU context holding everything
// the prepared view draws: positions, inverse out-degrees, the style
// columns, the packet with the dataset's edge ends, an empty overlay and the
// marked nodes the view's filter keeps (drawn on top).
core::Result<std::unique_ptr<render::CanvasRenderer>> load_prepared_canvas(gpu::GpuThreadContext const& tc,
                                                                           PreparedView const& prepared);

// The RGBA pixels of the prepared view on a `canvas`-sized image cleared to
// the background (the image's bytes reserved first as "render image").
core::Result<std::vector<std::uint8_t>> draw_prepared_pixels(render::CanvasRenderer& renderer,
                                                             PreparedView const& prepared, CanvasSize canvas,
                                                             render::Rgb background);

// Opens the headless GPU ("no GPU adapter: {}" without one; nothing is
// written then), draws, paints the legend when asked and writes the PNG
// durably (mode 0666 before the umask).
std::expected<void, CommandError> render_gpu_png(PreparedView const& prepared, CanvasSize canvas,
                                                 std::filesystem::path const& out, render::Rgb background,
                                                 bool legend);

}  // namespace orbel::cli::headless
