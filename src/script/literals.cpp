/*
 * Converts single script tokens to typed values and typed values back to text. The readers check
 * the token against the language's own grammar, convert it, and on failure return an error that
 * quotes the token and carries its offset. The writers produce spellings that the tokenizer and
 * these readers accept. Nothing here keeps state between calls.
 */
#include "script/literals.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/plain_decimal.hpp"
#include "core/unicode_space.hpp"
#include "script/time_text.hpp"

namespace orbel::script {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

ScriptError error_at(ScriptToken const& token, std::string message) {
  return ScriptError{std::move(message), token.offset};
}

// The grammar of a decimal literal; on success `below_one` tells whether
// the value's decimal magnitude is below one (used when the conversion
// reports a value out of range: below one it underflowed, else overflowed).
bool is_decimal_literal(std::string_view s, bool& below_one) {
  // Scans left to right: sign, integer digits, fraction, exponent. Each step is optional, but at
  // least one digit must come before the exponent, so "5." and ".5" pass while "." fails.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_digits = 0;
  // Zeros after the point count downwards until a non-zero digit appears. "123.4" gives 3, "0.5"
  // gives 0 and "0.05" gives -1, so the value lies below ten to this power.
  std::int64_t first_nonzero = 0;  // decimal exponent of the leading digit + 1
  bool seen_nonzero = false;
  while (i < s.size() && is_digit(s[i])) {
    if (seen_nonzero) ++first_nonzero;
    else if (s[i] != '0') seen_nonzero = true, first_nonzero = 1;
    ++i, ++int_digits;
  }
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (!seen_nonzero) {
        --first_nonzero;
        if (s[i] != '0') seen_nonzero = true, ++first_nonzero;
      }
      ++i, ++frac_digits;
    }
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  std::int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i] == '-', ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      // Growth stops once the exponent reaches 100,000,000, so it ends at 999,999,999 at most and
      // a very long run of digits cannot overflow the integer. The remaining digits are still
      // consumed.
      if (exponent < 100'000'000) exponent = exponent * 10 + (s[i] - '0');
      ++i, ++exp_digits;
    }
    if (exp_digits == 0) return false;
    if (negative) exponent = -exponent;
  }
  // "1e-400" gives 1 - 400 = -399, below one; "1000e-3" gives 4 - 3 = 1, not below one.
  below_one = first_nonzero + exponent <= 0;
  // Leftover characters make the literal invalid, as in "12px".
  return i == s.size();
}

}  // namespace

std::optional<std::string> normalize_colour(std::string_view text) {
  if (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 3 && text.size() != 6) return std::nullopt;
  std::string digits;
  for (char c : text) {
    if (!is_hex_digit(c)) return std::nullopt;
    char lower = c >= 'A' && c <= 'F' ? static_cast<char>(c - 'A' + 'a') : c;
    digits.push_back(lower);
    // A three-digit colour has each digit doubled: "#F0a" becomes "#ff00aa".
    if (text.size() == 3) digits.push_back(lower);
  }
  return fmt::format("#{}", digits);
}

std::string format_number(double value) { return core::plain_decimal(value); }
std::string format_number_f32(float value) { return core::plain_decimal(value); }

std::string quote_if_needed(std::string_view text) {
  // Empty text has to be written as a pair of quotes, since otherwise the argument would vanish
  // from the statement.
  bool plain = !text.empty();
  for (std::size_t i = 0; plain && i < text.size();) {
    char c = text[i];
    if (c == '"' || c == '#' || c == ';' || c == '\\') {
      plain = false;
      break;
    }
    char32_t cp = 0;
    std::size_t n = core::decode_utf8_at(text, i, cp);
    if (n == 0) {
      ++i;  // not UTF-8: taken as it is, the tokenizer refuses it anyway
      continue;
    }
    // Decoding whole characters also catches white space outside ASCII, such as a no-break space,
    // at which the tokenizer would split the word.
    if (core::is_unicode_white_space(cp)) plain = false;
    i += n;
  }
  if (plain) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    // These are the two escapes the tokenizer undoes inside quotes. Everything else, line feeds
    // included, is copied as it is.
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::expected<double, ScriptError> arg_number(ScriptToken const& token) {
  std::string_view s = token.text;
  auto refuse = [&] { return std::unexpected(error_at(token, fmt::format("`{}` is not a number", token.text))); };
  bool below_one = false;
  // The grammar check comes first because from_chars alone would also accept words such as "inf"
  // and "nan". It also guarantees a non-empty text for the front() calls below.
  if (!is_decimal_literal(s, below_one)) return refuse();
  bool const negative = s.front() == '-';
  if (s.front() == '+') s.remove_prefix(1);  // from_chars takes "-" but not "+"
  double value = 0.0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Only a value too small for any double is read (as a signed zero); one
    // too large is refused.
    if (!below_one) return refuse();
    // "-1e-400" reads as -0.0, keeping its sign.
    return negative ? -0.0 : 0.0;
  }
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || !std::isfinite(value)) return refuse();
  return value;
}

std::expected<std::uint64_t, ScriptError> arg_uint(ScriptToken const& token) {
  std::string_view s = token.text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  std::uint64_t value = 0;
  // A lone "+" leaves nothing and is refused. With digits only, the one failure left for
  // from_chars is overflow, so 18446744073709551616 gets the same message as a non-number.
  bool ok = !s.empty();
  for (char c : s) ok = ok && is_digit(c);
  if (ok) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    ok = r.ec == std::errc{} && r.ptr == s.data() + s.size();
  }
  if (!ok) return std::unexpected(error_at(token, fmt::format("`{}` is not a non-negative integer", token.text)));
  return value;
}

std::expected<std::uint32_t, ScriptError> arg_u32(ScriptToken const& token) {
  auto v = arg_uint(token);
  // An error from arg_uint passes through unchanged; 5000000000 fits in 64 bits and so reaches the
  // separate message below.
  if (!v) return std::unexpected(v.error());
  if (*v > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(error_at(token, fmt::format("`{}` is more than 4294967295", token.text)));
  return static_cast<std::uint32_t>(*v);
}

std::expected<std::string, ScriptError> arg_colour(ScriptToken const& token) {
  if (auto c = normalize_colour(token.text)) return std::move(*c);
  return std::unexpected(error_at(token, fmt::format("`{}` is not a colour like #e8553f", token.text)));
}

std::expected<std::int64_t, ScriptError> arg_time(ScriptToken const& token) {
  if (auto t = parse_time_micros(token.text)) return *t;
  return std::unexpected(
      error_at(token, fmt::format("`{}` is not a time (ISO 8601 date or \xC2\xB5s integer)", token.text)));
}

std::expected<std::string, ScriptError> arg_choice(ScriptToken const& token, std::span<std::string_view const> words) {
  // The comparison is exact, including case. On failure the words are listed in the order given,
  // so the caller's table order is what users see.
  for (auto w : words)
    if (token.text == w) return token.text;
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += ", ";
    list += words[i];
  }
  return std::unexpected(error_at(token, fmt::format("`{}` is not one of {}", token.text, list)));
}

}  // namespace orbel::script
