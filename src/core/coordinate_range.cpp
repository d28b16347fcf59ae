/*
 * Sorts a number into finite and within ±limit, not finite, or too large, and turns that verdict
 * into the closing words of a refusal.
 */
#include "core/coordinate_range.hpp"

#include <cmath>

#include <fmt/format.h>

namespace orbel::core {

CoordinateFault coordinate_fault(double value, double limit) {
  // Tested first because NaN > limit is false: the range test alone would pass NaN as None.
  if (!std::isfinite(value)) return CoordinateFault::NotFinite;
  if (std::fabs(value) > limit) return CoordinateFault::OutOfRange;
  return CoordinateFault::None;
}

std::string coordinate_fault_words(CoordinateFault fault, std::string_view noun, double limit) {
  switch (fault) {
    case CoordinateFault::None: return {};
    case CoordinateFault::NotFinite: return "is not a finite coordinate";
    case CoordinateFault::OutOfRange:
      return fmt::format("is outside the range a {} can hold (at most ±{:g})", noun, limit);
  }
  return {};
}

}  // namespace orbel::core
