/*
 * Applies clicks in node lists to the selection and the camera, and moves the neighbour pager
 * back. select_node is the base step: select_node_and_centre runs it before moving the camera,
 * while select_node_and_zoom hands over to select_and_fly. With no dataset open, all three still
 * ask for labels.
 */
#include "app/ui/inspector/neighbour_actions.hpp"

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/state/labels.hpp"
#include "app/state/search.hpp"
#include "store/dataset.hpp"

namespace orbel::app::ui {

// The offset is unsigned, so the comparison must come before the subtraction: 60 goes to 35, and
// 10 goes to 0 instead of wrapping.
std::uint64_t previous_page_offset(std::uint64_t offset) {
  return offset < kNeighbourPageSize ? 0 : offset - kNeighbourPageSize;
}

Response previous_page_button(std::uint64_t& offset) {
  bool const enabled = offset != 0;
  ImGui::BeginDisabled(!enabled);
  Response const r = kit_button(KitButton{"Previous", true, false, ButtonStyle::Quiet, IconKind::ChevronLeft});
  ImGui::EndDisabled();
  if (enabled && r.clicked) offset = previous_page_offset(offset);
  return r;
}

void select_node(AppState& state, std::uint32_t node) {
  if (state.workspace && state.workspace->dataset && node < state.workspace->dataset->node_count()) {
    Workspace& ws = *state.workspace;
    ws.selection = Selection{Selection::Kind::Node, node};
    // The old offset counted into the previous node's neighbours.
    ws.neighbour_page = 0;
    ws.labels_dirty = true;
  }
  request_labels(state);
}

void select_node_and_centre(AppState& state, std::uint32_t node) {
  select_node(state, node);
  if (!state.workspace || !state.workspace->dataset) return;
  Workspace& ws = *state.workspace;
  // select_node does not report a rejected node, so the range is checked again before the position
  // is read.
  if (node >= ws.dataset->node_count() || !ws.scene || !ws.scene->positions ||
      node >= ws.scene->positions->size()) {
    return;
  }
  auto const [x, y] = (*ws.scene->positions)[node];
  ws.camera.center = {static_cast<double>(x), static_cast<double>(y)};
}

// The search box's fly-to is the same operation; one function serves both.
void select_node_and_zoom(AppState& state, std::uint32_t node) {
  if (!state.workspace || !state.workspace->dataset) {
    request_labels(state);
    return;
  }
  select_and_fly(state, node);
}

}  // namespace orbel::app::ui
