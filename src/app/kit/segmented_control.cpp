/*
 * Draws a row of equal segments and reports a click on an unselected one through `picked`, leaving
 * the bound value to the caller. The shared response collects hover, click and change from the
 * segments as they are handled in order.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/segmented_control.hpp"

#include <algorithm>

#include "app/kit/row_layout.hpp"

namespace orbel::app::ui::detail {

// Each label is hashed with the previous result as seed, so the order of the labels counts as well
// as their text.
ImGuiID segmented_control_id(std::span<SegmentText const> segments) {
  ImGuiID id = ImGui::GetID("segmented");
  for (SegmentText const& s : segments) id = ImHashStr(s.label.data(), s.label.size(), id);
  return stable_control_id(id);
}

Response segmented_control_core(std::span<SegmentText const> segments, int selected, ImGuiID id, int& picked) {
  picked = -1;
  // At least 1, so that an empty list does not divide by zero below.
  float const n = static_cast<float>(std::max<std::size_t>(segments.size(), 1));
  float const width = std::max(ImGui::GetContentRegionAvail().x, 40.0f * static_cast<float>(segments.size()));
  Response r = allocate(ImVec2(width, 24.0f), Sense::None, id);
  Painter const painter = Painter::current();
  if (!painter.visible(r.rect)) return r;  // clipped segments could not be clicked either
  painter.rect_filled(r.rect, 3.0f, white_at(11));
  painter.rect_stroke(r.rect, 3.0f, 1.0f, white_at(13), StrokeSide::Inside);

  ImRect inner = r.rect;
  inner.Expand(-2.0f);
  // A control 206 wide has 202 inside; three segments with two gaps of 2 get (202 - 4) / 3 = 66
  // each and start at 0, 68 and 136.
  float const seg_w = (inner.GetWidth() - 2.0f * (n - 1.0f)) / n;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    float const x = inner.Min.x + static_cast<float>(i) * (seg_w + 2.0f);
    ImRect const seg(x, inner.Min.y, x + seg_w, inner.Max.y);
    ChoiceLook const look =
        choice_item(r, seg, i, segments[i].tooltip, static_cast<int>(i) == selected, picked);
    ImU32 text_colour = theme::kDim;
    if (look.selected) {
      painter.rect_filled(seg, 2.0f, white_at(26));
      text_colour = theme::kText;
    } else if (look.hover) {
      painter.rect_filled(seg, 2.0f, white_at(8));
      text_colour = theme::kText;
    }
    ImVec2 const t = measure_text(segments[i].label, 11.0f);
    // A label wider than its segment is cut at the segment's edges instead of running into its
    // neighbour.
    painter.clipped(seg).text(seg.GetCenter() - t * 0.5f, segments[i].label, 11.0f, text_colour);
  }
  return r;
}

}  // namespace orbel::app::ui::detail
