#include "analysis/edge_selector.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace orbel::analysis {

std::string plain_f32_text(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits come from the scientific form; they are
  // then placed around the decimal point by hand, because the fixed form of
  // to_chars prints the exact binary value for large numbers rather than the
  // shortest digits padded with zeros.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.d1d2d3... x 10^(exp + 1)
  int point = exp + 1;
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

std::string describe_edge_selection(EdgeSelector const& selection) {
  if (selection.empty()) return "all edges";
  std::string out;
  auto part = [&](std::string const& text) {
    if (!out.empty()) out += "; ";
    out += text;
  };
  if (selection.types) part(fmt::format("types {}", fmt::join(*selection.types, ",")));
  if (selection.window) part(fmt::format("window [{}, {}) µs", selection.window->first, selection.window->second));
  if (selection.min_weight) part(fmt::format("weight ≥ {}", plain_f32_text(*selection.min_weight)));
  return out;
}

}  // namespace orbel::analysis
