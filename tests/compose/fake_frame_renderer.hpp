#pragma once
// A renderer without a GPU for the render-job tests: it cuts the output into
// tiles of a chosen side, fills each pixel from its position and the frame's
// time, and reports statistics the way the offline renderer does.

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "compose/frame_renderer.hpp"

namespace orbel::compose::testing {

// The byte a fake frame holds at (x, y), channel c, at time t.
inline std::uint8_t fake_pixel(std::uint32_t x, std::uint32_t y, std::uint32_t c, double t) {
  if (c == 3) return 255;
  return static_cast<std::uint8_t>(x * 7 + y * 13 + c * 61 + static_cast<std::uint32_t>(std::lround(t * 1000)) * 3);
}

class FakeFrameRenderer final : public FrameRenderer {
 public:
  std::uint32_t tile_width = 16, tile_height = 16;
  double render_ms = 5.0;
  bool f16 = false;
  std::function<void(RenderedTile const&)> on_tile;  // before the sink sees the tile
  std::vector<double> times;                          // of every frame begun
  std::size_t finished = 0;                           // frames rendered whole

  Result<RenderStats> render_frame(PreparedScene const& scene, SampledFrame const& frame,
                                   RenderSettings const& settings, RenderHooks const& hooks,
                                   TileSink const& sink) override {
    times.push_back(frame.time);
    RenderStats stats;
    auto stride = edge_stride(scene.edges.size(), settings.edge_budget);
    if (!stride) return std::unexpected(stride.error());
    stats.sampled = *stride > 1;
    stats.stride = static_cast<std::uint32_t>(*stride);
    std::uint32_t const across = (settings.width + tile_width - 1) / tile_width;
    std::uint32_t const down = (settings.height + tile_height - 1) / tile_height;
    stats.tiles = across * down;
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t row = 0; row < down; ++row) {
      for (std::uint32_t col = 0; col < across; ++col) {
        if (hooks.is_cancelled && hooks.is_cancelled()) return std::unexpected(ComposeError::cancelled());
        RenderedTile t;
        t.x = col * tile_width;
        t.y = row * tile_height;
        t.width = std::min(tile_width, settings.width - t.x);
        t.height = std::min(tile_height, settings.height - t.y);
        t.index = row * across + col;
        t.tiles_across = across;
        pixels.resize(std::size_t{t.width} * t.height * 4);
        for (std::uint32_t j = 0; j < t.height; ++j)
          for (std::uint32_t i = 0; i < t.width; ++i)
            for (std::uint32_t c = 0; c < 4; ++c)
              pixels[(std::size_t{j} * t.width + i) * 4 + c] = fake_pixel(t.x + i, t.y + j, c, frame.time);
        t.pixels = pixels;
        if (on_tile) on_tile(t);
        if (auto s = sink(t); !s) return std::unexpected(s.error());
        stats.edges_drawn += scene.edges.size() / *stride;
        stats.nodes_drawn += scene.draw_order.size();
        if (hooks.progress) hooks.progress(static_cast<float>(t.index + 1) / static_cast<float>(stats.tiles));
      }
    }
    stats.render_ms = render_ms;
    ++finished;
    return stats;
  }

  RendererInfo describe() const override {
    return {.orbel_version = "1.4.0",
            .adapter = "fake",
            .backend = "None",
            .driver = "none",
            .accumulation = f16 ? "f16" : "f32"};
  }
};

// The picture a fake renderer draws at time t.
inline std::vector<std::uint8_t> fake_picture(std::uint32_t w, std::uint32_t h, double t) {
  std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      for (std::uint32_t c = 0; c < 4; ++c) out[(std::size_t{y} * w + x) * 4 + c] = fake_pixel(x, y, c, t);
  return out;
}

}  // namespace orbel::compose::testing
