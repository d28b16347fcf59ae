/*
 * Draws the rows of the pick lists, each built on one shared frame. A row function first calls
 * `selectable_row`, which allocates the row, paints its fill and returns the response with an
 * inset rectangle; the text, icon or ramp is then painted over that fill, so this order matters.
 * Right-hand parts are placed from the measured end of the left text or back from the right inset.
 * The row's response goes back to the caller and no selection is stored here. The define stands
 * before the includes because ImGui reads it when its header is first included.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/list_rows.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/kit/icons.hpp"
#include "app/ui/side_tabs/label_rows.hpp"
#include "app/kit/palette_ramp.hpp"
#include "app/ui/ui_ids.hpp"
#include "render/palette.hpp"
#include "store/dataset.hpp"
#include "viewmodel/field_label.hpp"

namespace orbel::app::ui {

namespace {

constexpr float kInset = 6.0f;

// The shared frame: the row's response and the inset rectangle its parts use.
struct RowFrame {
  Response response;
  ImRect inner;
};

// Selection wins over hover, so a selected row looks the same under the pointer. Only the returned
// rectangle is inset; the click area and the fill keep the full width of the row.
RowFrame selectable_row(bool selected, ImGuiID id) {
  float const width = ImGui::GetContentRegionAvail().x;
  Response const r = allocate(ImVec2(width, 24.0f), Sense::Click, id);
  Painter const painter = Painter::current();
  if (selected) {
    painter.rect_filled(r.rect, 3.0f, white_at(20));
  } else if (r.hovered) {
    painter.rect_filled(r.rect, 3.0f, white_at(13));
  }
  ImRect inner = r.rect;
  inner.Min.x += kInset;
  inner.Max.x -= kInset;
  return {r, inner};
}

// Centres the text vertically in `inner` and returns its right edge, from which the caller places
// the next part: text 40 wide drawn at x 6 returns 46. The text is not cut to the rectangle.
float paint_left_text(Painter const& painter, ImRect inner, float x, std::string_view text, float size,
                      ImU32 colour) {
  ImVec2 const t = measure_text(text, size);
  painter.text(ImVec2(x, inner.GetCenter().y - t.y * 0.5f), text, size, colour);
  return x + t.x;
}

}  // namespace

Response scale_method_row(bool selected, std::string_view name, bool active,
                          std::function<void(RightToLeft&)> const& right_part) {
  RowFrame const f = selectable_row(selected, item_id("method", name));
  Painter const painter = Painter::current();
  float const end = paint_left_text(painter, f.inner, f.inner.Min.x, name, ImGui::GetFontSize(),
                                    active ? theme::kText : theme::kDim);
  // The right part is optional, and calling an empty `std::function` would throw.
  if (right_part) {
    RightToLeft rtl(ImRect(end + ImGui::GetStyle().ItemSpacing.x, f.inner.Min.y, f.inner.Max.x, f.inner.Max.y), 4.0f);
    right_part(rtl);
  }
  return f.response;
}

Response palette_row(bool selected, render::Palette palette, bool active, bool stepped, int classes) {
  std::string_view const name = render::palette_name(palette);
  RowFrame const f = selectable_row(selected, item_id("palette", name));
  Painter const painter = Painter::current();
  float const cy = f.inner.GetCenter().y;
  ImVec2 const t = measure_text(name, 11.0f);
  painter.text(ImVec2(f.inner.Min.x, cy - t.y * 0.5f), name, 11.0f, active ? theme::kText : theme::kDim);
  // The name has a fixed box of 56 points, so the ramps of all rows start at the same x however
  // long the names are.
  float const start = f.inner.Min.x + 56.0f + ImGui::GetStyle().ItemSpacing.x;
  float const width = f.inner.Max.x - start;
  if (width > 0.0f) {
    render::PaletteRamp const ramp = render::build_palette_ramp(palette);
    // Starting 4 points above the centre centres the 8-point strip. A stepped palette with one
    // class is drawn as a gradient, since steps need at least two.
    draw_at(ImVec2(start, cy - 4.0f), [&] { paint_palette_ramp(ramp, stepped && classes > 1, classes, width, 8.0f); });
  }
  return f.response;
}

Response node_degree_row(bool selected, store::Dataset const& dataset, std::uint32_t row, std::uint64_t degree) {
  // The id comes from the row number under the window's id stack, not from the displayed text.
  RowFrame const f = selectable_row(selected, ImGui::GetCurrentWindow()->GetID(static_cast<int>(row)));
  Painter const painter = Painter::current();
  paint_left_text(painter, f.inner, f.inner.Min.x, store::node_id_text(dataset, row), ImGui::GetFontSize(),
                  theme::kText);
  std::string const right = fmt::format("{} {}", viewmodel::field_label({viewmodel::FieldKey::Kind::Degree, {}}), degree);
  ImVec2 const t = measure_text(right, 11.0f);
  painter.text(ImVec2(f.inner.Max.x - t.x, f.inner.GetCenter().y - t.y * 0.5f), right, 11.0f, theme::kHint);
  return f.response;
}

Response recent_dataset_row(bool selected, std::string_view name, std::string_view right_text) {
  RowFrame const f = selectable_row(selected, item_id("recent", name));
  Painter const painter = Painter::current();
  float const cy = f.inner.GetCenter().y;
  // The icon is 13 points wide and the name starts at 17, which leaves a gap of 4.
  paint_icon(painter, ImRect(f.inner.Min.x, cy - 6.5f, f.inner.Min.x + 13.0f, cy + 6.5f), IconKind::Table,
             theme::kHint);
  float const end = paint_left_text(painter, f.inner, f.inner.Min.x + 17.0f, name, 12.0f, theme::kText);
  float const start = end + ImGui::GetStyle().ItemSpacing.x;
  // A name that fills the row leaves no room; the floor at zero keeps the width handed to the cut
  // from going negative.
  float const room = std::max(f.inner.Max.x - start, 0.0f);
  ImVec2 const t = measure_text(right_text, 11.0f);
  // Text that fits hugs the right inset; longer text starts right after the name and is cut. With
  // the inset at 194 and the start at 108 the room is 86: text 60 wide starts at 134, text 120
  // wide is cut at 108 and gets the tooltip.
  if (t.x <= room) {
    painter.text(ImVec2(f.inner.Max.x - t.x, cy - t.y * 0.5f), right_text, 11.0f, theme::kHint);
  } else {
    paint_cut_text(painter, ImVec2(start, cy - t.y * 0.5f), room, right_text, 11.0f, theme::kHint);
    on_hover_text(f.response, right_text);
  }
  return f.response;
}

}  // namespace orbel::app::ui
