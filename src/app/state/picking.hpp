#pragma once
// What lies under the pointer on the canvas: a node, an edge or an overview
// group, as the last frame drew them. The pick reproduces the drawn sizes
// (size mapping, mark size factors, density scale) and the level-of-detail
// grouping of the last visible packet, and touches only the spatial index
// cells around the pointer.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/state/records.hpp"

namespace orbel::app {

class AppState;
struct Workspace;

// Below this many pixels no node, group or edge is hard to hit.
inline constexpr float kMinPickPx = 8.0f;
inline constexpr float kMinGroupPickPx = 6.0f;
inline constexpr float kPickSlackPx = 2.0f;
inline constexpr double kEdgePickPx = 4.0;

// The selection under `point` (physical pixels from the canvas's top-left
// corner); none without a dataset, a scene or a visible packet.
std::optional<Selection> pick_at(AppState const& state, std::array<float, 2> point);

struct NodeRadius {
  std::pair<float, float> radius;  // (scale x factor x size, extra)
  float factor = 1.0f;             // the node's mark size factor
};
// The drawn radius of `node` for (scale, extra): the size mapping's diameter
// for its size value (`base_node_px` without one) times its mark factor.
NodeRadius node_draw_radius(Workspace const& ws, std::uint32_t node, std::pair<float, float> scale_extra);

// "Node(5)", "Edge(3)", "Group(1)".
std::string selection_text(Selection const& selection);

}  // namespace orbel::app
