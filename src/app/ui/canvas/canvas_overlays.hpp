#pragma once
// Overlays the canvas paints over the GPU picture, in this order: dashed
// links from a node to its similar nodes, discs with member counts for the
// overview groups the visible packet collapsed, and rings around the drawn
// groups that hold node-set members, brighter the larger their share.
#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/kit/facade.hpp"
#include "app/ui/canvas/camera.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr std::size_t kMaxOverviewDiscs = 5000;
inline constexpr std::size_t kMaxDiscCountLabels = 300;
inline constexpr float kMinCountLabelRadius = 7.0f;  // points
inline constexpr ImU32 kNoStyleColour = IM_COL32(0xa0, 0xa0, 0xa0, 0xff);

// clamp(score / top * 175 + 80, 0, 255), truncated.
std::uint8_t similar_link_alpha(double score, double top);
// clamp(sqrt(in_set / size) * 175 + 80, 0, 255), truncated; a size of 0
// counts as 1.
std::uint8_t node_set_ring_alpha(std::uint64_t in_set, std::uint64_t size);
// All four channels of a straight colour times k, rounded: 255 x 0.7 is 179.
ImU32 scaled_colour(ImU32 colour, float k);
// The count label's font size for a disc of `radius` points, none below 7.
std::optional<float> count_label_size(float radius);

// The overview groups that get discs: `ids` ordered by member count
// ascending (packet order on ties), the largest kMaxOverviewDiscs of them,
// smallest first.
std::vector<std::uint32_t> overview_disc_groups(std::span<std::uint32_t const> ids,
                                                std::span<std::uint32_t const> member_counts);

void paint_similar_links(AppState const& state, CanvasFrame const& frame, Painter const& painter);
void paint_overview_discs(AppState const& state, CanvasFrame const& frame, Painter const& painter);
// Reads the node-set counts along the scene order, which it may rebuild.
void paint_node_set_rings(AppState& state, CanvasFrame const& frame, Painter const& painter);

// The three overlays in painting order, while a dataset and its scene are open.
void canvas_overlays(AppState& state, CanvasFrame const& frame, Painter const& painter);

}  // namespace orbel::app::ui
