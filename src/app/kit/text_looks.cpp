/*
 * The label looks lead to one of two functions: styled_label, which can wrap, and cut_label, which
 * keeps to one line. The named looks only choose size, colour, family and width. Both functions
 * measure the text, allocate its room and then paint only if the result is visible, so a label
 * scrolled out of view still holds its place in the layout.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/text_looks.hpp"

#include <algorithm>

#include "app/ui/ui_ids.hpp"

namespace orbel::app::ui {

namespace {

// The wrap width the window's text wrap position gives at the cursor, or 0.
float window_wrap_width() {
  ImGuiWindow const* w = ImGui::GetCurrentWindow();
  float const pos = w->DC.TextWrapPos;
  // A negative position means no wrapping, 0 the work area's right edge, and a positive one an x
  // inside the window. For position 200 in a window at 100 with the cursor at 120, the width is
  // 180.
  if (pos < 0.0f) return 0.0f;
  float const end = pos == 0.0f ? w->WorkRect.Max.x : w->Pos.x + pos;
  // Never below 1, because 0 would tell the callers not to wrap.
  return std::max(end - w->DC.CursorPos.x, 1.0f);
}

}  // namespace

StyledText medium_text(std::string_view text, float size) {
  return StyledText{std::string(text), size, FontFamily::Medium, theme::kText};
}

Response styled_label(std::string_view text, float size, ImU32 colour, FontFamily family, float wrap_width) {
  float const wrap = wrap_width > 0.0f ? wrap_width : window_wrap_width();
  ImFont* font = family_font(family);
  // Measured with the same wrap width as the painting below, so the allocated height matches the
  // lines drawn.
  ImVec2 const extent = font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
  Response const r = allocate(extent, Sense::Hover, item_id("label", text));
  Painter const painter = Painter::current();
  if (!painter.visible(r.rect)) return r;
  if (wrap > 0.0f) {
    painter.text_wrapped(r.rect.Min, wrap, text, size, colour, family);
  } else {
    painter.text(r.rect.Min, text, size, colour, family);
  }
  return r;
}

Response cut_label(std::string_view text, float max_width, float size, ImU32 colour, FontFamily family) {
  ImGuiWindow const* w = ImGui::GetCurrentWindow();
  float const left = w->DC.CursorPos.x;
  // Can be negative when the cursor is already past the clip edge; the allocation below clamps it.
  float const room = std::min(max_width, w->ClipRect.Max.x - left);
  ImVec2 const extent = measure_text(text, size, family);
  bool const cut = extent.x > room;
  Response const r = allocate(ImVec2(std::clamp(extent.x, 0.0f, std::max(room, 0.0f)), extent.y), Sense::Hover,
                              item_id("cut-label", text));
  Painter const painter = Painter::current();
  // Into no room at all nothing is painted, not even the "…".
  if (painter.visible(r.rect) && (!cut || room > measure_text("\u2026", size, family).x))
    painter.text_ellipsis(r.rect.Min, r.rect.Min.x + room, text, size, colour, family);
  if (cut) on_hover_text(r, text);
  return r;
}

Response small_grey_cut_label(std::string_view text) {
  return cut_label(text, std::max(ImGui::GetContentRegionAvail().x, 0.0f), 11.0f, theme::kHint);
}

Response small_grey_label(std::string_view text) {
  return styled_label(text, 11.0f, theme::kHint, FontFamily::Proportional, 0.0f);
}

Response small_grey_label_wrapped(std::string_view text) {
  // The lower bound of 1 matters: 0 would hand the choice back to the window's wrap position.
  return styled_label(text, 11.0f, theme::kHint, FontFamily::Proportional,
                      std::max(ImGui::GetContentRegionAvail().x, 1.0f));
}

Response muted_label(std::string_view text) {
  return styled_label(text, 11.0f, theme::kDim, FontFamily::Proportional, 0.0f);
}

Response label(StyledText const& text) { return styled_label(text.text, text.size, text.colour, text.family, 0.0f); }

}  // namespace orbel::app::ui
