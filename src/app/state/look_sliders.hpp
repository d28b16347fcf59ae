#pragma once
// One slider row per animatable value of a composition's render look: the
// row reads the value by its key, lets the user drag it within the row's
// range, writes it back through the look's clamping setter and marks a value
// the animation drives at this moment with a dot and a hover text.
#include <cstdint>
#include <string>
#include <string_view>

#include "compose/look.hpp"
#include "compose/timeline.hpp"
#include "viewmodel/composition.hpp"

namespace orbel::app {

// The value text beside the slider.
enum class LookValueText : std::uint8_t {
  TwoDecimals,  // "0.35"
  OneDecimal,   // "12.5"
  Shortest,     // the shortest text that reads back as the same float: "240", "62.5"
};

std::string look_value_text(LookValueText form, float value);

// "Animated: {:.2f} at this moment. The slider sets the base value, used
// where the animation does not set one."
std::string animated_look_hover_text(float value);

inline constexpr float kAnimatedDotRadius = 2.5f;  // points
inline constexpr float kAnimatedDotGap = 4.0f;     // points left of the row

// Draws the row in the current window. `key` is a look value's track kind
// (0 … 13); `min` and `max` are the slider's inclusive range, which the
// setter's own limits contain. The slider shows and edits the base value
// also while `animated` holds.
void look_param_slider(std::string_view label, viewmodel::Look& look, compose::TrackKind key, float min, float max,
                       float animated_value, bool animated, LookValueText form);

}  // namespace orbel::app
