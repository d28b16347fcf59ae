/*
 * Spreads equal tabs over the available width and reports a pick by index. The bar's id is worked
 * out first, then the core allocates one strip, passes each tab's rectangle to choice_item and
 * colours the tab from the look it gets back. The index starts at -1, and the template caller
 * writes its bound value only when it comes back non-negative.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/icon_tab_bar.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/kit/row_layout.hpp"

namespace orbel::app::ui {

std::string icon_tab_tooltip(std::string_view label, std::optional<std::uint64_t> count) {
  if (count.value_or(0) == 0) return std::string(label);
  return fmt::format("{}  \u00b7  {}", label, *count);
}

std::string icon_tab_badge(std::optional<std::uint64_t> count) {
  std::uint64_t const c = count.value_or(0);
  if (c == 0) return {};
  if (c >= 10) return "9+";
  return std::to_string(c);
}

namespace detail {

ImGuiID icon_tab_bar_id(std::span<TabLook const> tabs) {
  ImGuiID id = ImGui::GetID("icon-tabs");
  // Each hash seeds the next, so the order of the labels counts too; the counts are left out, so a
  // changing badge keeps the id.
  for (TabLook const& t : tabs) id = ImHashStr(t.label.data(), t.label.size(), id);
  return stable_control_id(id);
}

Response icon_tab_bar_core(std::span<TabLook const> tabs, int selected, ImGuiID id, int& picked) {
  picked = -1;
  float const width = ImGui::GetContentRegionAvail().x;
  Response r = allocate(ImVec2(width, 38.0f), Sense::None, id);
  Painter const painter = Painter::current();
  float const n = static_cast<float>(std::max<std::size_t>(tabs.size(), 1));
  // Takes off 4 at each end and 2 between neighbours: a width of 200 with four tabs gives (200 - 8
  // - 6) / 4 = 46.5. The minimum of 1 for n avoids dividing by zero on an empty bar.
  float const tab_w = (width - 8.0f - 2.0f * (n - 1.0f)) / n;
  float const top = r.rect.Min.y;
  float const bottom = r.rect.Max.y;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    float const x = r.rect.Min.x + 4.0f + static_cast<float>(i) * (tab_w + 2.0f);
    ImRect const tab(x, top + 4.0f, x + tab_w, top + 34.0f);
    ChoiceLook const look = choice_item(r, tab, i, icon_tab_tooltip(tabs[i].label, tabs[i].count),
                                        static_cast<int>(i) == selected, picked);
    ImU32 icon_colour = theme::kHint;
    if (look.selected) {
      painter.rect_filled(tab, 3.0f, white_at(20));
      // Centred on the last unit of height, the mark covers the middle 40 % of the tab, in the
      // same row as the rule painted after the loop.
      painter.line(ImVec2(x + tab_w * 0.3f, bottom - 0.5f), ImVec2(x + tab_w * 0.7f, bottom - 0.5f), 1.0f,
                   theme::kText);
      icon_colour = theme::kText;
    } else if (look.hover) {
      painter.rect_filled(tab, 3.0f, white_at(10));
      icon_colour = theme::kText;
    }
    ImVec2 const c = tab.GetCenter();
    paint_icon(painter, ImRect(c.x - 7.5f, c.y - 7.5f, c.x + 7.5f, c.y + 7.5f), tabs[i].icon, icon_colour);
    std::string const badge = icon_tab_badge(tabs[i].count);
    if (!badge.empty()) {
      ImVec2 const bt = measure_text(badge, 9.0f, FontFamily::Medium);
      float const left = c.x + 5.0f;
      // At least 12 wide, so a narrow digit gets a full round end: text 5 wide gives 12, text 10
      // wide gives 16.
      ImRect const pill(left, tab.Min.y + 3.0f, left + std::max(bt.x + 6.0f, 12.0f), tab.Min.y + 15.0f);
      painter.rect_filled(pill, 6.0f, theme::kText);
      painter.text(pill.GetCenter() - bt * 0.5f, badge, 9.0f, kit_rgba(0, 0, 0), FontFamily::Medium);
    }
  }
  painter.rect_filled(ImRect(r.rect.Min.x, bottom - 1.0f, r.rect.Max.x, bottom), 0.0f, white_at(13));
  return r;
}

}  // namespace detail

}  // namespace orbel::app::ui
