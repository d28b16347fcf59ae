#pragma once
// The per-frame decisions over the central state, kept apart from the GL
// calls so that they can be checked directly: the node-size factor and the
// canvas parameter records, the packet band rule, the overlay lists, and the
// view-dependent restyle decision.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/state/app_state.hpp"
#include "render/canvas.hpp"

namespace orbel::app {

// ppp, or ppp x clamp(sqrt(area / n) / (ppp x base x 6), 1, 3.5) when a
// detail packet exists and ppp x base > 0.
float node_size_factor(std::optional<PacketSummary> const& packet, float ppp, float base_node_px);

struct CanvasLooks {
  render::CanvasLook main;
  render::CanvasLook overlay;
};
CanvasLooks canvas_looks(render::Style const& style, float s, float ppp, bool focus_active, bool marked_nodes,
                         bool directed);
// The two records for the state's open workspace.
CanvasLooks canvas_looks(AppState const& state, float ppp);

// The world point at the window's centre.
render::Camera frame_camera(AppState const& state);

// The window's view rectangle (x0, y0, x1, y1) in world units.
std::array<float, 4> view_rect(render::Camera const& camera, std::array<float, 2> canvas_offset,
                               std::array<float, 2> window_size);

// A new packet is wanted unless the last one's rectangle holds the view, the
// zoom ratio lies in [0.75, 1.35] and nothing marked it dirty.
bool packet_request_needed(std::optional<PacketSummary> const& last, std::array<float, 4> const& view, double zoom,
                           bool dirty);

// Sends a packet request when the band rule asks for one; true when sent.
bool request_visible_packet(AppState& state);

struct OverlayLists {
  std::vector<std::uint32_t> nodes;
  std::vector<std::array<std::uint32_t, 2>> edges;
  std::vector<std::uint32_t> extra;
};
inline constexpr std::size_t kOverlayIncidentEdges = 2000;
inline constexpr std::size_t kOverlaySearchHits = 500;
inline constexpr std::size_t kOverlayPacketNodes = 200'000;

// The highlighted focus or selection and the extra nodes (selection, the
// first 500 search hits, node-set members among the packet's nodes).
OverlayLists overlay_lists(Workspace const& workspace);

// The marked nodes kept by the display filter's node mask.
std::vector<std::uint32_t> visible_marked_nodes(std::span<std::uint32_t const> marked,
                                                render::DisplayMasks const* filter);

// Uploads what the workspace's flags say changed, clearing each flag;
// whether anything was uploaded.
bool sync_renderer(AppState& state, render::CanvasRenderer& canvas);

// What the drawn map depends on besides the renderer's uploads: the frame's
// size, camera and looks. A frame whose key equals the last drawn map's, with
// nothing uploaded since, shows the same map.
struct MapKey {
  std::uint32_t width = 0, height = 0;
  render::Camera camera;
  CanvasLooks looks;
};
bool same_map(MapKey const& a, MapKey const& b);

// Clears the interaction flag once `settle_not_before` has passed.
void end_interaction(AppState& state, AppClock::time_point now);

// Whether a view-dependent colour mapping wants a new style for the camera:
// none recorded, a zoom change beyond 1.5x, or a pan beyond a quarter of the
// canvas.
bool restyle_needed(std::optional<render::Camera> const& style_camera, render::Camera const& current,
                    std::array<float, 2> canvas_size);
// The decision for the open workspace; true when a style job should start.
bool restyle_for_viewport(AppState& state, AppClock::time_point now);

}  // namespace orbel::app
