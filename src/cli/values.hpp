#pragma once
// Readers of the option value types of orbel-graph's command line. Each turns
// one argument text into its typed value, or into the reason the parser shows
// after "invalid value" (the texts match the wording users see from the
// integer and float readers: "invalid digit found in string", ...).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/expected.hpp"

namespace orbel::cli {

template <class T>
using ValueResult = core::Expected<T, std::string>;

// Decimal digits with an optional leading "+"; the whole unsigned 64-bit range.
ValueResult<std::uint64_t> parse_u64_value(std::string_view text);
// A decimal integer with an optional sign, read as a signed 64-bit integer and
// then required to lie in 0..=4294967295 ("{} is not in 0..=4294967295").
ValueResult<std::uint32_t> parse_u32_value(std::string_view text);
// Optional sign, digits with an optional point, optional exponent; or inf,
// infinity, nan in any letter case. No white space. The nearest value.
ValueResult<double> parse_f64_value(std::string_view text);
// The same syntax, rounded once to the nearest 32-bit float.
ValueResult<float> parse_f32_value(std::string_view text);
// "x,y": split at the first comma, each side trimmed of Unicode white space
// and read as a 64-bit float, the left side first.
ValueResult<std::pair<double, double>> parse_xy_pair(std::string_view text);

bool is_valid_utf8(std::string_view text);
// Removes characters with the Unicode White_Space property from both ends.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace orbel::cli
