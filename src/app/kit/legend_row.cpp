// ImVec2 arithmetic for this file.
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/legend_row.hpp"

#include <algorithm>
#include <cmath>

#include "app/kit/numbers.hpp"

namespace orbel::app {

// The row is laid out from both ends: the swatch is fixed at the left, the bar and count at the
// right, and the label takes the room between, so the count is measured before the label is
// placed.
LegendRowResult legend_row(std::string_view label, ImU32 colour, std::uint64_t count, float fraction,
                           std::uint64_t row_id, Editability editability) {
  LegendRowResult out;
  ImGuiID const row = kit_id("legend-row", row_id);
  out.response = allocate(ImVec2(ImGui::GetContentRegionAvail().x, 22.0f), Sense::None, row);
  ImRect const rect = out.response.rect;
  float const cy = rect.GetCenter().y;
  float const x0 = rect.Min.x, x1 = rect.Max.x;
  Painter const painter = Painter::current();

  ImRect const swatch(x0 + 1.0f, cy - 6.0f, x0 + 13.0f, cy + 6.0f);
  if (editability == Editability::Fixed) {
    // A fixed swatch takes no clicks, so `out.pick` keeps its default value.
    painter.rect_filled(swatch, 2.0f, colour | IM_COL32_A_MASK);
  } else {
    // The row itself is allocated without a sense; the swatch gets the click through its own id,
    // separate from the row's.
    Response const sw = interact(swatch, Sense::Click, kit_id("swatch", row_id));
    Rgb const rgb{static_cast<float>((colour >> IM_COL32_R_SHIFT) & 0xff) / 255.0f,
                  static_cast<float>((colour >> IM_COL32_G_SHIFT) & 0xff) / 255.0f,
                  static_cast<float>((colour >> IM_COL32_B_SHIFT) & 0xff) / 255.0f};
    std::optional<std::string_view> reset;
    if (editability == Editability::Override) reset = "Use the palette colour";
    out.pick = swatch_picker(sw, row, rgb, reset);
    // After the picker, which opens the popup on this frame's click.
    swatch_hover_text(sw, "pick a colour");
  }

  float const bar_left = x1 - 44.0f;
  painter.rect_filled(ImRect(bar_left, cy - 1.0f, x1, cy + 1.0f), 0.0f, straight_from_premultiplied(20, 20, 20, 20));
  // `std::clamp` would hand a NaN back unchanged, so it is tested first. A fraction of 0.25 fills
  // 11 of the 44 points.
  float const f = std::isnan(fraction) ? 0.0f : std::clamp(fraction, 0.0f, 1.0f);
  if (f > 0.0f) painter.rect_filled(ImRect(bar_left, cy - 1.0f, bar_left + f * 44.0f, cy + 1.0f), 0.0f, kit_hex(0x969696));

  std::string const count_text = format_grouped_u64(count);
  ImVec2 const count_size = measure_text(count_text, 11.0f);
  float const count_left = bar_left - 8.0f - count_size.x;
  painter.text(ImVec2(count_left, cy - count_size.y * 0.5f), count_text, 11.0f, kKitHint);

  float const label_left = swatch.Max.x + 8.0f;
  // The 16 points are a gap of 8 on each side of the label. With the swatch ending at 13 and the
  // count starting at 118, the room is 89 and the label runs from 21 to 110. The floor of 20 keeps
  // the width positive in a narrow row.
  float const room = std::max(count_left - swatch.Max.x - 16.0f, 20.0f);
  // The height comes from a fixed sample, so the label's own text does not move it up or down.
  float const line = measure_text("Ag", 12.0f).y;
  painter.text_ellipsis(ImVec2(label_left, cy - line * 0.5f), label_left + room, label, 12.0f, kKitBright);
  return out;
}

}  // namespace orbel::app
