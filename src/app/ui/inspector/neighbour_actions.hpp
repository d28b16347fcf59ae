#pragma once
// The "Previous" control of the neighbour pager and the operations the node
// lists of the inspector store when a listed node is clicked: select it,
// select and centre on it, or select, centre and zoom in when too far out.
#include <cstdint>

#include "app/kit/facade.hpp"

namespace orbel::app {
class AppState;
}

namespace orbel::app::ui {

inline constexpr std::uint64_t kNeighbourPageSize = 25;

// The offset one page back: offset − 25, or 0 below 25.
std::uint64_t previous_page_offset(std::uint64_t offset);

// A compact quiet "Previous" button with a left chevron, enabled above
// offset 0; a click moves `offset` one page back.
Response previous_page_button(std::uint64_t& offset);

// With a view open, selects the node (resetting the neighbour page and
// marking the labels for refresh); the label refresh is asked in every case.
// A node beyond the dataset selects nothing.
void select_node(AppState& state, std::uint32_t node);
// select_node, then, with a scene, centres the camera on the node's position.
void select_node_and_centre(AppState& state, std::uint32_t node);
// select_node_and_centre, then zooms in to canvas width ÷ max(0.002 × the
// scene's larger side, 30) when the camera is further out; never zooms out.
void select_node_and_zoom(AppState& state, std::uint32_t node);

}  // namespace orbel::app::ui
