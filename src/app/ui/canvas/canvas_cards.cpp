/*
 * Floats the legend and the canvas controls over the bottom corners of the canvas and carries out
 * what is chosen in them. While a card is drawn its contents only collect commands or requests;
 * these run after its window has ended, so the workspace is not changed in the middle of drawing.
 * `canvas_controls_card` also records the corner that `fit_graph` keeps free, and has to do so
 * before it applies a fit.
 */
#include "app/ui/canvas/canvas_cards.hpp"

#include <algorithm>
#include <vector>

#include "app/shell/painted_text.hpp"
#include "app/state/app_state.hpp"
#include "app/state/command_line.hpp"
#include "app/ui/canvas/camera.hpp"
#include "app/ui/canvas/canvas_input.hpp"
#include "app/kit/glass_card.hpp"
#include "app/ui/canvas/legend_card_body.hpp"
#include "app/ui/canvas/legend_pieces.hpp"
#include "app/kit/panel_flags.hpp"

namespace orbel::app::ui {
namespace {

// The position is set anew each frame, so the window is neither movable nor remembered in the
// saved settings.
constexpr ImGuiWindowFlags kCardFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                        ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                        ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                        ImGuiWindowFlags_NoMove;

// A borderless window for a card. It is anchored at its bottom corner, so
// the toolkit places it with this frame's size; the size it had last frame
// only moves that corner when the card would not fit the canvas.
template <class F>
void floating_card(char const* id, ImRect canvas, CardCorner corner, CardMargins margins, F&& contents) {
  ImVec2 size(0.0f, 0.0f);
  // In a card's first frame there is no such window and the size stays zero; the bottom anchor
  // still places it correctly.
  if (ImGuiWindow const* last = ImGui::FindWindowByName(id)) size = last->SizeFull;
  ImVec2 const pivot(corner == CardCorner::BottomLeft ? 0.0f : 1.0f, 1.0f);
  ImVec2 const at = card_position(canvas, size, corner);
  // Adding the size back turns the top-left position into the anchored corner. For a card that
  // fits, the size cancels out, so one that grows this frame keeps its bottom corner in place.
  ImGui::SetNextWindowPos(ImVec2(at.x + pivot.x * size.x, at.y + size.y), ImGuiCond_Always, pivot);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Lets the window shrink to its contents below the style's usual minimum size.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::Begin(id, nullptr, kCardFlags);
  glass_card_frame(contents, margins);
  end_window();
  // Must equal the number of style variables pushed above.
  ImGui::PopStyleVar(3);
}

bool view_open(AppState const& state) { return state.workspace && state.workspace->dataset; }

// A flag that was never set counts as off.
bool lasso_tool_on() { return panel_flag("lasso-tool").value_or(false); }

}  // namespace

ImVec2 card_position(ImRect canvas, ImVec2 size, CardCorner corner) {
  float x = corner == CardCorner::BottomLeft ? canvas.Min.x + kCardInset : canvas.Max.x - kCardInset - size.x;
  float y = canvas.Max.y - kCardInset - size.y;
  // The upper bound comes first and the lower one last, so a card too large for the canvas keeps
  // its top-left part visible: 140 wide on a canvas from 0 to 100 gives -40, then 0.
  x = std::max(std::min(x, canvas.Max.x - size.x), canvas.Min.x);
  y = std::max(std::min(y, canvas.Max.y - size.y), canvas.Min.y);
  return ImVec2(x, y);
}

// True only with a workspace, a dataset and style columns present; `legend_card` dereferences them
// relying on this.
bool legend_card_shown(AppState const& state) {
  if (!view_open(state) || !state.workspace->style_columns) return false;
  Workspace const& ws = *state.workspace;
  bool const colour = ws.style.color.source.kind != render::MappingSource::Kind::None;
  bool const marks = !ws.style_columns->legend.marks.empty();
  return (colour || marks) && panel_shown("legend");
}

void legend_card(AppState& state, ImRect canvas) {
  if (!legend_card_shown(state)) return;
  Workspace const& ws = *state.workspace;
  // Held for the frame: a command below may replace the workspace's mapping.
  std::shared_ptr<render::StyleMapping const> const resolved = ws.style_columns;
  LegendCardFlags const flags{legend_expanded(), ws.style.color.source.kind != render::MappingSource::Kind::None,
                              !resolved->legend.marks.empty()};
  std::vector<script::ScriptCommand> commands;
  floating_card("legend-card", canvas, CardCorner::BottomLeft,
                CardMargins{12.0f, 8.0f, 4.0f, flags.expanded ? 10.0f : 4.0f},
                [&] { legend_card_body(flags, *resolved, ws, canvas, commands); });
  run_command_line(state, commands);
}

// A fit comes before a zoom, so with both requested in one frame the zoom starts from the fitted
// camera.
void apply_canvas_control_requests(AppState& state, CanvasControlRequests const& requests) {
  if (requests.fit_request && view_open(state)) {
    fit_graph(state);
    camera_moved(state);
  }
  if (!view_open(state)) return;
  Workspace& ws = *state.workspace;
  if (requests.zoom_request) {
    // The zero pivot is the canvas centre, so the camera's centre stays and only the zoom changes.
    zoom_about(ws.camera, *requests.zoom_request, {0.0, 0.0}, max_zoom(state));
    camera_moved(state);
  }
  if (requests.edges_toggle_request) {
    ws.style.show_edges = !ws.style.show_edges;
    ws.style_dirty = true;
    ws.packet_dirty = true;
  }
  if (requests.labels_toggle_request) {
    ws.style.show_labels = !ws.style.show_labels;
    ws.style_dirty = true;
    // The packet lists label candidates only while labels are shown.
    ws.packet_dirty = true;
  }
}

void canvas_controls_card(AppState& state, ImRect canvas) {
  // Cleared before the early return, so that a hidden card keeps no space free in later fits.
  state.canvas_controls_corner = {0.0f, 0.0f};
  if (!panel_shown("canvas-controls") || !view_open(state)) return;
  CanvasControlRequests requests;
  bool const lasso_before = lasso_tool_on();
  bool lasso = lasso_before;
  // Copied before drawing; clicks on these two come back as toggle requests, while the lasso
  // switch is changed in place.
  bool const edges = state.workspace->style.show_edges, labels = state.workspace->style.show_labels;
  floating_card("canvas-controls", canvas, CardCorner::BottomRight, CardMargins{},
                [&] { canvas_controls(requests, lasso, edges, labels); });
  if (lasso != lasso_before) set_panel_flag("lasso-tool", lasso);
  // The corner a fit keeps free: the card and its inset, so that a node
  // beside it stays as far from it as the card is from the canvas's edge.
  if (ImGuiWindow const* card = ImGui::FindWindowByName("canvas-controls")) {
    // An unset or negative scale counts as 1, so the corner does not collapse to nothing.
    float const ppp = state.pixels_per_point > 0.0f ? state.pixels_per_point : 1.0f;
    // Measured from the canvas's bottom-right and turned into physical pixels, the unit of
    // `canvas_size`. A card starting 60 points left of the edge at scale 2 gives a width of (60 +
    // kCardInset) * 2.
    state.canvas_controls_corner = {std::max(canvas.Max.x - card->Pos.x + kCardInset, 0.0f) * ppp,
                                    std::max(canvas.Max.y - card->Pos.y + kCardInset, 0.0f) * ppp};
  }
  // Comes after the corner is stored, so a fit clicked in this frame already leaves room for the
  // card.
  apply_canvas_control_requests(state, requests);
}

}  // namespace orbel::app::ui
