#include "app/scale_editor/scale_format.hpp"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace orbel::app::scale_editor {

namespace {

// snprintf rounds the exact binary value, so ties that are exact in binary
// (2.125, 100.25) go to even; fmt is not relied on for that.
std::string printed(char const* format, double value) {
  char buf[64];
  int const n = std::snprintf(buf, sizeof buf, format, value);
  if (n <= 0) return {};
  return std::string(buf, static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1);
}

// "4.50e-05" -> "4.50e-5", "1.23e+07" -> "1.23e7".
std::string scientific(double value) {
  std::string s = printed("%.2e", value);
  auto const e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e);
  std::string_view exp(s.c_str() + e + 1);
  bool negative = false;
  if (!exp.empty() && (exp.front() == '+' || exp.front() == '-')) {
    negative = exp.front() == '-';
    exp.remove_prefix(1);
  }
  while (exp.size() > 1 && exp.front() == '0') exp.remove_prefix(1);
  return mantissa + "e" + (negative ? "-" : "") + std::string(exp);
}

}  // namespace

std::string format_scale_value(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (value == 0.0) return "0";
  double const a = std::fabs(value);
  if (a < 0.001 || a >= 1'000'000.0) return scientific(value);
  if (value == std::trunc(value)) return printed("%.0f", value);
  if (a >= 100.0) return printed("%.1f", value);
  if (a >= 1.0) return printed("%.2f", value);
  return printed("%.3f", value);
}

}  // namespace orbel::app::scale_editor
