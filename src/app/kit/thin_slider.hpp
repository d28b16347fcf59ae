#pragma once
// A quiet full-width slider: a 2-point track and a round knob over a number
// and a range. Members over f64, f32 (computed in f64, stored rounded to f32)
// and u32 (nearest, halves away from zero, saturated to 0 ... 4294967295).
#include <cstdint>
#include <optional>

#include "app/kit/facade.hpp"

namespace orbel::app::ui {

// Width: `width` when given, else the available width; never below 40.
// Changed in the frame in which the value was written.
template <class T>
Response thin_slider(T& value, T min, T max, std::optional<float> width = std::nullopt);

extern template Response thin_slider<double>(double&, double, double, std::optional<float>);
extern template Response thin_slider<float>(float&, float, float, std::optional<float>);
extern template Response thin_slider<std::uint32_t>(std::uint32_t&, std::uint32_t, std::uint32_t,
                                                    std::optional<float>);

}  // namespace orbel::app::ui
