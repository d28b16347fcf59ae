#pragma once
// The community layers over the canvas: region tint and composite colour
// images of the view, and the community meta-graph with its connections
// (straight with net-direction arrows, or bundled through hubs; undirected,
// without direction). The jobs
// are asked for here under keys, so a view asks again every frame and starts
// nothing while its data is shown or on its way. UI thread only.
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/jobs/job_msg.hpp"
#include "app/state/layer_records.hpp"
#include "render/community.hpp"
#include "render/spatial.hpp"
#include "render/view.hpp"

namespace orbel::gpu {
class GpuThreadContext;
}

namespace orbel::app {

class AppState;
struct Workspace;

// Where the canvas lies: its rectangle in points, its size in pixels, the
// pixels per point and the camera.
struct CanvasFrame {
  ImRect rect;
  std::array<float, 2> size_px{1, 1};
  float pixels_per_point = 1;
  render::Camera camera;
};

// The colour (r, g, b) given premultiplied at alpha `a` (each channel x a / 255,
// rounded), as the straight colour the GUI blends to the same look.
ImU32 premultiplied_at(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// A world point on the screen, in points.
ImVec2 world_to_screen(CanvasFrame const& frame, render::Point p);

// 0.92 x the zoom that fits the scene's bounds into the canvas; the camera's
// zoom without a scene.
double fit_zoom(Workspace const& ws, std::array<float, 2> canvas_px);

// Region grid columns and rows: one cell per 6 points, each clamped to 8..400.
std::array<std::uint64_t, 2> region_grid_size(std::array<float, 2> canvas_px, float pixels_per_point);

// The meta-graph key: scene generation and colour source.
std::string meta_graph_key(Workspace const& ws);

// Starts the meta-graph and region jobs the view asks for and lacks: the
// meta-graph when its key changed, the region grid once the camera settled
// and the sampled rectangle or grid size changed. At most one of each in flight.
void refresh_community_layer_jobs(AppState& state);

// After the refresh: regions and composite colour, or (zoomed out to at most
// 1.5 x the fit zoom with the meta-graph on) the dimmed meta-graph, into
// `list` clipped to `canvas` (points).
void draw_community_layers(AppState& state, ImDrawList* list, ImRect canvas, float pixels_per_point);

// Makes GUI textures as GL textures on the thread of `tc`, which must outlive
// the maker.
GuiTextureMaker gl_texture_maker(gpu::GpuThreadContext const& tc);

// One connection of the meta-graph as drawn: from and to (meta-node
// indices), the edge count its width shows and whether it ends in an arrow
// head at `to`.
struct MetaStroke {
  std::uint64_t from = 0, to = 0;
  std::uint64_t count = 0;
  bool arrow = false;
  bool operator==(MetaStroke const&) const = default;
};

// The connections of the first `limit` meta-edges. Directed: bundled, one
// lane per direction that has edges, each with an arrow; straight, one line
// per pair in its net direction, with an arrow where one direction holds
// more than five eighths of the pair's edges. Undirected, the two counts only
// say which end the file listed first: one line per pair from a to b with the
// pair's total and no arrow, bundled or not.
std::vector<MetaStroke> meta_graph_strokes(render::MetaGraph const& graph, bool bundled, std::size_t limit);

// The caption over the meta-graph: what its lines show and the counts.
std::string meta_graph_caption(render::MetaGraph const& graph);

// Job results: kept with their key, clearing the pending key.
void apply_meta_graph_ready(AppState& state, msg::MetaGraphReady& ready);
void apply_region_grid_ready(AppState& state, msg::RegionGridReady& ready);

}  // namespace orbel::app
