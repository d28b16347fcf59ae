#pragma once
// The camera-path benchmark: 64 camera views that zoom from the whole map
// down to its most-linked node (48 stops, 2000× the fitted zoom at the end)
// and then pan right in widening steps (16 stops). For each view it times the
// visible packet build, an offscreen frame with its pixel read-back and five
// GPU-complete draws without read-back, on the shared scene and canvas
// renderer exactly as a window would drive them, but headless.
//
// Everything runs on the calling thread under its GPU thread context; the
// packet builds use the scene's own parallelism.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "cli/command_error.hpp"
#include "cli/headless/prepare.hpp"
#include "core/json/value.hpp"
#include "gpu/context.hpp"
#include "render/canvas.hpp"
#include "render/columns.hpp"
#include "render/packet.hpp"
#include "render/scene.hpp"
#include "store/dataset.hpp"

namespace orbel::cli::bench {

inline constexpr std::size_t kZoomStops = 48;
inline constexpr std::size_t kPanStops = 16;
inline constexpr double kDeepestZoom = 2000.0;   // times the fitted zoom
inline constexpr double kPanStepPx = 40.0;       // growth of each pan step, canvas pixels
inline constexpr std::size_t kTimedDraws = 5;
inline constexpr float kBenchNodePx = 4.0f;

inline constexpr std::string_view kCameraPathNote =
    "offscreen frames include a full-frame readback, so they overstate on-screen frame time; packet builds run off "
    "the UI thread in the app";

struct CameraStop {
  double x = 0, y = 0;
  double zoom = 1;  // canvas pixels per layout unit
  bool operator==(CameraStop const&) const = default;
};

// The node with the most incoming entries (largest step of the incoming
// offsets), the highest id among equals; node 0 for fewer than two nodes or
// no incoming adjacency.
std::uint32_t camera_path_hub(std::span<std::uint64_t const> in_offsets);

// The 64 stops over `bounds` (min x, min y, max x, max y) for a canvas of
// width × height, flying to `hub` (a layout position; the bounds' centre
// stands in when it is not finite). Stop 0 is the fitted camera of the
// headless views; bounds that give no finite fitted camera are refused as
// they are there.
std::expected<std::vector<CameraStop>, CommandError> camera_path_stops(render::Rect const& bounds,
                                                                       std::array<float, 2> hub, std::uint32_t width,
                                                                       std::uint32_t height);

// The value at index round((n − 1) · q) of a copy sorted in IEEE total order,
// halves away from zero; 0 for no values.
double path_percentile(std::span<double const> values, double q);

// The packet request of one stop: the budgets (the benchmark's are the
// defaults), no mask, node diameter 4 px, edges shown, and the edge
// representation of the previous view's packet.
render::PacketRequest camera_packet_request(CameraStop const& stop, std::uint32_t width, std::uint32_t height,
                                            render::EdgeRepresentation previous,
                                            headless::RenderBudgets const& budgets = {});

// The frame look of every benchmark draw (the overlay's is the same).
render::CanvasLook camera_path_look();

// "Hidden", "Detail" or "Aggregate { depth: N }".
std::string edge_representation_text(render::EdgeRepresentation const& edges);

struct CameraViewRecord {
  double zoom = 0;
  std::string mode;   // "Overview" or "Detail"
  std::string edges;  // edge_representation_text of the kept packet
  std::uint64_t nodes_drawn = 0;
  std::uint64_t groups = 0;
  std::uint64_t edges_drawn = 0;
  std::uint64_t agg_connections = 0;
  std::uint64_t agg_omitted = 0;
  double packet_ms = 0;  // both builds, the aggregate build taken out
  double frame_incl_readback_ms = 0;
  double draw_ms = 0;  // median of the five draws
  double aggregate_build_s = 0;
  // Not reported: the representation the view's request carried.
  render::EdgeRepresentation requested_edges;
};

struct CameraPathResult {
  double seconds = 0;  // the 64 views, set-up excluded
  std::uint32_t width = 0, height = 0;
  std::vector<CameraViewRecord> steps;
};

// The result object: seconds, canvas, the three percentile objects, note and
// steps; keys in byte order, non-finite numbers null.
json::Value camera_path_to_value(CameraPathResult const& result);

// Sets up a canvas renderer for the scene (positions, the mapping's node
// columns, an empty overlay) and a bench target of the canvas size, then flies
// the path. `budgets` stay at their defaults in the benchmarks; smaller ones
// let a small graph reach aggregated edges. Refuses a dataset without nodes ("dataset has no nodes") before
// anything is drawn. An error the GPU reports, or a lost device, ends the run
// with "GPU error: {}" or "GPU device lost (Unknown): {}".
std::expected<CameraPathResult, CommandError> run_camera_path(gpu::GpuThreadContext const& tc,
                                                              store::Dataset const& dataset,
                                                              render::Scene const& scene,
                                                              render::StyleMapping const& mapping,
                                                              std::uint32_t width, std::uint32_t height,
                                                              headless::RenderBudgets const& budgets = {});

}  // namespace orbel::cli::bench
