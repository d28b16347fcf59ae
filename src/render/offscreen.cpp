/*
 * Renders a canvas into a CPU-side RGBA buffer by drawing it piece by piece on the GPU. The size
 * and GPU-fit checks come first; then the tiles are walked row by row, and each is given a shifted
 * camera, drawn, submitted, waited for and copied into its place in the image. The error sink's
 * count, taken before the first tile, is compared again at the end, so an error that no step
 * returned still fails the call.
 */
#include "render/offscreen.hpp"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "core/log.hpp"
#include "core/try.hpp"
#include "gpu/fence.hpp"

namespace orbel::render {

// The centre moves by the pixel distance between the tile's middle and the image's middle, divided
// by the zoom. In an image 5000 pixels wide, the tile at x0 = 4096 has tw = 904, so it shifts by
// 4096 + 452 - 2500 = 2048 pixels.
Camera offscreen_tile_camera(Camera const& camera, std::uint64_t width, std::uint64_t height, std::uint64_t x0,
                             std::uint64_t y0, std::uint32_t tw, std::uint32_t th) {
  // Image rows grow downwards, world y upwards.
  Camera tile = camera;
  tile.center[0] =
      camera.center[0] + (static_cast<double>(x0) + 0.5 * tw - 0.5 * static_cast<double>(width)) / camera.zoom;
  tile.center[1] =
      camera.center[1] - (static_cast<double>(y0) + 0.5 * th - 0.5 * static_cast<double>(height)) / camera.zoom;
  return tile;
}

core::Result<std::vector<std::uint8_t>> render_offscreen_image(CanvasRenderer& renderer, Camera const& camera,
                                                               std::uint32_t width, std::uint32_t height,
                                                               CanvasLook const& look, CanvasLook const& overlay_look,
                                                               std::array<double, 4> const& clear) {
  // Widened before multiplying, since the product of two 32-bit sides can overflow 32 bits.
  std::uint64_t const pixels = std::uint64_t{width} * height;
  if (pixels > kMaxOffscreenPixels)
    return std::unexpected(core::CoreError::validation(fmt::format(
        "image of {}×{} pixels is too large (at most {} pixels)", width, height, kMaxOffscreenPixels)));
  if (pixels == 0) return std::vector<std::uint8_t>{};

  gpu::GpuThreadContext const& tc = renderer.thread_context();
  ORBEL_TRY(std::optional<std::string> warning,
            gpu::check_gpu_fit(tc.context(), "Drawing this graph", renderer.resident_fit_request()));
  if (warning && !warning->empty()) core::log_warn(gpu::kGpuLogTarget, "{}", *warning);

  gpu::GpuErrorSink const& sink = tc.sink();
  std::uint64_t const errors_before = sink.error_count();
  // A lost device or an error the sink received explains a failure better
  // than the step that noticed it.
  auto failure = [&](core::CoreError error) { return gpu::explain_gpu_failure(sink, errors_before, std::move(error)); };

  std::vector<std::uint8_t> image(pixels * 4);
  std::array<gpu::TextureFormat, 1> const format{renderer.surface_format()};
  for (std::uint64_t y0 = 0; y0 < height; y0 += kOffscreenTile) {
    for (std::uint64_t x0 = 0; x0 < width; x0 += kOffscreenTile) {
      auto const tw = static_cast<std::uint32_t>(std::min<std::uint64_t>(width - x0, kOffscreenTile));
      auto const th = static_cast<std::uint32_t>(std::min<std::uint64_t>(height - y0, kOffscreenTile));
      Camera const tile_camera = offscreen_tile_camera(camera, width, height, x0, y0, tw, th);
      auto target = gpu::OffscreenTarget::create(tc, tw, th, format, "export");
      if (!target) return std::unexpected(failure(std::move(target).error()));
      auto drawn = renderer.draw_frame(*target, gpu::PixelRect{0, 0, tw, th}, clear, tile_camera, look, overlay_look);
      if (!drawn) return std::unexpected(failure(std::move(drawn).error()));
      gpu::submit(tc);
      // The read below needs the finished drawing, so the submitted work has to complete first.
      if (auto idle = gpu::wait_idle(tc); !idle) return std::unexpected(failure(std::move(idle).error()));
      // Straight into the tile's place in the image, rows a whole image row apart.
      std::size_t const offset = (y0 * width + x0) * 4;
      // The stride is the whole image's row, so the bytes between two tile rows, which belong to
      // neighbouring tiles, are skipped.
      auto read = gpu::read_back_texture_into(tc, *target, std::span(image).subspan(offset), std::size_t{width} * 4);
      if (!read)
        return std::unexpected(failure(core::CoreError::message(fmt::format("GPU map: {}", read.error().text()))));
    }
  }
  if (sink.error_count() != errors_before)
    return std::unexpected(core::CoreError::message(fmt::format("GPU error: {}", sink.last_error())));
  return image;
}

}  // namespace orbel::render
