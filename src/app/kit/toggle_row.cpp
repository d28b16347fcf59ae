#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/toggle_row.hpp"

#include <algorithm>

#include "app/kit/widgets.hpp"
#include "app/kit/row_layout.hpp"

namespace orbel::app::ui {

Response toggle_row(bool& value, std::string_view label) {
  float const width = ImGui::GetContentRegionAvail().x;
  // Identified by its label and place, not by the bound value's address
  // (stable_control_id).
  Response row = allocate(ImVec2(width, 24.0f), Sense::Click,
                          stable_control_id(ImGui::GetID(label.data(), label.data() + label.size())));
  ImGui::SetItemAllowOverlap();
  float const cy = row.rect.GetCenter().y;
  // The row is the Tab key's stop; the switch inside it is a control of its
  // own (for the pointer) but not a second stop.
  ImGui::PushItemFlag(ImGuiItemFlags_NoTabStop, true);
  ImGui::PushID("switch");
  Response const sw = draw_at(ImVec2(row.rect.Max.x - 24.0f, cy - 7.0f), [&] { return kit_toggle_switch(value); });
  ImGui::PopID();
  ImGui::PopItemFlag();
  Response out = row;
  out.changed = sw.changed;
  if (row.clicked && !sw.changed) {
    value = !value;
    out.changed = true;
  }
  out.rect.Add(sw.rect);
  out.hovered = row.hovered || sw.hovered;
  out.clicked = row.clicked || sw.clicked;

  float const wrap = std::max(width - 36.0f, 10.0f);
  ImFont* font = family_font(FontFamily::Proportional);
  float const h = font->CalcTextSizeA(12.0f, FLT_MAX, wrap, label.data(), label.data() + label.size()).y;
  ImU32 const colour = out.hovered && region_enabled() ? theme::kText : theme::kDim;
  Painter::current().text_wrapped(ImVec2(row.rect.Min.x, cy - h * 0.5f), wrap, label, 12.0f, colour);
  return out;
}

}  // namespace orbel::app::ui
