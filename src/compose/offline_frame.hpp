#pragma once
// One frame of a composition drawn by the offline renderer: the output cut
// into tiles with margins wide enough for glow and bloom, each tile drawn at
// the supersampled size in bounded instance batches, finished, and its core
// handed to a sink as tight RGBA8 rows.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "compose/error.hpp"
#include "compose/offline_renderer.hpp"
#include "compose/prepare.hpp"
#include "compose/sampling.hpp"
#include "core/budget.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::compose {

struct RenderSettings {
  std::optional<std::uint64_t> edge_budget;  // edges are sampled above it
  std::uint32_t width = 0, height = 0;        // output pixels
  std::uint64_t batch_capacity = 1'048'576;   // recorded only; the renderer has its own
  std::uint32_t supersample = 1;              // 0 counts as 1
  std::uint32_t segments = 32;                // curve segments per edge strip
  std::uint32_t max_tile = 4096;              // largest internal tile side before margins
  bool operator==(RenderSettings const&) const = default;
};

// The settings a still, a film or the compose command render an output with.
RenderSettings render_settings_for(viewmodel::Output const& output);

// The output sizes a still or a film is drawn at: fewer than 2^30 pixels, the
// cap of every image this system renders. Larger fail with the canvas
// render's Format text "image of {}×{} pixels is too large (at most {}
// pixels)" before anything is reserved or created.
Status check_output_size(std::uint32_t width, std::uint32_t height);

struct RenderHooks {
  std::function<bool()> is_cancelled;        // asked before every tile and batch
  std::function<void(float)> progress;       // fraction after every batch
};

// Borrowed for the sink's call.
struct RenderedTile {
  std::span<std::uint8_t const> pixels;  // tight RGBA8 rows, width × height × 4
  std::uint32_t x = 0, y = 0;            // the core's place in the output
  std::uint32_t width = 0, height = 0;
  std::uint32_t index = 0;  // row × tiles_across + column
  std::uint32_t tiles_across = 0;
};

using TileSink = std::function<Status(RenderedTile const&)>;

struct RenderStats {
  bool sampled = false;
  std::uint32_t stride = 1;
  std::uint64_t edges_drawn = 0;  // summed over tiles
  std::uint64_t nodes_drawn = 0;
  double render_ms = 0;
  std::uint32_t tiles = 0;
  std::uint32_t batches = 0;
};

// What the tile cutting reads.
struct TileGeometryInput {
  std::uint32_t width = 0, height = 0;  // output pixels
  std::uint32_t supersample = 1;
  double glow_radius = 0;  // look values, unchecked
  double node_glow = 0;
  double twinkle = 0;
  double bloom = 0;
  double node_radius_scale = 0;          // r_px: internal pixels per node size unit
  std::optional<float> last_node_size;   // of the last node in draw order
  std::uint32_t max_tile = 4096;
  std::uint32_t device_limit = 0;  // largest texture side
};

struct TileGeometry {
  std::uint32_t ss = 1;
  std::uint32_t margin = 0;  // output pixels on each side, a multiple of 16
  std::uint32_t core_width = 0, core_height = 0;
  std::uint32_t tile_width = 0, tile_height = 0;  // core + 2 margins
  std::uint32_t internal_width = 0, internal_height = 0;
  std::uint32_t tiles_across = 0, tiles_down = 0;
  std::array<double, kBloomLevels> sigmas{};  // output pixels
  std::array<std::uint32_t, kBloomLevels> bloom_factors{1, 1, 1};
  bool operator==(TileGeometry const&) const = default;
};

// What the tile cutting reads for one frame: the frame's look and zoom as its
// draw uses them, the scene's last node in draw order, and the GPU's largest
// texture side.
TileGeometryInput frame_tile_input(PreparedScene const& scene, SampledFrame const& frame,
                                   RenderSettings const& settings, std::uint32_t device_limit);

// Pure; computed in unsigned 64-bit with saturating conversions, so any
// look value gives a tile that fits or the refusal. Format "output size must
// be at least 1×1"; Gpu "a tile of {}×{} px exceeds the GPU's {} px: lower
// the quality or the glow radius".
Result<TileGeometry> tile_geometry(TileGeometryInput const& in);

// The targets a tile of this geometry is drawn into.
TargetKey target_key(TileGeometry const& geo);

// Edges kept one in `stride`: ceil(edges / budget) above the budget, else 1.
// Format "edge budget must be at least 1" for 0.
Result<std::uint64_t> edge_stride(std::uint64_t edges_in_scope, std::optional<std::uint64_t> budget);

// Draws on the renderer's thread, holding its target cache for the whole
// frame. Cancelled from the hooks; a sink error ends the frame with it; GPU
// failures end it with Gpu errors and no picture is handed on.
Result<RenderStats> render_offline_frame(OfflineRenderer& renderer, PreparedScene const& scene,
                                         SampledFrame const& frame, RenderSettings const& settings,
                                         RenderHooks const& hooks, TileSink const& sink);

struct RenderedImage {
  std::vector<std::uint8_t> pixels;  // width × height × 4, rows top-down
  RenderStats stats;
};

// The whole frame in one buffer, reserved from `budget` as "render image".
Result<RenderedImage> render_offline_image(OfflineRenderer& renderer, PreparedScene const& scene,
                                           SampledFrame const& frame, RenderSettings const& settings,
                                           RenderHooks const& hooks,
                                           core::MemoryBudget const& budget =
                                               core::MemoryBudget(core::default_memory_limit_bytes()));

}  // namespace orbel::compose
