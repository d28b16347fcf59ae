/*
 * Paints the background of the bars and side panels and passes the space left over to the function
 * that draws the content. The two bars are painted across the whole display, while side panels
 * share one shell that insets a child region; the canvas gets its region directly. The top bar
 * also decides in each frame whether the pointer may move the window, and leaves the answer in the
 * application state. The bodies draw into the current ImGui window, so they must be called between
 * its begin and end.
 */
#include "app/ui/panel_shells.hpp"

#include <algorithm>
#include <optional>
#include <string>

#include "app/kit/facade.hpp"
#include "app/state/app_state.hpp"
#include "app/theme/glass.hpp"
#include "app/tour/tour.hpp"
#include "app/charts/panel.hpp"
#include "app/ui/bottom/bottom_panel.hpp"
#include "app/ui/canvas/canvas_panel.hpp"
#include "app/ui/side_tabs/controls_panel.hpp"
#include "app/ui/inspector/inspector.hpp"
#include "app/ui/bars/search_box.hpp"
#include "app/ui/bars/status_items.hpp"
#include "app/ui/bars/status_strip.hpp"
#include "app/ui/bars/top_bar_contents.hpp"

namespace orbel::app::ui {

namespace {

constexpr float kSideRadius = 4.0f;

// The far edges are clamped to the near ones, so a region too small for its margins becomes empty,
// not inverted: 20 wide with 12 on both sides gives width 0, not -4.
ImRect shrink(ImRect r, float left, float right, float top, float bottom) {
  return ImRect(r.Min.x + left, r.Min.y + top, std::max(r.Max.x - right, r.Min.x + left),
                std::max(r.Max.y - bottom, r.Min.y + top));
}

// The bar's full-width rectangle: its panel window's height across the screen.
ImRect bar_rect() {
  ImRect const window = ImGui::GetCurrentWindow()->Rect();
  return ImRect(0.0f, window.Min.y, ImGui::GetIO().DisplaySize.x, window.Max.y);
}

void paint_bar(ImRect bar, float hairline_y) {
  Painter const painter(ImGui::GetWindowDrawList(), bar);
  theme::paint_glass_backdrop(painter, bar, 0.0f, std::nullopt, false);
  // Passing false replaces the current clip rectangle instead of intersecting with it, so the line
  // can run past the sides of the panel window.
  painter.list()->PushClipRect(bar.Min, bar.Max, false);
  painter.list()->AddLine(ImVec2(bar.Min.x, hairline_y), ImVec2(bar.Max.x, hairline_y), kHairline, 1.0f);
  painter.list()->PopClipRect();
}

// A side panel's glass card, with the content drawn in a child region inside
// the card's margins.
template <typename Body>
void side_shell(char const* id, ImRect region, float left, float right, float top, float bottom, Body&& body) {
  Painter const painter(ImGui::GetWindowDrawList(), region);
  theme::paint_glass_backdrop(painter, region, kSideRadius, std::nullopt, true);
  ImRect const inner = shrink(region, left, right, top, bottom);
  ImGui::SetCursorScreenPos(inner.Min);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  // BeginChild reads a size of 0 as "use the remaining space", so an empty region is raised to 1
  // to keep the child from spreading.
  bool const open = ImGui::BeginChild(id, ImVec2(std::max(inner.GetWidth(), 1.0f), std::max(inner.GetHeight(), 1.0f)),
                                      false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NavFlattened);
  // Popped before the body runs, so that child windows opened by the content keep their usual
  // background.
  ImGui::PopStyleColor();
  if (open) body(inner);
  ImGui::EndChild();
}

}  // namespace

bool top_bar_moves_window(ImRect bar, std::span<ImRect const> no_drag_rects, ImVec2 pointer, bool pointer_known,
                          bool bar_topmost) {
  if (!pointer_known || !bar_topmost || !bar.Contains(pointer)) return false;
  return std::ranges::none_of(no_drag_rects, [&](ImRect r) {
    // `r` is a copy, so growing it leaves the caller's list unchanged.
    r.Expand(kNoDragGrow);
    return r.Contains(pointer);
  });
}

void top_bar_body(AppState& state, ImRect region) {
  ImRect const bar = bar_rect();
  paint_bar(bar, bar.Max.y - 0.5f);
  tour::mark_tour_anchor(tour::TourAnchor::TopBar, bar);
  // The bar's contents; every interactive group's rectangle goes into the
  // no-drag list.
  std::vector<ImRect> no_drag_rects;
  // Must run before the test below: with an empty list no rectangle would hold the pointer back,
  // and the controls themselves would count as places to drag.
  top_bar_left(region, state, no_drag_rects);

  ImGuiContext const& g = *ImGui::GetCurrentContext();
  ImVec2 const pointer = ImGui::GetIO().MousePos;
  // A popup or other window under the pointer makes this false, so pressing there does not move
  // the window behind it.
  bool const topmost = g.HoveredWindow == nullptr || g.HoveredWindow == ImGui::GetCurrentWindow();
  state.window_move_enabled =
      top_bar_moves_window(bar, no_drag_rects, pointer, ImGui::IsMousePosValid(&pointer), topmost);
}

void status_bar_body(AppState& state, ImRect region) {
  ImRect const bar = bar_rect();
  paint_bar(bar, bar.Min.y + 0.5f);
  tour::mark_tour_anchor(tour::TourAnchor::StatusBar, bar);
  std::optional<DrawStatistics> statistics;
  // Without a workspace the statistics stay empty, and the strip is still drawn.
  if (state.workspace) statistics = draw_statistics(*state.workspace);
  status_strip(region, statistics, state);
}

void controls_panel_body(AppState& state, ImRect region) {
  side_shell("##controls-body", region, 12, 12, 0, 0, [&](ImRect inner) { controls_panel(state, inner); });
}

void inspector_panel_body(AppState& state, ImRect region) {
  side_shell("##inspector-body", region, 12, 12, 0, 0, [&](ImRect inner) { inspector_panel(state, inner); });
}

void charts_panel_body(AppState& state, ImRect region) {
  side_shell("charts", region, 12, 12, 0, 0, [&](ImRect) { charts::charts_panel(state); });
}

void bottom_panel_body(AppState& state, ImRect region) {
  // The margins differ from the other panels: a region of 400 by 200 leaves 380 by 196 for the
  // content.
  side_shell("##table-body", region, 12, 8, 0, 4, [&](ImRect) { bottom_panel_host(state); });
}

ImRect central_panel_body(AppState& state, ImRect region) { return draw_canvas_panel(state, region); }

}  // namespace orbel::app::ui
