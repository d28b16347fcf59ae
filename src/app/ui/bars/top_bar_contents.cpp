#include "app/ui/bars/top_bar_contents.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/numbers.hpp"
#include "app/kit/widgets.hpp"
#include "app/state/app_state.hpp"
#include "app/theme/theme.hpp"
#include "app/tour/tour.hpp"
#include "app/ui/menus/command_actions.hpp"
#include "app/ui/menus/menu_commands.hpp"
#include "app/ui/side_tabs/result_rows.hpp"
#include "app/kit/row_layout.hpp"
#include "app/ui/bars/search_box.hpp"
#include "store/dataset.hpp"
#include "store/manifest.hpp"

namespace orbel::app::ui {
namespace {

bool dataset_open(AppState const& state) { return state.workspace && state.workspace->dataset; }

ImRect item_rect() { return ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

// A text of one look whose top-left is placed so that it is centred on `cy`.
ImRect text_at(float x, float cy, std::string_view text, float size, ImU32 colour, FontFamily family) {
  ImVec2 const extent = measure_text(text, size, family);
  ImRect const r(x, cy - extent.y / 2, x + extent.x, cy + extent.y / 2);
  Painter::current().text(r.Min, text, size, colour, family);
  return r;
}

struct PanelToggle {
  IconKind icon;
  MenuCommand command;
  char const* name;
};
// In the bar's right-to-left flow.
constexpr PanelToggle kToggles[] = {
    {IconKind::PanelRight, 25, "inspector"},
    {IconKind::PanelBottom, 26, "bottom panel"},
    {IconKind::PanelLeft, 24, "controls"},
};

}  // namespace

std::string dataset_size_text(std::uint64_t nodes, std::uint64_t edges, bool directed) {
  return fmt::format("{}  \u00b7  {}  \u00b7  {}", format_count(nodes, "node", "nodes"),
                     format_count(edges, "edge", "edges"), directed ? "directed" : "undirected");
}

void top_bar_left(ImRect bar, AppState& state, std::vector<ImRect>& no_drag_rects) {
  CursorScope const keep;
  float const cy = bar.GetCenter().y;
  constexpr float kGap = 8.0f;
  float x = bar.Min.x;
  ImGui::SetCursorScreenPos(ImVec2(x, cy - 8.0f));
  Response const logo = brand_logo_widget(theme::kText, 16.0f);
  x = logo.rect.Max.x + kGap;
  x = text_at(x, cy, "Orbel", 12.0f, theme::kText, FontFamily::Medium).Max.x + kGap;
  if (dataset_open(state)) {
    // The name gives way first where the bar is short: the switch, the menus
    // and the right part (the search at its narrowest) keep their room, and
    // the name ends with "…" (whole on hover), or is left out together with
    // the slash before it.
    float const slash = measure_text("/", 12.0f).x + kGap;
    float const after_name = 10.0f + kModeSwitchWidth + kGap + 10.0f + menu_bar_width();
    float const room = bar.Max.x - top_bar_right_least_width(state) - after_name - x - slash;
    std::string const& name = state.workspace->dataset->manifest().name;
    ImVec2 const extent = measure_text(name, 12.0f);
    if (!name.empty() && room > measure_text("\u2026", 12.0f).x) {
      x = text_at(x, cy, "/", 12.0f, theme::kHint, FontFamily::Proportional).Max.x + kGap;
      float const shown = std::min(extent.x, room);
      ImRect const r(x, cy - extent.y / 2, x + shown, cy + extent.y / 2);
      Painter::current().text_ellipsis(r.Min, r.Max.x, name, 12.0f, theme::kDim);
      if (extent.x > room) on_hover_text(interact(r, Sense::Hover, kit_id("top-bar-name")), name);
      x = r.Max.x + kGap;
    }
  }

  // The workspace switch in a 170 x 24 area.
  x += 10.0f;
  {
    ImGuiWindow* w = ImGui::GetCurrentWindow();
    float const saved = w->ContentRegionRect.Max.x;
    w->ContentRegionRect.Max.x = x + kModeSwitchWidth;
    ImGui::SetCursorScreenPos(ImVec2(x, cy - kModeSwitchHeight / 2));
    ImGui::BeginGroup();
    mode_switch(state);
    ImGui::EndGroup();
    w->ContentRegionRect.Max.x = saved;
    ImRect const sw(x, cy - kModeSwitchHeight / 2, x + kModeSwitchWidth, cy + kModeSwitchHeight / 2);
    no_drag_rects.push_back(sw);
    tour::mark_tour_anchor(tour::TourAnchor::RenderButton, sw);
    x = sw.Max.x + kGap;
  }

  // The menus.
  x += 10.0f;
  float const menu_width = menu_bar_with_shortcuts(state, ImRect(x, bar.Min.y, bar.Max.x, bar.Max.y));
  float const menu_height = ImGui::GetFrameHeight();
  no_drag_rects.emplace_back(ImVec2(x, cy - menu_height / 2), ImVec2(x + menu_width, cy + menu_height / 2));

  top_bar_right(bar, state, no_drag_rects, x + menu_width);
}

float top_bar_right_least_width(AppState const& state) {
  constexpr float kGap = 12.0f;
  bool const workbench = !state.render_mode;
  float width = kGap;
  if (dataset_open(state) && workbench) width += 3 * 22.0f + 2 * 2.0f + kGap;
  if (workbench) width += kSearchBoxMinWidth + kGap;
  return width;
}

ImRect panel_toggle_buttons(float right, float centre_y, AppState& state) {
  CursorScope const keep;
  ImRect group(ImVec2(right, centre_y - 11.0f), ImVec2(right, centre_y + 11.0f));
  float x = right;
  for (auto const& t : kToggles) {
    x -= 22.0f;
    bool const shown = menu_command_state(state, t.command).check == CheckMark::on;
    ImGui::SetCursorScreenPos(ImVec2(x, centre_y - 11.0f));
    ImGui::PushID(t.name);
    Response const r = icon_button(t.icon, shown, fmt::format("{} {}", shown ? "Hide" : "Show", t.name));
    ImGui::PopID();
    if (r.clicked) run_menu_command(state, t.command);
    group.Min.x = x;
    x -= 2.0f;
  }
  return group;
}

void top_bar_right(ImRect bar, AppState& state, std::vector<ImRect>& no_drag_rects, float left_end) {
  CursorScope const keep;
  constexpr float kGap = 12.0f;
  float const cy = bar.GetCenter().y;
  bool const open = dataset_open(state);
  bool const workbench = !state.render_mode;
  RightToLeft rtl(bar, kGap);
  if (open && workbench) {
    ImRect const slot = rtl.place(3 * 22.0f + 2 * 2.0f, 22.0f);
    no_drag_rects.push_back(panel_toggle_buttons(slot.Max.x, cy, state));
  }
  // The field takes the room left of the toggles up to the menus' end and
  // never reaches over them; in a window too narrow for even a short field
  // it is left out (the name gave way first).
  float const search_width = std::min(rtl.next_right() - left_end - kGap, kSearchBoxWidth);
  if (workbench && search_width >= kSearchBoxLeastWidth) {
    float const width = search_width;
    ImRect const slot = rtl.place(width, 26.0f);
    ImGui::SetCursorScreenPos(ImVec2(slot.Min.x, cy - 13.0f));
    ImGui::BeginGroup();
    if (open) {
      search_box(state, width);
    } else {
      // No dataset to search yet: the field is shown, and what is typed waits.
      auto& idle = kit_record<std::string>(kit_id("idle-search-text"));
      search_field(idle, "Search nodes   /", width);
    }
    ImGui::EndGroup();
    no_drag_rects.push_back(item_rect());
    tour::mark_tour_anchor(tour::TourAnchor::Search, item_rect());
  }
  if (open) {
    auto const& ds = *state.workspace->dataset;
    // Where the counts would reach the menus (a narrow window, a long name),
    // the bar says only whether the graph is directed; the status bar still
    // shows the counts.
    std::string const full = dataset_size_text(ds.node_count(), ds.edge_count(), ds.directed());
    std::string const kind = ds.directed() ? "directed" : "undirected";
    for (std::string const& text : {full, kind}) {
      ImVec2 const extent = measure_text(text, 11.0f);
      if (rtl.next_right() - extent.x < left_end + kGap) continue;
      ImRect const slot = rtl.place(extent.x, extent.y);
      Painter::current().text(ImVec2(slot.Min.x, cy - extent.y / 2), text, 11.0f, theme::kHint);
      break;
    }
  }
}

}  // namespace orbel::app::ui
