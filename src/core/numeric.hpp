#pragma once
// Float to integer conversion with saturation: NaN gives 0, values beyond the
// target's range give its least or largest value, others are truncated toward
// zero. (The plain C++ cast is undefined for NaN and out-of-range values.)

#include <cmath>
#include <concepts>
#include <limits>

namespace orbel::core {

template <std::integral To, std::floating_point From>
constexpr To saturating_cast(From v) {
  if (v != v) return 0;  // NaN
  // Both bounds are exact in From (0 or powers of two), so the comparisons
  // catch every value that would not fit.
  constexpr From lo = static_cast<From>(std::numeric_limits<To>::min());
  constexpr From hi_plus_one = static_cast<From>(std::numeric_limits<To>::max() / 2 + 1) * From(2);
  if (v <= lo) return std::numeric_limits<To>::min();
  if (v >= hi_plus_one) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

// The nearest integer (halves away from zero), saturated like saturating_cast;
// NaN gives 0.
template <std::integral To, std::floating_point From>
constexpr To saturating_round(From v) {
  return saturating_cast<To>(std::round(v));
}

}  // namespace orbel::core

namespace orbel::core {

// a x b, or the largest value of T when the product does not fit.
template <std::unsigned_integral T>
constexpr T saturating_mul(T a, T b) {
  T out{};
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<T>::max() : out;
}

// a + b, or the largest value of T when the sum does not fit.
template <std::unsigned_integral T>
constexpr T saturating_add(T a, T b) {
  T out{};
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<T>::max() : out;
}

}  // namespace orbel::core
