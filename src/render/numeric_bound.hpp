#pragma once
// A comparison of a numeric column against a bound typed as text, the same
// for every numeric column: integer and date properties, unsigned ones,
// floating-point properties, results and degrees.
//
// The bound is read once as a number: an integer text within the 64-bit
// range (signed or not) exactly, any other number as the nearest double. It is then
// rounded into the column's own value type from below and from above, so each
// row is compared in its own type and nothing is lost to a conversion: on
// integers, `≥ 19.5` keeps those ≥ 20 and `≤ 19.5` those ≤ 19, `= 19.5` keeps
// none, and a bound beyond the type's range keeps all or none.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "render/view.hpp"

namespace orbel::render {

// The number a bound's text reads as. NaN compares unequal to everything.
using NumericBound = std::variant<std::int64_t, std::uint64_t, double>;

// Trimmed text: an optional sign and digits, or a decimal number with
// fraction and exponent, or inf, infinity and nan in any letter case; none
// for anything else.
std::optional<NumericBound> parse_numeric_bound(std::string_view text);

// What a row of value type T must satisfy for the comparison to hold: none
// passes, every non-null row passes, or `value op at` in T itself.
template <class T>
struct RowTest {
  enum class Kind : std::uint8_t { None, Any, Compare };
  Kind kind = Kind::None;
  PredicateOp op = PredicateOp::Eq;  // Eq, Ne, Lt, Le, Gt or Ge for Compare
  T at{};
  bool operator==(RowTest const&) const = default;
};

// The row test of `value op bound` for values of type T (std::int64_t,
// std::uint64_t or double). An operator that is no comparison (contains, the
// null tests) passes none.
RowTest<std::int64_t> int64_row_test(PredicateOp op, NumericBound const& bound);
RowTest<std::uint64_t> uint64_row_test(PredicateOp op, NumericBound const& bound);
RowTest<double> double_row_test(PredicateOp op, NumericBound const& bound);

}  // namespace orbel::render
