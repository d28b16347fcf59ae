/*
 * Measures how a prepared view is reduced to a packet and how long building and drawing it take.
 * The text part rebuilds the packet on the CPU from the view's own camera, budgets and mask; the
 * GPU part then draws the packet already stored in the view. The text is written out before a GPU
 * context is requested, so it is still there when that fails.
 */
#include "cli/headless/lod_diagnostics.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include <fmt/format.h>

#include "cli/headless/gpu_png.hpp"
#include "cli/summary_text.hpp"
#include "render/visible_packet.hpp"

namespace orbel::cli::headless {

namespace {

// The steady clock does not jump when the system time is adjusted, and the result keeps fractions
// of a millisecond.
double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::vector<float> group_diameters_in_view(render::VisiblePacket const& packet, render::Rect const& view, float zoom,
                                           float node_px) {
  std::vector<float> out;
  // Only the centroid decides, so a group whose disc reaches into the view from outside is not
  // counted. With spread 10, zoom 2 and node_px 6 the diameter is 2 × (28.28 + 3), about 62.6.
  for (auto const& g : packet.groups)
    if (render::point_inside(render::Point{g.x, g.y}, view))
      out.push_back(2.0f * (g.spread * 1.4142135f * zoom + node_px * 0.5f));
  std::ranges::sort(out);
  return out;
}

std::string lod_packet_lines(PreparedView const& prepared, CanvasSize canvas) {
  // Built once ahead of the loop, so that copying the mask into the request stays out of the
  // timings.
  render::PacketRequest const request =
      packet_request(prepared.view, prepared.camera, canvas, prepared.budgets, prepared.mask);
  std::array<double, 5> times{};
  render::VisiblePacket packet;
  for (double& t : times) {
    auto const start = std::chrono::steady_clock::now();
    packet = render::build_visible_packet(prepared.scene, prepared.columns, request);
    t = milliseconds_since(start);
  }
  // Sorting puts the median at times[2], which one slow build, such as a cold first one, does not
  // move.
  std::ranges::sort(times);
  auto const diameters = group_diameters_in_view(packet, render::packet_view_rect(request),
                                                 static_cast<float>(request.zoom), prepared.view.style.base_node_px);
  // Takes an existing element by rounding the position down, without interpolating: for ten groups
  // p50 is index 4 and p90 index 8. The empty case must return first, since size() - 1 would wrap
  // around.
  auto at = [&](double q) {
    if (diameters.empty()) return 0.0f;
    return diameters[static_cast<std::size_t>(q * static_cast<double>(diameters.size() - 1))];
  };
  return fmt::format(
      "spatial index: {} cells\npacket: {} {}\n"
      "camera: center [{:.1f}, {:.1f}] zoom {:.4f}; packet build {:.1f} ms; groups in view {} (diameter px p50 "
      "{:.1f}, p90 {:.1f}, max {:.1f})\n",
      prepared.scene.spatial ? prepared.scene.spatial->cells.size() : 0, render::packet_mode_name(packet),
      packet_stats_text(packet.stats), prepared.camera.center[0], prepared.camera.center[1], prepared.camera.zoom,
      times[2], diameters.size(), at(0.5), at(0.9), diameters.empty() ? 0.0f : diameters.back());
}

std::expected<void, CommandError> print_lod_diagnostics(PreparedView const& prepared, CanvasSize canvas,
                                                        render::Rgb background, std::ostream& err) {
  err << lod_packet_lines(prepared, canvas);
  err.flush();
  auto context = gpu::create_headless_gpu_context();
  if (!context) return std::unexpected(error_from_typed(std::move(context).error()));
  // The thread context is made from the context and the renderer from the thread context; declared
  // in this order, they are destroyed in reverse.
  auto thread = gpu::GpuThreadContext::make(*context);
  if (!thread) return std::unexpected(error_from_typed(std::move(thread).error()));
  auto renderer = load_prepared_canvas(*thread, prepared);
  if (!renderer) return std::unexpected(error_from_typed(std::move(renderer).error()));
  // The clock starts after the canvas is loaded, so setup is not part of the draw time.
  auto const start = std::chrono::steady_clock::now();
  auto drawn = draw_prepared_pixels(**renderer, prepared, canvas, background);
  if (!drawn) return std::unexpected(error_from_typed(std::move(drawn).error()));
  double const ms = milliseconds_since(start);
  auto const& p = prepared.packet;
  err << fmt::format("marks: {} nodes + {} groups ({} over budget), {} edges + {} connections; draw {:.1f} ms\n",
                     p.node_ids.size(), p.groups.size(), p.stats.groups_budget, p.edge_ids.size(), p.aggs.size(), ms);
  return {};
}

}  // namespace orbel::cli::headless
