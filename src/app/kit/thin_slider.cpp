/*
 * Draws a slider and, while it is held, turns the pointer's x into a value of the range. The
 * mapping runs in double for each type; from_f64 converts back and differs decides whether to
 * write. The write comes before the painting, so the knob moves in the same frame. The template
 * body lives here, so a further type needs an instantiation below and its extern line in the
 * header.
 */
#define IMGUI_DEFINE_MATH_OPERATORS
#include "app/kit/thin_slider.hpp"

#include <algorithm>
#include <cmath>

#include "app/kit/row_layout.hpp"
#include "core/numeric.hpp"

namespace orbel::app::ui {

namespace {

template <class T>
T from_f64(double v) {
  if constexpr (std::is_same_v<T, std::uint32_t>) {
    return core::saturating_round<std::uint32_t>(v);
  } else {
    return static_cast<T>(v);
  }
}

template <class T>
bool differs(T bound, T next) {
  // A NaN value counts as different from any other, so a drag replaces it.
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(bound)) return true;
  }
  return bound != next;
}

}  // namespace

template <class T>
Response thin_slider(T& value, T min, T max, std::optional<float> width) {
  float const w = std::max(width.value_or(ImGui::GetContentRegionAvail().x), 40.0f);
  // The id comes from the value's address, which must therefore stay the same during a drag.
  Response r = allocate(ImVec2(w, 24.0f), Sense::Drag, ImGui::GetID(&value));
  float const x0 = r.rect.Min.x + 5.0f;
  float const x1 = r.rect.Max.x - 5.0f;
  float const cy = r.rect.GetCenter().y;
  double const lo = static_cast<double>(min);
  double const hi = static_cast<double>(max);

  if (r.held) {
    double const px = ImGui::GetIO().MousePos.x;
    // Past either end the value sticks to the bound. For a range of 0 to 10, a pointer 47 into a
    // track of 200 gives 2.35, stored as 2 in a uint32.
    double const t = std::clamp((px - x0) / static_cast<double>(x1 - x0), 0.0, 1.0);
    T const next = from_f64<T>(lo + (hi - lo) * t);
    if (differs(value, next)) {
      value = next;
      r.changed = true;
    }
  }

  Painter const painter = Painter::current();
  if (!painter.visible(r.rect)) return r;
  double f = 0.0;
  // An empty or reversed range skips the division and leaves the knob at the left.
  if (hi > lo) {
    f = (static_cast<double>(value) - lo) / (hi - lo);
    f = f >= 0.0 ? std::min(f, 1.0) : 0.0;  // NaN lands at the left end
  }
  float const kx = x0 + (x1 - x0) * static_cast<float>(f);
  painter.rect_filled(ImRect(x0, cy - 1.0f, x1, cy + 1.0f), 1.0f, white_at(31));
  painter.rect_filled(ImRect(x0, cy - 1.0f, kx, cy + 1.0f), 1.0f, theme::kText);
  painter.circle_filled(ImVec2(kx, cy), r.hovered || r.held ? 6.0f : 5.0f, theme::kText);
  return r;
}

template Response thin_slider<double>(double&, double, double, std::optional<float>);
template Response thin_slider<float>(float&, float, float, std::optional<float>);
template Response thin_slider<std::uint32_t>(std::uint32_t&, std::uint32_t, std::uint32_t, std::optional<float>);

}  // namespace orbel::app::ui
