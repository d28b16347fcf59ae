/*
 * Turns command-line texts into numbers, or into an owned error string. The integer readers
 * accumulate digits themselves and test for overflow before each multiplication. The float readers
 * share one validator, which rewrites the text into a form the C library conversion then reads
 * without further checks. The pair reader splits and trims its text and leaves both halves to the
 * 64-bit float reader.
 */
#include "cli/values.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/unicode_space.hpp"

namespace orbel::cli {
namespace {

constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kIntegerTooLarge = "number too large to fit in target type";
constexpr std::string_view kIntegerTooSmall = "number too small to fit in target type";
constexpr std::string_view kInvalidFloat = "invalid float literal";
constexpr std::string_view kEmptyFloat = "cannot parse float from empty string";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only the first argument, so the second must already be lower case.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;
  }
  return true;
}

// Checks the decimal float grammar over the text after its sign.
bool is_decimal_float(std::string_view s) {
  std::size_t i = 0;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." and "e5" do
  // not.
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    // An exponent mark must be followed by digits, so "1e" and "1e+" are refused.
    if (exp_digits == 0) return false;
  }
  // Anything left over fails the text. "0x10" stops at the x after one digit, although strtod
  // would read it as hexadecimal.
  return i == s.size();
}

// Validates the text and returns it in a form strtod/strtof read exactly as
// intended ("+" dropped; the special words spelled out), or the reason.
ValueResult<std::string> float_text(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyFloat));
  bool negative = false;
  std::string_view body = text;
  // Takes off a single sign. In "+-1" the second one stays in the body and fails the grammar
  // check.
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  std::string sign = negative ? "-" : "";
  // The words are matched after the sign is removed, so "-Infinity" becomes "-inf".
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) return sign + "inf";
  if (equals_ignoring_ascii_case(body, "nan")) return sign + "nan";
  // This check is what lets the callers ignore where the conversion stopped: leading spaces,
  // hexadecimal and trailing text end here.
  if (!is_decimal_float(body)) return std::unexpected(std::string(kInvalidFloat));
  return sign + std::string(body);
}

}  // namespace

// Only "+" is skipped, so "-1" is reported as an invalid digit, as is a lone "+".
ValueResult<std::uint64_t> parse_u64_value(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
  std::string_view digits = text;
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::unexpected(std::string(kInvalidDigit));
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    if (!is_digit(c)) return std::unexpected(std::string(kInvalidDigit));
    auto d = static_cast<std::uint64_t>(c - '0');
    // Asks whether value * 10 + d would still fit, without computing it. 1844674407370955161 may
    // take a final 5, which gives the 64-bit maximum, but not a 6. The loop runs on after an
    // overflow, so a later non-digit is still reported as an invalid digit.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
    else value = value * 10 + d;
  }
  if (overflow) return std::unexpected(std::string(kIntegerTooLarge));
  return value;
}

// Applies two limits in turn, each with its own message: first the signed 64-bit range, then 0 to
// 4294967295. "4294967296" therefore gets the range message, while a text beyond 64 bits is called
// too large or too small.
ValueResult<std::uint32_t> parse_u32_value(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string(kEmptyInteger));
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::unexpected(std::string(kInvalidDigit));
  // Accumulate the magnitude; the signed 64-bit range allows one more on the
  // negative side.
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t limit = negative ? kMaxPositive + 1 : kMaxPositive;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  for (char c : digits) {
    if (!is_digit(c)) return std::unexpected(std::string(kInvalidDigit));
    auto d = static_cast<std::uint64_t>(c - '0');
    // Once set, the flag stays set and the magnitude is no longer updated, but the remaining
    // characters are still checked for being digits.
    if (overflow || magnitude > (limit - d) / 10) overflow = true;
    else magnitude = magnitude * 10 + d;
  }
  if (overflow) return std::unexpected(std::string(negative ? kIntegerTooSmall : kIntegerTooLarge));
  // "-0" passes and gives 0; "-5" is refused with its own value in the message.
  if (negative && magnitude != 0) {
    std::string shown = magnitude == kMaxPositive + 1 ? std::string("-9223372036854775808")
                                                       : "-" + std::to_string(magnitude);
    return std::unexpected(shown + " is not in 0..=4294967295");
  }
  if (magnitude > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(std::to_string(magnitude) + " is not in 0..=4294967295");
  return static_cast<std::uint32_t>(magnitude);
}

ValueResult<double> parse_f64_value(std::string_view text) {
  auto t = float_text(text);
  // An empty text and a malformed one keep the validator's separate messages.
  if (!t) return std::unexpected(t.error());
  // strtod rounds correctly and gives infinity or zero beyond the range.
  return std::strtod(t->c_str(), nullptr);
}

ValueResult<float> parse_f32_value(std::string_view text) {
  auto t = float_text(text);
  if (!t) return std::unexpected(t.error());
  // Converts straight to float, since going through double and narrowing could round twice and
  // miss the nearest value.
  return std::strtof(t->c_str(), nullptr);
}

// Only the first comma separates, so in "1,2,3" the right side is "2,3" and fails as a float. An
// empty side, as in ",5", gives the empty-float message. If both sides are bad, the left one is
// reported.
ValueResult<std::pair<double, double>> parse_xy_pair(std::string_view text) {
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::unexpected(std::string("expected `x,y`"));
  auto x = parse_f64_value(trim_unicode_white_space(text.substr(0, comma)));
  if (!x) return std::unexpected(x.error());
  auto y = parse_f64_value(trim_unicode_white_space(text.substr(comma + 1)));
  if (!y) return std::unexpected(y.error());
  return std::pair{*x, *y};
}

bool is_valid_utf8(std::string_view text) { return core::is_valid_utf8(text); }

std::string_view trim_unicode_white_space(std::string_view text) { return core::trim_unicode_white_space(text); }

}  // namespace orbel::cli
