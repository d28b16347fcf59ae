/*
 * Gets the shortest round-trip digits from std::to_chars in scientific form, then lays them out
 * again around a point placed by the exponent.
 */
#include "core/plain_decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orbel::core {

namespace {

// Instantiated per type because the shortest digits depend on it: 0.1f gives "0.1", but widened to
// double it would need many more digits.
template <typename F>
void append_plain(std::string& out, F x) {
  if (std::isnan(x)) {
    out += "NaN";
    return;
  }
  if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  // Negative zero comes through here as well and gives "-0".
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto const e = sci.find('e');
  // The significant digits without the point: at most 17 for a double.
  char digit_buf[32];
  std::size_t n = 0;
  for (char c : sci.substr(0, e))
    if (c != '.') digit_buf[n++] = c;
  std::string_view const digits(digit_buf, n);
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  // std::from_chars accepts a minus sign but not a plus.
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // value = d0.d1d2... x 10^exponent, so exponent + 1 digits precede the point.
  int const point = exponent + 1;
  if (point <= 0) {
    // 0.00123 is 1.23e-03, so point is -2: "0.", two zeros, "123".
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // 1200 is 1.2e+03, so point is 4: "12" and two zeros, with no decimal point.
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    // 123.45 has point 3: "123", ".", "45".
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
}

template <typename F>
std::string plain(F x) {
  std::string out;
  append_plain(out, x);
  return out;
}

}  // namespace

std::string plain_decimal(float value) { return plain(value); }
std::string plain_decimal(double value) { return plain(value); }
void append_plain_decimal(std::string& out, float value) { append_plain(out, value); }
void append_plain_decimal(std::string& out, double value) { append_plain(out, value); }

}  // namespace orbel::core
