/*
 * Turns counts and doubles into display text. The count functions build on one another: the edge
 * text is made of counted nouns, and those of grouped digits, so a change to the grouping reaches
 * them all. The compact form for doubles stands apart and picks its notation by magnitude.
 */
#include "app/kit/numbers.hpp"

#include "core/count_text.hpp"

#include <fmt/format.h>

#include <cmath>

namespace orbel::app {

std::string format_grouped_u64(std::uint64_t value) { return core::grouped_digits(value); }

std::string format_count(std::uint64_t count, std::string_view one, std::string_view many) {
  return fmt::format("{} {}", format_grouped_u64(count), count == 1 ? one : many);
}

std::string edge_count_text(std::uint64_t edges, std::uint64_t self_loops, std::string_view note) {
  std::string text = format_count(edges, "edge", "edges");
  // Without self-loops the note is dropped too, since it belongs inside the brackets.
  if (self_loops == 0) return text;
  text += " (" + format_count(self_loops, "self-loop", "self-loops");
  if (!note.empty()) text += fmt::format(", {}", note);
  return text + ")";
}

std::string format_compact_number(double v) {
  if (v == 0.0) return "0";
  // NaN and infinity must leave here: the exponent code below relies on finding an 'e', which
  // their text lacks.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  double const a = std::fabs(v);
  if (a >= 0.001 && a < 1'000'000.0) {
    // Whole numbers and values from 100 up lose their decimals: 3.0 gives "3" and 250.4 gives
    // "250".
    if (a >= 100.0 || v == std::trunc(v)) return fmt::format("{:.0f}", v);
    if (a >= 1.0) return fmt::format("{:.2f}", v);
    return fmt::format("{:.4f}", v);
  }
  // fmt writes "1.23e+06"; shown as "1.23e6".
  std::string s = fmt::format("{:.2e}", v);
  // For 12345678 fmt gives "1.23e+07": the text is cut after the 'e', the sign and leading zero
  // are skipped, and "7" is appended, giving "1.23e7". A minus sign is put back.
  std::size_t const e = s.find('e');
  std::string exponent = s.substr(e + 1);
  bool const negative = exponent[0] == '-';
  std::size_t start = (exponent[0] == '+' || exponent[0] == '-') ? 1 : 0;
  while (start + 1 < exponent.size() && exponent[start] == '0') ++start;
  s.resize(e + 1);
  if (negative) s += '-';
  s += exponent.substr(start);
  return s;
}

}  // namespace orbel::app
