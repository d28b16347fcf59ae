/*
 * Formats through fmt's e notation, then passes the exponent through atoi, which drops the plus
 * sign and zero padding: e-07 becomes e-7.
 */
#include "analysis/exponent_text.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace orbel::analysis {

std::string exponent_text(double value, int decimals) {
  std::string s = fmt::format("{:.{}e}", value, decimals);
  auto const e = s.find('e');
  if (e == std::string::npos) return s;  // nan, inf
  return fmt::format("{}e{}", s.substr(0, e), std::atoi(s.c_str() + e + 1));
}

}  // namespace orbel::analysis
