/*
 * Formats slider values as text and draws the fixed-width label and value boxes on either side of
 * a slider, which gets the width between them.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/slider_row.hpp"

#include <algorithm>
#include <cstdio>

namespace orbel::app::ui {

std::string format_fixed(double value, int decimals) {
  // glibc's printf writes the exact binary value rounded to nearest, ties to
  // even, which is what the rows promise.
  char buf[400];
  // The longest finite double needs 309 digits before the point, so sign, point and two decimals
  // still fit into 400.
  int const n = std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 2), value);
  return std::string(buf, n > 0 ? static_cast<std::size_t>(std::min<int>(n, sizeof buf - 1)) : 0);
}

// The zero test is on the raw value, before scaling and rounding. With `hundredfold`, no decimals
// and the suffix "%", 0.256 becomes "26%".
std::string RowFormat::operator()(double value) const {
  if (!zero_text.empty() && value == 0.0) return std::string(zero_text);
  std::string out(prefix);
  out += format_fixed(hundredfold ? value * 100.0 : value, decimals);
  out += suffix;
  return out;
}

namespace detail {

void slider_row_label(std::string_view label, ImGuiID id) {
  Response const box = allocate(ImVec2(84.0f, 24.0f), Sense::Hover, ImHashStr("label", 0, id));
  Painter const painter = Painter::current();
  // The box is allocated first, so a row without a label keeps its columns aligned.
  if (label.empty() || !painter.visible(box.rect)) return;
  ImFont* font = family_font(FontFamily::Proportional);
  float const h = font->CalcTextSizeA(12.0f, FLT_MAX, 84.0f, label.data(), label.data() + label.size()).y;
  painter.text_wrapped(ImVec2(box.rect.Min.x, box.rect.GetCenter().y - h * 0.5f), 84.0f, label, 12.0f, theme::kDim);
}

// Valid only after the label and its SameLine, as it measures what is left of the row: 40 points
// stay for the value box and 8 for the gap.
float slider_row_slider_width() { return ImGui::GetContentRegionAvail().x - 48.0f; }

void slider_row_value(std::string_view text, ImGuiID id) {
  Response const box = allocate(ImVec2(40.0f, 24.0f), Sense::Hover, ImHashStr("value", 0, id));
  Painter const painter = Painter::current();
  if (!painter.visible(box.rect)) return;
  ImVec2 const size = measure_text(text, 11.0f);
  painter.text(ImVec2(box.rect.Max.x - size.x, box.rect.GetCenter().y - size.y * 0.5f), text, 11.0f,
                          theme::kText);
}

}  // namespace detail

}  // namespace orbel::app::ui
