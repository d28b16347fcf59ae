#pragma once
// The ranges coordinates may take: a layout position's x or y, and a
// component of the vectors a nearest-neighbour graph is built from. Every
// reader of such numbers from a file or a caller classifies them here, so
// that a value is refused in one set of words wherever it comes in.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace orbel::core {

// A position: wide enough for any layout, a map projection in metres or a
// time axis in milliseconds; narrow enough that differences squared and
// summed over ten million points stay finite in single precision
// ((2e15)^2 × 1e7 < 3.4e38), so that extents, the fitted zoom (pixels over
// the extent), distances and stress computed from positions are finite. A
// value that fits a float but not this range (3e38) would be stored and
// then fail every drawing.
inline constexpr double kPositionLimit = 1e15;

// A vector component is stored in single precision and may take its whole
// range.
inline constexpr double kSinglePrecisionLimit = std::numeric_limits<float>::max();

enum class CoordinateFault : std::uint8_t {
  None,
  NotFinite,   // NaN or an infinity
  OutOfRange,  // finite as written (before narrowing to a float), beyond the limit
};

// Classifies a value as read, before it is narrowed to single precision (a
// float64 1e39 is out of range, not infinite).
CoordinateFault coordinate_fault(double value, double limit);

// "is not a finite coordinate", or "is outside the range a {noun} can hold
// (at most ±{limit})" with the noun of what the value is ("position", "vector
// component"); empty for None.
std::string coordinate_fault_words(CoordinateFault fault, std::string_view noun, double limit);

}  // namespace orbel::core
