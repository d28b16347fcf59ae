/*
 * Draws one slider row for a numeric look parameter and formats its value. The row edits the base
 * value held in the look; for an animated parameter the momentary value appears only in the hover
 * text, with a dot marking the row.
 */
#include "app/state/look_sliders.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "app/kit/facade.hpp"
#include "app/theme/theme.hpp"
#include "app/kit/slider_row.hpp"

namespace orbel::app {

std::string look_value_text(LookValueText form, float value) {
  switch (form) {
    case LookValueText::TwoDecimals: return fmt::format("{:.2f}", value);
    case LookValueText::OneDecimal: return fmt::format("{:.1f}", value);
    // The fewest digits that read back as the same float: 0.5 gives "0.5", where two decimals give
    // "0.50".
    case LookValueText::Shortest: return fmt::format("{}", value);
  }
  return {};
}

std::string animated_look_hover_text(float value) {
  return fmt::format(
      "Animated: {:.2f} at this moment. The slider sets the base value, used where the animation does not set one.",
      value);
}

void look_param_slider(std::string_view label, viewmodel::Look& look, compose::TrackKind key, float min, float max,
                       float animated_value, bool animated, LookValueText form) {
  // Keys from the count on are no look parameters; returning here keeps the cast below in range.
  if (key >= compose::kLookParamCount) return;
  auto const param = static_cast<compose::LookParam>(key);
  float value = compose::look_param_value(look, param);
  ImVec2 const row_start = ImGui::GetCursorScreenPos();
  // The slider edits a copy; its id stays that of the row's key.
  ImGui::PushID(static_cast<int>(key));
  Response const r =
      ui::slider_row(label, value, min, max, [form](double v) { return look_value_text(form, static_cast<float>(v)); });
  ImGui::PopID();
  // Read before anything else is drawn, as ImGui reports the rectangle of the last item.
  float const row_bottom = ImGui::GetItemRectMax().y;
  if (r.changed) compose::set_look_param(param, look, value);
  if (!animated) return;
  on_hover_text(r, animated_look_hover_text(animated_value));
  // Left of the row and halfway down: a row from 100 to 120 puts the dot at 110.
  ImVec2 const centre(row_start.x - kAnimatedDotGap, (row_start.y + row_bottom) * 0.5f);
  ImGui::GetWindowDrawList()->AddCircleFilled(centre, kAnimatedDotRadius, theme::kText);
}

}  // namespace orbel::app
