/*
 * Builds the sections of the Look tab from constant tables of slider rows. Each section passes its
 * table to look_rows, which looks up whether the animation drives that row's key and hands the
 * slider both the look and the value at the playhead. Settings without a table row use plain
 * sliders that write directly to their field. The caller works out the animated values before
 * calling the sections, and edits land in the look it passed.
 */
#include "app/ui/render_panels/render_look_sections.hpp"

#include <imgui.h>

#include <string_view>

#include "app/state/look_sliders.hpp"
#include "app/ui/render_panels/render_controls.hpp"
#include "app/kit/slider_row.hpp"
#include "app/kit/text_looks.hpp"
#include "compose/look.hpp"

namespace orbel::app::ui {
namespace {

// One animatable value's row: its label, the look key and the slider's range.
struct LookRow {
  // The text is what the user sees and need not be unique: "Glow" names both a node and an edge
  // row, which differ by their key.
  std::string_view label;
  compose::LookParam param;
  float min, max;
  LookValueText text;
};

void look_rows(viewmodel::Look& look, AnimatedValues animated, std::span<LookRow const> rows) {
  for (LookRow const& row : rows) {
    // Relies on each LookParam having the same number as its TrackKind; an enumerator moved in
    // just one of them would show another key's animated value.
    auto const key = static_cast<compose::TrackKind>(row.param);
    std::optional<float> const value = animated_value_of(animated, key);
    // The 0 is a filler that the flag after it marks as absent. If the animation gives EdgeGlow
    // 1.5, that row receives 1.5 and true, while EdgeWidth receives 0 and false.
    look_param_slider(row.label, look, key, row.min, row.max, value.value_or(0.0f), value.has_value(), row.text);
  }
}

using enum compose::LookParam;
constexpr LookValueText kTwo = LookValueText::TwoDecimals;
constexpr LookValueText kOne = LookValueText::OneDecimal;

// Row order here is the order on screen, and each pair of numbers bounds that slider.
constexpr LookRow kNodeRows[] = {
    {"Size", NodeScale, 0.05f, 6.0f, kTwo},
    {"Shading", NodeShading, 0.0f, 1.0f, kTwo},
    {"Glow", NodeGlow, 0.0f, 3.0f, kTwo},
};
constexpr LookRow kEdgeRows[] = {
    {"Width", EdgeWidth, 0.1f, 6.0f, kOne},     {"Opacity", EdgeAlpha, 0.01f, 1.0f, kTwo},
    {"Curvature", Curvature, -0.5f, 0.5f, kTwo}, {"Gradient", Gradient, 0.0f, 1.0f, kTwo},
    {"Glow", EdgeGlow, 0.0f, 3.0f, kTwo},
};
constexpr LookRow kLightRows[] = {
    {"Bloom", Bloom, 0.0f, 3.0f, kTwo},
    {"Radius", GlowRadius, 4.0f, 160.0f, kOne},
    {"Exposure", Exposure, -3.0f, 3.0f, kTwo},
};
// The effects interleave plain rows with these.
constexpr LookRow kTwinkleRows[] = {{"Twinkle", Twinkle, 0.0f, 3.0f, kTwo}};
constexpr LookRow kPulseRows[] = {
    {"Pulses", Pulses, 0.0f, 3.0f, kTwo},
    {"Pulse speed", PulseSpeed, 10.0f, 1000.0f, LookValueText::Shortest},
};

}  // namespace

std::optional<float> animated_value_of(AnimatedValues animated, compose::TrackKind key) {
  // A linear search where the first match wins. The result is optional because 0 is a valid
  // animated value and could not also mean "not animated".
  for (auto const& [k, value] : animated)
    if (k == key) return value;
  return std::nullopt;
}

void look_preset_body(viewmodel::Look& look) {
  // The returned change flag is not needed, since the click has already edited the look.
  look_preset_buttons(look);
  small_grey_label_wrapped("A preset sets the look; colour and size mappings stay.");
}

void look_nodes_body(viewmodel::Look& look, AnimatedValues animated) {
  look_rows(look, animated, kNodeRows);
  // Bound straight to the field rather than through look_rows, so this row carries no playhead
  // value.
  Response const r = slider_row("Follow zoom", look.zoom_scaling, 0.0f, 1.0f, kRowTwoDecimals);
  on_hover_text(r, "0 keeps nodes one size on screen; 1 scales them with the zoom.");
}

void look_edges_body(viewmodel::Look& look, AnimatedValues animated) {
  look_rows(look, animated, kEdgeRows);
  small_grey_label_wrapped("Edges blend from source to target colour; parallel and reciprocal edges bend apart.");
}

void look_light_body(viewmodel::Look& look, AnimatedValues animated, compose::Timeline const& timeline) {
  look_rows(look, animated, kLightRows);
  // AnimatedValues holds one float per key, which cannot carry a colour, so the background row
  // asks the timeline itself.
  background_colour_row(look, timeline);
}

void look_effects_body(viewmodel::Look& look, AnimatedValues animated, std::uint64_t& seed) {
  // Three calls instead of one table keep each plain slider beside the animatable rows it belongs
  // with.
  look_rows(look, animated, kTwinkleRows);
  slider_row("Twinkle rate", look.twinkle_rate, 0.01f, 2.0f, kRowPerSecond);
  look_rows(look, animated, kPulseRows);
  slider_row("Spacing", look.pulse_spacing, 40.0f, 2000.0f, kRowWhole);
  slider_row("Edges lit", look.pulse_share, 0.0f, 1.0f, kRowPercentOfOne);
  effects_seed_row(seed);
  small_grey_label_wrapped(
      "Twinkle and pulses are decorative light, fixed by node and edge ids and the seed; they do not show observed "
      "flows. A still shows them at its moment.");
}

}  // namespace orbel::app::ui
