#pragma once
// The bottom table's visible rows, laid out by hand as a grid (the toolkit's
// own tables stop at 64 columns, while a dataset may declare more
// properties): one column per property column plus four fixed ones, 18
// points between columns and 4 between rows, every other row striped.
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace orbel::app {

inline constexpr std::size_t kTableFixedColumns = 4;
inline constexpr float kTableColumnSpacing = 18.0f;
inline constexpr float kTableRowSpacing = 4.0f;
// The widest a column grows for its values; longer ones end with "…".
inline constexpr float kTableCellMaxWidth = 240.0f;

// Places a row's cells: `cell(c)` moves the layout cursor to column c of the
// row being drawn; the widgets drawn after it until the next call form the cell.
class TableRowGrid {
 public:
  void cell(std::size_t column);
  std::size_t columns() const { return widths_.size(); }
  // One line of text in the open cell (`size` 0: the window's font size). It
  // ends with "…" where it would pass the column as laid out so far (so the
  // gap to the next column stays clear), kTableCellMaxWidth, or the visible
  // right edge; the column grows to the text's width, up to the cap, from
  // the next frame on.
  void text(std::string_view text, ImU32 colour, float size = 0.0f);
  // Makes the whole row being drawn one control: a click anywhere on it (or
  // Space or Return when it has the keyboard) picks it, and it shows hovered
  // and, when `selected`, selected across its full width.
  void clickable(bool selected) {
    clickable_ = true;
    selected_ = selected;
  }

 private:
  friend std::optional<std::size_t> table_rows_window(float, std::size_t, std::size_t, std::size_t,
                                                      std::function<void(std::size_t, TableRowGrid&)> const&,
                                                      std::size_t);
  void close_cell();
  bool clickable_ = false;
  bool selected_ = false;
  std::vector<float> widths_;     // last frame's column widths
  std::vector<float> measured_;   // this frame's
  ImVec2 origin_;                 // top-left of the row
  float row_bottom_ = 0.0f;
  std::size_t open_ = static_cast<std::size_t>(-1);
};

// Draws rows [first, last) with `draw_row(row, grid)`, each inside
// PushID(row) so that a row's widget ids never change while scrolling. Each
// row is at least (row_height - 4) points high. `fixed_columns` come before
// the property columns. Returns the row clicked among those drawn
// `clickable`, if any.
std::optional<std::size_t> table_rows_window(float row_height, std::size_t property_columns, std::size_t first, std::size_t last,
                       std::function<void(std::size_t, TableRowGrid&)> const& draw_row,
                       std::size_t fixed_columns = kTableFixedColumns);

// The rows a scroll area of `view_height` points scrolled to `scroll_y`
// shows, for rows `row_height` high plus the row spacing: [first, last).
struct RowRange {
  std::size_t first = 0, last = 0;
};
RowRange visible_table_rows(float scroll_y, float view_height, float row_height, std::size_t row_count);

}  // namespace orbel::app
