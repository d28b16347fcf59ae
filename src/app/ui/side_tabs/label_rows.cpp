/*
 * Lays out single-line rows by measuring their text first, then painting it by hand into space
 * allocated across the available width. Both row functions hand a text that may not fit to
 * paint_cut_text, which shortens it and reports whether it did.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/ui/side_tabs/label_rows.hpp"

#include <algorithm>

#include "app/ui/ui_ids.hpp"

namespace orbel::app::ui {

bool paint_cut_text(Painter const& painter, ImVec2 pos, float width, std::string_view text, float size,
                    ImU32 colour, FontFamily family) {
  // A text exactly as wide as the room counts as fitting.
  bool const cut = measure_text(text, size, family).x > width;
  // Nothing is painted into no room at all: not even the "…".
  if (cut && width <= 0.0f) return true;
  painter.text_ellipsis(pos, pos.x + width, text, size, colour, family);
  return cut;
}

ImRect label_value_row(std::string_view title, std::optional<std::string_view> subtitle, float height) {
  float const width = ImGui::GetContentRegionAvail().x;
  Response const r = allocate(ImVec2(width, height), Sense::Hover, item_id("title-row", title));
  Painter const painter = Painter::current();
  float const cy = r.rect.GetCenter().y;
  ImVec2 const t = measure_text(title, 12.0f, FontFamily::Medium);
  painter.text(ImVec2(r.rect.Min.x, cy - t.y * 0.5f), title, 12.0f, theme::kText, FontFamily::Medium);
  if (subtitle) {
    // The 16 points are 8 between title and subtitle and 8 left free at the right. With a width of
    // 200 and a title of 80, the subtitle runs from 88 to 192.
    float const room = std::max(width - t.x - 16.0f, 0.0f);
    float const sh = measure_text(*subtitle, 11.0f).y;
    paint_cut_text(painter, ImVec2(r.rect.Min.x + t.x + 8.0f, cy - sh * 0.5f), room, *subtitle, 11.0f, theme::kHint);
  }
  return r.rect;
}

Response key_value_row(std::string_view key, std::string_view value) {
  float const width = ImGui::GetContentRegionAvail().x;
  Response const r = allocate(ImVec2(width, 24.0f), Sense::Hover, item_id("key-value", key));
  Painter const painter = Painter::current();
  // The space is already allocated here, so a row out of view skips its painting and still keeps
  // the rows below in place.
  if (!painter.visible(r.rect)) return r;
  float const cy = r.rect.GetCenter().y;
  ImVec2 const k = measure_text(key, 12.0f);
  painter.text(ImVec2(r.rect.Min.x, cy - k.y * 0.5f), key, 12.0f, theme::kDim);
  // Leaves 12 points after the key: a width of 200 and a key of 60 give the value 128, from 72 to
  // 200. The floor of 20 keeps a stub of the value under a very long key, where it may then
  // overlap the key.
  float const room = std::max(width - k.x - 12.0f, 20.0f);
  ImVec2 const v = measure_text(value, 12.0f);
  if (v.x <= room) {
    painter.text(ImVec2(r.rect.Max.x - v.x, cy - v.y * 0.5f), value, 12.0f, theme::kText);
  } else {
    paint_cut_text(painter, ImVec2(r.rect.Max.x - room, cy - v.y * 0.5f), room, value, 12.0f, theme::kText);
    on_hover_text(r, value);
  }
  return r;
}

}  // namespace orbel::app::ui
