#pragma once
// The canvas drawn into an image of any size and read back as 8-bit RGBA,
// rows from the top down: for screenshots, agent previews and the headless
// PNG render. Images wider or taller than 4096 pixels are drawn as a grid of
// tiles, each with its own camera centre, so that no texture exceeds
// 4096 × 4096.

#include <array>
#include <cstdint>
#include <vector>

#include "core/error.hpp"
#include "render/canvas.hpp"
#include "render/view.hpp"

namespace orbel::render {

inline constexpr std::uint32_t kOffscreenTile = 4096;
inline constexpr std::uint64_t kMaxOffscreenPixels = (std::uint64_t{1} << 30) - 1;

// The camera of the tile whose top-left pixel is (x0, y0) and whose size is
// tw × th, in an image of width × height drawn with `camera`.
Camera offscreen_tile_camera(Camera const& camera, std::uint64_t width, std::uint64_t height, std::uint64_t x0,
                             std::uint64_t y0, std::uint32_t tw, std::uint32_t th);

// Draws the uploaded canvas exactly as `draw_frame` does, cleared to `clear`,
// and returns width × height × 4 bytes. Width or height 0 gives an empty
// image without touching the GPU; images of 2^30 pixels or more are refused.
// Before drawing, resident buffers above the GPU's binding limits are
// refused. GPU failures: "GPU poll: {}" (the wait), "GPU map: {}" (the read),
// "GPU error: {}" (an error reported while the image was drawn), "GPU device
// lost ({}): {}".
core::Result<std::vector<std::uint8_t>> render_offscreen_image(CanvasRenderer& renderer, Camera const& camera,
                                                               std::uint32_t width, std::uint32_t height,
                                                               CanvasLook const& look, CanvasLook const& overlay_look,
                                                               std::array<double, 4> const& clear);

}  // namespace orbel::render
