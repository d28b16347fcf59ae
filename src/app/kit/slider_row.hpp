#pragma once
// The labelled slider row: an 84 x 24 grey label, a thin slider and a 40 x 24
// value text, laid out left to right. One template over the number type and
// the function that writes the value's text; RowFormat builds the fixed
// formats.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/kit/facade.hpp"
#include "app/kit/thin_slider.hpp"

namespace orbel::app::ui {

// A fixed-point value text: prefix, the number (× 100 when `hundredfold`)
// with `decimals` decimals, suffix; `zero_text` replaces the whole text for 0
// when not empty.
struct RowFormat {
  int decimals = 0;
  std::string_view prefix;
  std::string_view suffix;
  bool hundredfold = false;
  std::string_view zero_text;

  std::string operator()(double value) const;
};

// The number with exactly `decimals` (0 ... 2, clamped) decimals: the nearest
// such decimal of the exact binary value, ties to the even digit; no grouping,
// no exponent.
std::string format_fixed(double value, int decimals);

// The formats in use, named by what they show.
inline constexpr RowFormat kRowWhole{};                                    // "Spacing", "Pulse speed"
inline constexpr RowFormat kRowOneDecimal{.decimals = 1};                  // look widths and radii
inline constexpr RowFormat kRowTwoDecimals{.decimals = 2};                 // "Strength", look values
inline constexpr RowFormat kRowPercentOfOne{.suffix = "%", .hundredfold = true};  // "Opacity", "Edges lit"
inline constexpr RowFormat kRowPercent{.suffix = "%"};                     // "Exaggerated" (already × 100)
inline constexpr RowFormat kRowTimes{.suffix = "\u00d7"};                  // "Exaggeration"
inline constexpr RowFormat kRowTimesOneDecimal{.decimals = 1, .suffix = "\u00d7"};  // lens "Magnify"
inline constexpr RowFormat kRowPoints{.suffix = " pt"};                    // lens "Radius"
inline constexpr RowFormat kRowPixelsOneDecimal{.decimals = 1, .suffix = " px"};  // "Node size", edge "Width"
inline constexpr RowFormat kRowPixels{.suffix = " px"};                    // "Largest"
inline constexpr RowFormat kRowScale{.decimals = 1, .prefix = "\u00d7"};  // mark "Size"
inline constexpr RowFormat kRowPerSecond{.decimals = 2, .suffix = "/s"};   // "Twinkle rate"
inline constexpr RowFormat kRowCount{};                                    // "Categories", "Negatives"
inline constexpr RowFormat kRowAutoForZero{.zero_text = "auto"};           // "Epochs"

namespace detail {
// The label box; the slider's width is what the row has left after it.
void slider_row_label(std::string_view label, ImGuiID id);
float slider_row_slider_width();
void slider_row_value(std::string_view text, ImGuiID id);
}  // namespace detail

// Draws the row in the current window and returns the slider's response. The
// value text is formed after the slider ran, so it shows this frame's value.
template <class T, class Text>
Response slider_row(std::string_view label, T& value, T min, T max, Text&& value_text) {
  // Identified by its label and place, not by the bound value's address
  // (stable_control_id).
  ImGuiID const id = stable_control_id(ImGui::GetID(label.data(), label.data() + label.size()));
  detail::slider_row_label(label, id);
  ImGui::SameLine();
  Response const r = thin_slider(value, min, max, detail::slider_row_slider_width());
  ImGui::SameLine();
  std::string const text = std::forward<Text>(value_text)(static_cast<double>(value));
  detail::slider_row_value(text, id);
  return r;
}

template <class T>
Response slider_row(std::string_view label, T& value, T min, T max, RowFormat format) {
  return slider_row(label, value, min, max, [format](double v) { return format(v); });
}

}  // namespace orbel::app::ui
