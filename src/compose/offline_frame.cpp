/*
 * Renders one sampled frame of a scene as a grid of tiles and hands each finished tile to a sink.
 * The look and output settings first become a tile geometry, in which a margin around each tile's
 * core leaves room for glow from outside it, and an edge stride that holds to the budget. With the
 * targets locked, each tile is begun, filled with edge and node batches, finished, read back
 * without its margin and checked for GPU errors before the sink sees it. Lengths come in output
 * pixels and in internal pixels, which are output pixels times the supersampling.
 */
#include "compose/offline_frame.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "compose/look.hpp"
#include "compose/tile_sinks.hpp"
#include "core/numeric.hpp"
#include "gpu/error_sink.hpp"
#include "render/offscreen.hpp"

namespace orbel::compose {

namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
// Divides the glow radius into one blur sigma per bloom level, from narrow to wide. A radius of 24
// at 1080 lines gives 2, 4.8 and 9.6; tile_geometry relies on the last being the widest.
constexpr std::array<double, kBloomLevels> kSigmaDivisors{12.0, 5.0, 2.5};

// 1 and 16 give 16, 17 gives 32.
constexpr std::uint64_t round_up_16(std::uint64_t v) { return (v + 15) / 16 * 16; }

// A non-negative count from a double: NaN and negatives 0, at most 2^32 - 1.
std::uint64_t u32_count(double v) { return core::saturating_cast<std::uint32_t>(v); }

// The sRGB transfer curve for a channel on the 0 to 1 scale. Negative input takes the linear
// branch, so pow never sees a negative base.
double srgb_to_linear(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

// How far the frame's zoom scales marks and widths from the camera's own.
double zoom_factor(SampledFrame const& frame) {
  // The look's zoom_scaling is an exponent: at four times the reference zoom, 0.5 doubles the
  // marks, 1 makes them four times as large and 0 leaves them alone. Without a positive reference
  // zoom the factor is 1, which also avoids a division by zero.
  viewmodel::Look const& look = frame.look;
  return look.zoom_scaling != 0 && frame.reference_zoom > 0
             ? std::pow(frame.zoom / frame.reference_zoom, double{look.zoom_scaling})
             : 1.0;
}

}  // namespace

TileGeometryInput frame_tile_input(PreparedScene const& scene, SampledFrame const& frame,
                                   RenderSettings const& settings, std::uint32_t device_limit) {
  viewmodel::Look const& look = frame.look;
  std::uint32_t const ss = std::max(settings.supersample, 1u);
  // Sizes are written for a picture 1080 lines high, so 2160 lines at supersampling 2 give a
  // factor of 4. Width plays no part.
  double const scale_ss = settings.height / 1080.0 * ss;
  TileGeometryInput gin;
  gin.width = settings.width;
  gin.height = settings.height;
  gin.supersample = ss;
  gin.glow_radius = look.glow_radius;
  gin.node_glow = look.node_glow;
  gin.twinkle = look.twinkle;
  gin.bloom = look.bloom;
  // Internal pixels per size unit; the 0.5 makes a node's size its diameter. render_offline_frame
  // takes its radius scale from here, so the margin and the drawn nodes agree.
  gin.node_radius_scale = look.node_scale * zoom_factor(frame) * scale_ss * 0.5;
  // Only the last node in draw order is measured, so the margin suits the others' glow as long as
  // none of them is larger. An empty scene or an index past the sizes leaves the value unset, and
  // nodes then add nothing to the margin.
  if (!scene.draw_order.empty() && scene.draw_order.back() < scene.node_sizes.size())
    gin.last_node_size = scene.node_sizes[scene.draw_order.back()];
  gin.max_tile = settings.max_tile;
  gin.device_limit = device_limit;
  return gin;
}

RenderSettings render_settings_for(viewmodel::Output const& output) {
  RenderSettings s;
  s.width = output.width;
  s.height = output.height;
  s.batch_capacity = 1'048'576;
  s.max_tile = 4096;
  bool const draft = output.quality == viewmodel::Quality::Draft;
  // This depends on the numeric values of Quality: reordering the enum changes the supersampling.
  s.supersample = static_cast<std::uint32_t>(output.quality) + 1;
  s.segments = draft ? 16 : 32;
  if (draft) s.edge_budget = 1'500'000;
  return s;
}

Status check_output_size(std::uint32_t width, std::uint32_t height) {
  // One side is widened first, so the product of two 32-bit sides cannot wrap. A zero side passes
  // here and is refused by tile_geometry.
  if (std::uint64_t{width} * height > render::kMaxOffscreenPixels)
    return std::unexpected(ComposeError::format(fmt::format("image of {}×{} pixels is too large (at most {} pixels)",
                                                            width, height, render::kMaxOffscreenPixels)));
  return {};
}

// Works in output pixels up to the internal sides iw and ih. For 1920×1080 with glow radius 24,
// bloom on, no node glow, supersampling 2 and max_tile 4096, the margin is 32, the core 1920×1088
// and the internal target 3968×2304, in a single tile.
Result<TileGeometry> tile_geometry(TileGeometryInput const& in) {
  if (in.width == 0 || in.height == 0)
    return std::unexpected(ComposeError::format("output size must be at least 1×1"));
  TileGeometry t;
  t.ss = std::max(in.supersample, 1u);
  double const scale = in.height / 1080.0;
  for (std::size_t k = 0; k < kBloomLevels; ++k) {
    t.sigmas[k] = in.glow_radius * scale / kSigmaDivisors[k];
    // Wider blurs run at a coarser size: a sigma of 14.4 gives 3, rounded up to the power of two
    // 4. The clamp to 16 keeps the factor a divisor of the tile sides, which are multiples of 16.
    std::uint64_t const q = std::clamp<std::uint64_t>(u32_count(std::floor(t.sigmas[k] / 4)), 1, 16);
    t.bloom_factors[k] = static_cast<std::uint32_t>(std::bit_ceil(q));
  }
  double node_reach = 0;
  if ((in.node_glow > 0 || in.twinkle > 0) && in.last_node_size) {
    // Three radii, brought back to output pixels and capped at 256. NaN has to become 0 here, or
    // the sum below would be NaN and u32_count would drop the bloom's reach with it.
    double const reach = in.node_radius_scale * *in.last_node_size / t.ss * 3;
    node_reach = std::isnan(reach) ? 0 : std::min(reach, 256.0);
  }
  double const bloom_reach = in.bloom > 0 ? 3 * t.sigmas[2] : 0;
  // In the example, 3 × 9.6 = 28.8 rounds up to 29, plus 2 is 31, and the margin becomes 32.
  std::uint64_t const margin = round_up_16(u32_count(std::ceil(node_reach + bloom_reach)) + 2);
  std::uint64_t const room = in.max_tile / t.ss;
  // The test before the subtraction keeps the unsigned difference from wrapping. The core never
  // falls below 128, even if the tile then outgrows max_tile; the device limit below is the hard
  // bound.
  std::uint64_t const core = std::max<std::uint64_t>(room > 2 * margin ? (room - 2 * margin) / 16 * 16 : 0, 128);
  // A small picture gets a small tile instead of a full-sized one.
  std::uint64_t const core_w = std::min(core, round_up_16(in.width));
  std::uint64_t const core_h = std::min(core, round_up_16(in.height));
  std::uint64_t const tile_w = core_w + 2 * margin, tile_h = core_h + 2 * margin;
  std::uint64_t const iw = core::saturating_mul<std::uint64_t>(tile_w, t.ss);
  std::uint64_t const ih = core::saturating_mul<std::uint64_t>(tile_h, t.ss);
  if (iw > in.device_limit || ih > in.device_limit)
    return std::unexpected(ComposeError::gpu(fmt::format(
        "a tile of {}×{} px exceeds the GPU's {} px: lower the quality or the glow radius", iw, ih, in.device_limit)));
  // Everything below fits 32 bits: the internal sides are within the limit.
  t.margin = static_cast<std::uint32_t>(margin);
  t.core_width = static_cast<std::uint32_t>(core_w);
  t.core_height = static_cast<std::uint32_t>(core_h);
  t.tile_width = static_cast<std::uint32_t>(tile_w);
  t.tile_height = static_cast<std::uint32_t>(tile_h);
  t.internal_width = static_cast<std::uint32_t>(iw);
  t.internal_height = static_cast<std::uint32_t>(ih);
  // Rounded up, so a partly filled last column or row still gets a tile.
  t.tiles_across = static_cast<std::uint32_t>((std::uint64_t{in.width} + core_w - 1) / core_w);
  t.tiles_down = static_cast<std::uint32_t>((std::uint64_t{in.height} + core_h - 1) / core_h);
  return t;
}

TargetKey target_key(TileGeometry const& geo) {
  // The sigmas stay out because finish_tile receives them with each tile.
  return {geo.internal_width, geo.internal_height, geo.tile_width, geo.tile_height, geo.bloom_factors};
}

Result<std::uint64_t> edge_stride(std::uint64_t edges_in_scope, std::optional<std::uint64_t> budget) {
  if (!budget) return 1;
  if (*budget == 0) return std::unexpected(ComposeError::format("edge budget must be at least 1"));
  // Rounding up keeps the nominal count within the budget: 4,000,000 edges with a budget of
  // 1,500,000 give a stride of 3, about 1,333,333 edges.
  return edges_in_scope > *budget ? (edges_in_scope + *budget - 1) / *budget : 1;
}

Result<RenderStats> render_offline_frame(OfflineRenderer& renderer, PreparedScene const& scene,
                                         SampledFrame const& frame, RenderSettings const& settings,
                                         RenderHooks const& hooks, TileSink const& sink) {
  auto const started = std::chrono::steady_clock::now();
  gpu::GpuThreadContext const& tc = renderer.thread_context();
  viewmodel::Look const& look = frame.look;

  std::uint32_t const ss = std::max(settings.supersample, 1u);
  double const scale = settings.height / 1080.0;
  double const scale_ss = scale * ss;
  // Positions follow the camera's zoom in full, while widths and node radii follow z.
  double const k = frame.zoom * scale_ss;
  double const z = zoom_factor(frame);
  TileGeometryInput const gin =
      frame_tile_input(scene, frame, settings, tc.info().granted_limits.max_texture_dimension_2d);
  double const r_px = gin.node_radius_scale;
  // Edges are drawn no wider than the width's range allows, whatever the
  // document holds: a width of 1e30 would make every strip cover the tile
  // many times over (seconds for a thumbnail) and show nothing more.
  LookParamRange const width_range = look_param_range(LookParam::EdgeWidth);
  float const edge_width = std::clamp(look.edge_width, width_range.min, width_range.max);
  auto const hw = static_cast<float>(edge_width * z * scale_ss * 0.5);

  // Geometry and stride are settled before the targets are locked, so bad settings fail without
  // touching them. The lock then lasts over all tiles.
  ORBEL_TRY(TileGeometry const geo, tile_geometry(gin));
  ORBEL_TRY(std::uint64_t const stride, edge_stride(scene.edges.size(), settings.edge_budget));

  ORBEL_TRY(OfflineTargetsLock targets, renderer.lock_targets(target_key(geo)));

  RenderStats stats;
  stats.stride = static_cast<std::uint32_t>(std::min<std::uint64_t>(stride, kU32Max));
  stats.sampled = stride >= 2;
  stats.tiles = geo.tiles_across * geo.tiles_down;
  bool const draw_edges = look.edge_opacity > 0 && look.edges;
  bool const draw_nodes = look.nodes;

  FrameInputs fi;
  fi.cx = frame.center[0];
  fi.cy = frame.center[1];
  fi.k = k;
  fi.iw = geo.internal_width;
  fi.ih = geo.internal_height;
  fi.radius_scale = r_px;
  fi.loop_min = 7 * scale_ss;
  fi.curvature = look.curvature;
  fi.half_width = hw;
  fi.pulse_width = std::max(4 * scale_ss, 1.0);
  fi.frame_seed = frame_hash(frame.seed);
  fi.pulses = look.pulses > 0;
  // Scales the share to the upper 32 bits of an edge's hash: 0 gives a threshold no hash lies
  // below, 0.5 lets about half the edges pulse.
  fi.pulse_threshold =
      core::saturating_cast<std::uint64_t>(std::clamp(double{look.pulse_share}, 0.0, 1.0) * 4294967295.0);
  fi.edge_stride = stride;
  fi.weight_base = static_cast<float>(stride);
  // The same condition under which tile_geometry adds the glow's reach to the margin; the two must
  // change together.
  fi.node_glow = look.node_glow > 0 || look.twinkle > 0;
  fi.output_px = ss;

  std::uint64_t const per_tile =
      (draw_edges ? scene.edges.size() / stride : 0) + (draw_nodes ? scene.draw_order.size() : 0);
  // Each tile walks the whole id lists, so the work is the tile count times one walk. At least 1,
  // as report divides by it.
  std::uint64_t const total = std::max<std::uint64_t>(core::saturating_mul<std::uint64_t>(stats.tiles, per_tile), 1);
  std::uint64_t done = 0;

  OfflineGlobals g;
  g.size = {static_cast<float>(geo.internal_width), static_cast<float>(geo.internal_height)};
  g.segments = static_cast<float>(settings.segments);
  g.time = static_cast<float>(frame.time);
  g.edge_opacity = look.edge_opacity;
  g.gradient = look.gradient;
  g.acc_scale = renderer.acc_scale();
  // Half an output pixel, in internal pixels.
  g.min_half = 0.5f * static_cast<float>(ss);
  g.node_shading = look.node_shading;
  g.node_glow = look.node_glow;
  g.twinkle = look.twinkle;
  g.twinkle_rate = look.twinkle_rate;
  g.pulses = look.pulses;
  g.pulse_speed = static_cast<float>(look.pulse_speed * scale_ss);
  g.pulse_spacing = static_cast<float>(std::max(look.pulse_spacing * scale_ss, 1.0));
  g.pulse_width = static_cast<float>(fi.pulse_width);
  g.seed = static_cast<std::uint32_t>(fi.frame_seed);
  g.edge_glow = look.edge_glow;
  g.ss = static_cast<float>(ss);
  // Exposure counts in stops: 1 doubles the light, -1 halves it, 0 leaves a factor of 1.
  g.exposure = static_cast<float>(std::exp2(double{look.exposure}));
  for (std::size_t i = 0; i < 3; ++i) g.bg[i] = static_cast<float>(srgb_to_linear(look.background[i]));
  g.bg[3] = 1.0f;
  g.bloom = std::max(look.bloom, 0.0f);
  bool const bloom = g.bloom > 0;
  std::array<float, kBloomLevels> blur_sigmas{};
  // The blur runs on the reduced level, so its sigma shrinks by the same factor: 14.4 at factor 4
  // becomes 3.6.
  for (std::size_t l = 0; l < kBloomLevels; ++l)
    blur_sigmas[l] = std::max(static_cast<float>(geo.sigmas[l] / geo.bloom_factors[l]), 0.5f);

  auto cancelled = [&] { return hooks.is_cancelled && hooks.is_cancelled(); };
  auto report = [&] {
    if (hooks.progress) hooks.progress(static_cast<float>(std::min(1.0, static_cast<double>(done) / total)));
  };

  // Walks `ids` in pieces of at most `limit`, asking for cancellation
  // before each, building the piece's instances on the pool and drawing
  // them; progress counts a piece as its length over `per`.
  auto draw_in_batches = [&](std::vector<std::uint32_t> const& ids, std::uint64_t limit, auto& batch,
                             std::uint64_t& drawn, std::uint64_t per, auto const& build, auto const& draw) -> Status {
    std::span<std::uint32_t const> const all(ids);
    // A limit of 0 would never advance, so it must be at least 1. The limit counts ids before
    // culling, which means a batch can be shorter than its piece but not longer.
    for (std::size_t at = 0; at < all.size(); at += limit) {
      if (cancelled()) return std::unexpected(ComposeError::cancelled());
      auto const piece = all.subspan(at, std::min<std::size_t>(limit, all.size() - at));
      build(scene, fi, piece, batch);
      if (!batch.empty()) {
        ORBEL_TRY_VOID(draw());
        // Counts instances per tile, so an edge crossing two tiles adds two.
        drawn += batch.size();
        ++stats.batches;
      }
      // The division rounds down per piece, which keeps the sum from passing the total; with a
      // stride above 1 the progress may end slightly short.
      done += piece.size() / per;
      report();
    }
    return {};
  };

  // Declared outside the loops so that their capacity carries over from tile to tile.
  std::vector<Edge> edge_batch;
  std::vector<Node> node_batch;
  std::vector<std::uint8_t> pixels;
  for (std::uint32_t r = 0; r < geo.tiles_down; ++r) {
    for (std::uint32_t c = 0; c < geo.tiles_across; ++c) {
      if (cancelled()) return std::unexpected(ComposeError::cancelled());
      // Taken before any of the tile's GPU work, so the check after the read-back reports this
      // tile's errors and not older ones.
      std::uint64_t const errors_before = tc.sink().error_count();
      // The tile's top left corner with its margin, in output pixels. It is negative in the first
      // column and row, hence the arithmetic in double.
      double const ox = static_cast<double>(c) * geo.core_width - geo.margin;
      double const oy = static_cast<double>(r) * geo.core_height - geo.margin;
      // Where the picture's centre falls in this tile: for width 1920, margin 32 and supersampling
      // 2, the first tile has ox = -32 and ax = (960 + 32) × 2 = 1984. With the origin, this is
      // all that changes between tiles.
      fi.ax = (settings.width / 2.0 - ox) * ss;
      fi.ay = (settings.height / 2.0 - oy) * ss;
      g.origin = {static_cast<float>(ox), static_cast<float>(oy)};
      ORBEL_TRY_VOID(targets.begin_tile(g));

      if (draw_edges)
        ORBEL_TRY_VOID(draw_in_batches(scene.edges, renderer.edge_batch_limit(), edge_batch, stats.edges_drawn, stride,
                                       build_edge_batch, [&] { return targets.draw_edges(edge_batch); }));
      if (draw_nodes)
        ORBEL_TRY_VOID(draw_in_batches(scene.draw_order, renderer.node_batch_limit(), node_batch, stats.nodes_drawn, 1,
                                       build_node_batch, [&] { return targets.draw_nodes(node_batch); }));
      ORBEL_TRY_VOID(targets.finish_tile(bloom, blur_sigmas));

      std::uint32_t const x = c * geo.core_width, y = r * geo.core_height;
      // The core may reach past the picture, as 1088 does for 1080 lines, and is cut to what
      // remains. The subtraction cannot wrap, since the rounded-up tile counts keep x and y inside
      // the picture.
      std::uint32_t const cw = std::min(geo.core_width, settings.width - x);
      std::uint32_t const ch = std::min(geo.core_height, settings.height - y);
      pixels.resize(std::size_t{cw} * ch * 4);
      auto const m = static_cast<std::int32_t>(geo.margin);
      // Starts at the margin and takes only the visible core, so neighbouring tiles meet without
      // overlap.
      ORBEL_TRY_VOID(targets.read_final({m, m, cw, ch}, pixels));
      // A frame whose draws failed is never handed on as a picture.
      if (auto lost = tc.check_reset())
        return std::unexpected(ComposeError::gpu(fmt::format("GPU device lost (Unknown): {}", *lost)));
      if (auto ok = gpu::check_errors_since(tc.sink(), errors_before); !ok)
        return std::unexpected(ComposeError::gpu(ok.error().text()));
      // Tiles arrive row by row. A later failure or cancellation does not take back those already
      // handed over, so the sink must cope with an incomplete picture.
      ORBEL_TRY_VOID(sink(RenderedTile{pixels, x, y, cw, ch, r * geo.tiles_across + c, geo.tiles_across}));
    }
  }
  // Includes the wait for the targets and the time spent in the sink.
  stats.render_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return stats;
}

Result<RenderedImage> render_offline_image(OfflineRenderer& renderer, PreparedScene const& scene,
                                           SampledFrame const& frame, RenderSettings const& settings,
                                           RenderHooks const& hooks, core::MemoryBudget const& budget) {
  std::uint64_t const bytes =
      core::saturating_mul<std::uint64_t>(std::uint64_t{settings.width} * settings.height, 4);
  // Reserved before the pixels are allocated, so a picture beyond the budget comes back as an
  // error.
  auto reservation = budget.reserve(bytes, "render image");
  if (!reservation) return std::unexpected(ComposeError::orbel(reservation.error()));
  RenderedImage image;
  image.pixels.assign(bytes, 0);
  FrameSink const sink{image.pixels, settings.width, settings.height};
  auto const place = [&](RenderedTile const& t) { return frame_tile_sink(sink, t); };
  ORBEL_TRY(image.stats, render_offline_frame(renderer, scene, frame, settings, hooks, place));
  return image;
}

}  // namespace orbel::compose
