#include "app/ui/canvas/canvas_panel.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include <imgui_internal.h>

#include "app/kit/text_looks.hpp"
#include "app/theme/theme.hpp"
#include "app/shell/panels.hpp"
#include "app/state/app_state.hpp"
#include "app/state/layers.hpp"
#include "app/state/meta_nodes.hpp"
#include "app/state/welcome.hpp"
#include "app/tour/tour.hpp"
#include "app/ui/canvas/canvas_cards.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "app/ui/canvas/canvas_overlays.hpp"
#include "app/ui/inspector/interest_chips.hpp"
#include "app/ui/canvas/lasso.hpp"
#include "app/ui/canvas/loading_bar.hpp"
#include "app/ui/canvas/node_labels.hpp"
#include "app/views/lens.hpp"

namespace orbel::app::ui {
namespace {

constexpr float kFailureWidth = 460.0f;

// In place of the loading bar, when the positions cannot be shown.
void map_failure_words(ImRect rect, std::string const& words) {
  float const width = std::min(kFailureWidth, std::max(rect.GetWidth() - 40.0f, 80.0f));
  float const height = ImGui::CalcTextSize(words.c_str(), nullptr, false, width).y;
  ImGui::SetCursorScreenPos(ImVec2(rect.GetCenter().x - width * 0.5f, rect.GetCenter().y - height * 0.5f));
  styled_label(words, 13.0f, theme::kError, FontFamily::Proportional, width);
}

}  // namespace

void write_canvas_viewport(AppState& state, ImRect rect, ImVec2 display, float ppp) {
  state.pixels_per_point = ppp;
  state.canvas_size = {rect.GetWidth() * ppp, rect.GetHeight() * ppp};
  state.window_size = {display.x * ppp, display.y * ppp};
  ImVec2 const c = rect.GetCenter();
  state.canvas_offset = {(c.x - display.x * 0.5f) * ppp, (c.y - display.y * 0.5f) * ppp};
}

ImRect draw_canvas_panel(AppState& state, ImRect area) {
  ImGuiIO& io = ImGui::GetIO();
  float const ppp = io.DisplayFramebufferScale.x > 0 ? io.DisplayFramebufferScale.x : 1.0f;
  ImRect const rect = area;
  // The whole area senses clicks and drags.
  ImGui::SetCursorScreenPos(rect.Min);
  // Chips drawn over the canvas take the pointer from it.
  bool const released = ImGui::InvisibleButton(
      "##canvas", ImVec2(std::max(rect.GetWidth(), 1.0f), std::max(rect.GetHeight(), 1.0f)),
      ImGuiButtonFlags_MouseButtonLeft | static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_AllowItemOverlap));
  ImGui::SetItemAllowOverlap();
  bool const hovered = ImGui::IsItemHovered();
  // The press frame's pointer movement is the approach, not a drag.
  bool const held = ImGui::IsItemActive() && !ImGui::IsItemActivated();
  write_canvas_viewport(state, rect, io.DisplaySize, ppp);

  bool const map = state.workspace && state.workspace->dataset && state.workspace->scene;
  if (!map) {
    state.active_lasso.reset();  // a lasso ends with the map it was drawn on
    if (state.workspace && state.workspace->map_failure) {
      map_failure_words(rect, *state.workspace->map_failure);
    } else if (auto loading = current_loading_state(state)) {
      loading_bar(rect, loading->title, loading->spec);
      request_repaint();  // the bar eases and sweeps between job updates
    } else if (!state.workspace || !state.workspace->dataset) {
      // The sheet's tour card starts the tour the way the Help menu does.
      if (show_welcome(state, rect, state.resource_program)) tour::open_social_sample_for_tour(state);
    }
    return rect;
  }

  CanvasFrame const frame = canvas_frame(state, rect.Min);
  float const drag_threshold = io.MouseDragThreshold;
  bool const within_click_distance = io.MouseDragMaxDistanceSqr[0] <= drag_threshold * drag_threshold;
  bool const dragging = held && !within_click_distance;
  // The lasso comes first; while one is drawn the canvas does not pan.
  std::optional<ImVec2> const pointer =
      ImGui::IsMousePosValid(&io.MousePos) ? std::optional(io.MousePos) : std::nullopt;
  LassoInput const lasso_input{ImGui::IsItemActivated(), ImGui::IsItemActive(), pointer, io.KeyShift, io.KeyCtrl,
                               io.KeyAlt, within_click_distance};
  bool const lassoing = canvas_lasso(state, frame, lasso_input, Painter(ImGui::GetWindowDrawList(), rect));
  handle_canvas_pointer(state, frame, held && !lassoing, io.MouseDelta, hovered, io.MousePos,
                        hovered ? io.MouseWheel * kWheelPointsPerNotch : 0.0f);
  handle_canvas_keys(state, layout_key_codes());

  auto const to_canvas = [&](ImVec2 p) {
    return std::array<float, 2>{(p.x - rect.Min.x) * ppp, (p.y - rect.Min.y) * ppp};
  };
  // A press and release without a drag is a click; a drag only pans.
  if (released && within_click_distance)
    canvas_click(state, to_canvas(io.MouseClickedPos[0]), io.KeyShift);
  if (hovered && ImGui::IsMousePosValid(&io.MousePos)) canvas_hover(state, to_canvas(io.MousePos), dragging);

  ImDrawList* list = ImGui::GetWindowDrawList();
  draw_community_layers(state, list, rect, ppp);
  draw_meta_nodes(state, list, rect, ppp);
  Painter const overlays(list, rect);
  canvas_overlays(state, frame, overlays);
  interest_chips(state, frame, rect, overlays);
  node_labels(state, list, rect);
  // The cards are drawn after the lens, over it, where they stood last frame.
  std::vector<ImRect> cards;
  for (char const* card : {"legend-card", "canvas-controls"})
    if (ImGuiWindow const* w = ImGui::FindWindowByName(card); w && w->WasActive)
      cards.emplace_back(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
  views::draw_lens(state, rect, ppp, cards);
  legend_card(state, rect);
  canvas_controls_card(state, rect);
  return rect;
}

}  // namespace orbel::app::ui
