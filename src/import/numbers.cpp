/*
 * Turns ASCII number texts into doubles and 64-bit integers, giving nullopt for a text that does
 * not match in full. The float path checks its grammar by hand, lets from_chars do the rounding
 * and settles out-of-range results itself. The two integer paths strip a sign and share
 * digits_value for the magnitude, then apply their own limits.
 */
#include "import/numbers.hpp"

#include <charconv>
#include <limits>
#include <system_error>

namespace orbel::import {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Magnitude of digits[0..n) when it fits, accumulated with overflow checks
// only where the count of digits could overflow.
std::optional<std::uint64_t> digits_value(std::string_view d, std::size_t unchecked) {
  // Also what refuses a lone sign, once the caller has stripped it.
  if (d.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // `unchecked` may be at most 19: nineteen nines still fit 64 unsigned bits, twenty do not.
  if (d.size() <= unchecked) {
    for (char c : d) {
      if (!is_digit(c)) return std::nullopt;
      v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
  }
  for (char c : d) {
    if (!is_digit(c)) return std::nullopt;
    if (__builtin_mul_overflow(v, std::uint64_t{10}, &v)) return std::nullopt;
    // `18446744073709551616` fails at this step: the product 18446744073709551610 still fits, but
    // adding 6 passes the maximum by one.
    if (__builtin_add_overflow(v, static_cast<std::uint64_t>(c - '0'), &v)) return std::nullopt;
  }
  return v;
}

}  // namespace

std::optional<double> parse_decimal_f64(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Check the grammar here: from_chars alone takes no "+", and it would also
  // accept words and hexadecimal forms.
  std::size_t i = 0;
  std::size_t int_begin = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  std::string_view int_digits = s.substr(int_begin, i - int_begin);
  std::string_view frac_digits;
  if (i < s.size() && s[i] == '.') {
    std::size_t b = ++i;
    while (i < s.size() && is_digit(s[i])) ++i;
    frac_digits = s.substr(b, i - b);
  }
  // Refuses an empty text, a lone sign and a lone `.`, while `5.` and `.5` pass.
  if (int_digits.empty() && frac_digits.empty()) return std::nullopt;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t b = i;
    while (i < s.size() && is_digit(s[i])) {
      // Saturate: anything this large is out of range either way.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (i == b) return std::nullopt;
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  // The sign is already gone from s and is put back at the end, so `-0` gives -0.0.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  // from_chars leaves value untouched here and does not say which end of the range was passed.
  if (ec == std::errc::result_out_of_range) {
    // Decide overflow or underflow from the decimal exponent of the first
    // significant digit.
    std::int64_t lead = 0;
    auto nz = int_digits.find_first_not_of('0');
    if (nz != std::string_view::npos) {
      lead = static_cast<std::int64_t>(int_digits.size() - nz);
    } else {
      auto fz = frac_digits.find_first_not_of('0');
      if (fz == std::string_view::npos) return negative ? -0.0 : 0.0;
      lead = -static_cast<std::int64_t>(fz);
    }
    // `123e400` has lead 3 and sum 403, so it is infinite; `0.001e-400` has lead -2 and sum -402,
    // so it is zero. Values near a sum of 0 are in range and never come here.
    bool huge = exponent + lead > 0;
    value = huge ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::int64_t> parse_i64_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  auto mag = digits_value(text, 15);
  if (!mag) return std::nullopt;
  constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
  if (negative) {
    if (*mag > kMinMagnitude) return std::nullopt;
    // Subtracting in unsigned arithmetic lets `-9223372036854775808` through, whose magnitude has
    // no positive signed counterpart to negate.
    return static_cast<std::int64_t>(std::uint64_t{0} - *mag);
  }
  if (*mag >= kMinMagnitude) return std::nullopt;
  return static_cast<std::int64_t>(*mag);
}

// A minus is not stripped, so digits_value refuses it, even in `-0`.
std::optional<std::uint64_t> parse_u64_text(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  return digits_value(text, 16);
}

}  // namespace orbel::import
