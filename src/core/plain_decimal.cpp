#include "core/plain_decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace orbel::core {

namespace {

template <typename F>
std::string plain(F x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  // value = d0.d1d2... x 10^exponent, so exponent + 1 digits precede the point.
  int const point = std::atoi(std::string(sci.substr(e + 1)).c_str()) + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

}  // namespace

std::string plain_decimal(float value) { return plain(value); }
std::string plain_decimal(double value) { return plain(value); }

}  // namespace orbel::core
