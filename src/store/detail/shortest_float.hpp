#pragma once
// The shortest decimal digits that read back to the same float, with their
// decimal exponent, as the base of the two number texts of the property
// store. Finite values only; callers handle NaN and the infinities.

#include <charconv>
#include <string>

namespace orbel::store::detail {

struct ShortestDigits {
  bool negative = false;
  std::string digits;  // no leading zeros except for the value zero ("0")
  int exponent = 0;    // value = 0.d1d2... x 10^(exponent + 1)
};

template <class F>
ShortestDigits shortest_digits(F value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  ShortestDigits out;
  const char* p = buf;
  if (*p == '-') {
    out.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') out.digits += *p;
  std::from_chars(p + 1 + (p[1] == '+'), res.ptr, out.exponent);
  return out;
}

// Plain positional form of the digits: 3 -> "3", 0.1 -> "0.1", 1e20 -> all
// 21 digits, 1.5e-7 -> "0.00000015".
inline std::string positional_text(ShortestDigits const& d) {
  std::string out = d.negative ? "-" : "";
  int n = static_cast<int>(d.digits.size());
  int point = d.exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += d.digits;
  } else if (point >= n) {
    out += d.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(d.digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace orbel::store::detail
