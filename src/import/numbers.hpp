#pragma once
// Number texts shared by the value conversion, the dialect sniffer and the
// readers: one decimal float grammar and the checked integer forms.

#include <cstdint>
#include <optional>
#include <string_view>

namespace orbel::import {

// A complete decimal floating-point literal: an optional "+" or "-", digits
// with an optional fraction (at least one digit in all), an optional exponent.
// Correctly rounded; magnitudes beyond the double range give +-infinity, those
// below it +-0. Words (inf, nan) are not numbers here: each caller keeps its
// own word list.
std::optional<double> parse_decimal_f64(std::string_view text);

// An optional "+" or "-" and one or more ASCII digits, fitting 64 signed bits.
std::optional<std::int64_t> parse_i64_text(std::string_view text);

// An optional "+" and one or more ASCII digits, fitting 64 unsigned bits.
std::optional<std::uint64_t> parse_u64_text(std::string_view text);

}  // namespace orbel::import
