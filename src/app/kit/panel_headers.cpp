/*
 * Draws one-row header bars that end in a close button. Each bar reserves its whole width first,
 * then places its buttons through a right-to-left cursor, and gives the summary or subtitle the
 * width that remains, so the buttons have to be placed before that text is measured against its
 * room. Closing the bottom panel or the inspector writes a panel flag; the charts' header passes
 * the request back to its caller instead.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/panel_headers.hpp"

#include <algorithm>

#include "app/kit/icons.hpp"
#include "app/kit/widgets.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/kit/panel_flags.hpp"
#include "app/kit/row_layout.hpp"

namespace orbel::app::ui {

namespace {

constexpr std::string_view kHideTable = "Hide the bottom panel (View \u25b8 Bottom panel)";
constexpr std::string_view kHideInspector = "Hide the inspector (View \u25b8 Inspector)";
constexpr std::string_view kCloseCharts = "Close the charts";

// Takes the next 22 x 22 slot of the row, so it has to be the first item placed to sit at the
// right edge.
bool close_button(RightToLeft& rtl, std::string_view tooltip) {
  ImRect const at = rtl.place(22.0f, 22.0f);
  return draw_at(at.Min, [&] { return icon_button(IconKind::Close, false, tooltip); }).clicked;
}

// `clear_requested` is dereferenced only when `with_clear` is true, so it may be null otherwise.
// It is raised here and never lowered: resetting it is up to the caller.
Response bottom_header(std::uint8_t& tab, std::span<PanelTab const> tabs, std::optional<std::string_view> summary,
                       bool with_clear, bool show_clear, bool* clear_requested) {
  float const width = ImGui::GetContentRegionAvail().x;
  Response bar = allocate(ImVec2(width, 32.0f), Sense::None, ImGui::GetID("##bottom-panel-header"));
  ImRect const h = bar.rect;
  float const cy = h.GetCenter().y;
  RightToLeft rtl(h, 2.0f);
  if (close_button(rtl, kHideTable)) set_panel_flag("table", false);
  if (with_clear && show_clear) {
    KitButton const clear{.text = "Clear search", .compact = true, .style = ButtonStyle::Quiet};
    ImRect const at = rtl.place(kit_button_width(clear), 20.0f);
    if (draw_at(at.Min, [&] { return kit_button(clear); }).clicked) *clear_requested = true;
  }
  // Read after the last button was placed: 22 with the close button alone, 22 + 2 + w with a clear
  // button of width w beside it.
  float const right_part = rtl.used();

  Painter const painter = Painter::current();
  // A lone tab is a plain title flush with the left edge. Several tabs get 8 points of padding on
  // each side, and the row starts 4 points left of the bar.
  float const p = tabs.size() == 1 ? 0.0f : 8.0f;
  float x = h.Min.x - p * 0.5f;
  for (std::size_t i = 0; i < tabs.size(); ++i) {
    ImVec2 const t = measure_text(tabs[i].label, 12.0f, FontFamily::Medium);
    ImRect const r(x, cy - 12.0f, x + t.x + 2.0f * p, cy + 12.0f);
    ImU32 colour = theme::kText;
    if (tabs.size() > 1) {
      // The selected tab has no click area, so pressing it reports nothing. After a pick, tabs
      // further right are not drawn selected in this frame.
      if (tabs[i].value == tab && !bar.changed) {
        painter.rect_filled(r, 3.0f, white_at(20));
      } else {
        // The index hashed with the bar's id keeps tabs apart even when their labels are equal.
        Response const c = interact(r, Sense::Click, ImHashData(&i, sizeof i, bar.id));
        if (c.clicked) {
          tab = tabs[i].value;
          bar.changed = true;
        }
        if (c.hovered || c.clicked) {
          painter.rect_filled(r, 3.0f, white_at(10));
        } else {
          colour = theme::kHint;
        }
      }
    }
    painter.text(ImVec2(x + p, cy - t.y * 0.5f), tabs[i].label, 12.0f, colour, FontFamily::Medium);
    x = r.Max.x + 2.0f;
  }
  if (summary) {
    float const start = x + 6.0f;
    // With a bar 300 wide, the close button alone and `start` 120 points in, the room is 300 - 22
    // - 8 - 120 = 150. Long tabs in a narrow panel would make it negative, hence the floor at 0.
    float const room = std::max(h.Max.x - right_part - 8.0f - start, 0.0f);
    float const sh = measure_text(*summary, 11.0f).y;
    paint_cut_text(painter, ImVec2(start, cy - sh * 0.5f), room, *summary, 11.0f, theme::kHint);
  }
  return bar;
}

// `closed` is set on a click and otherwise left as it was, so the caller must initialise it.
void title_header(std::string_view title, std::optional<std::string_view> subtitle, std::string_view tooltip,
                  bool& closed) {
  float const width = ImGui::GetContentRegionAvail().x;
  Response const bar = allocate(ImVec2(width, 36.0f), Sense::None, ImGui::GetID("##panel-title-header"));
  ImRect const h = bar.rect;
  float const cy = h.GetCenter().y;
  RightToLeft rtl(h, 2.0f);
  if (close_button(rtl, tooltip)) closed = true;
  Painter const painter = Painter::current();
  ImVec2 const t = measure_text(title, 12.0f, FontFamily::Medium);
  painter.text(ImVec2(h.Min.x, cy - t.y * 0.5f), title, 12.0f, theme::kText, FontFamily::Medium);
  if (subtitle) {
    // The 16 points are two gaps of 8, before the subtitle and before the button. A bar of 300
    // with a title of 60 leaves 300 - 60 - 16 - 22 = 202.
    float const room = std::max(width - t.x - 16.0f - rtl.used(), 0.0f);
    float const sh = measure_text(*subtitle, 11.0f).y;
    paint_cut_text(painter, ImVec2(h.Min.x + t.x + 8.0f, cy - sh * 0.5f), room, *subtitle, 11.0f, theme::kHint);
  }
  paint_margin_hairline(h.Max.y - 1.0f);
}

}  // namespace

Response bottom_panel_header(std::uint8_t& tab, std::span<PanelTab const> tabs,
                             std::optional<std::string_view> summary) {
  return bottom_header(tab, tabs, summary, false, false, nullptr);
}

Response bottom_panel_header(std::uint8_t& tab, std::span<PanelTab const> tabs,
                             std::optional<std::string_view> summary, bool show_clear, bool& clear_requested) {
  return bottom_header(tab, tabs, summary, true, show_clear, &clear_requested);
}

void panel_title_header(std::string_view title, std::optional<std::string_view> subtitle) {
  bool closed = false;
  title_header(title, subtitle, kHideInspector, closed);
  if (closed) set_panel_flag("inspector", false);
}

void panel_title_header(std::string_view title, std::optional<std::string_view> subtitle, bool& close_requested) {
  title_header(title, subtitle, kCloseCharts, close_requested);
}

}  // namespace orbel::app::ui
