/*
 * Flies a fixed sequence of views over a scene and times the packet build, the offscreen frame
 * with readback and repeated draws at each. run_camera_path picks a target node from the incoming
 * offsets, turns it and the fitted camera into stops, uploads the unchanging data once, then
 * builds, uploads and measures one packet per stop. The edge representation chosen for one view
 * goes into the request for the next, so the stops must be flown in order. Afterwards
 * camera_path_to_value reduces the records to percentiles and lists each view.
 */
#include "cli/bench/camera_path.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <compare>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "render/bench_target.hpp"
#include "render/edge_aggregate.hpp"
#include "render/offscreen.hpp"
#include "render/visible_packet.hpp"

namespace orbel::cli::bench {

namespace {

using Clock = std::chrono::steady_clock;
// Stands for a hub that has no position; camera_path_stops tests for it and aims at the fitted
// centre instead.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Plain `<` is no valid sort order once a NaN is present. The strong order gives NaN a fixed
// place, so the sort stays well defined for any input.
void sort_total_order(std::vector<double>& values) {
  std::ranges::sort(values, [](double a, double b) { return std::strong_order(a, b) < 0; });
}

json::Value percentiles_value(std::vector<double> values) {
  json::Object o;
  o.set("p50", json::Value(path_percentile(values, 0.50)));
  o.set("p95", json::Value(path_percentile(values, 0.95)));
  o.set("p99", json::Value(path_percentile(values, 0.99)));
  return json::Value(std::move(o));
}

json::Value view_value(CameraViewRecord const& v) {
  json::Object o;
  o.set("zoom", json::Value(v.zoom));
  o.set("mode", json::Value(v.mode));
  o.set("edges", json::Value(v.edges));
  o.set("nodes_drawn", json::Value(v.nodes_drawn));
  o.set("groups", json::Value(v.groups));
  o.set("edges_drawn", json::Value(v.edges_drawn));
  o.set("agg_connections", json::Value(v.agg_connections));
  o.set("agg_omitted", json::Value(v.agg_omitted));
  o.set("packet_ms", json::Value(v.packet_ms));
  o.set("frame_incl_readback_ms", json::Value(v.frame_incl_readback_ms));
  o.set("draw_ms", json::Value(v.draw_ms));
  o.set("aggregate_build_s", json::Value(v.aggregate_build_s));
  return json::Value(std::move(o));
}

// Ends the run when the GPU reported an error or lost its device since
// `errors_before` was counted.
std::optional<CommandError> gpu_failure(gpu::GpuThreadContext const& tc, std::uint64_t errors_before) {
  // The sink is read only after this check, so a reset it records is seen here. Loss is tested
  // before the count and therefore wins when both happened. The count is compared with a baseline,
  // not with zero, so earlier errors are not charged to this step.
  tc.check_reset();
  gpu::GpuErrorSink const& sink = tc.sink();
  if (auto lost = sink.lost()) return error_from_format("GPU device lost (Unknown): {}", *lost);
  if (sink.error_count() != errors_before) return error_from_format("GPU error: {}", sink.last_error());
  return std::nullopt;
}

CommandError typed(core::CoreError error) { return error_from_typed(std::move(error)); }

}  // namespace

// Returns the node with the most incoming entries, the last one on a tie: offsets {0, 2, 2, 4}
// give counts 2, 0, 2 and so node 2. N nodes have N + 1 offsets, so fewer than three leave at most
// node 0 to choose. Offsets must not decrease, or the unsigned difference wraps.
std::uint32_t camera_path_hub(std::span<std::uint64_t const> in_offsets) {
  if (in_offsets.size() < 3) return 0;
  std::uint32_t hub = 0;
  std::uint64_t most = 0;
  for (std::size_t v = 0; v + 1 < in_offsets.size(); ++v) {
    std::uint64_t const entries = in_offsets[v + 1] - in_offsets[v];
    if (entries >= most) {
      most = entries;
      hub = static_cast<std::uint32_t>(v);
    }
  }
  return hub;
}

std::expected<std::vector<CameraStop>, CommandError> camera_path_stops(render::Rect const& bounds,
                                                                       std::array<float, 2> hub, std::uint32_t width,
                                                                       std::uint32_t height) {
  auto fit = headless::resolve_camera(bounds, headless::CanvasSize{width, height}, headless::FitCamera{});
  if (!fit) return std::unexpected(std::move(fit).error());
  std::array<double, 2> const c = fit->center;
  std::array<double, 2> target{hub[0], hub[1]};
  if (!std::isfinite(target[0]) || !std::isfinite(target[1])) target = c;

  std::vector<CameraStop> stops;
  stops.reserve(kZoomStops + kPanStops);
  // The centre moves linearly from the fit to the target while the zoom grows by a constant factor
  // per stop. At s = 0.5 the camera is midway and the zoom is the fitted one times the square root
  // of kDeepestZoom. kZoomStops must be at least 2, or the division has a zero divisor.
  for (std::size_t i = 0; i < kZoomStops; ++i) {
    double const s = static_cast<double>(i) / static_cast<double>(kZoomStops - 1);
    double const t = std::min(s, 1.0);
    stops.push_back(
        {c[0] + t * (target[0] - c[0]), c[1] + t * (target[1] - c[1]), fit->zoom * std::pow(kDeepestZoom, s)});
  }
  // Each stop starts from the one just pushed, so the shifts add up: for j = 0, 1, 2, 3 the
  // distance from the last zoom stop is 0, 1, 3 and 6 steps. The first pan stop therefore repeats
  // that view. Dividing by the zoom turns pixels into layout units.
  for (std::size_t j = 0; j < kPanStops; ++j) {
    CameraStop next = stops.back();
    next.x += kPanStepPx * static_cast<double>(j) / next.zoom;
    stops.push_back(next);
  }
  return stops;
}

// Picks an actual sample, without interpolation, at index round((n - 1) × q). For 64 values p50 is
// index 32 (31.5 rounds up), p95 is 60 and p99 is 62. Empty input must return first, since size()
// - 1 would wrap. The caller's order is left alone because a copy is sorted.
double path_percentile(std::span<double const> values, double q) {
  if (values.empty()) return 0;
  std::vector<double> sorted(values.begin(), values.end());
  sort_total_order(sorted);
  auto const index = static_cast<std::size_t>(std::round(static_cast<double>(sorted.size() - 1) * q));
  return sorted[std::min(index, sorted.size() - 1)];
}

render::PacketRequest camera_packet_request(CameraStop const& stop, std::uint32_t width, std::uint32_t height,
                                            render::EdgeRepresentation previous,
                                            headless::RenderBudgets const& budgets) {
  render::PacketRequest r;
  r.center = {stop.x, stop.y};
  r.zoom = stop.zoom;
  r.viewport = {static_cast<float>(width), static_cast<float>(height)};
  r.node_budget = budgets.node_budget;
  r.edge_budget = budgets.edge_budget;
  r.agg_budget = budgets.agg_budget;
  r.edge_fill = budgets.edge_fill;
  r.group_width = budgets.group_width;
  // camera_path_look uses the same constant, so the packet request and the drawing agree on the
  // node size.
  r.node_px = kBenchNodePx;
  r.show_edges = true;
  r.previous_edges = previous;
  return r;
}

render::CanvasLook camera_path_look() {
  render::CanvasLook look;
  look.edge_solid.reset();
  look.node_px = kBenchNodePx;
  look.size_min = 3;
  look.size_max = 16;
  look.edge_px = 1;
  look.edge_alpha = 0.2f;
  look.dim = 1;
  look.edge_dim = 1;
  look.cross_dim = 0;
  look.unmarked_dim = 0;
  look.arrows = true;
  look.taper = false;
  look.light_background = false;
  look.edge_norm = render::EdgeNorm::None;
  return look;
}

std::string edge_representation_text(render::EdgeRepresentation const& edges) {
  switch (edges.kind) {
    case render::EdgeRepresentation::Kind::None: return "Hidden";
    case render::EdgeRepresentation::Kind::Original: return "Detail";
    // The doubled braces are escapes: depth 6 gives "Aggregate { depth: 6 }".
    case render::EdgeRepresentation::Kind::Aggregated: return fmt::format("Aggregate {{ depth: {} }}", edges.depth);
  }
  return "Hidden";
}

// The percentiles run across views, not across draws: each view adds one value to each series, and
// its draw value is already a median. With no steps all percentiles are 0.
json::Value camera_path_to_value(CameraPathResult const& result) {
  std::vector<double> packet, draw, frame;
  json::Value::Array steps;
  for (CameraViewRecord const& v : result.steps) {
    packet.push_back(v.packet_ms);
    draw.push_back(v.draw_ms);
    frame.push_back(v.frame_incl_readback_ms);
    steps.push_back(view_value(v));
  }
  json::Object o;
  o.set("seconds", json::Value(result.seconds));
  o.set("canvas", json::Value(json::Value::Array{json::Value(result.width), json::Value(result.height)}));
  o.set("packet_build_ms", percentiles_value(std::move(packet)));
  o.set("draw_ms_gpu_complete", percentiles_value(std::move(draw)));
  o.set("frame_ms_offscreen_incl_readback", percentiles_value(std::move(frame)));
  o.set("note", json::Value(kCameraPathNote));
  o.set("steps", json::Value(std::move(steps)));
  return json::Value(std::move(o));
}

std::expected<CameraPathResult, CommandError> run_camera_path(gpu::GpuThreadContext const& tc,
                                                              store::Dataset const& dataset,
                                                              render::Scene const& scene,
                                                              render::StyleMapping const& mapping,
                                                              std::uint32_t width, std::uint32_t height,
                                                              headless::RenderBudgets const& budgets) {
  if (dataset.node_count() == 0 || !scene.positions || scene.positions->empty())
    return std::unexpected(error_from_static_msg("dataset has no nodes"));
  render::Positions const& positions = *scene.positions;
  std::uint32_t const hub = camera_path_hub(dataset.in_rows().off);
  std::array<float, 2> const hub_at = hub < positions.size() ? positions[hub] : std::array<float, 2>{kNaN, kNaN};
  auto stops = camera_path_stops(scene.bounds, hub_at, width, height);
  if (!stops) return std::unexpected(std::move(stops).error());

  // The baseline is taken before the renderer exists, so the check after the target is created
  // also catches errors that reached the sink while the calls themselves returned success.
  std::uint64_t errors_before = tc.sink().error_count();
  auto renderer = render::CanvasRenderer::create(tc, gpu::TextureFormat::Rgba8);
  if (!renderer) return std::unexpected(typed(std::move(renderer).error()));
  render::CanvasRenderer& canvas = **renderer;
  if (auto s = canvas.upload_positions(positions); !s) return std::unexpected(typed(std::move(s).error()));
  if (auto s = canvas.upload_node_columns(mapping); !s) return std::unexpected(typed(std::move(s).error()));
  if (auto s = canvas.upload_overlay_packet({}, {}, {}); !s) return std::unexpected(typed(std::move(s).error()));
  auto target = render::create_bench_target(tc, width, height);
  if (!target) return std::unexpected(typed(std::move(target).error()));
  if (auto failed = gpu_failure(tc, errors_before)) return std::unexpected(std::move(*failed));

  render::CanvasLook const look = camera_path_look();
  std::array<double, 4> const black{0, 0, 0, 1};
  CameraPathResult result;
  result.width = width;
  result.height = height;
  result.steps.reserve(stops->size());
  render::EdgeRepresentation previous;  // "Hidden" before the first view
  auto const started = Clock::now();
  for (CameraStop const& stop : *stops) {
    errors_before = tc.sink().error_count();
    CameraViewRecord view;
    view.zoom = stop.zoom;
    view.requested_edges = previous;

    render::PacketRequest const request = camera_packet_request(stop, width, height, previous, budgets);
    auto const packet_start = Clock::now();
    render::VisiblePacket packet = render::build_visible_packet(scene, mapping, request);
    // The wanted aggregate is built here and its return value dropped, because the second packet
    // build finds it through the scene. The request is unchanged, so the view is measured with the
    // edges it asked for.
    if (packet.stats.agg_edges_pending) {
      auto const aggregate_start = Clock::now();
      render::cached_edge_aggregate(scene, packet.stats.agg_depth_wanted, nullptr);
      view.aggregate_build_s = std::chrono::duration<double>(Clock::now() - aggregate_start).count();
      packet = render::build_visible_packet(scene, mapping, request);
    }
    // The clock spans both packet builds and the aggregate build, which is reported separately and
    // taken out here. With 130 ms elapsed and an aggregate of 0.12 s, packet_ms is 10.
    view.packet_ms = ms_since(packet_start) - 1000.0 * view.aggregate_build_s;
    previous = packet.edges;

    view.mode = render::packet_mode_name(packet);
    view.edges = edge_representation_text(packet.edges);
    view.nodes_drawn = packet.node_ids.size();
    view.groups = packet.groups.size();
    view.edges_drawn = packet.edge_ids.size();
    view.agg_connections = packet.aggs.size();
    view.agg_omitted = packet.stats.agg_edges_omitted;

    // This upload falls in neither timing: packet_ms is already fixed and the frame clock starts
    // below.
    if (auto s = canvas.upload_visible_packet(packet, dataset.src(), dataset.dst(), false); !s)
      return std::unexpected(typed(std::move(s).error()));

    render::Camera const camera{{stop.x, stop.y}, stop.zoom};
    auto const frame_start = Clock::now();
    auto image = render::render_offscreen_image(canvas, camera, width, height, look, look, black);
    if (!image) return std::unexpected(typed(std::move(image).error()));
    view.frame_incl_readback_ms = ms_since(frame_start);

    std::vector<double> draws;
    for (std::size_t k = 0; k < kTimedDraws; ++k) {
      auto ms = render::time_gpu_draw(canvas, camera, look, look, *target);
      if (!ms) return std::unexpected(typed(std::move(ms).error()));
      draws.push_back(*ms);
    }
    sort_total_order(draws);
    // The median keeps one slow draw from setting the view's value. For an even number of draws
    // this index takes the upper of the two middle ones.
    view.draw_ms = draws[kTimedDraws / 2];

    // Checked before the record is stored, so a GPU error in any view ends the run with no result
    // instead of leaving a doubtful timing in it.
    if (auto failed = gpu_failure(tc, errors_before)) return std::unexpected(std::move(*failed));
    result.steps.push_back(std::move(view));
  }
  // Wall time of the whole loop, including uploads and aggregate builds but not the renderer
  // setup, so it exceeds the sum of the reported timings.
  result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return result;
}

}  // namespace orbel::cli::bench
