#include "app/shell/update_check.hpp"
#include "app/ui/main_window.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <iterator>
#include <vector>

#include "app/agent/access_panel.hpp"
#include "app/brand/brand.hpp"
#include "app/kit/facade.hpp"
#include "app/lists/panel_orders.hpp"
#include "app/questions/presets_panel.hpp"
#include "app/questions/version_comparison.hpp"
#include "app/render/workspace.hpp"
#include "app/shell/painted_text.hpp"
#include "app/state/app_state.hpp"
#include "app/state/open.hpp"
#include "app/tour/tour.hpp"
#include "app/tour/welcome_sheet.hpp"
#include "app/shell/question_hold.hpp"
#include "app/ui/menus/command_actions.hpp"
#include "app/ui/import/dropped_paths.hpp"
#include "app/ui/import/import_window.hpp"
#include "app/ui/menus/menu_commands.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/ui/panel_shells.hpp"
#include "app/ui/dialogs/session_history.hpp"
#include "app/ui/dialogs/window_bodies.hpp"
#include "app/views/arrange.hpp"
#include "app/views/communities_over_time.hpp"
#include "app/views/community_profile.hpp"
#include "app/views/matrix.hpp"
#include "app/views/view_pickers.hpp"

namespace orbel::app::ui {

namespace {

constexpr ImU32 kOverlayVeil = IM_COL32(0, 0, 0, 0xaa);
constexpr ImU32 kOverlayOutline = IM_COL32(255, 255, 255, 0x5a);
constexpr ImU32 kOverlayBright = IM_COL32(0xed, 0xed, 0xed, 0xff);

PanelSpec side_panel(char const* id, PanelSide side, float size, float lo, float hi, Margins outer) {
  PanelSpec spec;
  spec.id = id;
  spec.side = side;
  spec.default_size = size;
  spec.min_size = lo;
  spec.max_size = hi;
  spec.resizable = true;
  spec.separator = true;
  spec.outer = outer;
  return spec;
}

enum class CloseRule {
  Copy,     // the flag becomes what the window left of its copy
  Cleared,  // the flag falls only when the close button cleared the copy
};

struct FloatingWindow {
  char const* title;
  ImVec2 size;      // 0: the toolkit's default
  ImVec2 min_size;  // 0: none
  ImGuiWindowFlags flags;
  CloseRule rule;
  // A window whose body fills its height and ends in a caption (Communities
  // over time) is kept inside the map's free area, where the caption stays
  // in view; the others keep the toolkit's own placement.
  bool keep_inside = false;
  // Such a window's body height for a content width: the window is sized to
  // it (at most `size`'s width, at most the free area).
  float (*content_height)(float width) = nullptr;
};

// The free area a kept-inside window was last placed for, in the window's
// own storage (it lives as long as the toolkit's record of the window).
constexpr char const* kPlacedFor = "##placed-for";

std::optional<ImRect> placed_for(ImGuiWindow const* window) {
  if (!window) return std::nullopt;
  ImGuiID const key = ImHashStr(kPlacedFor);
  float v[4];
  for (ImGuiID i = 0; i < 4; ++i) v[i] = window->StateStorage.GetFloat(key + i, NAN);
  if (std::isnan(v[0])) return std::nullopt;
  return ImRect(v[0], v[1], v[2], v[3]);
}

void remember_placed_for(ImGuiWindow* window, ImRect area) {
  ImGuiID const key = ImHashStr(kPlacedFor);
  float const v[4] = {area.Min.x, area.Min.y, area.Max.x, area.Max.y};
  for (ImGuiID i = 0; i < 4; ++i) window->StateStorage.SetFloat(key + i, v[i]);
}

// The size a kept-inside window asks for: its width, and the height of its
// title bar, padding and content at that width.
ImVec2 content_size(FloatingWindow const& w, float width) {
  if (!w.content_height) return w.size;
  ImGuiStyle const& style = ImGui::GetStyle();
  float const inner = width - 2.0f * style.WindowPadding.x;
  float const height = ImGui::GetFrameHeight() + 2.0f * style.WindowPadding.y + w.content_height(inner);
  return ImVec2(width, std::ceil(height));
}

// Shows one floating window bound to `flag`; the body runs while it is open.
// A kept-inside window is placed in `area` once, sized to its content there,
// and placed again only when the area changes (the main window or a panel
// was resized): between those it holds still, wherever the pointer goes, and
// keeps the place and size a person gave it.
template <typename Body>
void floating_window(FloatingWindow const& w, bool& flag, Body&& body, ImRect area) {
  if (!flag) return;
  bool open = true;
  bool place = false;
  if (w.keep_inside && w.size.x > 0 && w.size.y > 0) {
    ImGuiWindow const* shown = ImGui::FindWindowByName(w.title);
    std::optional<ImRect> const before = placed_for(shown);
    if (!before || before->Min.x != area.Min.x || before->Min.y != area.Min.y || before->Max.x != area.Max.x ||
        before->Max.y != area.Max.y) {
      ImVec2 const wanted = content_size(w, std::min(w.size.x, std::max(area.GetWidth(), 1.0f)));
      ImVec2 const from = before && shown ? shown->Pos : ImVec2(area.Min.x + 60, area.Min.y + 20);
      WindowPlace const at = place_inside(from, wanted, area);
      ImGui::SetNextWindowPos(at.pos, ImGuiCond_Always);
      ImGui::SetNextWindowSize(at.size, ImGuiCond_Always);
      place = true;
    }
  }
  if (!w.keep_inside && (w.size.x > 0 || w.size.y > 0)) ImGui::SetNextWindowSize(w.size, ImGuiCond_FirstUseEver);
  if (w.min_size.x > 0 || w.min_size.y > 0) {
    // A kept-inside window's least size gives way to a smaller free area.
    ImVec2 const least = w.keep_inside ? ImVec2(std::min(w.min_size.x, std::max(area.GetWidth(), 1.0f)),
                                                std::min(w.min_size.y, std::max(area.GetHeight(), 1.0f)))
                                       : w.min_size;
    ImGui::SetNextWindowSizeConstraints(least, ImVec2(FLT_MAX, FLT_MAX));
  }
  if (ImGui::Begin(w.title, &open, w.flags | ImGuiWindowFlags_NoCollapse)) body();
  if (place) remember_placed_for(ImGui::GetCurrentWindow(), area);
  end_window();
  if (w.rule == CloseRule::Copy || !open) flag = open;
}

}  // namespace

WindowPlace place_inside(ImVec2 pos, ImVec2 size, ImRect area) {
  ImVec2 const room(std::max(area.GetWidth(), 0.0f), std::max(area.GetHeight(), 0.0f));
  ImVec2 const fits(std::min(size.x, room.x), std::min(size.y, room.y));
  ImVec2 const at(std::clamp(pos.x, area.Min.x, area.Min.x + room.x - fits.x),
                  std::clamp(pos.y, area.Min.y, area.Min.y + room.y - fits.y));
  return {at, fits};
}

float top_bar_left_margin(float left_inset) {
  // std::round rounds halves away from zero; a NaN inset adds nothing.
  double const inset = std::isfinite(left_inset) ? std::round(static_cast<double>(left_inset))
                       : std::isnan(left_inset)  ? 0.0
                                                 : static_cast<double>(left_inset);
  return static_cast<float>(std::clamp(14.0 + inset, -128.0, 127.0));
}

PanelSpec top_panel_spec(float left_inset) {
  PanelSpec spec;
  spec.id = "top";
  spec.side = PanelSide::Top;
  spec.default_size = spec.min_size = spec.max_size = 44;
  spec.separator = true;
  spec.inner = Margins{top_bar_left_margin(left_inset), 14, 0, 0};
  return spec;
}

PanelSpec status_panel_spec() {
  PanelSpec spec;
  spec.id = "status";
  spec.side = PanelSide::Bottom;
  spec.default_size = spec.min_size = spec.max_size = 28;
  spec.separator = true;
  spec.inner = Margins{14, 14, 0, 0};
  return spec;
}

PanelSpec controls_panel_spec() { return side_panel("controls", PanelSide::Left, 316, 280, 560, {8, 0, 8, 8}); }
PanelSpec inspector_panel_spec() { return side_panel("inspector", PanelSide::Right, 320, 280, 720, {0, 8, 8, 8}); }
PanelSpec charts_panel_spec() { return side_panel("charts", PanelSide::Right, 400, 300, 760, {0, 8, 8, 8}); }
PanelSpec table_panel_spec() { return side_panel("table", PanelSide::Bottom, 200, 96, 640, {8, 8, 0, 8}); }

void paint_drop_overlay(ImRect screen) {
  ImDrawList* list = ImGui::GetForegroundDrawList();
  Painter const painter(list, screen);
  painter.rect_filled(screen, 0.0f, kOverlayVeil);
  ImRect const r(screen.Min.x + 24, screen.Min.y + 24, screen.Max.x - 24, screen.Max.y - 24);
  std::array<ImVec2, 5> const outline{r.Min, ImVec2(r.Max.x, r.Min.y), r.Max, ImVec2(r.Min.x, r.Max.y), r.Min};
  painter.dashed_polyline(outline, 6.0f, 4.0f, 1.0f, kOverlayOutline);
  ImVec2 const c = screen.GetCenter();
  paint_brand_mark(painter, ImRect(c.x - 24, c.y - 28 - 24, c.x + 24, c.y - 28 + 24), kOverlayBright);
  std::string_view const line = "Drop to open a bundle or import a graph file or tables";
  ImVec2 const size = measure_text(line, 13.0f);
  painter.text(ImVec2(c.x - size.x * 0.5f, c.y + 22 - size.y * 0.5f), line, 13.0f, kOverlayBright);
}

void draw_floating_windows(AppState& state, std::optional<ImRect> area) {
  ImRect const inside = area.value_or(ImRect(ImVec2(0, 0), ImGui::GetIO().DisplaySize));
  auto const floating_window = [&](FloatingWindow const& w, bool& flag, auto&& body) {
    ::orbel::app::ui::floating_window(w, flag, body, inside);
  };
  constexpr ImGuiWindowFlags kScroll = ImGuiWindowFlags_AlwaysVerticalScrollbar;
  ImVec2 const none(0, 0);
  ImVec2 const centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
  // Only for a window that is shown: a position set for a closed one would
  // go to the next window begun, and move it each frame.
  if (state.show_about) ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  floating_window({kAboutTitle, none, none, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove, CloseRule::Copy},
                  state.show_about, [&] { about_window_body(state.acknowledgements_path); });
  floating_window({kKeyboardShortcutsTitle, none, none, ImGuiWindowFlags_NoResize, CloseRule::Copy},
                  state.show_keyboard_shortcuts, [] { keyboard_shortcuts_body(); });
  floating_window({"Community profile", {380, 560}, none, kScroll, CloseRule::Cleared}, state.show_profile,
                  [&] { views::draw_community_profile(state); });
  bool no_workspace_flag = false;
  bool& communities = state.workspace ? state.workspace->show_communities : no_workspace_flag;
  floating_window({"Communities", {680, 620}, {420, 360}, 0, CloseRule::Cleared}, communities, [&] {
    views::draw_communities_window(state);
  });
  bool& arrangement = state.workspace ? state.workspace->show_arrangement : no_workspace_flag;
  floating_window({"Arrangement", {620, 700}, none, kScroll, CloseRule::Cleared}, arrangement,
                  [&] { views::draw_arrangement_window(state); });
  floating_window({"Questions", {460, 0}, none, kScroll, CloseRule::Cleared}, state.show_questions,
                  [&] { questions::presets_panel(state); });
  floating_window({"Version comparison", {520, 560}, none, kScroll, CloseRule::Cleared}, state.show_compare_window,
                  [&] { questions::version_comparison_panel(state); });
  floating_window({"Communities over time", {900, 480}, {480, 340}, 0, CloseRule::Cleared, true,
                   &views::over_time_content_height},
                  state.show_alluvial, [&] { views::draw_communities_over_time(state); });
  floating_window({"Agent access", {560, 0}, none, 0, CloseRule::Cleared}, state.show_agent_access,
                  [&] { agent::agent_access_panel(state); });
  floating_window({"Session history", {520, 0}, none, 0, CloseRule::Copy}, state.show_session_history,
                  [&] { session_history_body(state); });
  floating_window({"Import graph", {640, 640}, none, kScroll, CloseRule::Cleared}, state.show_import_dialog,
                  [&] { import_window_body(state); });
}

namespace {

void draw_questions(AppState& state, ImRect area) {
  if (!state.show_quit_question) return;
  // Asked in the window, which goes on drawing while the question waits: a
  // question in a program of its own stopped the frames and fell behind the
  // window at the first click on it. It holds the input while it waits (the
  // loop keeps keys and outside presses from everything else), is drawn over
  // every other window and is as large as what it says.
  ImVec2 const centre(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f);
  ImGui::SetNextWindowPos(centre, ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  floating_window({kQuitQuestionTitle, ImVec2(0, 0), ImVec2(0, 0),
                   ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize |
                       ImGuiWindowFlags_NoSavedSettings,
                   CloseRule::Cleared},
                  state.show_quit_question,
                  [&] {
                    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
                    quit_question_body(state.quit_question_jobs, state.quit_confirmed, state.show_quit_question);
                  },
                  area);
}

void escape_closes_told_windows(AppState& state) {
  ImGuiContext const& g = *GImGui;
  int const escape = ImGui::GetKeyIndex(ImGuiKey_Escape);
  if (!g.NavWindow || escape < 0 || !ImGui::IsKeyPressed(escape, false)) return;
  struct Told {
    char const* title;
    bool& shown;
  };
  Told const told[] = {{kAboutTitle, state.show_about}, {kKeyboardShortcutsTitle, state.show_keyboard_shortcuts}};
  for (Told const& t : told) {
    if (!t.shown || std::strcmp(g.NavWindow->RootWindow->Name, t.title) != 0) continue;
    t.shown = false;
    // Taken: the key reads as held since before this frame, so nothing drawn
    // after this (the canvas clearing the selection) sees a press.
    ImGui::GetIO().KeysDownDuration[escape] = FLT_MIN;
    return;
  }
}

}  // namespace

ImRect draw_main_window(AppState& state) {
  ImGuiIO& io = ImGui::GetIO();
  ImRect const screen(ImVec2(0, 0), io.DisplaySize);
  escape_closes_told_windows(state);

  // Commands queued by other parts of the program; one queued while these
  // run waits for the next frame.
  for (MenuCommand command : std::exchange(state.pending_commands, {})) run_menu_command(state, command);

  // Dropped files, node tables first so that an edge table dropped with one
  // joins it.
  std::vector<std::filesystem::path> dropped = std::exchange(state.dropped_files, {});
  std::erase_if(dropped, [](std::filesystem::path const& p) { return p.empty(); });
  lists::order_dropped_files(dropped);
  for (auto const& path : dropped) open_dropped_path(state, path);

  if (state.files_hovered) paint_drop_overlay(screen);

  PanelFrame frame(screen);
  auto const panel = [&](PanelSpec const& spec, auto&& body, std::optional<tour::TourAnchor> anchor = std::nullopt) {
    ImRect const content = frame.begin(spec);
    if (anchor) tour::mark_tour_anchor(*anchor, content);
    body(state, content);
    frame.end();
  };
  panel(top_panel_spec(state.left_inset), top_bar_body);
  panel(status_panel_spec(), status_bar_body);

  bool const open = state.workspace && state.workspace->dataset;
  ImRect canvas = empty_rect();
  if (open && state.render_mode) {
    ImRect const free = frame.free_rect();
    render::draw_render_workspace(state, free);
    show_update_windows(state);
    draw_floating_windows(state, free);
    tour::draw_tour_card(state, io.WantTextInput);
    draw_questions(state, free);
    return empty_rect();
  }
  if (open) {
    PanelSpec sides[] = {controls_panel_spec(), inspector_panel_spec(), charts_panel_spec()};
    bool const shown[] = {panel_shown("controls"), panel_shown("inspector"), state.show_charts};
    std::vector<PanelSpec> fitted;
    for (std::size_t i = 0; i < std::size(sides); ++i)
      if (shown[i]) fitted.push_back(sides[i]);
    fit_side_panels(fitted, frame.free_rect().GetWidth(), kSidePanelsShare);
    auto next = fitted.begin();
    if (shown[0]) panel(*next++, controls_panel_body, tour::TourAnchor::Controls);
    if (shown[1]) panel(*next++, inspector_panel_body, tour::TourAnchor::Inspector);
    if (shown[2]) panel(*next++, charts_panel_body);
    if (panel_shown("table")) panel(table_panel_spec(), bottom_panel_body, tour::TourAnchor::BottomPanel);
  }
  ImRect const content = frame.begin_central("canvas");
  canvas = central_panel_body(state, content);
  frame.end();
  tour::mark_tour_anchor(tour::TourAnchor::Canvas, canvas);
  show_update_windows(state);
  draw_floating_windows(state, content);
  tour::draw_welcome_sheet(state);
  tour::draw_tour_card(state, io.WantTextInput);
  draw_questions(state, content);
  return canvas;
}

}  // namespace orbel::app::ui
