/*
 * Lays out table rows by hand, with column widths learned from one frame to the next.
 * table_rows_window loads the remembered widths, hands each row to the caller's draw_row and
 * stores what was measured for the next frame. Inside draw_row, cell closes the open group and
 * starts another, text draws into it, and clickable marks the row, which is acted on once its
 * height is known. visible_table_rows turns a scroll position into the range of rows to pass in.
 */
#include "app/kit/table_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <imgui_internal.h>

#include "app/kit/facade.hpp"
#include "app/theme/theme.hpp"
#include "core/numeric.hpp"

namespace orbel::app {

void TableRowGrid::close_cell() {
  // open_ holds the largest size_t while no cell is open, so a repeated call does nothing.
  if (open_ >= measured_.size()) return;
  ImGui::EndGroup();
  // After EndGroup the last item is the whole group: its width feeds the column and its bottom
  // edge the row height.
  ImVec2 const size = ImGui::GetItemRectSize();
  measured_[open_] = std::max(measured_[open_], size.x);
  row_bottom_ = std::max(row_bottom_, ImGui::GetItemRectMax().y);
  open_ = static_cast<std::size_t>(-1);
}

void TableRowGrid::cell(std::size_t column) {
  close_cell();
  if (column >= widths_.size()) return;
  float x = origin_.x;
  // With widths of 40 and 60, column 2 starts 40 + 18 + 60 + 18 = 136 right of the row's origin.
  for (std::size_t c = 0; c < column; ++c) x += widths_[c] + kTableColumnSpacing;
  ImGui::SetCursorScreenPos(ImVec2(x, origin_.y));
  ImGui::BeginGroup();
  open_ = column;
}

void TableRowGrid::text(std::string_view text, ImU32 colour, float size) {
  if (size <= 0.0f) size = ImGui::GetFontSize();
  ImVec2 const at = ImGui::GetCursorScreenPos();
  float const whole = measure_text(text, size).x;
  // natural is what the column is measured by; room, narrowed below, limits only the painting.
  // Measuring by room would stop a cut column from growing.
  float const natural = std::min(whole, kTableCellMaxWidth);
  float room = natural;
  // A width of 0 means not measured yet, so it does not limit the text.
  if (open_ < widths_.size() && widths_[open_] > 0.0f) room = std::min(room, widths_[open_]);
  room = std::min(room, ImGui::GetCurrentWindow()->ClipRect.Max.x - at.x);
  Painter const painter = Painter::current();
  // A cut text needs room for its "…" at least.
  if (whole <= room || room > measure_text("\u2026", size).x)
    painter.text_ellipsis(at, at.x + room, text, size, colour);
  // Laid out at its own width, so that the column is measured for it.
  ImGui::Dummy(ImVec2(natural, ImGui::GetTextLineHeight()));
}

std::optional<std::size_t> table_rows_window(float row_height, std::size_t property_columns, std::size_t first,
                                             std::size_t last,
                                             std::function<void(std::size_t, TableRowGrid&)> const& draw_row,
                                             std::size_t fixed_columns) {
  std::optional<std::size_t> clicked;
  ImGui::PushID("tbl");
  ImGuiID const id = ImGui::GetID("widths");
  std::vector<float>& remembered = kit_record<std::vector<float>>(id);
  std::size_t const columns = property_columns + fixed_columns;
  remembered.resize(columns, 0.0f);
  TableRowGrid grid;
  // A copy, so that all rows of this frame use the same widths while measured_ collects the next
  // ones.
  grid.widths_ = remembered;
  grid.measured_.assign(columns, 0.0f);
  // row_height includes the spacing: 28 gives a row of at least 24 and a gap of 4.
  float const min_row = std::max(0.0f, row_height - kTableRowSpacing);
  ImVec2 cursor = ImGui::GetCursorScreenPos();
  float const left = cursor.x;
  float right = left;
  for (float w : grid.widths_) right += w + kTableColumnSpacing;
  right = std::max(left, right - kTableColumnSpacing);
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (std::size_t row = first; row < last; ++row) {
    grid.origin_ = cursor;
    grid.row_bottom_ = cursor.y + min_row;
    // Stripes go under the row: drawn on a channel below the cells.
    list->ChannelsSplit(2);
    list->ChannelsSetCurrent(1);
    ImGui::PushID(reinterpret_cast<void const*>(static_cast<std::uintptr_t>(row)));
    grid.clickable_ = false;
    draw_row(row, grid);
    // The last cell has no following cell call to close it, and row_bottom_ is final only after
    // this.
    grid.close_cell();
    ImRect const band(ImVec2(left, cursor.y),
                      ImVec2(std::max(right, ImGui::GetWindowContentRegionMax().x + ImGui::GetWindowPos().x),
                             grid.row_bottom_));
    list->ChannelsSetCurrent(0);
    // Uses the absolute row index, so a stripe stays with its row while scrolling.
    if (row % 2 == 1) list->AddRectFilled(band.Min, band.Max, ImGui::GetColorU32(ImGuiCol_TableRowBgAlt));
    if (grid.clickable_) {
      // Over the cells, which hold only text: the row takes the pointer
      // wherever it is pressed, and lays out nothing.
      ImGuiID const id = ImGui::GetID("##row");
      if (ImGui::ItemAdd(band, id)) {
        bool hovered = false, held = false;
        if (ImGui::ButtonBehavior(band, id, &hovered, &held)) clicked = row;
        if (grid.selected_ || hovered) {
          // A row held with the pointer moved off it falls back to the plain selected fill.
          ImGuiCol const fill = held && hovered ? ImGuiCol_HeaderActive
                                : hovered        ? ImGuiCol_HeaderHovered
                                                 : ImGuiCol_Header;
          list->AddRectFilled(band.Min, band.Max, ImGui::GetColorU32(fill));
        }
        ImGui::RenderNavHighlight(band, id, ImGuiNavHighlightFlags_TypeThin | ImGuiNavHighlightFlags_NoRounding);
      }
    }
    ImGui::PopID();
    // Merged per row, because the next row splits the list again.
    list->ChannelsMerge();
    cursor.y = grid.row_bottom_ + kTableRowSpacing;
  }
  ImGui::SetCursorScreenPos(ImVec2(left, cursor.y));
  // Moving the cursor alone does not claim space; this item makes the content as wide as the
  // columns.
  ImGui::Dummy(ImVec2(right - left, 0.0f));
  // With no rows drawn the old widths stay, as the measured ones are all zero.
  for (std::size_t c = 0; c < columns; ++c)
    if (first < last) remembered[c] = grid.measured_[c];
  ImGui::PopID();
  return clicked;
}

RowRange visible_table_rows(float scroll_y, float view_height, float row_height, std::size_t row_count) {
  // At least 1, so the divisions below are defined. Scrolled to 50 with a view of 100 and rows of
  // 20, the range is floor(2.5) = 2 to ceil(7.5) = 8.
  double const pitch = std::max(1.0, static_cast<double>(row_height));
  double const top = std::max(0.0, static_cast<double>(scroll_y));
  double const bottom = top + std::max(0.0, static_cast<double>(view_height));
  // Scrolling past the end gives row_count for both ends, an empty range.
  auto const first = std::min(row_count, core::saturating_cast<std::size_t>(std::floor(top / pitch)));
  auto const last = std::min(row_count, core::saturating_cast<std::size_t>(std::ceil(bottom / pitch)));
  return {first, std::max(first, last)};
}

}  // namespace orbel::app
